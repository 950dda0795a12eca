#pragma once

#include "pkcs7/der_element.hpp"
#include "sign/oid.hpp"
#include "sign/sign_error.hpp"
#include "sign/signer_info.hpp"
#include "sign/x509_certificate.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

// The CMS ContentInfo of a PDF signature or a timestamp token, holding a
// SignedData. Only reads: no cryptography, no trust.
namespace varnosta::sign {

struct SignedData {
  SignerInfo signer_info;                    // the first signer
  std::size_t signer_count = 1;              // the SignerInfos the set holds
  std::vector<X509Certificate> certificates;  // those that parse, in order
  std::vector<UnreadCertificate> unread_certificates;  // those that do not
  Oid content_type;                          // the eContentType
  std::vector<std::string_view> notices;     // leniency notices met
  std::optional<std::vector<std::uint8_t>> content;  // none when detached
  // The first signer's revocation archival and revocation values, then the
  // CRLs and the OCSP responses (RFC 5940) of the crls field; with the
  // certificates of the certificates field and the certificate values.
  CarriedRevocation revocation;
};

namespace notices {
inline constexpr std::string_view ber_encoded =
    "The signature is BER-encoded (indefinite lengths) rather than DER; it was read leniently.";
inline constexpr std::string_view segmented_content =
    "The signed content is a constructed (segmented) OCTET STRING, as BER allows; it was read anyway.";
}  // namespace notices

// The ContentInfo at the front of the bytes; what follows it (the zero
// padding of a PDF's Contents) is ignored.
std::expected<SignedData, SignError> read_signed_data(pkcs7::Bytes bytes);

// The certificate that the signer identifier names, or none; of several,
// the first that the signing-certificate attributes also name.
const X509Certificate* find_signer_certificate(const SignedData& signed_data);

// A certificate the signer identifier names and what its key made of the
// signer's value.
struct NamedSigner {
  const X509Certificate* certificate = nullptr;
  Verification verified = false;
  NoticeList notices;  // the verification's, when it holds
};
// Of the certificates the signer identifier names (in the order of
// find_signer_certificate), the first whose key verifies the value over the
// content digest; else the first named, with its answer. None when the
// identifier names none. The certificates are not signed: another one under
// the signer's issuer and serial, put before the signer's, must not make
// the value false.
std::optional<NamedSigner> verify_named_signer(const SignedData& signed_data, pkcs7::Bytes content_digest);

// Why a certificate the signer identifier names does not read, when one
// of those that do not read is so named; none otherwise.
const SignError* unread_signer_certificate(const SignedData& signed_data);

// The certificates of a blob; empty when it cannot be read.
std::vector<X509Certificate> signed_data_certificates(pkcs7::Bytes bytes);
// The revocation evidence of a blob; empty when it cannot be read.
CarriedRevocation signed_data_revocation(pkcs7::Bytes bytes);
// The signer's certificate of a blob; none when it cannot be read or none matches.
std::optional<X509Certificate> signed_data_signer_certificate(pkcs7::Bytes bytes);

}  // namespace varnosta::sign
