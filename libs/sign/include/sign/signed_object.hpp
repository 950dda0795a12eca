#pragma once

#include "pkcs7/der_element.hpp"
#include "sign/der_time.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/sign_error.hpp"
#include "sign/signature_value.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Checks of signed objects (certificates, CRLs, OCSP responses), which
// answer yes or no, and the small helpers the validation shares with them.
namespace varnosta::sign {

struct PublicKey;
struct X509Certificate;

// A to-be-signed encoding (the whole element), the signatureAlgorithm
// element's encoding and the signature value (the BIT STRING's bits).
struct SignedObject {
  pkcs7::Bytes tbs;
  pkcs7::Bytes signature_algorithm;
  pkcs7::Bytes signature;
};

// The digest of one object's to-be-signed encoding, filled on first use.
using DigestCache = std::optional<std::vector<std::uint8_t>>;

bool verify_certificate_signature(const X509Certificate& certificate, const X509Certificate& issuer);
bool verify_signed_object(const SignedObject& object, const PublicKey& key, DigestCache& cache);
// For CRLs and OCSP responses, hashed anew on every call; one signed with
// Ed25519 is verified over its to-be-signed bytes as certificates are.
bool verify_signed_bytes(pkcs7::Bytes tbs, pkcs7::Bytes signature_algorithm, pkcs7::Bytes signature,
                         const X509Certificate& signer);

Verification verify_signature_value_without_notices(const PublicKey& key, const SignatureAlgorithm& algorithm,
                                                    DigestAlgorithm digest_algorithm, pkcs7::Bytes digest,
                                                    pkcs7::Bytes signature);

// lower <= time and, with an upper bound, time <= upper.
bool time_within(const DerTime& lower, const std::optional<DerTime>& upper, const DerTime& time);

// None for an absent element; else the time inside the explicit tag.
std::expected<std::optional<DerTime>, SignError> read_optional_explicit_time(const pkcs7::DerElement* element);

// Malformed "revocation: TEXT".
SignError revocation_error(std::string_view text);
SignError revocation_error_owned(std::string text);

}  // namespace varnosta::sign
