#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "stream-codecs/stream_codec_error.hpp"

// Lossless JBIG2 (ITU-T T.88) for the JBIG2Decode filter. Every stream is an
// embedded stream of one page without file header, end-of-page or
// end-of-file segments, and self-contained: no JBIG2Globals. The input is a
// 1-bit image: rows of ceil(width / 8) bytes, top row first, most
// significant bit first, 0 black and 1 white; padding bits are ignored.
namespace varnosta::codecs {

// The size checks: width and height 1 to 65535 with at most 2^28 pixels,
// and enough data. On success the image cut to height × ceil(width / 8)
// bytes.
std::expected<std::span<const std::uint8_t>, StreamCodecError> check_jbig2_input(
    std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height);

// The page as one generic region. `image` must have passed check_jbig2_input.
std::vector<std::uint8_t> encode_jbig2_generic_region(std::span<const std::uint8_t> image,
                                                      std::uint32_t width, std::uint32_t height);

// The shorter of the generic-region encoding and a symbol encoding (repeated
// shapes in a symbol dictionary placed by text regions, everything else in
// one generic region); a tie goes to the generic encoding.
std::expected<std::vector<std::uint8_t>, StreamCodecError> encode_jbig2(
    std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height);

}  // namespace varnosta::codecs
