/*
 * Maps a DER AlgorithmIdentifier to a signature scheme, its parameters and, where the identifier
 * settles it, a digest. The object identifier is looked up in a fixed table first, then among
 * identifiers that name a scheme or key type alone, and last as RSASSA-PSS, whose hash, mask hash
 * and salt length are read from the parameters. Failures of the DER readers are passed up
 * unchanged, while unusable algorithms and missing parts get errors of their own.
 */
#include "sign/signature_algorithm.hpp"

#include "sign/der_reader.hpp"
#include "sign/known_oids.hpp"
#include "sign/oid.hpp"

#include <array>
#include <string_view>

namespace varnosta::sign {
namespace {

using Kind = SignatureSchemeKind;
using D = DigestAlgorithm;

struct AlgorithmRow {
  std::string_view oid;
  Kind kind;
  DigestAlgorithm digest;
};

// The identifiers that fix both a scheme and a hash.
constexpr std::array<AlgorithmRow, 27> hashed_algorithms = {{
    {"1.2.840.113549.1.1.5", Kind::RsaPkcs1v15, D::Sha1},
    {"1.2.840.113549.1.1.14", Kind::RsaPkcs1v15, D::Sha224},
    {"1.2.840.113549.1.1.11", Kind::RsaPkcs1v15, D::Sha256},
    {"1.2.840.113549.1.1.12", Kind::RsaPkcs1v15, D::Sha384},
    {"1.2.840.113549.1.1.13", Kind::RsaPkcs1v15, D::Sha512},
    {"1.2.840.113549.1.1.15", Kind::RsaPkcs1v15, D::Sha512_224},
    {"1.2.840.113549.1.1.16", Kind::RsaPkcs1v15, D::Sha512_256},
    {"2.16.840.1.101.3.4.3.13", Kind::RsaPkcs1v15, D::Sha3_224},
    {"2.16.840.1.101.3.4.3.14", Kind::RsaPkcs1v15, D::Sha3_256},
    {"2.16.840.1.101.3.4.3.15", Kind::RsaPkcs1v15, D::Sha3_384},
    {"2.16.840.1.101.3.4.3.16", Kind::RsaPkcs1v15, D::Sha3_512},
    {"1.3.36.3.3.1.2", Kind::RsaPkcs1v15, D::Ripemd160},
    {"1.2.840.10045.4.1", Kind::Ecdsa, D::Sha1},
    {"1.2.840.10045.4.3.1", Kind::Ecdsa, D::Sha224},
    {"1.2.840.10045.4.3.2", Kind::Ecdsa, D::Sha256},
    {"1.2.840.10045.4.3.3", Kind::Ecdsa, D::Sha384},
    {"1.2.840.10045.4.3.4", Kind::Ecdsa, D::Sha512},
    {"2.16.840.1.101.3.4.3.9", Kind::Ecdsa, D::Sha3_224},
    {"2.16.840.1.101.3.4.3.10", Kind::Ecdsa, D::Sha3_256},
    {"2.16.840.1.101.3.4.3.11", Kind::Ecdsa, D::Sha3_384},
    {"2.16.840.1.101.3.4.3.12", Kind::Ecdsa, D::Sha3_512},
    {"0.4.0.127.0.7.1.1.4.1.1", Kind::Ecdsa, D::Sha1},
    {"0.4.0.127.0.7.1.1.4.1.2", Kind::Ecdsa, D::Sha224},
    {"0.4.0.127.0.7.1.1.4.1.3", Kind::Ecdsa, D::Sha256},
    {"0.4.0.127.0.7.1.1.4.1.4", Kind::Ecdsa, D::Sha384},
    {"0.4.0.127.0.7.1.1.4.1.5", Kind::Ecdsa, D::Sha512},
    {"0.4.0.127.0.7.1.1.4.1.6", Kind::Ecdsa, D::Ripemd160},
}};

constexpr std::string_view rsassa_pss = "1.2.840.113549.1.1.10";
constexpr std::string_view mgf1_oid = "1.2.840.113549.1.1.8";

}  // namespace

std::expected<SignatureAlgorithm, SignError> read_signature_algorithm(const pkcs7::DerElement& element) {
  auto children = read_children(element);
  if (!children) return std::unexpected(std::move(children.error()));
  if (children->empty()) return std::unexpected(SignError::malformed("empty algorithm"));
  auto oid = read_oid((*children)[0]);
  if (!oid) return std::unexpected(std::move(oid.error()));
  // The table settles scheme and hash together: 1.2.840.10045.4.3.2, for example, returns Ecdsa
  // with Sha256. Parameters after such an identifier are not looked at.
  for (const AlgorithmRow& row : hashed_algorithms) {
    if (*oid == row.oid) return SignatureAlgorithm{{row.kind}, row.digest};
  }
  // The next three identifiers fix no separate hash, so the digest stays empty and a caller must
  // be ready for nullopt.
  if (*oid == oids::ed25519) return SignatureAlgorithm{{Kind::Ed25519}, std::nullopt};
  if (*oid == oids::ec_public_key) return SignatureAlgorithm{{Kind::Ecdsa}, std::nullopt};
  if (*oid == oids::rsa_encryption) return SignatureAlgorithm{{Kind::RsaPkcs1v15}, std::nullopt};
  if (*oid == rsassa_pss) {
    // The parameters are optional in the sequence; a null pointer stands for their absence.
    auto parameters = read_pss_parameters(children->size() > 1 ? &(*children)[1] : nullptr);
    if (!parameters) return std::unexpected(std::move(parameters.error()));
    // The mask hash travels with the scheme and the message hash as the digest, because PSS lets
    // the two differ.
    return SignatureAlgorithm{{Kind::RsaPss, parameters->salt_length, parameters->mgf1_hash}, parameters->hash};
  }
  // Asked only after every supported identifier has failed to match, so that a broken hash is
  // reported by name instead of as an unknown algorithm.
  if (broken_digest_name(*oid)) return std::unexpected(SignError::unusable_digest(*oid));
  return std::unexpected(SignError::not_supported("signature algorithm " + *oid));
}

std::expected<PssParameters, SignError> read_pss_parameters(const pkcs7::DerElement* parameters) {
  PssParameters result;
  // Absent parameters, or ones that are no SEQUENCE such as a NULL (tag 0x05), give the values
  // PssParameters starts with.
  if (parameters == nullptr || parameters->tag != 0x30) return result;
  auto fields = read_children(*parameters);
  if (!fields) return std::unexpected(std::move(fields.error()));
  // Each field is explicitly tagged and optional, and one left out keeps its starting value.
  // Fields do not influence each other: a hash in 0xA0 without a 0xA1 changes hash but leaves
  // mgf1_hash as it was.
  for (const pkcs7::DerElement& field : *fields) {
    if (field.tag != 0xA0 && field.tag != 0xA1 && field.tag != 0xA2 && field.tag != 0xA3) continue;
    auto inner = read_explicit_inner(field);
    if (!inner) return std::unexpected(std::move(inner.error()));
    if (field.tag == 0xA3) {
      // The trailer field: 1 (the byte 0xBC) is the only one RFC 4055
      // allows, and the only one the check of the value knows.
      const auto trailer = read_small_int(*inner);
      if (!trailer) return std::unexpected(std::move(trailer.error()));
      if (*trailer != 1)
        return std::unexpected(SignError::malformed("PSS trailer field other than 1"));
    } else if (field.tag == 0xA0) {
      auto hash = read_hash_algorithm(*inner);
      if (!hash) return std::unexpected(std::move(hash.error()));
      result.hash = *hash;
    } else if (field.tag == 0xA1) {
      // The mask function is itself an AlgorithmIdentifier: the MGF1 identifier, followed by a
      // nested one that names its hash.
      auto mask = read_children(*inner);
      if (!mask) return std::unexpected(std::move(mask.error()));
      const auto other = [] {
        return std::unexpected(SignError::not_supported("PSS mask generation function other than MGF1"));
      };
      if (mask->empty()) return other();
      auto mask_oid = read_oid((*mask)[0]);
      if (!mask_oid) return std::unexpected(std::move(mask_oid.error()));
      if (*mask_oid != mgf1_oid) return other();
      // Once MGF1 is named its hash has to follow; no default is filled in here.
      if (mask->size() < 2) return std::unexpected(SignError::malformed("MGF1 hash"));
      auto hash = read_hash_algorithm((*mask)[1]);
      if (!hash) return std::unexpected(std::move(hash.error()));
      result.mgf1_hash = *hash;
    } else {
      // Only 0xA2 is left at this point, since the tag check above skips everything outside 0xA0
      // to 0xA3.
      auto salt = read_small_int(*inner);
      if (!salt) return std::unexpected(std::move(salt.error()));
      result.salt_length = *salt;
    }
  }
  return result;
}

// Serves both the message hash and the MGF1 hash. Only the identifier is read, so parameters after
// it, such as a NULL, make no difference.
std::expected<DigestAlgorithm, SignError> read_hash_algorithm(const pkcs7::DerElement& element) {
  auto children = read_children(element);
  if (!children) return std::unexpected(std::move(children.error()));
  if (children->empty()) return std::unexpected(SignError::malformed("PSS hash"));
  auto oid = read_oid((*children)[0]);
  if (!oid) return std::unexpected(std::move(oid.error()));
  if (auto digest = digest_algorithm_from_oid(*oid)) return *digest;
  // Separates a hash known to be broken from one that is merely unsupported.
  return std::unexpected(SignError::unusable_digest(*oid));
}

}  // namespace varnosta::sign
