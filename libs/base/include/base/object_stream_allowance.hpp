#pragma once

#include "base/checked.hpp"

#include <algorithm>
#include <cstdint>

// What the object streams of one opening may decode to. Their data is read
// for the members' numbers and bodies, and a file of small streams that
// each inflate a thousandfold (4 MB of them decoding to 4 GB) would
// otherwise cost minutes and a gigabyte at every opening, before anything
// is asked of it. Every object layer reads its object streams by this one
// rule.
namespace base {

// Together: this many times the file's bytes, or the floor on small files.
inline constexpr std::uint64_t object_stream_decoded_factor = 16;
inline constexpr std::uint64_t object_stream_decoded_floor = std::uint64_t{256} << 20;
// One stream: what Flate can make of its data (1032 bytes a byte at most),
// and at least 1 MiB. One that fails counts as having made all of that,
// since a failure may come after the output.
inline constexpr std::uint64_t object_stream_expansion = 1032;
inline constexpr std::uint64_t object_stream_decoded_least = std::uint64_t{1} << 20;

// What the object streams of a file of `file_size` bytes may decode to.
constexpr std::uint64_t object_streams_decoded_allowance(std::uint64_t file_size) {
  return std::max(object_stream_decoded_floor, saturating_mul<std::uint64_t>(object_stream_decoded_factor, file_size));
}

// What one object stream of `stored` bytes may decode to.
constexpr std::uint64_t object_stream_decoded_cap(std::uint64_t stored) {
  return std::max(object_stream_decoded_least, saturating_mul<std::uint64_t>(object_stream_expansion, stored));
}

}  // namespace base
