/*
 * Declares an incremental SHA-256: update takes the message in pieces, finish yields the 32-byte
 * digest, and a free function covers input already held in one view.
 */
#pragma once

#include "tovrin-syntax/syntax_bytes.hpp"

#include <array>
#include <cstdint>

namespace tovrin::syntax {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 (FIPS 180-4), fed in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  void update(ByteView data);
  Sha256Digest finish();

 private:
  void block(const std::uint8_t* p);
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::uint64_t length_ = 0;
};

Sha256Digest sha256_digest(ByteView data);

}  // namespace tovrin::syntax
