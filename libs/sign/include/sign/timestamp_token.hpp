#pragma once

#include "pkcs7/der_element.hpp"
#include "sign/der_time.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/oid.hpp"
#include "sign/sign_error.hpp"
#include "sign/x509_certificate.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// RFC 3161 timestamp tokens: a CMS SignedData whose content is a TSTInfo,
// read and checked on their own terms (size, structure, that the
// authority's signature covers exactly this TSTInfo and verifies with the
// certificate that travels with it). What the imprint covers is the
// caller's to compare.
namespace varnosta::sign {

inline constexpr std::size_t timestamp_token_limit = 2'097'152;
// The reader's error for a token that carries no certificate of its
// authority's key, after "RFC 3161: ".
inline constexpr std::string_view tsa_certificate_missing = "TSA certificate is missing";
// And for one whose certificate is there but does not read, before ": "
// and why.
inline constexpr std::string_view tsa_certificate_unread = "TSA certificate could not be read";

struct TimestampToken {
  std::optional<std::uint64_t> nonce;
  std::vector<std::uint8_t> token;
  std::vector<std::uint8_t> hashed_message;
  Oid policy;
  std::vector<std::uint8_t> serial;  // at most one leading zero byte removed
  DerTime gen_time;
  DigestAlgorithm imprint_algorithm = DigestAlgorithm::Sha256;
  // The certificate whose key made the token.
  X509Certificate authority;
  // The certificates the token carries that do not read.
  std::vector<UnreadCertificate> unread_certificates;
};

// Malformed errors of its own begin "RFC 3161: "; those of the CMS reader
// come through unchanged.
std::expected<TimestampToken, SignError> read_timestamp_token(pkcs7::Bytes bytes);

// What a certificate's extensions let it do as a time stamping authority.
enum class TimestampingUse : std::uint8_t {
  // Time stamping alone, in a critical extended key usage (RFC 3161, 2.3),
  // a key usage (when present) with digitalSignature or nonRepudiation, and
  // no unrecognised critical extension.
  Fit,
  // Not issued for time stamping at all.
  NotIssued,
  // Issued for time stamping, but in an extended key usage that is not
  // critical or that grants other uses too: a key its holder may use for
  // other work, whose tokens RFC 3161 does not take.
  NotExclusive,
};
TimestampingUse timestamping_use(const X509Certificate& certificate);

// timestamping_use is Fit.
bool is_timestamping_certificate(const X509Certificate& certificate);

// Present, valid at the time, a time-stamping certificate and of a key that
// cannot be broken.
bool tsa_certificate_usable(const std::optional<X509Certificate>& certificate, const DerTime& time);

// The chain built for the certificate at the time towards the trust list,
// without its refusal.
std::vector<const X509Certificate*> candidate_chain(const X509Certificate& certificate,
                                                    std::span<const X509Certificate> candidates,
                                                    const DerTime& time, std::span<const X509Certificate> trust);

// Present and some certificate of its chain is in the trust list (its own
// validity period is not tested).
bool tsa_chain_trusted(const std::optional<X509Certificate>& certificate, std::span<const X509Certificate> candidates,
                       const DerTime& time, std::span<const X509Certificate> trust);

// Present, valid at the time, and some certificate of its chain is in the
// trust list.
bool certificate_trusted_at(const std::optional<X509Certificate>& certificate, const DerTime& time,
                            std::span<const X509Certificate> candidates, std::span<const X509Certificate> trust);

// The token's own certificates followed by copies of the trust list's.
std::vector<X509Certificate> timestamp_candidates(pkcs7::Bytes token, std::span<const X509Certificate> trust);

}  // namespace varnosta::sign
