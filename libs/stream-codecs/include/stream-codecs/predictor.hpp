#pragma once

#include "stream-codecs/codec_parameters.hpp"
#include "stream-codecs/codec_result.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The PNG and TIFF predictors that follow FlateDecode and LZWDecode.
namespace varnosta::codecs {

// Undoes the predictor of the parameters. `filter` (static text) names the
// filter that the predictor follows in its errors. `row_hint`, the row count
// that the caller expects, lets PNG prediction notice rows that carry no
// filter-type bytes.
CodecResult apply_predictor(Bytes bytes, const CodecParameters& parameters, std::string_view filter,
                            std::optional<std::uint64_t> row_hint);

// The predictor applied to a codec's result. A failed result keeps its error;
// its partial output is predicted without a row hint (or, when that fails,
// replaced by the predictor's own partial output).
CodecResult predict_codec_output(CodecResult result, const CodecParameters& parameters,
                                 std::string_view filter, std::optional<std::uint64_t> row_hint);

// Sample `index` of a row of `bits`-bit samples (1, 2, 4, 8 or 16); samples
// past the row read as 0.
std::uint16_t read_packed_sample(std::span<const std::uint8_t> row, std::uint64_t index,
                                 unsigned bits);

}  // namespace varnosta::codecs
