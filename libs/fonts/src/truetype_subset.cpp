/*
 * Cuts a TrueType font down to the wanted glyphs and returns it as a new font file, or a message
 * when a table it needs is absent or short. Glyph numbers do not change: a dropped glyph keeps its
 * place as an empty stretch of glyf, so maxp, cmap and the other copied tables still fit. The
 * wanted set is first widened with the parts of composite glyphs, then glyf, loca and hmtx are
 * rebuilt and head and hhea patched to match. The directory and the table bodies are written in
 * two passes over one sorted list, and the checksum of the whole file goes in last.
 */
#include "fonts/truetype_subset.hpp"

#include "fonts/font_program.hpp"
#include "fonts/sfnt_font.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace varnosta::fonts {
namespace {

// These bits belong to the flags word that opens a component record; they decide how long the
// record is and whether another follows.
constexpr std::uint16_t arg_words = 0x0001;
constexpr std::uint16_t have_scale = 0x0008;
constexpr std::uint16_t more_components = 0x0020;
constexpr std::uint16_t x_and_y_scale = 0x0040;
constexpr std::uint16_t two_by_two = 0x0080;
// A part reached at this depth is still kept, but its own parts are not looked up.
constexpr int composite_depth = 16;

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}
void append16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  append16(out, static_cast<std::uint16_t>(v >> 16));
  append16(out, static_cast<std::uint16_t>(v));
}

// The glyphs a composite glyph is built from.
std::vector<std::uint32_t> components(std::span<const std::uint8_t> glyph) {
  std::vector<std::uint32_t> out;
  if (glyph.size() < 10) return out;
  const auto contours = static_cast<std::int16_t>(read_u16(glyph, 0).value_or(0));
  // A negative contour count marks a composite glyph. Its component records start after the ten
  // header bytes.
  if (contours >= 0) return out;
  std::size_t at = 10;
  for (int k = 0; k < 1024; ++k) {
    const auto flags = read_u16(glyph, at);
    const auto index = read_u16(glyph, at + 2);
    if (!flags || !index) break;
    out.push_back(*index);
    // A record has four bytes of flags and index, two arguments of one or two bytes, then an
    // optional transform. Flags 0x0029 (words, one scale, more to come) give 4 + 4 + 2 = 10 bytes
    // to the next record.
    at += 4 + ((*flags & arg_words) ? 4 : 2);
    if (*flags & have_scale) {
      at += 2;
    } else if (*flags & x_and_y_scale) {
      at += 4;
    } else if (*flags & two_by_two) {
      at += 8;
    }
    if (!(*flags & more_components)) break;
  }
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> subset_truetype(
    std::span<const std::uint8_t> font, const std::set<std::uint32_t>& keep,
    const std::map<std::uint32_t, std::uint16_t>& advances) {
  auto parsed = SfntFont::parse(font);
  if (!parsed) return std::unexpected(parsed.error());
  const SfntFont& sfnt = *parsed;
  const auto glyf = sfnt.table(tag_of("glyf"));
  const auto head = sfnt.table(tag_of("head"));
  const auto hhea = sfnt.table(tag_of("hhea"));
  const auto hmtx = sfnt.table(tag_of("hmtx"));
  const auto maxp = sfnt.table(tag_of("maxp"));
  // The minimum sizes take in the fields patched below, the last of them at 50 in head and at 34
  // in hhea.
  if (!glyf || !head || head->size() < 54 || !hhea || hhea->size() < 36 || !hmtx || !maxp) {
    return std::unexpected("the font has no TrueType outlines and metrics");
  }
  const std::uint32_t count = sfnt.glyph_count();
  const std::vector<std::uint32_t> loca = sfnt.loca();
  if (count == 0 || loca.size() < std::size_t{count} + 1) return std::unexpected("the font's glyph index is short");
  // Needs g < count, for which the size check on loca guarantees an entry g + 1. An empty,
  // reversed or overlong range yields no bytes, like a glyph without an outline.
  const auto glyph_data = [&](std::uint32_t g) -> std::span<const std::uint8_t> {
    const std::uint32_t start = loca[g];
    const std::uint32_t end = loca[g + 1];
    if (end <= start || end > glyf->size()) return {};
    return glyf->subspan(start, end - start);
  };
  // The glyphs kept, with their composites' parts.
  std::set<std::uint32_t> kept{0};
  std::vector<std::pair<std::uint32_t, int>> pending;
  for (const std::uint32_t g : keep) {
    if (g < count) pending.push_back({g, 0});
  }
  while (!pending.empty()) {
    const auto [g, depth] = pending.back();
    pending.pop_back();
    // A part seen before is skipped, which also ends cycles. A requested glyph, at depth 0, goes
    // on even when already in the set: glyph 0 is there from the start, and its parts are still
    // needed when it is asked for.
    if (!kept.insert(g).second && depth > 0) continue;
    if (depth >= composite_depth) continue;
    for (const std::uint32_t part : components(glyph_data(g))) {
      if (part < count && !kept.contains(part)) pending.push_back({part, depth + 1});
    }
  }
  // glyf and loca (long offsets).
  std::vector<std::uint8_t> new_glyf;
  std::vector<std::uint8_t> new_loca;
  for (std::uint32_t g = 0; g < count; ++g) {
    // Dropped glyphs get an offset too; two equal offsets in a row are how loca says that a glyph
    // is empty.
    append32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
    if (!kept.contains(g)) continue;
    const auto data = glyph_data(g);
    new_glyf.insert(new_glyf.end(), data.begin(), data.end());
    while (new_glyf.size() % 4 != 0) new_glyf.push_back(0);
  }
  append32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
  // hmtx: one long metric per glyph.
  const std::uint16_t long_metrics = read_u16(*hhea, 34).value_or(0);
  std::vector<std::uint8_t> new_hmtx;
  std::uint16_t widest = 0;
  for (std::uint32_t g = 0; g < count; ++g) {
    std::uint16_t advance = sfnt.advance(g).value_or(0);
    if (const auto a = advances.find(g); a != advances.end()) advance = a->second;
    std::uint16_t lsb = 0;
    // Glyphs from long_metrics on have just a bearing, two bytes each after the four-byte pairs.
    // With 3 long metrics, glyph 2 has its bearing at 2 * 4 + 2 = 10 and glyph 5 at 3 * 4 + 2 * 2
    // = 16.
    if (g < long_metrics) {
      lsb = read_u16(*hmtx, std::size_t{g} * 4 + 2).value_or(0);
    } else {
      lsb = read_u16(*hmtx, std::size_t{long_metrics} * 4 + std::size_t{g - long_metrics} * 2).value_or(0);
    }
    widest = std::max(widest, advance);
    append16(new_hmtx, advance);
    append16(new_hmtx, lsb);
  }
  std::vector<std::uint8_t> new_head(head->begin(), head->end());
  // The field for the whole file's checksum has to be zero while the checksums are taken.
  put32(new_head, 8, 0);
  // 1 selects 32-bit loca offsets, the form new_loca was written in.
  put16(new_head, 50, 1);
  std::vector<std::uint8_t> new_hhea(hhea->begin(), hhea->end());
  put16(new_hhea, 10, widest);
  put16(new_hhea, 34, static_cast<std::uint16_t>(std::min<std::uint32_t>(count, 65535)));

  std::vector<std::pair<Tag, std::vector<std::uint8_t>>> tables;
  tables.push_back({tag_of("glyf"), std::move(new_glyf)});
  tables.push_back({tag_of("head"), std::move(new_head)});
  tables.push_back({tag_of("hhea"), std::move(new_hhea)});
  tables.push_back({tag_of("hmtx"), std::move(new_hmtx)});
  tables.push_back({tag_of("loca"), std::move(new_loca)});
  tables.push_back({tag_of("maxp"), std::vector<std::uint8_t>(maxp->begin(), maxp->end())});
  for (const char* kept_tag : {"cmap", "cvt ", "fpgm", "prep", "gasp", "name", "OS/2", "post", "vhea", "vmtx"}) {
    const Tag tag = {kept_tag[0], kept_tag[1], kept_tag[2], kept_tag[3]};
    if (auto t = sfnt.table(tag)) tables.push_back({tag, std::vector<std::uint8_t>(t->begin(), t->end())});
  }
  std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto n = static_cast<std::uint16_t>(tables.size());
  std::uint16_t power = 1;
  std::uint16_t selector = 0;
  // For 10 tables this ends with power 8 and selector 3, so the header gets 128, 3 and 160 - 128 =
  // 32.
  while (power * 2 <= n) {
    power *= 2;
    ++selector;
  }
  std::vector<std::uint8_t> out;
  append32(out, 0x00010000);
  append16(out, n);
  append16(out, static_cast<std::uint16_t>(power * 16));
  append16(out, selector);
  append16(out, static_cast<std::uint16_t>(n * 16 - power * 16));
  std::size_t offset = 12 + std::size_t{n} * 16;
  std::size_t head_at = 0;
  for (const auto& [tag, data] : tables) {
    for (const char c : tag) out.push_back(static_cast<std::uint8_t>(c));
    append32(out, sfnt_checksum(data));
    append32(out, static_cast<std::uint32_t>(offset));
    append32(out, static_cast<std::uint32_t>(data.size()));
    if (tag == tag_of("head")) head_at = offset;
    // Rounds up just as the padding in the next loop does: 5 bytes of data move the offset by 8,
    // while the directory still lists a length of 5.
    offset += (data.size() + 3) / 4 * 4;
  }
  for (const auto& [tag, data] : tables) {
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  put32(out, head_at + 8, 0xB1B0AFBAu - sfnt_checksum(out));
  return out;
}

}  // namespace varnosta::fonts
