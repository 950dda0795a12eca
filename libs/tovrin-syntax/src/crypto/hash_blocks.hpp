/*
 * Holds the parts that block-based hash functions share: buffering input into blocks, the closing
 * padding, and the SHA-2 round function for either word size. The caller owns the buffer, the
 * running length and the state, and supplies the block function as a callable. Finishing sends its
 * padding through the same feeding routine, so it comes last and leaves the length changed.
 */
#pragma once

#include "base/secure.hpp"
#include "tovrin-syntax/syntax_bytes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tovrin::syntax {

// Feeds bytes to a block function, keeping a partial block in `buffer`;
// `length` counts every byte fed.
template <std::size_t Block, typename Compress>
void feed_blocks(std::array<std::uint8_t, Block>& buffer, std::uint64_t& length, ByteView data, Compress&& compress) {
  if (data.empty()) return;
  // The fill level isn't stored but follows from the length, so it must be read before the length
  // grows.
  const std::size_t used = static_cast<std::size_t>(length % Block);
  length += data.size();
  std::size_t i = 0;
  if (used > 0) {
    const std::size_t take = std::min(Block - used, data.size());
    std::memcpy(buffer.data() + used, data.data(), take);
    i = take;
    if (used + take < Block) return;
    compress(buffer.data());
  }
  // Whole blocks are hashed straight from the input. With 64-byte blocks, 6 bytes buffered and 130
  // fed, 58 complete the buffer, 64 go directly and 8 are kept.
  for (; i + Block <= data.size(); i += Block) compress(data.data() + i);
  if (i < data.size()) std::memcpy(buffer.data(), data.data() + i, data.size() - i);
}

// The final padding: 0x80, zeros, then the bit length in `length_bytes`
// bytes, little- or big-endian.
template <std::size_t Block, typename Compress>
void finish_blocks(std::array<std::uint8_t, Block>& buffer, std::uint64_t& length, std::size_t length_bytes,
                   bool big_endian, Compress&& compress) {
  // Taken first, because feeding the padding below adds to length.
  const std::uint64_t bits = length * 8;
  std::array<std::uint8_t, 2 * Block> pad{};
  pad[0] = 0x80;
  const std::size_t used = static_cast<std::size_t>(length % Block);
  // The padding needs at least one byte, for the 0x80. With 64-byte blocks and an 8-byte length,
  // 55 bytes used leave room for exactly one, while 56 take 64 and run into a second block.
  const std::size_t pad_len = used < Block - length_bytes ? Block - length_bytes - used : 2 * Block - length_bytes - used;
  feed_blocks(buffer, length, ByteView(pad.data(), pad_len), compress);
  std::array<std::uint8_t, 16> tail{};
  // The count fills eight bytes. In a 16-byte length field the other eight stay zero.
  for (std::size_t k = 0; k < 8; ++k) {
    const auto b = static_cast<std::uint8_t>(bits >> (8 * k));
    tail[big_endian ? length_bytes - 1 - k : k] = b;
  }
  feed_blocks(buffer, length, ByteView(tail.data(), length_bytes), compress);
  base::secure_zero(pad.data(), pad.size());
}

// The SHA-2 compression over words of type W: the message schedule and
// the rounds, with the rotations of the variant.
struct Sha2Rotations {
  int small0[3];  // two rotations and a shift
  int small1[3];
  int big0[3];    // three rotations
  int big1[3];
};

// n must lie between 1 and the word's width less one, since a shift by the full width is
// undefined.
template <typename W>
constexpr W rotate_right(W x, int n) {
  return static_cast<W>((x >> n) | (x << (static_cast<int>(sizeof(W) * 8) - n)));
}

template <typename W, std::size_t Rounds>
void sha2_compress(W* state, const std::uint8_t* block, const W* k, const Sha2Rotations& r) {
  W w[Rounds];
  for (std::size_t i = 0; i < 16; ++i) {
    W v = 0;
    for (std::size_t b = 0; b < sizeof(W); ++b) v = static_cast<W>(v << 8 | block[sizeof(W) * i + b]);
    w[i] = v;
  }
  for (std::size_t i = 16; i < Rounds; ++i) {
    const W s0 = rotate_right(w[i - 15], r.small0[0]) ^ rotate_right(w[i - 15], r.small0[1]) ^ (w[i - 15] >> r.small0[2]);
    const W s1 = rotate_right(w[i - 2], r.small1[0]) ^ rotate_right(w[i - 2], r.small1[1]) ^ (w[i - 2] >> r.small1[2]);
    w[i] = static_cast<W>(w[i - 16] + s0 + w[i - 7] + s1);
  }
  W v[8];
  std::copy_n(state, 8, v);
  for (std::size_t i = 0; i < Rounds; ++i) {
    const W e = v[4];
    const W a = v[0];
    const W s1 = rotate_right(e, r.big1[0]) ^ rotate_right(e, r.big1[1]) ^ rotate_right(e, r.big1[2]);
    const W ch = (e & v[5]) ^ (~e & v[6]);
    const W t1 = static_cast<W>(v[7] + s1 + ch + k[i] + w[i]);
    const W s0 = rotate_right(a, r.big0[0]) ^ rotate_right(a, r.big0[1]) ^ rotate_right(a, r.big0[2]);
    const W maj = (a & v[1]) ^ (a & v[2]) ^ (v[1] & v[2]);
    // Moves every working variable down one place. v[4] then holds the former v[3], to which t1 is
    // added, and v[0] is overwritten.
    std::copy_backward(v, v + 7, v + 8);
    v[4] = static_cast<W>(v[4] + t1);
    v[0] = static_cast<W>(t1 + s0 + maj);
  }
  for (std::size_t i = 0; i < 8; ++i) state[i] = static_cast<W>(state[i] + v[i]);
  base::secure_zero(w, sizeof w);
}

}  // namespace tovrin::syntax
