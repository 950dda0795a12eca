/*
 * Rebuilds a TrueType font so that it holds outlines just for the requested glyphs, glyph 0 and
 * the components they use. Glyph numbers do not change: a dropped glyph keeps its loca entry with
 * zero length, so tables indexed by glyph number still fit and can be copied as they are. The work
 * runs in a fixed order: find the kept glyphs, write glyf and loca, patch head, lay out the
 * tables, and last compute the checksum over the finished file.
 */
#include "fonts/glyph_subset.hpp"

#include "fonts/font_program.hpp"
#include "fonts/sfnt_font.hpp"

#include <algorithm>
#include <string_view>

namespace varnosta::fonts {

namespace {

// Reads big-endian without a bounds check; the caller makes sure that at + 1 is inside the data.
std::uint16_t u16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] << 8 | d[at + 1]);
}

// Overwrites bytes that must already exist; push_u32 is the one that grows the vector.
void put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v);
}

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  put_u16(out, at, v >> 16);
  put_u16(out, at + 2, v & 0xFFFF);
}

void push_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  put_u32(out, out.size() - 4, v);
}

// The glyphs a composite glyph's components name.
void component_glyphs(std::span<const std::uint8_t> glyph, std::vector<std::uint32_t>& out) {
  // A composite glyph has a negative contour count, and its components start after the 10-byte
  // header.
  if (glyph.size() < 10 || static_cast<std::int16_t>(u16(glyph, 0)) >= 0) return;
  constexpr std::uint16_t words = 0x0001, scale = 0x0008, more = 0x0020, xy_scale = 0x0040, two_by_two = 0x0080;
  std::size_t at = 10;
  // The size test and the cap of 1024 end the walk even if the data keeps asking for more.
  for (int n = 0; n < 1024 && at + 4 <= glyph.size(); ++n) {
    const std::uint16_t flags = u16(glyph, at);
    out.push_back(u16(glyph, at + 2));
    // Flags and glyph number take 4 bytes, the arguments 4 or 2, and an optional transform 2, 4 or
    // 8. With words and two_by_two set the step is 4 + 4 + 8 = 16.
    at += 4 + ((flags & words) != 0 ? 4 : 2);
    if ((flags & scale) != 0) at += 2;
    else if ((flags & xy_scale) != 0) at += 4;
    else if ((flags & two_by_two) != 0) at += 8;
    if ((flags & more) == 0) break;
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> subset_truetype_glyphs(std::span<const std::uint8_t> program,
                                                                std::span<const std::uint32_t> glyphs) {
  const auto font = SfntFont::parse(program);
  if (!font) return std::nullopt;
  const auto glyf = font->table(tag_of("glyf"));
  const auto head = font->table(tag_of("head"));
  const std::vector<std::uint32_t> loca = font->loca();
  const std::uint32_t count = font->glyph_count();
  // head needs 54 bytes because offsets 8 and 50 are patched below. loca needs one entry more than
  // there are glyphs, as glyph g ends where g + 1 starts.
  if (!glyf || !head || head->size() < 54 || count == 0 || loca.size() < static_cast<std::size_t>(count) + 1) {
    return std::nullopt;
  }
  const auto outline = [&](std::uint32_t g) -> std::span<const std::uint8_t> {
    const std::uint32_t start = loca[g], end = loca[g + 1];
    // A broken range makes that glyph empty instead of failing the whole subset.
    if (start > end || end > glyf->size()) return {};
    return glyf->subspan(start, end - start);
  };
  // The glyphs kept: glyph 0, those asked for and their components.
  std::vector<bool> kept(count, false);
  std::vector<std::uint32_t> pending(glyphs.begin(), glyphs.end());
  pending.push_back(0);
  while (!pending.empty()) {
    const std::uint32_t g = pending.back();
    pending.pop_back();
    // Skipping glyphs already kept ends the loop even when composites refer to each other in a
    // circle. Numbers beyond the font are ignored.
    if (g >= count || kept[g]) continue;
    kept[g] = true;
    component_glyphs(outline(g), pending);
  }
  std::vector<std::uint8_t> new_glyf;
  std::vector<std::uint8_t> new_loca;
  for (std::uint32_t g = 0; g < count; ++g) {
    // Written for dropped glyphs too. With glyph 0 of 10 bytes, glyph 1 dropped and glyph 2 of 6
    // bytes, padding to four gives the offsets 0, 12, 12 and a closing 20.
    push_u32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
    if (!kept[g]) continue;
    const std::span<const std::uint8_t> bytes = outline(g);
    new_glyf.insert(new_glyf.end(), bytes.begin(), bytes.end());
    while (new_glyf.size() % 4 != 0) new_glyf.push_back(0);
  }
  push_u32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
  // Long offsets in loca, and a checksum adjustment computed below.
  std::vector<std::uint8_t> new_head(head->begin(), head->end());
  // The adjustment field must be zero while the checksums are taken.
  put_u32(new_head, 8, 0);
  // Format 1 tells readers that loca holds 32-bit offsets, as push_u32 writes them.
  put_u16(new_head, 50, 1);

  struct Out {
    Tag tag;
    std::span<const std::uint8_t> data;
  };
  std::vector<Out> tables;
  static constexpr std::string_view dropped[] = {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "DSIG", "hdmx",
                                                 "LTSH", "VDMX", "kern", "morx", "kerx", "feat"};
  for (const SfntTable& t : font->tables()) {
    const std::string_view tag(t.tag.data(), 4);
    if (std::find(std::begin(dropped), std::end(dropped), tag) != std::end(dropped)) continue;
    if (tag == "glyf") {
      tables.push_back({t.tag, new_glyf});
    } else if (tag == "loca") {
      tables.push_back({t.tag, new_loca});
    } else if (tag == "head") {
      tables.push_back({t.tag, new_head});
    } else if (const auto data = font->table(t.tag)) {
      tables.push_back({t.tag, *data});
    }
  }
  // Readers may search the directory by binary search, so it must be in tag order. Sorting also
  // brings equal tags together, which unique needs.
  std::sort(tables.begin(), tables.end(), [](const Out& a, const Out& b) { return a.tag < b.tag; });
  tables.erase(std::unique(tables.begin(), tables.end(), [](const Out& a, const Out& b) { return a.tag == b.tag; }),
               tables.end());

  const auto n = static_cast<std::uint16_t>(tables.size());
  std::uint16_t power = 1, selector = 0;
  // Finds the largest power of two not above n. Ten tables give 8 and selector 3, so the header
  // gets 128, 3 and 160 - 128 = 32.
  while (power * 2 <= n) {
    power = static_cast<std::uint16_t>(power * 2);
    ++selector;
  }
  // Space for the header and directory is reserved first, so out.size() is the file offset of the
  // next table.
  std::vector<std::uint8_t> out(12 + 16 * tables.size(), 0);
  put_u32(out, 0, 0x00010000);
  put_u16(out, 4, n);
  put_u16(out, 6, power * 16u);
  put_u16(out, 8, selector);
  put_u16(out, 10, n * 16u - power * 16u);
  std::size_t head_at = 0;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const std::size_t record = 12 + 16 * i;
    std::copy(tables[i].tag.begin(), tables[i].tag.end(), out.begin() + static_cast<std::ptrdiff_t>(record));
    put_u32(out, record + 4, sfnt_checksum(tables[i].data));
    put_u32(out, record + 8, static_cast<std::uint32_t>(out.size()));
    // The recorded length leaves out the padding that follows the data.
    put_u32(out, record + 12, static_cast<std::uint32_t>(tables[i].data.size()));
    if (std::string_view(tables[i].tag.data(), 4) == "head") head_at = out.size();
    out.insert(out.end(), tables[i].data.begin(), tables[i].data.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  // Comes last because it sums the whole file; the unsigned subtraction may wrap, as intended by
  // the format. No table can start at 0, so 0 means there is no head.
  if (head_at != 0) put_u32(out, head_at + 8, 0xB1B0AFBAu - sfnt_checksum(out));
  return out;
}

}  // namespace varnosta::fonts
