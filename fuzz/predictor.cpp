// Fuzzes the PNG and TIFF predictors. The first six bytes choose the
// predictor, colours, bits, columns and row hint; the rest is the data.
#include "stream-codecs/predictor.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::codecs;
  if (size < 6) return 0;
  CodecParameters p;
  static constexpr std::int64_t predictors[] = {1, 2, 10, 11, 12, 13, 14, 15};
  // Mostly valid values, sometimes raw ones, so the checks run too.
  p.predictor = (data[0] & 0x80) != 0 ? static_cast<std::int8_t>(data[0]) : predictors[data[0] & 7];
  p.colors = (data[1] & 0x80) != 0 ? static_cast<std::int8_t>(data[1]) * 3 : 1 + (data[1] & 7);
  p.bits_per_component = (data[2] & 0x80) != 0 ? data[2] & 0x7F : std::int64_t{1} << (data[2] % 5);
  p.columns = (data[3] & 0x80) != 0 ? static_cast<std::int64_t>(std::uint64_t{data[4]} << 56)
                                    : 1 + (std::int64_t{data[3]} << 8 | data[4]) % 4096;
  const std::optional<std::uint64_t> hint =
      data[5] != 0 ? std::optional<std::uint64_t>(data[5]) : std::nullopt;
  Bytes input(data + 6, data + size);
  CodecResult r = apply_predictor(input, p, "FlateDecode", hint);
  if (r.data.size() > input.size()) std::abort();
  // A predicted codec failure keeps the codec's error.
  CodecResult failed = predict_codec_output(
      CodecResult::failure(input, StreamCodecError::corrupt("LZWDecode", "fuzz")), p, "LZWDecode",
      hint);
  if (!failed.error || failed.error->message != "fuzz" || failed.data.size() > input.size()) {
    std::abort();
  }
  return 0;
}
