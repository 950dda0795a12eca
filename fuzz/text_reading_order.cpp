// Fuzzes the reading order of one group: each 17 bytes are a glyph (four
// floats of box and one byte of text); every kept glyph appears once.
#include <render/text_layout.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::render;
  constexpr std::size_t record = 17;
  if (size / record > 4000) return 0;
  std::vector<ExtractedGlyph> glyphs;
  std::vector<std::size_t> indices;
  std::vector<Box> boxes;
  for (std::size_t at = 0; at + record <= size; at += record) {
    ExtractedGlyph g;
    std::memcpy(g.span.box.data(), data + at, 16);
    const std::uint8_t t = data[at + 16];
    static const char* texts[] = {"a", " ", "\xcc\x81", "\xd7\x90", "1", ".", "\xe4\xb8\x80", "\xe0\xb8\xb4"};
    g.span.text = texts[t % 8];
    indices.push_back(glyphs.size());
    boxes.push_back(g.span.box);
    glyphs.push_back(std::move(g));
  }
  const GroupReadingOrder r = build_group_reading_order(glyphs, indices, boxes, 1, 0);
  if (r.order.size() != r.line_ids.size() || r.order.size() != r.space_before.size()) std::abort();
  std::set<std::size_t> seen;
  for (std::size_t g : r.order) {
    if (g >= glyphs.size() || !seen.insert(g).second) std::abort();
  }
  return 0;
}
