/*
 * Answers small questions about font data taken from a PDF, such as which glyphs have outlines and
 * whether a Thai font numbers its glyphs in one known layout. The functions keep no state between
 * calls; next_cid_with_outline resumes from the cursor its caller holds. Where a stream or table
 * cannot be read, the result is an empty optional or a shorter list.
 */
#include "fonts/font_inspection.hpp"

#include "cff_index.hpp"
#include "fonts/font_reader.hpp"
#include "pdf/stream_decode.hpp"

namespace varnosta::fonts {

// A glyph's data runs from its loca entry to the next one, so equal entries mean no outline. With
// loca {0, 0, 40}, glyph 1 has an outline, glyph 0 is empty and glyph 2 is out of range.
bool glyph_has_outline(std::span<const std::uint32_t> loca, std::uint64_t glyph) {
  return glyph + 1 < loca.size() && loca[glyph] < loca[glyph + 1];
}

std::optional<std::uint32_t> next_cid_with_outline(CidGlyphCursor& cursor,
                                                   std::span<const std::uint32_t> loca) {
  while (cursor.position + 2 <= cursor.data.size()) {
    const std::uint32_t glyph =
        std::uint32_t{cursor.data[cursor.position]} << 8 | cursor.data[cursor.position + 1];
    const std::uint32_t cid = cursor.next_cid;
    cursor.position += 2;
    // The counter sticks at its maximum, since wrapping to 0 would make late entries look like
    // valid CIDs again.
    if (cursor.next_cid != 0xFFFFFFFFu) ++cursor.next_cid;
    if (cid <= 65535 && glyph_has_outline(loca, glyph)) return cid;
    if (cid > 65535) {
      // Jumping to the end makes later calls with this cursor return at once.
      cursor.position = cursor.data.size();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<std::span<const std::uint8_t>> cff_program_strings(std::span<const std::uint8_t> cff) {
  // The header: major version 1, its size at byte 2; the Name INDEX
  // follows it, then the Top DICT INDEX and the String INDEX.
  if (cff.size() < 4 || cff[0] != 1) return {};
  std::optional<CffIndex> names = read_cff_index(cff, cff[2]);
  if (!names) return {};
  // Only the items are moved out; names->end is still needed to find the Top DICT INDEX.
  std::vector<std::span<const std::uint8_t>> strings = std::move(names->items);
  const std::optional<CffIndex> top = read_cff_index(cff, names->end);
  if (!top) return strings;
  if (const std::optional<CffIndex> string_index = read_cff_index(cff, top->end)) {
    strings.insert(strings.end(), string_index->items.begin(), string_index->items.end());
  }
  return strings;
}

std::optional<pdf::ByteBuffer> read_font_file2(const pdf::CosDocument& document,
                                               const pdf::CosDictionary& font) {
  const auto descriptor = resolve_optional_dictionary(document, font.get("FontDescriptor"));
  if (!descriptor) return std::nullopt;
  const pdf::CosObject* file = descriptor->get("FontFile2");
  if (file == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *file);
  const pdf::CosStream* stream = resolved->as_stream();
  if (stream == nullptr) return std::nullopt;
  constexpr std::uint64_t limit = 16777216;
  pdf::DecodeBudget budget = pdf::new_decode_budget(limit, 1);
  auto decoded = pdf::decode_stream_capped(budget, document, *stream, limit);
  if (!decoded) return std::nullopt;
  return std::move(decoded->data);
}

bool unicode_map_matches_probe(const UnicodeMap& map, const ProbeTable& table,
                               std::uint16_t unit) {
  for (const auto& [code, c] : table) {
    const auto text = code_text(map, code);
    if (!text || single_char(*text) != c) return false;
  }
  for (const UnicodeRange& r : map.ranges) {
    if (r.first == 255 && r.last == 511 && r.destination.size() == 1 && r.destination[0] == unit) {
      return true;
    }
  }
  return false;
}

namespace {
bool presentation_char(char32_t c) {
  return c == 0x0E0D || c == 0x0E10 || c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) ||
         (c >= 0x0E47 && c <= 0x0E4E);
}
}  // namespace

bool follows_thai_glyph_layout(const std::map<char32_t, std::uint32_t>& entries) {
  for (const auto& [c, g] : entries) {
    // U+0E01 is 3585, which gives glyph 214. The second offset is 4 larger because U+0E3B to
    // U+0E3E have no glyph: U+0E3A is glyph 271 and U+0E3F is 272. An empty map passes.
    if (c >= 0x0E01 && c <= 0x0E3A && g == c - 3371) continue;
    if (c >= 0x0E3F && c <= 0x0E5B && g == c - 3375) continue;
    if (g >= 342 && g <= 368 && presentation_char(c)) continue;
    return false;
  }
  return true;
}

bool maps_thai_to_presentation_glyph(const UnicodeCmap& cmap) {
  bool found = false;
  cmap.for_each([&found](char32_t c, std::uint32_t g) {
    if (c >= 0x0E01 && c <= 0x0E5B && g >= 342 && g <= 368) found = true;
    // Returning false ends the walk at the first hit.
    return !found;
  });
  return found;
}

std::string font_read_error_text(std::string_view reader_error) { return std::string(reader_error); }

std::string thai_glyph_map_error() { return "the Thai source glyph map cannot be rebuilt safely"; }

}  // namespace varnosta::fonts
