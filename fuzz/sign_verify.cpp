// Fuzzes the signature value verifiers with keys and values from the input:
// byte 0 picks the key kind, byte 1 the scheme, byte 2 the hash, byte 3 the
// PSS salt length; then three parts, each a length byte and its bytes: the
// key (a modulus and, after it, a three-byte exponent for RSA; else the point
// or key bytes), the digest and the signature value. The rest is read as a
// signature AlgorithmIdentifier.
#include "sign/der_reader.hpp"
#include "sign/signature_algorithm.hpp"
#include "sign/signature_value.hpp"
#include "sign/x509_certificate.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace varnosta;

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  std::optional<pkcs7::Bytes> part() {
    if (at >= size) return std::nullopt;
    const std::size_t n = data[at++];
    const std::size_t length = n == 255 && at + 2 <= size ? (data[at] << 8 | data[at + 1]) : n;
    if (n == 255 && at + 2 <= size) at += 2;
    if (size - at < length) return std::nullopt;
    const pkcs7::Bytes out(data + at, length);
    at += length;
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const auto kind = static_cast<sign::PublicKeyKind>(data[0] % 9);
  sign::SignatureAlgorithm algorithm;
  algorithm.scheme.kind = static_cast<sign::SignatureSchemeKind>(data[1] % 4);
  const auto hash = static_cast<sign::DigestAlgorithm>(data[2] % sign::digest_algorithm_count);
  algorithm.digest = hash;
  algorithm.scheme.mgf1_digest = static_cast<sign::DigestAlgorithm>((data[2] / 16) % sign::digest_algorithm_count);
  algorithm.scheme.salt_length = data[3];
  Reader reader{data, size, 4};
  const auto key_bytes = reader.part();
  const auto digest = reader.part();
  const auto value = reader.part();
  if (!key_bytes || !digest || !value) return 0;
  sign::PublicKey key;
  key.kind = kind;
  if (kind == sign::PublicKeyKind::Rsa) {
    const std::size_t split = key_bytes->size() >= 3 ? key_bytes->size() - 3 : 0;
    key.modulus = pdf::SharedBytes::from_bytes(pdf::ByteBuffer(key_bytes->begin(), key_bytes->begin() + static_cast<std::ptrdiff_t>(split)));
    key.exponent = pdf::SharedBytes::from_bytes(pdf::ByteBuffer(key_bytes->begin() + static_cast<std::ptrdiff_t>(split), key_bytes->end()));
  } else {
    key.point = pdf::SharedBytes::from_bytes(pdf::ByteBuffer(key_bytes->begin(), key_bytes->end()));
    key.description = "fuzz";
  }
  sign::NoticeList notices;
  (void)sign::verify_signature_value(key, algorithm, hash, *digest, *value, notices);
  (void)sign::verify_ed25519_signature(key, *digest, *value);
  const pkcs7::Bytes rest(data + reader.at, size - reader.at);
  if (auto element = sign::read_der_strict(rest)) (void)sign::read_signature_algorithm(*element);
  return 0;
}
