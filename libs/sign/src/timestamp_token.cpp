/*
 * Reads an RFC 3161 timestamp token and answers how far its authority's certificate can be relied
 * on. read_timestamp_token parses the TSTInfo, ties it to the signed attributes, verifies the
 * signature and returns a token only when all of that holds. It judges neither the purpose of the
 * certificate nor its trust: the functions after it do so separately, for a time the caller gives.
 * A caller therefore has to combine a token that was read with those answers before believing its
 * time.
 */
#include "sign/timestamp_token.hpp"

#include "sign/certificate_chain.hpp"
#include "sign/der_reader.hpp"
#include "sign/known_oids.hpp"
#include "sign/signature_value.hpp"
#include "sign/signed_data.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace varnosta::sign {
namespace {

std::unexpected<SignError> tst_error(std::string_view message) {
  return std::unexpected(SignError::malformed(fmt::format("RFC 3161: {}", message)));
}

}  // namespace

std::expected<TimestampToken, SignError> read_timestamp_token(pkcs7::Bytes bytes) {
  // The size is bounded before parsing starts, so an oversized token costs no work.
  if (bytes.empty() || bytes.size() > timestamp_token_limit) {
    return tst_error("token is empty or exceeds the 2 MiB limit");
  }
  auto signed_data = read_signed_data(bytes);
  if (!signed_data) return std::unexpected(std::move(signed_data.error()));
  const SignerInfo& signer = signed_data->signer_info;
  // The content type comes from the signed attributes, so a token without them is refused here
  // too.
  if (!signer.content_type || *signer.content_type != oids::tst_info) return tst_error("token content is not TSTInfo");
  if (!signed_data->content) return tst_error("token has no TSTInfo content");
  const std::vector<std::uint8_t>& content = *signed_data->content;
  auto element = read_der_strict(content);
  if (!element) return std::unexpected(std::move(element.error()));
  if (auto tagged = expect_tag(*element, 0x30, "TSTInfo"); !tagged) return std::unexpected(std::move(tagged.error()));
  auto children = read_children(*element);
  if (!children) return std::unexpected(std::move(children.error()));
  const std::vector<DerElement>& fields = *children;

  TimestampToken token;
  // The fields are taken by position, as TSTInfo fixes the first five. The version at index 0 is
  // not inspected.
  if (fields.size() < 2) return tst_error("TSTInfo has no policy");
  auto policy = read_oid(fields[1]);
  if (!policy) return std::unexpected(std::move(policy.error()));
  token.policy = std::move(*policy);

  if (fields.size() < 3) return tst_error("TSTInfo has no message imprint");
  auto imprint = read_children(fields[2]);
  if (!imprint) return std::unexpected(std::move(imprint.error()));
  if (imprint->empty()) return tst_error("message imprint has no algorithm");
  auto algorithm = read_children((*imprint)[0]);
  if (!algorithm) return std::unexpected(std::move(algorithm.error()));
  if (algorithm->empty()) return tst_error("message imprint has no digest algorithm");
  auto algorithm_oid = read_oid((*algorithm)[0]);
  if (!algorithm_oid) return std::unexpected(std::move(algorithm_oid.error()));
  const auto digest = digest_algorithm_from_oid(*algorithm_oid);
  if (!digest) {
    // A broken digest gets its own error, so it is not reported as merely unsupported.
    if (broken_digest_name(*algorithm_oid)) return std::unexpected(SignError::unusable_digest(*algorithm_oid));
    return tst_error("unsupported imprint digest algorithm");
  }
  token.imprint_algorithm = *digest;
  if (imprint->size() < 2) return tst_error("message imprint has no digest");
  auto hashed = expect_tag((*imprint)[1], 0x04, "message imprint digest");
  if (!hashed) return std::unexpected(std::move(hashed.error()));
  token.hashed_message.assign(hashed->contents.begin(), hashed->contents.end());

  if (fields.size() < 4) return tst_error("TSTInfo has no serial number");
  pkcs7::Bytes serial = fields[3].contents;
  // DER puts a zero before a positive integer whose top bit is set: 00 9A is stored as 9A. A lone
  // 00 stays, so serial zero is not empty.
  if (serial.size() > 1 && serial[0] == 0) serial = serial.subspan(1);
  token.serial.assign(serial.begin(), serial.end());

  if (fields.size() < 5) return tst_error("TSTInfo has no generation time");
  auto gen_time = read_der_time(fields[4]);
  if (!gen_time) return std::unexpected(std::move(gen_time.error()));
  token.gen_time = *gen_time;

  // The fields after the generation time are optional. The first INTEGER among them is the nonce,
  // and the loop stops there whether or not it could be stored.
  for (std::size_t i = 5; i < fields.size(); ++i) {
    if (fields[i].tag != 0x02) continue;
    const pkcs7::Bytes value = fields[i].contents;
    // Accepts non-negative values that fit 64 bits: up to eight bytes with the top bit clear, or
    // nine when the first is zero. 00 followed by eight FF bytes is the largest; 01 followed by
    // eight bytes is too large. A nonce outside this leaves token.nonce unset without an error.
    const bool fits = !value.empty() && value.size() <= 9 && (value[0] & 0x80) == 0 &&
                      (value.size() < 9 || value[0] == 0);
    if (fits) {
      if (auto small = pkcs7::read_small_integer(fields[i])) token.nonce = *small;
    }
    break;
  }

  // The signature covers the signed attributes, not the TSTInfo directly. This comparison links
  // the two; without it the fields read above could be replaced under a signature that still
  // verifies.
  const std::vector<std::uint8_t> content_digest = compute_digest(signer.digest_algorithm, {content});
  if (!signer.message_digest || *signer.message_digest != content_digest) {
    return tst_error("token signed message digest does not match TSTInfo");
  }
  const std::optional<NamedSigner> tsa = verify_named_signer(*signed_data, content_digest);
  if (!tsa) {
    // A signer certificate that is present but did not parse is reported with its own reason,
    // apart from one that is not there.
    if (const SignError* unread = unread_signer_certificate(*signed_data)) {
      return tst_error(fmt::format("{}: {}", tsa_certificate_unread, unread->text()));
    }
    return tst_error(tsa_certificate_missing);
  }
  // An error from the check is passed on as it is, while a value that was checked and did not hold
  // becomes an invalid signature.
  if (!tsa->verified) return std::unexpected(tsa->verified.error());
  if (!*tsa->verified) return tst_error("TSA signature is invalid");
  auto named_certificate = signing_certificate_matches(signer, *tsa->certificate);
  if (!named_certificate) return std::unexpected(std::move(named_certificate.error()));
  if (!named_certificate->named) return tst_error("the token's signing certificate attribute names another certificate");
  token.authority = *tsa->certificate;
  token.unread_certificates = std::move(signed_data->unread_certificates);
  token.token.assign(bytes.begin(), bytes.end());
  return token;
}

// Sorts a certificate into unfit, fit only in part, and fit. The disqualifying tests come first,
// so NotExclusive implies that the purpose is listed, the key usage allows signing and no unknown
// critical extension remains.
TimestampingUse timestamping_use(const X509Certificate& certificate) {
  if (!certificate.extended_key_usage) return TimestampingUse::NotIssued;
  const std::vector<Oid>& purposes = *certificate.extended_key_usage;
  if (std::ranges::find(purposes, oids::kp_time_stamping) == purposes.end()) return TimestampingUse::NotIssued;
  // An absent key usage restricts nothing; when present, either of the two signing bits is enough.
  if (certificate.key_usage &&
      (*certificate.key_usage & (key_usage_digital_signature | key_usage_non_repudiation)) == 0) {
    return TimestampingUse::NotIssued;
  }
  if (!certificate.unknown_critical_extensions.empty()) return TimestampingUse::NotIssued;
  // The same purpose written twice grants nothing more.
  const bool alone = std::ranges::all_of(purposes, [](const Oid& p) { return p == oids::kp_time_stamping; });
  // RFC 3161 asks for the timestamping purpose to be the sole one and its extension to be
  // critical.
  if (!alone || !certificate.extended_key_usage_critical) return TimestampingUse::NotExclusive;
  return TimestampingUse::Fit;
}

bool is_timestamping_certificate(const X509Certificate& certificate) {
  return timestamping_use(certificate) == TimestampingUse::Fit;
}

// Covers validity at the given time, purpose and key strength but not trust, which
// tsa_chain_trusted answers. No certificate gives false.
bool tsa_certificate_usable(const std::optional<X509Certificate>& certificate, const DerTime& time) {
  return certificate && certificate_valid_at(*certificate, time) &&
         is_timestamping_certificate(*certificate) && !breakable_rsa_key(certificate->public_key);
}

// The returned raw pointers own nothing, so keep the certificates passed in alive while the chain
// is in use.
std::vector<const X509Certificate*> candidate_chain(const X509Certificate& certificate,
                                                    std::span<const X509Certificate> candidates,
                                                    const DerTime& time, std::span<const X509Certificate> trust) {
  return explain_chain_step(certificate, candidates, time, trust).chain;
}

bool tsa_chain_trusted(const std::optional<X509Certificate>& certificate, std::span<const X509Certificate> candidates,
                       const DerTime& time, std::span<const X509Certificate> trust) {
  return certificate && first_trusted(candidate_chain(*certificate, candidates, time, trust), trust) != nullptr;
}

// Adds the certificate's own validity at that time to the chain's trust. Its purpose is not looked
// at.
bool certificate_trusted_at(const std::optional<X509Certificate>& certificate, const DerTime& time,
                            std::span<const X509Certificate> candidates, std::span<const X509Certificate> trust) {
  return certificate && certificate_valid_at(*certificate, time) &&
         tsa_chain_trusted(certificate, candidates, time, trust);
}

// The token's own certificates come first and the trusted ones after them, so that a chain can be
// built up to a trusted issuer the token does not carry. All are copies, independent of the
// arguments.
std::vector<X509Certificate> timestamp_candidates(pkcs7::Bytes token, std::span<const X509Certificate> trust) {
  std::vector<X509Certificate> candidates = signed_data_certificates(token);
  candidates.insert(candidates.end(), trust.begin(), trust.end());
  return candidates;
}

}  // namespace varnosta::sign
