#pragma once

#include "stream-codecs/codec_result.hpp"

#include <cstdint>
#include <span>

namespace varnosta::codecs {

// ASCII85Decode. Output past `cap` fails with OutputLimit.
CodecResult decode_ascii85(std::span<const std::uint8_t> input, std::uint64_t cap);

}  // namespace varnosta::codecs
