#pragma once

#include "stream-codecs/codec_parameters.hpp"
#include "stream-codecs/codec_result.hpp"

#include <cstdint>
#include <span>

namespace varnosta::codecs {

// LZWDecode (codes most significant bit first, with EarlyChange), followed by
// the predictor of the parameters. Output past `cap` fails with OutputLimit.
CodecResult decode_lzw(std::span<const std::uint8_t> input, std::uint64_t cap,
                       const CodecParameters& parameters);

}  // namespace varnosta::codecs
