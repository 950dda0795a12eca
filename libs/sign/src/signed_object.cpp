/*
 * Decides whether a signature value holds over a run of to-be-signed bytes under one public key,
 * for certificates and for other signed structures. The entry points that take such bytes build a
 * SignedObject and meet in one private routine. Its plain bool makes an unreadable algorithm, a
 * failed computation and a wrong value look alike to callers. Beside it stand small helpers for
 * validity intervals, optional times and revocation errors.
 */
#include "sign/signed_object.hpp"

#include "sign/der_reader.hpp"
#include "sign/signature_algorithm.hpp"
#include "sign/x509_certificate.hpp"

#include <fmt/format.h>

namespace varnosta::sign {
namespace {

// Steps shared by certificates and CRLs or OCSP responses: the algorithm,
// Ed25519 over the to-be-signed bytes, else the digest (from the cache when
// one is given) and the value.
bool verify_object(const SignedObject& object, const PublicKey& key, DigestCache* cache) {
  auto element = read_der_strict(object.signature_algorithm);
  if (!element) return false;
  auto algorithm = read_signature_algorithm(*element);
  if (!algorithm) return false;
  // Ed25519 signs the message itself, so this branch needs no digest and leaves the cache as it
  // was.
  if (algorithm->scheme.kind == SignatureSchemeKind::Ed25519) {
    const Verification result = verify_ed25519_signature(key, object.tbs, object.signature);
    // The first test asks whether the check could be carried out, the second what it answered.
    return result && *result;
  }
  if (!algorithm->digest) return false;
  DigestCache local;
  DigestCache& digest = cache != nullptr ? *cache : local;
  // The cache records neither the algorithm nor the bytes behind its digest. Reuse one cache only
  // for the same object, for example when trying several keys on it; with another object the old
  // digest would be checked.
  if (!digest) digest = compute_digest(*algorithm->digest, {object.tbs});
  const Verification result =
      verify_signature_value_without_notices(key, *algorithm, *algorithm->digest, *digest, object.signature);
  return result && *result;
}

}  // namespace

bool verify_certificate_signature(const X509Certificate& certificate, const X509Certificate& issuer) {
  // The outer algorithm is not signed: one that differs from the signed
  // field would choose how the value is checked, instead of the issuer
  // (RFC 5280, 4.1.1.2).
  if (!same_bytes(certificate.tbs_signature_algorithm_der, certificate.signature_algorithm_der))
    return false;
  DigestCache cache;
  const SignedObject object{certificate.tbs_der.bytes(), certificate.signature_algorithm_der.bytes(),
                            certificate.signature.bytes()};
  return verify_signed_object(object, issuer.public_key, cache);
}

bool verify_signed_object(const SignedObject& object, const PublicKey& key, DigestCache& cache) {
  return verify_object(object, key, &cache);
}

bool verify_signed_bytes(pkcs7::Bytes tbs, pkcs7::Bytes signature_algorithm, pkcs7::Bytes signature,
                         const X509Certificate& signer) {
  // With no cache to share, the digest lives for this one call.
  return verify_object(SignedObject{tbs, signature_algorithm, signature}, signer.public_key, nullptr);
}

Verification verify_signature_value_without_notices(const PublicKey& key, const SignatureAlgorithm& algorithm,
                                                    DigestAlgorithm digest_algorithm, pkcs7::Bytes digest,
                                                    pkcs7::Bytes signature) {
  NoticeList dropped;
  return verify_signature_value(key, algorithm, digest_algorithm, digest, signature, dropped);
}

// Both ends count as inside, and a missing upper end leaves the interval open: a time equal to
// lower passes.
bool time_within(const DerTime& lower, const std::optional<DerTime>& upper, const DerTime& time) {
  return lower <= time && (!upper || time <= *upper);
}

// An absent element is a success holding an empty optional, so callers can tell a field left out
// from one that does not read, which is an error.
std::expected<std::optional<DerTime>, SignError> read_optional_explicit_time(const pkcs7::DerElement* element) {
  if (element == nullptr) return std::optional<DerTime>();
  auto inner = read_explicit_inner(*element);
  if (!inner) return std::unexpected(std::move(inner.error()));
  auto time = read_der_time(*inner);
  if (!time) return std::unexpected(std::move(time.error()));
  return std::optional<DerTime>(*time);
}

SignError revocation_error(std::string_view text) { return SignError::malformed(fmt::format("revocation: {}", text)); }

SignError revocation_error_owned(std::string text) { return revocation_error(text); }

}  // namespace varnosta::sign
