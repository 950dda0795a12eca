// Fuzzes the FlateDecode step and zlib compression. The first four bytes
// choose the cap, the pre-charge and room of a retry, and the predictor; the
// rest is the data.
#include "pdf/flate.hpp"
#include "fuzz_check.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size < 4) return 0;
  const std::uint64_t cap = (std::uint64_t{data[0]} << 8 | data[1]) * 16;  // at most 1 MiB
  const std::uint8_t flags = data[2];
  codecs::CodecParameters parameters;
  static constexpr std::int64_t predictors[] = {1, 2, 10, 12, 15, 11, 13, 14};
  parameters.predictor = predictors[flags & 7];
  parameters.colors = 1 + (data[3] & 3);
  parameters.bits_per_component = std::int64_t{1} << ((data[3] >> 2) % 5);
  parameters.columns = 1 + (data[3] >> 4);
  const std::span<const std::uint8_t> input(data + 4, size - 4);

  const std::uint64_t pre = (flags & 0x10) != 0 ? 2 * input.size() : 0;
  const std::uint64_t room = (flags & 0x20) != 0 ? pre * 2 + cap / 2 : pdf::unbounded_room;
  const std::optional<std::uint64_t> hint =
      (flags & 0x40) != 0 ? std::optional<std::uint64_t>(input.size() / 8) : std::nullopt;
  pdf::FlateStepResult step = pdf::decode_flate_step(input, cap, parameters, pre, room, cap, hint);
  check(step.result.produced <= cap);
  check(step.result.data.size() <= step.result.produced);

  codecs::CodecResult raw = pdf::inflate_raw(input, cap);
  check(raw.data.size() <= cap);

  // What zlib_compress writes, the Flate step reads back.
  if ((flags & 0x80) != 0 && input.size() <= 4096) {
    const auto packed = pdf::zlib_compress(input);
    pdf::FlateStepResult back = pdf::decode_flate_step(
        packed, input.size(), {}, 0, pdf::unbounded_room, input.size(), std::nullopt);
    check(back.result.ok());
    check(back.result.data.size() == input.size());
    check(std::equal(input.begin(), input.end(), back.result.data.begin()));
  }
  return 0;
}
