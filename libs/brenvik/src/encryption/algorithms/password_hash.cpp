/*
 * Hashes a password with a salt and, for the owner's entries, the user key. Revision 5 stops after
 * one SHA-256; other revisions go on through rounds of AES and a digest chosen by the data.
 */
#include "brenvik/model_security.hpp"

#include "encryption/algorithms/crypto.hpp"

namespace brenvik {

base::SecureBytes model_password_hash(std::int64_t revision, std::span<const std::uint8_t> password,
                                      std::span<const std::uint8_t> salt,
                                      std::optional<std::span<const std::uint8_t>> user_key) {
  const std::span<const std::uint8_t> extra = user_key.value_or(std::span<const std::uint8_t>());
  base::SecureBytes k = crypto::digest(crypto::Digest::Sha256, {password, salt, extra});
  if (revision == 5) return k;

  // ISO 32000-2 Algorithm 2.B.
  const std::size_t most = 64 * (password.size() + extra.size()) + 4096;
  base::SecureBytes k1(most);
  base::SecureBytes e(most);
  for (std::uint32_t round = 1;; ++round) {
    const std::size_t unit = password.size() + k.size() + extra.size();
    const std::size_t length = 64 * unit;
    std::size_t at = 0;
    for (int repeat = 0; repeat < 64; ++repeat) {
      for (const auto part : {password, std::span<const std::uint8_t>(k.span()), extra}) {
        std::copy(part.begin(), part.end(), k1.data() + at);
        at += part.size();
      }
    }
    const std::span<const std::uint8_t> key = k.span().first(16);
    const std::span<const std::uint8_t> iv = k.span().subspan(16, 16);
    if (!crypto::aes_cbc(true, key, iv, k1.span().first(length), e.data())) std::abort();
    // 256 leaves 1 when divided by 3, so the byte sum has the same remainder as the 16 bytes read
    // as one big-endian number.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 16; ++i) sum += e[i];
    const crypto::Digest next = sum % 3 == 0   ? crypto::Digest::Sha256
                                : sum % 3 == 1 ? crypto::Digest::Sha384
                                               : crypto::Digest::Sha512;
    k = crypto::digest(next, {e.span().first(length)});
    // Round 64 stops on a last byte up to 32, round 65 up to 33; by round 287 any byte will do.
    if (round >= 64 && e[length - 1] <= round - 32) break;
  }
  k.resize(32);
  return k;
}

}  // namespace brenvik
