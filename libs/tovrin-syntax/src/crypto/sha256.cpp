/*
 * Computes SHA-256 digests, either piecewise through an object or in one call. Input passes
 * through a partial-block buffer, and each full block is folded into the eight state words.
 * Finishing folds the padding into those same words, so it must come after the last update, and a
 * new message needs a new object.
 */
#include "tovrin-syntax/sha256.hpp"

#include "base/secure.hpp"
#include "crypto/hash_blocks.hpp"

#include <algorithm>
#include <cstring>

namespace tovrin::syntax {
namespace {

constexpr std::uint32_t sha256_k[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u,
    0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u,
    0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu,
    0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u,
    0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u,
    0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u,
    0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u,
    0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

// The first two triples serve the message schedule, where the third number is a plain shift; the
// last two serve the rounds and are all rotations.
constexpr Sha2Rotations sha256_rotations{{7, 18, 3}, {17, 19, 10}, {2, 13, 22}, {6, 11, 25}};

}  // namespace

Sha256::Sha256() : state_{
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
    0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
} {}
Sha256::~Sha256() { base::secure_zero(buffer_.data(), buffer_.size()); }

void Sha256::block(const std::uint8_t* p) { sha2_compress<std::uint32_t, 64>(state_.data(), p, sha256_k, sha256_rotations); }

void Sha256::update(ByteView data) {
  feed_blocks(buffer_, length_, data, [this](const std::uint8_t* p) { block(p); });
}

Sha256Digest Sha256::finish() {
  // Padding can itself trigger a compression, so state_ holds the digest only once this returns.
  // The 8 is the byte width of the length field.
  finish_blocks(buffer_, length_, 8, true, [this](const std::uint8_t* p) { block(p); });
  Sha256Digest out{};
  for (int k = 0; k < 8; ++k) {
    // Shifting puts the high byte first on any host: word 1 fills out[4] to out[7], beginning with
    // its top 8 bits.
    for (int b = 0; b < 4; ++b) out[4 * k + b] = static_cast<std::uint8_t>(state_[k] >> (24 - 8 * b));
  }
  return out;
}

Sha256Digest sha256_digest(ByteView data) {
  Sha256 sha;
  sha.update(data);
  return sha.finish();
}

}  // namespace tovrin::syntax
