// Fuzzes the model's cross-reference readers: one section at offset 0 and at
// an offset taken from the first two bytes (big-endian, modulo the input's
// length plus one), leniently and strictly; then the rebuild by scanning the
// whole input.
#include <brenvik/model_reader.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void read_at(const brenvik::ModelLoader& loader, std::uint64_t offset) {
  auto section = brenvik::model_read_xref_section(loader, offset);
  if (!section) return;
  if (!section->xref.entries.empty() &&
      section->xref.kind == brenvik::ModelXrefKind::Stream &&
      section->xref.size <= section->xref.entries.rbegin()->first &&
      section->xref.entries.rbegin()->first != UINT32_MAX) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  for (const bool strict : {false, true}) {
    brenvik::ModelLoader loader;
    loader.buffer = std::span(data, size);
    loader.strict = strict;
    loader.decode_limit = 1 << 20;
    read_at(loader, 0);
    if (size >= 2) read_at(loader, (std::uint64_t{data[0]} << 8 | data[1]) % (size + 1));
  }
  brenvik::ModelLoader loader;
  loader.buffer = std::span(data, size);
  if (auto rebuilt = brenvik::model_rebuild_xref(loader)) {
    if (rebuilt->xref.entries.empty() || rebuilt->xref.entries.size() > brenvik::model_rebuild_max_entries) {
      std::abort();
    }
  }
  return 0;
}
