#pragma once

#include <cstdint>

namespace varnosta::codecs {

// The decode parameters that the codecs use, as read from a filter's
// /DecodeParms. The predictor reads the first four, LZW the last.
struct CodecParameters {
  std::int64_t predictor = 1;
  std::int64_t colors = 1;
  std::int64_t bits_per_component = 8;
  std::int64_t columns = 1;
  std::int64_t early_change = 1;

  friend bool operator==(const CodecParameters&, const CodecParameters&) = default;
};

}  // namespace varnosta::codecs
