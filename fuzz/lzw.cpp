// Fuzzes LZWDecode. The first three bytes choose EarlyChange, the predictor
// and the cap; the rest is the data.
#include "stream-codecs/lzw.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::codecs;
  if (size < 3) return 0;
  CodecParameters parameters;
  parameters.early_change = data[0] & 1;
  parameters.predictor = (data[0] & 2) != 0 ? 2 : 1;
  parameters.colors = 1 + ((data[0] >> 2) & 3);
  parameters.columns = 1 + (data[0] >> 4);
  const std::uint64_t cap = (std::uint64_t{data[1]} << 8 | data[2]) * 16;  // at most 1 MiB
  CodecResult r = decode_lzw(std::span<const std::uint8_t>(data + 3, size - 3), cap, parameters);
  if (r.produced > cap || r.data.size() > r.produced) std::abort();
  if (r.error && r.error->kind == StreamCodecErrorKind::OutputLimit && !r.data.empty())
    std::abort();
  return 0;
}
