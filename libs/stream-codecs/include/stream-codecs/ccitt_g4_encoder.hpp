#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "stream-codecs/stream_codec_error.hpp"

namespace varnosta::codecs {

// Encodes a 1-bit image as CCITT Group 4 data (ITU-T T.6) for CCITTFaxDecode
// with K -1, Columns = width, Rows = height and the other parameters at
// their defaults. Rows are ceil(width / 8) bytes, top row first, most
// significant bit first, 0 black and 1 white; padding bits are ignored and
// bytes after the last row too. The data ends with the end-of-facsimile
// block, padded with 0 bits to a whole byte.
std::expected<std::vector<std::uint8_t>, StreamCodecError> encode_ccitt_g4(
    std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height);

}  // namespace varnosta::codecs
