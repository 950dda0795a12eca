// Fuzzes the JBIG2 decoder: decode_jbig2, then jbig2_decode_segments with
// an allowance of 2^24 units. The first byte splits the input: it is the
// length of the globals stream that follows it, the rest is the page stream
// (0: no globals). An input that begins with the JBIG2 file ID is a whole
// file without globals, so that the conformance streams serve as seeds.
// As the budgeted callers do, a page whose up-front charge ((width + 4) ×
// height + segments) is above the allowance is not decoded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "tovrin-jbig2/jbig2_decoder.hpp"

namespace {

namespace jb = tovrin::jbig2;

constexpr std::size_t max_input = 1 << 20;
constexpr std::uint64_t allowance_units = std::uint64_t{1} << 24;
constexpr std::uint8_t file_id[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  const std::span<const std::uint8_t> input(data, size);
  std::span<const std::uint8_t> page = input;
  std::optional<std::span<const std::uint8_t>> globals;
  if (size < sizeof file_id || std::memcmp(data, file_id, sizeof file_id) != 0) {
    const std::size_t length = std::min<std::size_t>(data[0], size - 1);
    if (length > 0) globals = input.subspan(1, length);
    page = input.subspan(1 + length);
  }
  auto parsed = jb::decode_jbig2(page, globals);
  if (!parsed) return 0;
  // What decode_jbig2 promises of a page it returns.
  if (parsed->width == 0 || parsed->height == 0 || parsed->width > 65535 || parsed->height > 65535 ||
      std::uint64_t{parsed->width} * parsed->height > 0x10000000) {
    __builtin_trap();
  }
  const std::uint64_t up_front =
      (std::uint64_t{parsed->width} + 4) * parsed->height + parsed->segment_count();
  if (up_front > allowance_units) return 0;
  jb::Jbig2DecoderState state;
  std::uint64_t allowance = allowance_units;
  auto decoded = jb::jbig2_decode_segments(*parsed, state, allowance);
  if (allowance > allowance_units) __builtin_trap();
  if (decoded) {
    // The page is the size asked for, its padding bits clear.
    if (state.width != parsed->width || state.height != parsed->height ||
        state.bitmap.size() != state.words_per_row * state.height ||
        state.words_per_row != (std::uint64_t{state.width} + 31) / 32) {
      __builtin_trap();
    }
    const unsigned used = state.width % 32;
    if (used != 0) {
      for (std::uint32_t y = 0; y < state.height; ++y) {
        if ((state.row(y).back() & (0xFFFFFFFFu >> used)) != 0) __builtin_trap();
      }
    }
  }
  return 0;
}
