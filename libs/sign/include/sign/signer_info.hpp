#pragma once

#include "pkcs7/der_element.hpp"
#include "sign/der_time.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/notice_list.hpp"
#include "sign/oid.hpp"
#include "sign/sign_error.hpp"
#include "sign/signature_algorithm.hpp"
#include "sign/signature_value.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A CMS SignerInfo: who signed, with which algorithms, over which signed
// attributes, and its embedded timestamp token.
namespace varnosta::sign {

struct X509Certificate;

struct IssuerAndSerialNumber {
  std::vector<std::uint8_t> issuer;  // the whole Name encoding
  std::vector<std::uint8_t> serial;  // the INTEGER's contents as encoded
  friend bool operator==(const IssuerAndSerialNumber&, const IssuerAndSerialNumber&) = default;
};

struct SubjectKeyIdentifier {
  std::vector<std::uint8_t> key_id;
  friend bool operator==(const SubjectKeyIdentifier&, const SubjectKeyIdentifier&) = default;
};

using SignerIdentifier = std::variant<IssuerAndSerialNumber, SubjectKeyIdentifier>;

// An ESS signing-certificate attribute (RFC 2634 signingCertificate, or
// RFC 5035 signingCertificateV2): its first value as encoded.
struct SigningCertificateAttribute {
  bool v2 = false;
  std::vector<std::uint8_t> value;
};

// Revocation evidence that a CMS container carries: the DER of each CRL and
// of each OCSP response, in the order met.
struct CarriedRevocation {
  std::vector<std::vector<std::uint8_t>> crls;
  std::vector<std::vector<std::uint8_t>> ocsps;
  // The certificates the container carries, among which a delegated OCSP
  // responder's may be when its response does not carry it.
  std::vector<std::vector<std::uint8_t>> certificates;
};

// The signed-attribute fields of a SignerInfo.
struct SignedAttributes {
  // Re-encoded for hashing: 0x31, the length and the contents.
  std::optional<std::vector<std::uint8_t>> bytes;
  std::optional<std::vector<std::uint8_t>> message_digest;
  std::optional<Oid> content_type;
  std::optional<DerTime> signing_time;
  bool has_signing_certificate = false;
  std::vector<SigningCertificateAttribute> signing_certificates;
  // Of the adbe-revocationInfoArchival attributes.
  CarriedRevocation revocation;
  // The DER of each value of the algorithm protection attributes.
  std::vector<std::vector<std::uint8_t>> algorithm_protections;
};

struct SignerInfo {
  SignatureAlgorithm signature_algorithm;
  std::vector<std::uint8_t> signature;
  SignerIdentifier signer_id;
  std::optional<std::vector<std::uint8_t>> signed_attributes;
  std::optional<std::vector<std::uint8_t>> message_digest;
  std::optional<Oid> content_type;
  std::optional<std::vector<std::uint8_t>> timestamp_token;  // the whole DER token
  std::optional<DerTime> signing_time;
  bool has_signing_certificate = false;
  std::vector<SigningCertificateAttribute> signing_certificates;
  bool has_timestamp_attribute = false;
  DigestAlgorithm digest_algorithm = DigestAlgorithm::Sha256;
  // What the adbe-revocationInfoArchival attributes hold, the signed
  // ones first, then the unsigned ones and the CAdES revocation values.
  CarriedRevocation revocation;
  // The DER of each certificate of the CAdES certificate values.
  std::vector<std::vector<std::uint8_t>> certificate_values;
};

namespace notices {
inline constexpr std::string_view sha1 =
    "This signature uses SHA-1, a weak hash algorithm: collisions in it have been demonstrated. It still "
    "validates because many documents signed years ago use it, but it should not be relied on.";
inline constexpr std::string_view ripemd160 =
    "This signature uses RIPEMD-160, a legacy 160-bit hash algorithm that is no longer recommended for "
    "signatures. It still validates, but it should not be relied on.";
inline constexpr std::string_view hash_mismatch =
    "The signature algorithm and the SignerInfo's digest algorithm name different hashes; the signature "
    "was made with the SignerInfo's.";
}  // namespace notices

std::expected<SignerInfo, SignError> read_signer_info(const pkcs7::DerElement& element);

// The [0] signedAttrs element.
std::expected<SignedAttributes, SignError> check_signed_attributes(const pkcs7::DerElement& element);

// What the signed signing-certificate attributes say of a certificate.
struct SigningCertificateMatch {
  // No attribute names another certificate.
  bool named = true;
  // The broken hash (MD5 and its kin) of the attributes, when there are
  // some and every one names its certificate by such a hash: they bind no
  // certificate and were set aside, so only the key that verified says
  // which certificate is the signer's. Empty otherwise.
  std::string set_aside;
};

// Whether the signed signing-certificate attributes name the certificate
// whose key verified the signature: the first identifier of each holds its
// hash, and its issuer and serial number when given. Named without such an
// attribute; one whose hash is broken counts as absent; a malformed
// attribute or an unknown hash is an error.
std::expected<SigningCertificateMatch, SignError> signing_certificate_matches(const SignerInfo& signer,
                                                                              const X509Certificate& certificate);

// Whether the signature value verifies for the signer's certificate. The
// content digest (made with the SignerInfo's digest algorithm) is used only
// without signed attributes. Notices are added only to a yes.
Verification verify_signer_signature(const SignerInfo& signer, const X509Certificate& certificate,
                                     pkcs7::Bytes content_digest, NoticeList& notices);

}  // namespace varnosta::sign
