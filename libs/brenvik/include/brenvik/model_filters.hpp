#pragma once

#include "brenvik/model_error.hpp"
#include "brenvik/model_object.hpp"

#include <cstdint>
#include <expected>
#include <optional>

// The model's only stream decoder: FlateDecode, LZWDecode, ASCII85Decode,
// ASCIIHexDecode, RunLengthDecode and BrotliDecode, with the PNG and TIFF
// predictors after Flate and LZW. With a limit, no result longer than the
// limit is returned: the call fails with OutputLimitExceeded instead.
namespace brenvik {

std::expected<ModelBytes, ModelError> model_decode_stream(const ModelStream& stream,
                                                          std::optional<std::uint64_t> limit);

// Undoes the predictor that the decode parameters name; anything that is
// not a recognised predictor passes the data through.
std::expected<ModelBytes, ModelError> model_apply_predictor(ModelBytes data,
                                                            const ModelDictionary* parameters);

}  // namespace brenvik
