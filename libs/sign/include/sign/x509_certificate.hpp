#pragma once

#include "pdf/object.hpp"
#include "pkcs7/der_element.hpp"
#include "sign/der_time.hpp"
#include "sign/oid.hpp"
#include "sign/sign_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// X.509 certificates read into the fields that validation needs, with the
// exact encodings that are hashed or compared. A certificate is a value:
// its byte fields are views into one immutable buffer shared by copies.
namespace varnosta::sign {

// A name: its attributes in encoding order (every AttributeTypeAndValue of
// every RelativeDistinguishedName), its whole encoding, and the form by
// which issuers and subjects are matched. Two names are one when they
// differ only as RFC 5280 lets a CA write the same name: a text value in
// another string type (UTF8String, PrintableString, TeletexString,
// BMPString, UniversalString, IA5String, VisibleString), in other ASCII
// case, with other runs of white space or white space at its ends, or the
// values of a multi-valued RDN in another order. Values of other types, and
// text that does not decode, match only the same encoding.
struct X509Name {
  std::vector<std::pair<Oid, std::string>> attributes;
  pdf::SharedBytes der;
  pdf::SharedBytes canonical;

  friend bool operator==(const X509Name& a, const X509Name& b);
};

enum class PublicKeyKind : std::uint8_t {
  Rsa,
  EcP256,
  EcP384,
  EcP521,
  EcBrainpoolP256r1,
  EcBrainpoolP384r1,
  EcBrainpoolP512r1,
  Ed25519,
  Unsupported,
};

// A subject public key, one of the kinds above.
struct PublicKey {
  PublicKeyKind kind = PublicKeyKind::Unsupported;
  // Rsa: modulus and public exponent, unsigned big-endian.
  pdf::SharedBytes modulus;
  pdf::SharedBytes exponent;
  // The elliptic-curve kinds: the encoded point; Ed25519: the key bytes.
  pdf::SharedBytes point;
  // Unsupported: "elliptic curve OID" (a question mark when no curve is
  // named) or "public key algorithm OID", and the whole SubjectPublicKeyInfo.
  std::string description;
  pdf::SharedBytes spki;

  friend bool operator==(const PublicKey& a, const PublicKey& b);
};

struct X509Certificate {
  PublicKey public_key;
  pdf::SharedBytes der;                      // the whole certificate as given
  pdf::SharedBytes tbs_der;                  // the TBSCertificate, the signed bytes
  pdf::SharedBytes signature_algorithm_der;  // the outer AlgorithmIdentifier
  // The TBSCertificate's own signature field: the algorithm the issuer
  // signed its choice of, which the outer one must repeat.
  pdf::SharedBytes tbs_signature_algorithm_der;
  pdf::SharedBytes signature;                // the signatureValue bits
  pdf::SharedBytes serial;                   // the serialNumber contents as encoded
  X509Name issuer;
  X509Name subject;
  std::vector<std::string> ocsp_urls;
  std::vector<std::string> crl_urls;
  // Extensions marked critical that are not among the eleven recognised.
  std::vector<Oid> unknown_critical_extensions;
  std::optional<pdf::SharedBytes> subject_key_id;
  std::optional<pdf::SharedBytes> authority_key_id;
  // Absent without the extension; empty when it could not be read.
  std::optional<std::vector<Oid>> extended_key_usage;
  // Whether that extension is marked critical.
  bool extended_key_usage_critical = false;
  // The values of its subjectAltName and nameConstraints extensions, as
  // encoded (a certificate holds each at most once).
  std::vector<pdf::SharedBytes> subject_alt_names;
  std::vector<pdf::SharedBytes> name_constraints;
  std::optional<std::uint32_t> path_len_constraint;
  DerTime not_before;
  DerTime not_after;
  std::uint64_t version = 0;  // as encoded: 0 for v1, 2 for v3
  // Bit n is KeyUsage bit n (0 digitalSignature ... 8 decipherOnly).
  std::optional<std::uint16_t> key_usage;
  bool is_ca = false;
  bool has_basic_constraints = false;

  // Every field follows from the encoding, so equal encodings are equal
  // certificates.
  friend bool operator==(const X509Certificate& a, const X509Certificate& b);
};

// Key-usage bits.
inline constexpr std::uint16_t key_usage_digital_signature = 1u << 0;
inline constexpr std::uint16_t key_usage_non_repudiation = 1u << 1;
inline constexpr std::uint16_t key_usage_key_cert_sign = 1u << 5;
inline constexpr std::uint16_t key_usage_crl_sign = 1u << 6;

// One DER certificate (nothing may follow it). A certificate that holds an
// extension more than once is malformed (RFC 5280, 4.2).
std::expected<X509Certificate, SignError> parse_certificate(pkcs7::Bytes der);

// What a signer identifier names a certificate by, taken from one that
// does not read as far as its encoding goes: the issuer's encoding and the
// serial's contents, and the subject key identifier when an extension
// gives it; and the subject's encoding (empty when it is not there), by
// which a chain that ends below it can say what it lacked. It says whose
// the certificate is, nothing more.
struct CertificateIdentity {
  std::vector<std::uint8_t> issuer;
  std::vector<std::uint8_t> serial;
  std::optional<std::vector<std::uint8_t>> subject_key_id;
  std::vector<std::uint8_t> subject;
};

// A certificate that does not read: why, and all of it but its validity's
// times when only those fail to read, else what identifies it when that
// much reads (a name, a key or an extension list that does not read, an
// encoding that is not DER), by which a signer identifier may still be
// seen to name it.
struct UnreadCertificate {
  SignError error;
  std::optional<X509Certificate> without_times;
  std::optional<CertificateIdentity> identity;
};

// parse_certificate, with what is left of a certificate that does not read.
std::expected<X509Certificate, UnreadCertificate> read_certificate(pkcs7::Bytes der);

// A Name; its `der` is a copy of the element's encoding.
std::expected<X509Name, SignError> parse_name(const pkcs7::DerElement& element);

// Whether an encoded Name (of a CRL, an OCSP responder, a signer
// identifier) is the name, compared as X509Name's are; an encoding that
// does not read as a Name matches only its own bytes.
bool names_match(pkcs7::Bytes encoded, const X509Name& name);

// Whether the encoded name lies within the subtree of the encoded directory
// name: its first RDNs are those of the base, compared as names are. An
// encoding that does not read as a Name lies within none.
bool name_within_subtree(pkcs7::Bytes name, pkcs7::Bytes base);

// A SubjectPublicKeyInfo; the key's byte fields are copies.
std::expected<PublicKey, SignError> parse_public_key_info(const pkcs7::DerElement& element);

// Reads one extension value into the certificate's extension fields; a
// malformed value leaves them at the values its extension fixes.
void apply_certificate_extension(X509Certificate& certificate, const Oid& oid, pkcs7::Bytes value);

// The subjectPublicKey bits: the point or key bytes, the DER RSAPublicKey
// rebuilt from modulus and exponent, or for an unsupported key the bits of
// its stored SubjectPublicKeyInfo (none when they cannot be read).
std::vector<std::uint8_t> public_key_bytes(const PublicKey& key);

// Whether two shared views hold the same bytes.
bool same_bytes(const pdf::SharedBytes& a, const pdf::SharedBytes& b);

}  // namespace varnosta::sign
