/*
 * Derives the keys and check values of PDF encryption from passwords and dictionary entries. Up to
 * revision 4, owner_key leads to the O value, O and the user password lead to the file key, and
 * the file key leads to the U value, so O must exist before the others. password_hash serves the
 * later revisions with SHA-2 hashes. object_key then turns a file key into the key for one object,
 * and derive_bytes stretches a seed to a wanted length. Nothing is kept between calls.
 */
#include "pdf/crypt.hpp"

#include "pdf/rc4.hpp"

#include <algorithm>
#include <limits>

namespace varnosta::pdf {
namespace {

// The min is needed because asking a span for more bytes than it has is undefined behaviour.
ByteSpan prefix(ByteSpan bytes, std::size_t n) { return bytes.first(std::min(n, bytes.size())); }

std::array<std::uint8_t, 4> le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// RC4 under the key with every byte XORed with `x`.
void rc4_xored(const base::SecureBytes& key, std::uint8_t x, std::span<std::uint8_t> data) {
  // Works on a copy, since callers use the same key again with the next value of x.
  base::SecureBytes k(key.span());
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(k[i] ^ x);
  rc4_in_place(k.span(), data);
}

constexpr std::size_t max_password_hash_bytes = 127;
constexpr std::uint8_t aes_salt[4] = {0x73, 0x41, 0x6C, 0x54};  // "sAlT"
constexpr std::uint8_t no_metadata[4] = {0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

// Revision 2 ignores the stated length. Otherwise it is clamped first: 128 bits gives 16 bytes, 20
// gives 5 and 256 gives 16, so the result never exceeds an MD5 digest.
std::size_t legacy_key_bytes(std::int64_t revision, std::int64_t length_bits) {
  if (revision == 2) return 5;
  return static_cast<std::size_t>(std::clamp<std::int64_t>(length_bits, 40, 128) / 8);
}

base::SecureBytes owner_key(ByteSpan owner_password, std::int64_t revision,
                            std::int64_t length_bits) {
  const base::SecureBytes padded = pad_password(owner_password);
  base::SecureBytes hash = digest(DigestKind::Md5, {padded.span()});
  if (revision >= 3) {
    // Each round hashes the full 16 bytes and the cut comes afterwards, unlike in
    // compute_file_key.
    for (int round = 0; round < 50; ++round) hash = digest(DigestKind::Md5, {hash.span()});
  }
  hash.resize(legacy_key_bytes(revision, length_bits));
  return hash;
}

base::SecureBytes compute_o_value(ByteSpan owner_password, ByteSpan user_password,
                                  std::int64_t revision, std::int64_t length_bits) {
  const base::SecureBytes key = owner_key(owner_password, revision, length_bits);
  base::SecureBytes data = pad_password(user_password);
  rc4_in_place(key.span(), data.span());
  if (revision >= 3) {
    // The plain pass above stands for x = 0, which makes 20 passes in all.
    for (std::uint8_t i = 1; i <= 19; ++i) rc4_xored(key, i, data.span());
  }
  return data;
}

base::SecureBytes decrypt_o_value(ByteSpan owner_password, ByteSpan o, std::int64_t revision,
                                  std::int64_t length_bits) {
  const base::SecureBytes key = owner_key(owner_password, revision, length_bits);
  base::SecureBytes data(prefix(o, 32));
  if (revision == 2) {
    rc4_in_place(key.span(), data.span());
  } else {
    // Undoes the 20 passes of compute_o_value; the one with 0 uses the key unchanged. What comes
    // out is the padded user password, if the owner password is right.
    for (int i = 19; i >= 0; --i) rc4_xored(key, static_cast<std::uint8_t>(i), data.span());
  }
  return data;
}

base::SecureBytes compute_file_key(ByteSpan user_password, ByteSpan o, std::int32_t p,
                                   ByteSpan file_id, std::int64_t revision,
                                   std::int64_t length_bits, bool encrypt_metadata) {
  const base::SecureBytes padded = pad_password(user_password);
  // The permissions are hashed as an unsigned little-endian value: -4 becomes FC FF FF FF.
  const auto p_bytes = le32(static_cast<std::uint32_t>(p));
  const ByteSpan metadata =
      (revision >= 4 && !encrypt_metadata) ? ByteSpan(no_metadata) : ByteSpan();
  // The order of the parts is fixed by the PDF standard; any other order gives a key that opens no
  // existing file.
  base::SecureBytes hash =
      digest(DigestKind::Md5, {padded.span(), prefix(o, 32), p_bytes, file_id, metadata});
  const std::size_t n = legacy_key_bytes(revision, length_bits);
  if (revision >= 3) {
    for (int round = 0; round < 50; ++round) {
      // Only the first n bytes go into the next round, so a 5-byte key feeds 5 bytes each time.
      hash = digest(DigestKind::Md5, {prefix(hash.span(), n)});
    }
  }
  hash.resize(n);
  return hash;
}

base::SecureBytes compute_u_value(ByteSpan file_key, std::int64_t revision, ByteSpan file_id) {
  const base::SecureBytes key(file_key);
  if (revision == 2) {
    base::SecureBytes data(password_padding);
    rc4_in_place(key.span(), data.span());
    return data;
  }
  // From revision 3 on, only the first 16 bytes carry the encrypted hash; the resize below just
  // brings the value to 32 bytes.
  base::SecureBytes data = digest(DigestKind::Md5, {password_padding, file_id});
  rc4_in_place(key.span(), data.span());
  for (std::uint8_t i = 1; i <= 19; ++i) rc4_xored(key, i, data.span());
  data.resize(32);
  return data;
}

base::SecureBytes password_hash(std::int64_t revision, ByteSpan password, ByteSpan salt,
                                ByteSpan extra) {
  const ByteSpan pw = prefix(password, max_password_hash_bytes);
  base::SecureBytes k = digest(DigestKind::Sha256, {pw, salt, extra});
  if (revision != 6) return k;

  // ISO 32000-2 Algorithm 2.B. The last byte of E is at most 255, so the
  // loop ends by round 286.
  base::SecureBytes k1;
  base::SecureBytes e;
  for (std::int64_t round = 0;; ++round) {
    // Recomputed each round because k changes length. An 8-byte password, a 32-byte k and no extra
    // give a block of 40 bytes and a k1 of 2560.
    const std::size_t block = pw.size() + k.size() + extra.size();
    k1.resize(block * 64);
    for (std::size_t rep = 0; rep < 64; ++rep) {
      std::uint8_t* at = k1.data() + rep * block;
      std::copy(pw.begin(), pw.end(), at);
      std::copy(k.span().begin(), k.span().end(), at + pw.size());
      std::copy(extra.begin(), extra.end(), at + pw.size() + k.size());
    }
    e.resize(k1.size());
    // k is 32, 48 or 64 bytes; the block is a multiple of 16 bytes because
    // 64 copies of anything are.
    if (!aes_cbc(true, k.span().first(16), k.span().subspan(16, 16), k1.span(), e.span())) {
      e.wipe();
      break;
    }
    unsigned sum = 0;
    // The standard takes the first 16 bytes as one big number modulo 3. Since 256 leaves remainder
    // 1, the sum of the bytes has the same remainder.
    for (std::size_t i = 0; i < 16; ++i) sum += e[i];
    switch (sum % 3) {
      case 0:
        k = digest(DigestKind::Sha256, {e.span()});
        break;
      case 1:
        k = digest(DigestKind::Sha384, {e.span()});
        break;
      default:
        k = digest(DigestKind::Sha512, {e.span()});
        break;
    }
    // Rounds count from 0, so at least 64 are run. Round 63 is the last if the final byte of e is
    // at most 32.
    if (round >= 63 && static_cast<std::int64_t>(e[e.size() - 1]) <= round - 31) break;
  }
  k.resize(32);
  return k;
}

base::SecureBytes object_key(ByteSpan file_key, CryptMethod method, std::int64_t v,
                             std::uint32_t number, std::uint16_t generation) {
  base::SecureBytes key(file_key);
  if (method == CryptMethod::Aes256) return key;
  // Lengthening the key before hashing also makes the result a full 16 bytes.
  if (method == CryptMethod::Rc4 && v == 4 && key.size() < 16) key.resize(16);
  // Only the low three bytes of the number are used: object 258, generation 0 gives 02 01 00 00
  // 00.
  const std::uint8_t id[5] = {
      static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
      static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(generation),
      static_cast<std::uint8_t>(generation >> 8)};
  const ByteSpan salt = method == CryptMethod::Aes128 ? ByteSpan(aes_salt) : ByteSpan();
  base::SecureBytes hash = digest(DigestKind::Md5, {key.span(), id, salt});
  // A 5-byte file key gives 10 bytes, and 11 or more give 16. For Aes128 crypt_data produces
  // nothing from a shorter result.
  hash.resize(std::min<std::size_t>(key.size() + 5, 16));
  return hash;
}

// Hashes seed, label and a counter block by block, so equal arguments give equal bytes. A count of
// 48 takes two 32-byte digests and drops the last 16 bytes; a count of 0 gives an empty result.
base::SecureBytes derive_bytes(std::span<const std::uint8_t, 32> seed, std::string_view label,
                               std::size_t count) {
  base::SecureBytes out;
  const ByteSpan label_bytes(reinterpret_cast<const std::uint8_t*>(label.data()), label.size());
  std::uint32_t counter = 0;
  while (out.size() < count) {
    const auto counter_bytes = le32(counter);
    const base::SecureBytes block = digest(DigestKind::Sha256, {seed, label_bytes, counter_bytes});
    out.append(block.span());
    if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
  }
  out.resize(count);
  return out;
}

}  // namespace varnosta::pdf
