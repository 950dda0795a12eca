/*
 * Declares an incremental MD5: update takes the message in pieces, finish yields the 16-byte
 * digest, and a free function takes a whole view at once.
 */
#pragma once

#include "tovrin-syntax/syntax_bytes.hpp"

#include <array>
#include <cstdint>

namespace tovrin::syntax {

using Md5Digest = std::array<std::uint8_t, 16>;

// MD5 (RFC 1321), fed in pieces.
class Md5 {
 public:
  Md5();
  ~Md5();
  void update(ByteView data);
  Md5Digest finish();

 private:
  void block(const std::uint8_t* p);
  std::array<std::uint32_t, 4> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::uint64_t length_ = 0;
};

Md5Digest md5_digest(ByteView data);

}  // namespace tovrin::syntax
