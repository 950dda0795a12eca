#pragma once

#include "stream-codecs/codec_result.hpp"

#include <cstdint>
#include <span>

namespace varnosta::codecs {

// ASCIIHexDecode. Output past `cap` fails with OutputLimit.
CodecResult decode_ascii_hex(std::span<const std::uint8_t> input, std::uint64_t cap);

}  // namespace varnosta::codecs
