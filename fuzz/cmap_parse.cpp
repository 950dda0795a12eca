// Parses the input as CMap text or a binary CMap record (usecmap reaching
// the built-in CMaps) and looks a few codes up.
#include "tovrin-cmap/cmap.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin::cmap;
  const auto cmap = parse_cmap(ByteView(data, size), embedded_cmap_resolver());
  if (!cmap) return 0;
  for (std::uint32_t code : {0u, 0x20u, 0x41u, 0x8140u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu}) {
    for (std::uint8_t length = 0; length <= 5; ++length) (void)cmap_lookup(*cmap, code, length);
    (void)cmap_lookup_unicode(*cmap, code, true);
  }
  return 0;
}
