#pragma once

#include "stream-codecs/stream_codec_error.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace varnosta::codecs {

using Bytes = std::vector<std::uint8_t>;

// What one codec step hands back to the filter chain: the decoded bytes, or
// a failure made of the partial output (what was decoded before the fault,
// possibly empty) and the error.
struct CodecResult {
  // The output on success; the partial output on failure.
  Bytes data;
  std::optional<StreamCodecError> error;
  // The length of the codec's own output (or partial output), before any
  // predictor ran.
  std::uint64_t produced = 0;

  bool ok() const { return !error.has_value(); }

  static CodecResult success(Bytes bytes) {
    CodecResult r;
    r.produced = bytes.size();
    r.data = std::move(bytes);
    return r;
  }
  static CodecResult failure(Bytes partial, StreamCodecError e) {
    CodecResult r;
    r.produced = partial.size();
    r.data = std::move(partial);
    r.error = std::move(e);
    return r;
  }
};

}  // namespace varnosta::codecs
