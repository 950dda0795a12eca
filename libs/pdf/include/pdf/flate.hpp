#pragma once

#include "stream-codecs/codec_parameters.hpp"
#include "stream-codecs/codec_result.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

// The FlateDecode step of the filter chain and zlib compression.
namespace varnosta::pdf {

struct FlateStepResult {
  codecs::CodecResult result;
  // The data was tried again as raw deflate; the chain charges the Flate
  // pre-charge a second time.
  bool retried = false;
};

inline constexpr std::uint64_t unbounded_room = std::numeric_limits<std::uint64_t>::max();

// One FlateDecode step: a zlib header is skipped (its Adler-32 trailer is
// never checked), data without one is read as raw deflate, and data whose
// header turns out not to be one is tried again from its first byte. The
// output goes through the predictor of the parameters. `pre` is the chain's
// pre-charge for this step, `room` the budget left before it was taken, and
// `limit` the chain's own per-step limit.
FlateStepResult decode_flate_step(std::span<const std::uint8_t> input, std::uint64_t cap,
                                  const codecs::CodecParameters& parameters, std::uint64_t pre,
                                  std::uint64_t room, std::uint64_t limit,
                                  std::optional<std::uint64_t> row_hint);

// Inflates raw deflate data (no zlib wrapper) into at most `cap` bytes.
// Data that stops right after a sync or full flush (an empty stored block,
// 00 00 FF FF, perhaps followed by white space that inflates to nothing)
// without its last block is whole, as every reader takes it; data cut off
// anywhere else, or with other bytes after the flush, is Corrupt with what
// was read.
codecs::CodecResult inflate_raw(std::span<const std::uint8_t> input, std::uint64_t cap);

// zlib-format data at compression level 6.
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data);

}  // namespace varnosta::pdf
