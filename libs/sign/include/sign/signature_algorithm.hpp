#pragma once

#include "pkcs7/der_element.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/sign_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>

namespace varnosta::sign {

enum class SignatureSchemeKind : std::uint8_t {
  RsaPkcs1v15,  // RSA with EMSA-PKCS1-v1_5
  RsaPss,       // RSA with EMSA-PSS
  Ecdsa,        // ECDSA on the curve the key names
  Ed25519,      // pure Ed25519, over the message itself
};

struct SignatureScheme {
  SignatureSchemeKind kind = SignatureSchemeKind::RsaPkcs1v15;
  // RsaPss only.
  std::uint64_t salt_length = 20;
  DigestAlgorithm mgf1_digest = DigestAlgorithm::Sha1;

  friend bool operator==(const SignatureScheme&, const SignatureScheme&) = default;
};

// What a signature AlgorithmIdentifier says: the scheme, and the hash when
// the identifier fixes one (for PSS, its hashAlgorithm).
struct SignatureAlgorithm {
  SignatureScheme scheme;
  std::optional<DigestAlgorithm> digest;

  friend bool operator==(const SignatureAlgorithm&, const SignatureAlgorithm&) = default;
};

struct PssParameters {
  DigestAlgorithm hash = DigestAlgorithm::Sha1;
  std::uint64_t salt_length = 20;
  DigestAlgorithm mgf1_hash = DigestAlgorithm::Sha1;

  friend bool operator==(const PssParameters&, const PssParameters&) = default;
};

std::expected<SignatureAlgorithm, SignError> read_signature_algorithm(const pkcs7::DerElement& element);

// The parameters of id-RSASSA-PSS (absent, NULL or a sequence).
std::expected<PssParameters, SignError> read_pss_parameters(const pkcs7::DerElement* parameters);

// A hash AlgorithmIdentifier inside PSS parameters.
std::expected<DigestAlgorithm, SignError> read_hash_algorithm(const pkcs7::DerElement& element);

}  // namespace varnosta::sign
