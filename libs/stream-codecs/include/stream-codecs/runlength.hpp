#pragma once

#include "stream-codecs/codec_result.hpp"

#include <cstdint>
#include <span>

namespace varnosta::codecs {

// RunLengthDecode. Output past `cap` fails with OutputLimit.
CodecResult decode_run_length(std::span<const std::uint8_t> input, std::uint64_t cap);

}  // namespace varnosta::codecs
