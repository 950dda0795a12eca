/*
 * Extracts an embedded sfnt font program from a PDF and sees to it that the program returned has a
 * Unicode cmap. A program that already has one is usually returned as decoded. Otherwise a
 * character-to-glyph map is collected, through CIDs for composite fonts or the 256 byte codes for
 * simple ones, and rebuild_cmap_table writes it into the program. Fonts of the THSarabunPSK family
 * are examined even when they have a cmap, since their Thai presentation forms may need
 * private-use codes. Decoding draws on the caller's budget, and a candidate that the budget cuts
 * short is passed over.
 */
#include "fonts/font_program.hpp"

#include "base/utf8.hpp"

#include "fonts/font_inspection.hpp"
#include "fonts/font_reader.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>

namespace varnosta::fonts {
namespace {

constexpr std::uint64_t program_cap = 16777216;
// Two bytes for each of the 65536 possible CIDs.
constexpr std::uint64_t cid_map_cap = 131072;
constexpr std::size_t max_rebuilt_entries = 65536;
// One above max_rebuilt_entries, so a merge of distinct characters that stops at this count leaves
// a map that rebuild_cmap_table refuses, and a truncated cmap is not written.
constexpr std::size_t max_merged_mappings = 65537;

// The put functions overwrite big-endian values in place and do no bounds check, while the append
// functions grow the buffer.
void put_u16(pdf::ByteBuffer& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void put_u32(pdf::ByteBuffer& b, std::size_t at, std::uint32_t v) {
  put_u16(b, at, v >> 16);
  put_u16(b, at + 2, v & 0xFFFF);
}
void append_u16(pdf::ByteBuffer& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void append_u32(pdf::ByteBuffer& b, std::uint32_t v) {
  append_u16(b, v >> 16);
  append_u16(b, v & 0xFFFF);
}

std::string family_after_plus(std::string_view name) {
  // Searching from the right drops a subset prefix, so "ABCDEF+THSarabunPSK" becomes
  // "THSarabunPSK". A name without a plus is kept whole.
  const std::size_t plus = name.rfind('+');
  return std::string(plus == std::string_view::npos ? name : name.substr(plus + 1));
}

// A Unicode cmap that exists but holds no entries counts as having no mapping.
bool unicode_has_mapping(const SfntFont& font) {
  const auto cmap = font.unicode_cmap();
  if (!cmap) return false;
  bool any = false;
  cmap->for_each([&any](char32_t, std::uint32_t) {
    any = true;
    return false;
  });
  return any;
}

}  // namespace

const std::array<ThaiPresentationForm, 27>& thai_presentation_forms() {
  static constexpr char32_t thai[27] = {
      0x0E10, 0x0E34, 0x0E35, 0x0E36, 0x0E37, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B,
      0x0E4C, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x0E0D, 0x0E31, 0x0E4D,
      0x0E47, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x0E38, 0x0E39, 0x0E3A};
  static const std::array<ThaiPresentationForm, 27> forms = [] {
    std::array<ThaiPresentationForm, 27> f{};
    // Row 0 is glyph 342 at U+F700 and row 26 is glyph 368 at U+F71A. The Thai character cannot
    // serve as the key because it repeats: U+0E48 stands in rows 5, 10 and 19, each with its own
    // glyph.
    for (std::uint32_t i = 0; i < 27; ++i) f[i] = {342 + i, 0xF700 + i, thai[i]};
    return f;
  }();
  return forms;
}

std::uint32_t sfnt_checksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Missing bytes at the end count as zero. The bytes 00 01 00 02 03 add up as 0x00010002 +
      // 0x03000000 = 0x03010002, and the sum wraps at 32 bits.
      word = word << 8 | (i + k < bytes.size() ? bytes[i + k] : 0);
    }
    sum += word;
  }
  return sum;
}

bool has_unicode_mappings(std::span<const std::uint8_t> program) {
  const auto font = SfntFont::parse(program);
  return font && unicode_has_mapping(*font);
}

// Asks only that each character has some glyph, not the same one as in the map. An empty map is
// always covered.
bool program_covers_glyph_map(const UnicodeCmap& cmap, const GlyphMap& map) {
  return std::all_of(map.begin(), map.end(),
                     [&cmap](const auto& entry) { return cmap.glyph(entry.first) != 0; });
}

// Edits the program in place and can return false after the directory has already been changed, so
// a caller must discard the buffer on failure or pass a copy.
bool rebuild_cmap_table(pdf::ByteBuffer& p, const GlyphMap& map) {
  if (map.size() > max_rebuilt_entries || p.size() < 6) return false;
  std::uint32_t n = std::uint32_t{p[4]} << 8 | p[5];
  if (n == 0 || n > 256) return false;
  if (p.size() < 12 + std::size_t{n} * 16) return false;
  // Reads a big-endian field of a 16-byte directory record: tag at 0, checksum at 4, offset at 8
  // and length at 12.
  const auto record_field = [&p](std::size_t record, std::size_t field) {
    const std::size_t at = 12 + record * 16 + field;
    return std::uint32_t{p[at]} << 24 | std::uint32_t{p[at + 1]} << 16 |
           std::uint32_t{p[at + 2]} << 8 | p[at + 3];
  };
  std::optional<std::size_t> cmap_record;
  std::optional<std::uint32_t> head_offset;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t offset = record_field(i, 8);
    const std::uint64_t length = record_field(i, 12);
    // Both values are held in 64 bits, so the sum of two large 32-bit fields cannot wrap past this
    // test.
    if (offset + length > p.size()) return false;
    const std::uint32_t tag = record_field(i, 0);
    if (tag == 0x636D6170) cmap_record = i;  // 'cmap'
    if (tag == 0x68656164) head_offset = static_cast<std::uint32_t>(offset);  // 'head'
  }
  if (!cmap_record) {
    if (n == 256) return false;
    const std::size_t directory_end = 12 + std::size_t{n} * 16;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t offset = record_field(i, 8);
      const std::uint64_t length = record_field(i, 12);
      // The whole directory is checked before any byte moves. A table that starts inside the
      // directory would be split by the insertion below.
      if (offset < directory_end || offset + length > 0xFFFFFFFFull || offset + length > p.size()) {
        return false;
      }
    }
    p.insert(p.begin() + static_cast<std::ptrdiff_t>(directory_end), 16, 0);
    // The inserted record pushes all table data back by 16 bytes, so each stored offset, and the
    // head offset noted earlier, must follow.
    for (std::size_t i = 0; i < n; ++i) put_u32(p, 12 + i * 16 + 8, record_field(i, 8) + 16);
    if (head_offset) *head_offset += 16;
    const std::size_t record = n;
    put_u32(p, 12 + record * 16, 0x636D6170);
    cmap_record = record;
    ++n;
    // Finds the largest power of two not above n for the search fields. With 10 tables e is 3, the
    // search range is 128 and the remainder is 160 - 128 = 32.
    std::uint32_t e = 0;
    while ((2u << e) <= n) ++e;
    const std::uint32_t search_range = 16u << e;
    put_u16(p, 4, n);
    put_u16(p, 6, search_range);
    put_u16(p, 8, e);
    put_u16(p, 10, 16 * n - search_range);
  }
  pdf::ByteBuffer table;
  const auto groups = static_cast<std::uint32_t>(map.size());
  // A cmap header with one subtable, platform 3 and encoding 10, starting at byte 12. It is in
  // format 12 with one group per character, so two characters make a subtable of 16 + 24 = 40
  // bytes. The format needs ascending character codes, so the order in which GlyphMap iterates
  // matters.
  append_u16(table, 0);
  append_u16(table, 1);
  append_u16(table, 3);
  append_u16(table, 10);
  append_u32(table, 12);
  append_u16(table, 12);
  append_u16(table, 0);
  append_u32(table, 16 + 12 * groups);
  append_u32(table, 0);
  append_u32(table, groups);
  for (const auto& [c, glyph] : map) {
    append_u32(table, c);
    append_u32(table, c);
    append_u32(table, glyph);
  }
  while (p.size() % 4 != 0) p.push_back(0);
  if (p.size() >= 0xFFFFFFFFull) return false;
  // The new table goes at the padded end of the program. An older cmap keeps its bytes there, but
  // its record is redirected, so nothing has to be shifted.
  const auto offset = static_cast<std::uint32_t>(p.size());
  const std::size_t at = 12 + *cmap_record * 16;
  put_u32(p, at + 4, sfnt_checksum(table));
  put_u32(p, at + 8, offset);
  put_u32(p, at + 12, static_cast<std::uint32_t>(table.size()));
  p.insert(p.end(), table.begin(), table.end());
  // Records sorted by tag.
  std::vector<std::array<std::uint8_t, 16>> records(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(12 + i * 16), 16, records[i].begin());
  }
  // Readers may search the directory by binary search, and a newly added cmap record sits last
  // until this sort. After it, cmap_record no longer identifies the right record, whereas
  // head_offset points at table data and stays valid.
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.begin(), a.begin() + 4, b.begin(), b.begin() + 4);
  });
  for (std::size_t i = 0; i < n; ++i) {
    std::copy(records[i].begin(), records[i].end(), p.begin() + static_cast<std::ptrdiff_t>(12 + i * 16));
  }
  if (head_offset) {
    if (std::uint64_t{*head_offset} + 12 > p.size()) return false;
    // The adjustment field must be zero while the whole file is summed. This has to be the last
    // edit, as any later change would make the stored value wrong.
    put_u32(p, *head_offset + 8, 0);
    put_u32(p, *head_offset + 8, 0xB1B0AFBAu - sfnt_checksum(p));
  }
  return true;
}

std::optional<std::pair<GlyphMap, GlyphCidMap>> read_cid_glyph_map(
    const pdf::CosDocument& document, const pdf::CosDictionary& font,
    std::span<const std::uint8_t> program, const PdfFont& f, pdf::DecodeBudget& budget) {
  if (!is_identity_h_encoding(document, font)) return std::nullopt;
  const pdf::CosObject* kids = font.get("DescendantFonts");
  if (kids == nullptr) return std::nullopt;
  const pdf::SharedObject array = pdf::resolve_object(document, *kids);
  const pdf::CosArray* items = array->as_array();
  if (items == nullptr || items->empty()) return std::nullopt;
  const auto descendant = resolve_optional_dictionary(document, &items->front());
  if (!descendant) return std::nullopt;
  std::optional<pdf::ByteBuffer> cid_map;
  // A missing CIDToGIDMap is treated like the name Identity, where the CID is the glyph number.
  // Any other value that is not a stream ends the attempt.
  if (const pdf::CosObject* map = descendant->get("CIDToGIDMap")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *map);
    if (const pdf::CosStream* stream = resolved->as_stream()) {
      // The context borrows the caller's budget, so the caller can recognise a refusal by its
      // refused count.
      FontReadContext context{document, budget};
      cid_map = decode_font_stream(context, *stream, cid_map_cap);
      if (!cid_map) return std::nullopt;
    } else if (!resolved->is_name("Identity")) {
      return std::nullopt;
    }
  }
  const auto sfnt = SfntFont::parse(program);
  if (!sfnt) return std::nullopt;
  const std::vector<std::uint32_t> loca = sfnt->loca();
  if (loca.empty() || !sfnt->has_table(tag_of("hmtx"))) return std::nullopt;
  GlyphMap chars;
  GlyphCidMap cids;
  for (std::uint32_t cid = 0; cid <= 65535; ++cid) {
    std::uint32_t g = cid;
    if (cid_map) {
      if (std::size_t{cid} * 2 + 2 > cid_map->size()) continue;
      g = std::uint32_t{(*cid_map)[cid * 2]} << 8 | (*cid_map)[cid * 2 + 1];
    }
    // Glyph 0 and the program's last glyph are left out. With 100 glyphs loca has 101 entries, so
    // glyph 98 passes and glyph 99 does not.
    if (g == 0 || g + 2 >= loca.size()) continue;
    const auto text = code_text(f.unicode_map, cid);
    // No code point is this large, so it stands for "no single character".
    constexpr char32_t no_char = 0xFFFFFFFF;
    const char32_t ch = text ? single_char(*text).value_or(no_char) : no_char;
    // A space has no outline, so it counts if it advances the pen.
    const bool counts = glyph_has_outline(loca, g) ||
                        (ch == U' ' && sfnt->advance(g).value_or(0) > 0);
    if (!counts) continue;
    // The first entry stays, and as CIDs are visited in rising order, a shared glyph keeps its
    // lowest CID.
    cids.emplace(g, static_cast<std::uint16_t>(cid));
    if (ch != no_char && ch >= 0x20 && !(ch >= 0x7F && ch <= 0x9F)) {
      auto [it, inserted] = chars.emplace(ch, g);
      // If several glyphs carry the same character, the lowest glyph number wins, whatever the CID
      // order.
      if (!inserted) it->second = std::min(it->second, g);
    }
  }
  // The repair of one legacy Thai layout.
  const auto text_is = [&](std::uint32_t code, char32_t c) {
    const auto t = code_text(f.unicode_map, code);
    return t && single_char(*t) == c;
  };
  // Codes 352 and 353 are the glyph numbers of rows 10 and 11, whose characters are U+0E48 and
  // U+0E49.
  const bool low_marks_mapped = text_is(352, 0x0E48) && text_is(353, 0x0E49);
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < thai_presentation_forms().size(); ++i) {
    if (glyph_has_outline(loca, thai_presentation_forms()[i].glyph)) rows.push_back(i);
  }
  const auto cid_of = [&](std::uint32_t glyph) -> std::optional<std::uint32_t> {
    // Without a map the glyph number is itself the CID, so a form missing from cids can still be
    // found. With a map only the pairs collected above can be reversed.
    if (!cid_map) {
      if (glyph <= 65535) return glyph;
      return std::nullopt;
    }
    if (auto it = cids.find(glyph); it != cids.end()) return it->second;
    return std::nullopt;
  };
  bool advances_fit = true;
  bool texts_fit = true;
  for (std::size_t i : rows) {
    const ThaiPresentationForm& form = thai_presentation_forms()[i];
    const auto advance = sfnt->advance(form.glyph);
    // Only rows 0 and 15 are spacing letters; an advance on any other row, or none on these two,
    // means a different layout.
    if (!advance || ((*advance > 0) != (i == 0 || i == 15))) advances_fit = false;
    if (const auto cid = cid_of(form.glyph)) {
      const auto t = code_text(f.unicode_map, *cid);
      const auto ch = t ? single_char(*t) : std::nullopt;
      // Only a conflicting Thai character counts against the layout. A form with no text, or with
      // text outside the Thai block, is tolerated.
      if (ch && *ch >= 0x0E01 && *ch <= 0x0E5B && *ch != form.thai) texts_fit = false;
    }
  }
  const auto maps = [&chars](char32_t c, std::uint32_t g) {
    auto it = chars.find(c);
    return it != chars.end() && it->second == g;
  };
  // All signs must agree before private-use codes are added. Glyphs 214 and 258 are U+0E01 and
  // U+0E2D less 3371, and U+F70A is the code of row 10. If any test fails, the maps are still
  // returned without the additions.
  if (family_after_plus(f.name).starts_with("THSarabunPSK") && maps(0x0E01, 214) &&
      maps(0x0E2D, 258) && advances_fit && texts_fit &&
      (low_marks_mapped || !chars.contains(0xF70A))) {
    for (std::size_t i : rows) {
      const ThaiPresentationForm& form = thai_presentation_forms()[i];
      const auto cid = cid_of(form.glyph);
      if (!cid) continue;
      // This replaces any glyph the private-use code had, while the emplace below leaves a known
      // CID alone.
      chars[form.private_use] = form.glyph;
      cids.emplace(form.glyph, static_cast<std::uint16_t>(*cid));
    }
  }
  return std::pair{std::move(chars), std::move(cids)};
}

std::optional<GlyphMap> rebuild_thai_glyph_map(std::span<const std::uint8_t> program, const GlyphMap& thai) {
  GlyphMap out;
  for (const auto& [c, glyph] : thai) {
    if (c < 0x0E01 || c > 0x0E5B) continue;
    if (c > 0x0E3A && c < 0x0E3F) return std::nullopt;  // no place in the layout
    // The same two offsets as in follows_thai_glyph_layout, so U+0E3F (3647) must be glyph 272.
    // One deviating Thai entry rejects the whole map, while characters outside the range are
    // ignored.
    const std::uint32_t expected = static_cast<std::uint32_t>(c) - (c <= 0x0E3A ? 3371 : 3375);
    if (glyph != expected) return std::nullopt;
    out.emplace(c, glyph);
  }
  if (out.empty()) return std::nullopt;
  const auto sfnt = SfntFont::parse(program);
  if (!sfnt) return std::nullopt;
  const std::vector<std::uint32_t> loca = sfnt->loca();
  // The layout reaches glyph 368, which must not be the program's last.
  if (loca.size() < std::size_t{thai_presentation_forms().back().glyph} + 3) return std::nullopt;
  for (const auto& [c, glyph] : out) {
    if (!glyph_has_outline(loca, glyph)) return std::nullopt;
  }
  for (std::size_t i = 0; i < thai_presentation_forms().size(); ++i) {
    const ThaiPresentationForm& form = thai_presentation_forms()[i];
    // A form without an outline is left out rather than treated as a failure.
    if (!glyph_has_outline(loca, form.glyph)) continue;
    // Only the two spacing forms advance; the marks sit on their base.
    const auto advance = sfnt->advance(form.glyph);
    if (!advance || (*advance > 0) != (i == 0 || i == 15)) return std::nullopt;
    out[form.private_use] = form.glyph;
  }
  return out;
}

std::optional<pdf::ByteBuffer> read_embedded_font_program(const pdf::CosDocument& document,
                                                          const pdf::CosDictionary& font,
                                                          pdf::DecodeBudget& budget) {
  std::optional<pdf::CosDictionary> owner;
  if (const pdf::CosObject* kids = font.get("DescendantFonts")) {
    const pdf::SharedObject array = pdf::resolve_object(document, *kids);
    if (const pdf::CosArray* items = array->as_array(); items != nullptr && !items->empty()) {
      owner = resolve_optional_dictionary(document, &items->front());
    }
  }
  const auto descriptor =
      resolve_optional_dictionary(document, (owner ? *owner : font).get("FontDescriptor"));
  if (!descriptor) return std::nullopt;
  const std::string family = family_after_plus(
      base::utf8_lossy(pdf::dict_get_name(font, "BaseFont").value_or("")));
  const bool composite = pdf::dict_get_name(font, "Subtype") == "Type0";
  // FontFile2 is tried first, and a candidate that fails moves on to FontFile3 instead of ending
  // the search.
  for (std::string_view key : {"FontFile2", "FontFile3"}) {
    const pdf::CosObject* entry = descriptor->get(key);
    if (entry == nullptr) continue;
    const pdf::SharedObject resolved = pdf::resolve_object(document, *entry);
    const pdf::CosStream* stream = resolved->as_stream();
    if (stream == nullptr) continue;
    auto decoded = pdf::decode_stream_capped(budget, document, *stream, program_cap);
    if (!decoded) continue;
    pdf::ByteBuffer program = std::move(decoded->data);
    const auto sfnt = SfntFont::parse(program);
    if (!sfnt || sfnt->units_per_em() == 0) continue;
    const bool has_unicode = unicode_has_mapping(*sfnt);
    const bool thai_sarabun = family.starts_with("THSarabunPSK");
    if (has_unicode && !thai_sarabun) return program;
    if (composite && !is_identity_h_encoding(document, font)) {
      if (has_unicode) return program;
      continue;
    }
    const PdfFont f = read_pdf_font(document, font, budget);
    // A font read with a spent budget may lack part of its Unicode map, so no cmap is built from
    // it.
    if (f.budget_exhausted) continue;
    GlyphMap map;
    if (f.is_cid) {
      const std::uint64_t refused = budget.refused;
      auto maps = read_cid_glyph_map(document, font, program, f, budget);
      if (maps) {
        map = std::move(maps->first);
      } else if (budget.refused > refused) {
        continue;
      }
    } else if (has_unicode) {
      return program;
    } else if (sfnt->has_table(tag_of("cmap"))) {
      for (std::uint32_t code = 0; code < 256; ++code) {
        const auto text = code_text(f.unicode_map, code);
        const auto ch = text ? single_char(*text) : std::nullopt;
        if (!ch) continue;
        auto glyph = sfnt->cmap_lookup(code);
        // Symbol fonts often place their codes at 0xF000, so code 0x41 is also looked up as
        // 0xF041.
        if (!glyph) glyph = sfnt->cmap_lookup(code + 0xF000);
        if (glyph && *glyph != 0) map.emplace(*ch, *glyph);
      }
    }
    if (has_unicode) {
      const auto cmap = sfnt->unicode_cmap();
      if (cmap && program_covers_glyph_map(*cmap, map)) return program;
      std::size_t merged = 0;
      if (cmap) {
        cmap->for_each([&](char32_t c, std::uint32_t glyph) {
          if (glyph == 0) return true;
          // The program's own mapping wins over the collected one, so the rebuild only adds
          // characters it lacked.
          map[c] = glyph;
          return ++merged < max_merged_mappings;
        });
      }
      // Working on a copy leaves the decoded program intact as the fallback if the rebuild fails.
      pdf::ByteBuffer copy = program;
      if (rebuild_cmap_table(copy, map) && has_unicode_mappings(copy)) return copy;
      return program;
    }
    if (map.empty()) continue;
    // Here the program itself is edited, which is acceptable because a failure drops it. The
    // second test parses the result again to confirm that the new cmap can be read.
    if (!rebuild_cmap_table(program, map) || !has_unicode_mappings(program)) continue;
    return program;
  }
  return std::nullopt;
}

std::optional<pdf::ByteBuffer> load_embedded_font_program(const pdf::CosDocument& document,
                                                          const pdf::CosDictionary& font) {
  pdf::DecodeBudget budget = unlimited_decode_budget();
  return read_embedded_font_program(document, font, budget);
}

}  // namespace varnosta::fonts
