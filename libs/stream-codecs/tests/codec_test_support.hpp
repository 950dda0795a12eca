/*
 * Small builders turn integers and strings into byte vectors, and outcome() flattens a codec
 * result into one comparable string.
 */
#pragma once

#include "stream-codecs/codec_result.hpp"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Helpers shared by the codec tests.
namespace varnosta::codecs::test_support {

// The largest 64-bit value, for passing where a limit is expected but should not bite.
inline constexpr std::uint64_t no_cap = std::numeric_limits<std::uint64_t>::max();

inline Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  // Each value keeps only its low eight bits.
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The error's text, or "ok".
inline std::string outcome(const CodecResult& r) { return r.ok() ? "ok" : r.error->text(); }

}  // namespace varnosta::codecs::test_support
