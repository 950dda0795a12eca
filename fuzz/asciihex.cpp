// Fuzzes ASCIIHexDecode. The first two bytes choose the cap; the rest is the
// data.
#include "stream-codecs/asciihex.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::codecs;
  if (size < 2) return 0;
  const std::uint64_t cap = (std::uint64_t{data[0]} << 8 | data[1]) * 16;  // at most 1 MiB
  CodecResult r = decode_ascii_hex(std::span<const std::uint8_t>(data + 2, size - 2), cap);
  if (r.data.size() > cap || r.produced != r.data.size()) std::abort();
  if (r.error && r.error->kind == StreamCodecErrorKind::OutputLimit && !r.data.empty())
    std::abort();
  return 0;
}
