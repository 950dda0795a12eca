/*
 * Reads the tables of a single TrueType or OpenType font straight from its bytes. Parsing checks
 * only the header and the table directory; the accessors then find their table by tag and check
 * its bounds at each call. Character lookup goes from the cmap records to a parsed subtable, and
 * UnicodeCmap adds the shift that symbol fonts need. The font, its subtables and its name records
 * are views, so the caller must keep the font bytes alive while they are used. Damaged data shows
 * up as an empty result or a zero, not as an exception.
 */
#include "fonts/sfnt_font.hpp"

#include "base/utf8.hpp"
#include "font_tables.hpp"
#include "fonts/pdf_font.hpp"

#include <algorithm>
#include <limits>

namespace varnosta::fonts {

std::optional<std::uint16_t> read_u16(std::span<const std::uint8_t> data, std::size_t at) {
  // The position is compared first because data.size() - at is unsigned and would wrap for a
  // position beyond the end.
  if (at > data.size() || data.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
}

std::optional<std::uint32_t> read_u32(std::span<const std::uint8_t> data, std::size_t at) {
  if (at > data.size() || data.size() - at < 4) return std::nullopt;
  return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
         std::uint32_t{data[at + 2]} << 8 | std::uint32_t{data[at + 3]};
}

namespace {

// This and the two readers below give 0 beyond the end of the data, so where 0 is also a valid
// value the caller must check the size first or use the optional form.
std::uint16_t u16(std::span<const std::uint8_t> data, std::size_t at) {
  return read_u16(data, at).value_or(0);
}
std::uint32_t u32(std::span<const std::uint8_t> data, std::size_t at) {
  return read_u32(data, at).value_or(0);
}
std::int16_t s16(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::int16_t>(u16(data, at));
}

// Bytes beyond the end stay zero, so a cut-off tag does not match a full four-letter one.
Tag tag_at(std::span<const std::uint8_t> data, std::size_t at) {
  Tag tag{};
  for (std::size_t i = 0; i < 4 && at + i < data.size(); ++i) tag[i] = static_cast<char>(data[at + i]);
  return tag;
}

// The bytes of a subtable: from its offset to the end its length gives,
// cut at the table's end.
std::span<const std::uint8_t> subtable_bytes(std::span<const std::uint8_t> table,
                                             std::uint32_t offset, std::uint64_t length) {
  if (offset >= table.size()) return {};
  const std::uint64_t room = table.size() - offset;
  return table.subspan(offset, static_cast<std::size_t>(std::min(room, length)));
}

}  // namespace

// Each format sets the length it claims and the fewest bytes its header and fixed arrays take. The
// larger of the two is cut out of the table, and parsing fails if the table ends before the needed
// bytes. The lookups depend on this check.
std::optional<CmapSubtable> CmapSubtable::parse(std::span<const std::uint8_t> table,
                                                std::uint32_t offset) {
  const auto format = read_u16(table, offset);
  if (!format) return std::nullopt;
  CmapSubtable sub;
  sub.format_ = *format;
  std::uint64_t length = 0;
  std::uint64_t needed = 0;
  switch (*format) {
    case 0:
      length = u16(table, offset + 2);
      needed = 6 + 256;
      break;
    case 2:
      length = u16(table, offset + 2);
      needed = 6 + 512;
      break;
    case 4: {
      length = u16(table, offset + 2);
      const auto seg_x2 = read_u16(table, offset + 6);
      // The field holds twice the segment count, so an odd value is broken. Four arrays of that
      // many bytes follow 14 header bytes, with 2 bytes of padding between the first and second:
      // three segments need 16 + 6 * 4 = 40 bytes.
      if (!seg_x2 || *seg_x2 % 2 != 0) return std::nullopt;
      needed = 16 + std::uint64_t{*seg_x2} * 4;
      // A length field too small for its arrays (a known writer fault) is
      // read up to the table's end instead.
      if (length < needed) length = std::numeric_limits<std::uint32_t>::max();
      break;
    }
    case 6:
      length = u16(table, offset + 2);
      needed = 10 + std::uint64_t{u16(table, offset + 8)} * 2;
      break;
    case 8:
      length = u32(table, offset + 4);
      needed = 16 + 8192;
      break;
    case 10:
      length = u32(table, offset + 4);
      needed = 20 + std::uint64_t{u32(table, offset + 16)} * 2;
      break;
    case 12:
    case 13:
      length = u32(table, offset + 4);
      needed = 16 + std::uint64_t{u32(table, offset + 12)} * 12;
      break;
    case 14:
      length = u32(table, offset + 2);
      needed = 10;
      break;
    default:
      return std::nullopt;
  }
  sub.data_ = subtable_bytes(table, offset, std::max(length, needed));
  if (sub.data_.size() < needed) return std::nullopt;
  return sub;
}

// Finds the glyph for a raw character code. Both an empty result and glyph 0 mean that there is
// none, since some formats store the 0 and others leave the code out; callers have to treat the
// two alike.
std::optional<std::uint32_t> CmapSubtable::lookup(std::uint32_t code) const {
  const auto d = data_;
  switch (format_) {
    case 0:
      if (code > 255) return std::nullopt;
      // Unchecked indexing holds here because parsing required 6 + 256 bytes and the code is at
      // most 255.
      return d[6 + code];
    case 4: {
      if (code > 0xFFFF) return std::nullopt;
      const std::size_t segments = u16(d, 6) / 2;
      const std::size_t ends = 14;
      const std::size_t starts = ends + segments * 2 + 2;
      const std::size_t deltas = starts + segments * 2;
      const std::size_t range_offsets = deltas + segments * 2;
      // The first segment whose end is at or above the code.
      std::size_t lo = 0;
      std::size_t hi = segments;
      while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (u16(d, ends + mid * 2) < code) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo >= segments) return std::nullopt;
      const std::uint16_t start = u16(d, starts + lo * 2);
      if (code < start) return std::nullopt;
      const std::uint16_t delta = u16(d, deltas + lo * 2);
      const std::size_t range_at = range_offsets + lo * 2;
      const std::uint16_t range_offset = u16(d, range_at);
      // The delta works modulo 65536, which lets it act as a negative number: code 65 with delta
      // 0xFFE4 (65508) gives 65573, and so glyph 37.
      if (range_offset == 0) return (code + delta) & 0xFFFF;
      // The range offset counts from the place where it is itself stored. If it sits at byte 40
      // and holds 4, the fourth code of the segment has its glyph at 40 + 4 + 2 * 3 = 50.
      const std::size_t glyph_at = range_at + range_offset + 2 * (code - start);
      const auto glyph = read_u16(d, glyph_at);
      // A stored 0 means no glyph and has to be caught before the delta is added, which would turn
      // it into a real glyph number.
      if (!glyph || *glyph == 0) return std::nullopt;
      return (*glyph + delta) & 0xFFFF;
    }
    case 6: {
      const std::uint32_t first = u16(d, 6);
      const std::uint32_t count = u16(d, 8);
      if (code < first || code - first >= count) return std::nullopt;
      return u16(d, 10 + (code - first) * 2);
    }
    case 10: {
      const std::uint32_t first = u32(d, 12);
      const std::uint32_t count = u32(d, 16);
      if (code < first || code - first >= count) return std::nullopt;
      return u16(d, 20 + std::size_t{code - first} * 2);
    }
    case 12:
    case 13: {
      const std::uint32_t groups = u32(d, 12);
      std::uint32_t lo = 0;
      std::uint32_t hi = groups;
      // Finds the first group whose end is at or above the code, which needs groups sorted by end.
      // A code in a gap lands on the group after it and fails the start check below.
      while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (u32(d, 16 + std::size_t{mid} * 12 + 4) < code) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo >= groups) return std::nullopt;
      const std::size_t at = 16 + std::size_t{lo} * 12;
      const std::uint32_t start = u32(d, at);
      if (code < start) return std::nullopt;
      const std::uint32_t glyph = u32(d, at + 8);
      // In format 13 the whole group shares one glyph; in format 12 the glyphs count up with the
      // codes.
      if (format_ == 13) return glyph;
      return static_cast<std::uint32_t>(
          std::min<std::uint64_t>(std::uint64_t{glyph} + (code - start), 0xFFFFFFFFu));
    }
    // Formats 2, 8 and 14 pass parsing but end up here, which is why unicode_cmap() skips them.
    default:
      return std::nullopt;
  }
}

// Calls visit for each code that has a glyph other than 0, in ascending order and at most once per
// code, until visit returns false.
void CmapSubtable::for_each(const std::function<bool(std::uint32_t, std::uint32_t)>& visit) const {
  const auto d = data_;
  const auto each_code = [&](std::uint32_t first, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto code = static_cast<std::uint32_t>(first + i);
      const std::uint32_t glyph = lookup(code).value_or(0);
      if (glyph != 0 && !visit(code, glyph)) return false;
    }
    return true;
  };
  switch (format_) {
    case 0:
      each_code(0, 256);
      return;
    case 4:
      // Every 16-bit code once, in order, whatever the segments claim.
      each_code(0, 0x10000);
      return;
    case 6:
      each_code(u16(d, 6), u16(d, 8));
      return;
    case 10:
      // The count comes from the font, so it is capped at the number of Unicode code points to
      // bound the loop.
      each_code(u32(d, 12), std::min<std::uint64_t>(u32(d, 16), 0x110000));
      return;
    case 12:
    case 13: {
      const std::uint32_t groups = u32(d, 12);
      std::uint64_t next = 0;  // codes below this were visited already
      for (std::uint32_t g = 0; g < groups; ++g) {
        const std::size_t at = 16 + std::size_t{g} * 12;
        // Groups may overlap. After 10-20, a group 15-30 starts at 21, yet its glyphs still count
        // from 15, so code 21 gets the group's glyph plus 6. Together with the cap on the end,
        // this bounds the whole walk by the Unicode range, whatever the group count.
        const std::uint64_t start = std::max<std::uint64_t>(u32(d, at), next);
        const std::uint64_t end = std::min<std::uint64_t>(u32(d, at + 4), 0x10FFFF);
        const std::uint32_t glyph = u32(d, at + 8);
        for (std::uint64_t code = start; code <= end; ++code) {
          const std::uint64_t g64 =
              format_ == 13 ? glyph : glyph + (code - u32(d, at));
          if (g64 != 0 && g64 <= 0xFFFFFFFFu &&
              !visit(static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(g64))) {
            return;
          }
        }
        next = std::max(next, end + 1);
      }
      return;
    }
    default:
      return;
  }
}

std::uint32_t UnicodeCmap::glyph(char32_t c) const {
  // Symbol fonts keep their characters at 0xF000 and up, so 0x41 is looked up as 0xF041. The plain
  // code is not tried for characters below 256.
  if (symbol && c < 256) return subtable.lookup(0xF000 + c).value_or(0);
  return subtable.lookup(c).value_or(0);
}

// Agrees with glyph(): for a symbol font the first 256 characters are reported through their
// shifted codes. The second pass leaves out both the plain and the shifted range, so no character
// comes twice or with a glyph that glyph() would not give.
void UnicodeCmap::for_each(const std::function<bool(char32_t, std::uint32_t)>& visit) const {
  if (!symbol) {
    subtable.for_each([&](std::uint32_t code, std::uint32_t glyph) { return visit(code, glyph); });
    return;
  }
  for (char32_t c = 0; c < 256; ++c) {
    const std::uint32_t g = glyph(c);
    if (g != 0 && !visit(c, g)) return;
  }
  subtable.for_each([&](std::uint32_t code, std::uint32_t glyph) {
    if (code < 256 || (code >= 0xF000 && code <= 0xF0FF)) return true;
    return visit(code, glyph);
  });
}

// Decodes names stored as big-endian UTF-16 or as Mac Roman, and returns nothing for other
// encodings. An odd last byte of a UTF-16 name is dropped.
std::optional<std::string> NameRecord::text() const {
  if (platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1 || encoding == 10))) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      units.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    }
    return utf16_to_utf8(units);
  }
  if (platform == 1 && encoding == 0) {
    std::string out;
    for (std::uint8_t b : bytes) {
      // The first 128 bytes are ASCII. A result of 0, be it a NUL in the name or a table entry
      // without a character, becomes the replacement character.
      const char32_t c = b < 0x80 ? b : tables::mac_roman()[b];
      base::append_utf8(out, c == 0 ? base::replacement_char : c);
    }
    return out;
  }
  return std::nullopt;
}

bool NameRecord::english() const {
  // The low ten bits of a Windows language number are the language without its region, so 0x0409
  // and 0x0809 both reduce to 0x09, English.
  if (platform == 3) return (language & 0x3FF) == 0x09;
  if (platform == 1) return language == 0;
  return false;
}

std::expected<SfntFont, std::string> SfntFont::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12) return std::unexpected(std::string("the font data is too short"));
  const std::uint32_t version = u32(bytes, 0);
  if (version == 0x74746366) {  // 'ttcf'
    return std::unexpected(std::string("the font data is a font collection"));
  }
  if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565) {
    return std::unexpected(std::string("the font data is not a TrueType or OpenType font"));
  }
  const std::uint16_t count = u16(bytes, 4);
  // The directory has 16 bytes per table after a 12-byte header, so ten tables need 172 bytes.
  // Offsets and lengths of the tables are stored unchecked here; table() checks them when a table
  // is asked for.
  if (bytes.size() < 12 + std::size_t{count} * 16) {
    return std::unexpected(std::string("the font's table directory is cut off"));
  }
  SfntFont font;
  font.bytes_ = bytes;
  font.tables_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 12 + i * 16;
    font.tables_.push_back({tag_at(bytes, at), u32(bytes, at + 4), u32(bytes, at + 8),
                            u32(bytes, at + 12)});
  }
  return font;
}

std::optional<std::span<const std::uint8_t>> SfntFont::table(Tag tag) const {
  for (const SfntTable& t : tables_) {
    if (t.tag != tag) continue;
    // The first record with the tag decides: if it points outside the data, the table counts as
    // missing. Subtracting from the size avoids adding two numbers taken from the font.
    if (t.offset > bytes_.size() || bytes_.size() - t.offset < t.length) return std::nullopt;
    return bytes_.subspan(t.offset, t.length);
  }
  return std::nullopt;
}

// Gives 0 for a missing or cut-off head table, so callers must check before dividing by it.
std::uint16_t SfntFont::units_per_em() const {
  const auto head = table(tag_of("head"));
  return head ? u16(*head, 18) : 0;
}

std::optional<FontBox> SfntFont::bounding_box() const {
  const auto head = table(tag_of("head"));
  if (!head || head->size() < 44) return std::nullopt;
  return FontBox{s16(*head, 36), s16(*head, 38), s16(*head, 40), s16(*head, 42)};
}

bool SfntFont::long_loca() const {
  const auto head = table(tag_of("head"));
  return head && s16(*head, 50) != 0;
}

std::uint16_t SfntFont::glyph_count() const {
  const auto maxp = table(tag_of("maxp"));
  if (!maxp || maxp->size() < 6) return 0;
  return u16(*maxp, 4);
}

std::optional<std::uint16_t> SfntFont::advance(std::uint32_t glyph) const {
  const auto hhea = table(tag_of("hhea"));
  const auto hmtx = table(tag_of("hmtx"));
  if (!hhea || hhea->size() < 36 || !hmtx) return std::nullopt;
  const std::uint32_t metrics = u16(*hhea, 34);
  if (metrics == 0) return std::nullopt;
  if (glyph < metrics) return read_u16(*hmtx, std::size_t{glyph} * 4);
  // Glyphs past the last full entry share its advance. With 3 metrics, glyph 7 reads entry 2, at
  // byte 8, provided that the font has that many glyphs.
  if (glyph < glyph_count()) return read_u16(*hmtx, std::size_t{metrics - 1} * 4);
  return std::nullopt;
}

std::vector<std::uint32_t> SfntFont::loca() const {
  const auto head = table(tag_of("head"));
  const auto loca = table(tag_of("loca"));
  if (!head || head->size() < 54 || !loca) return {};
  const bool wide = long_loca();
  const std::size_t size = wide ? 4 : 2;
  std::size_t count = loca->size() / size;
  // There is one offset more than there are glyphs, because each glyph ends where the next begins.
  // A shorter table gives fewer offsets, so callers must go by the size of the result.
  if (glyph_count() > 0) count = std::min<std::size_t>(count, std::size_t{glyph_count()} + 1);
  std::vector<std::uint32_t> offsets(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Short offsets are stored halved: a stored 50 means byte 100.
    offsets[i] = wide ? u32(*loca, i * 4) : std::uint32_t{u16(*loca, i * 2)} * 2;
  }
  return offsets;
}

std::vector<CmapRecord> SfntFont::cmap_records() const {
  const auto cmap = table(tag_of("cmap"));
  if (!cmap) return {};
  const std::uint16_t count = u16(*cmap, 2);
  std::vector<CmapRecord> records;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + i * 8;
    // A directory that is cut off still gives the records that fit whole.
    if (at + 8 > cmap->size()) break;
    records.push_back({u16(*cmap, at), u16(*cmap, at + 2), u32(*cmap, at + 4)});
  }
  return records;
}

std::optional<CmapSubtable> SfntFont::cmap_subtable(const CmapRecord& record) const {
  const auto cmap = table(tag_of("cmap"));
  if (!cmap) return std::nullopt;
  return CmapSubtable::parse(*cmap, record.offset);
}

// Tries the subtables in file order with the same raw code, whatever their platform and encoding,
// and takes the first glyph other than 0. For Unicode characters unicode_cmap() is the one that
// chooses by encoding.
std::optional<std::uint32_t> SfntFont::cmap_lookup(std::uint32_t code) const {
  for (const CmapRecord& record : cmap_records()) {
    const auto sub = cmap_subtable(record);
    if (!sub) continue;
    const auto glyph = sub->lookup(code);
    if (glyph && *glyph != 0) return *glyph;
  }
  return std::nullopt;
}

std::optional<UnicodeCmap> SfntFont::unicode_cmap() const {
  static constexpr std::pair<std::uint16_t, std::uint16_t> preferred[] = {
      {3, 10}, {0, 6}, {0, 4}, {3, 1}, {0, 3}, {0, 2}, {0, 1}, {0, 0}};
  const std::vector<CmapRecord> records = cmap_records();
  const auto answers = [](const CmapSubtable& s) {
    const std::uint16_t f = s.format();
    return f == 0 || f == 4 || f == 6 || f == 10 || f == 12 || f == 13;
  };
  // Preference is the outer loop, so a better platform and encoding pair wins even if its record
  // comes later in the file. A subtable that does not parse, or whose format lookup() cannot read,
  // passes the choice on to the next record.
  for (const auto& [platform, encoding] : preferred) {
    for (const CmapRecord& record : records) {
      if (record.platform != platform || record.encoding != encoding) continue;
      auto sub = cmap_subtable(record);
      if (sub && answers(*sub)) return UnicodeCmap{*sub, false};
    }
  }
  // The symbol encoding comes last, and the flag tells UnicodeCmap to shift its codes.
  for (const CmapRecord& record : records) {
    if (record.platform != 3 || record.encoding != 0) continue;
    auto sub = cmap_subtable(record);
    if (sub && answers(*sub)) return UnicodeCmap{*sub, true};
  }
  return std::nullopt;
}

std::optional<std::uint32_t> SfntFont::post_version() const {
  const auto post = table(tag_of("post"));
  if (!post) return std::nullopt;
  return read_u32(*post, 0);
}

double SfntFont::italic_angle() const {
  const auto post = table(tag_of("post"));
  if (!post) return 0;
  // The angle is a signed 16.16 fixed-point number: 0xFFF40000 reads as -12 degrees.
  return static_cast<std::int32_t>(u32(*post, 4)) / 65536.0;
}

std::vector<NameRecord> SfntFont::name_records() const {
  const auto name = table(tag_of("name"));
  if (!name) return {};
  const std::uint16_t count = u16(*name, 2);
  const std::size_t strings = u16(*name, 4);
  std::vector<NameRecord> records;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + i * 12;
    if (at + 12 > name->size()) break;
    NameRecord r{u16(*name, at), u16(*name, at + 2), u16(*name, at + 4), u16(*name, at + 6), {}};
    const std::size_t length = u16(*name, at + 8);
    const std::size_t offset = strings + u16(*name, at + 10);
    // A string outside the table loses only its own record, while a cut-off record list above ends
    // the loop.
    if (offset > name->size() || name->size() - offset < length) continue;
    r.bytes = name->subspan(offset, length);
    records.push_back(r);
  }
  return records;
}

// Lists the feature tags of a script and language in a layout table such as GSUB. An empty
// optional means the script, a usable language entry or intact data is missing; an empty vector
// means the entry was found but names no features. Each level's offsets count from its own parent:
// the script from the script list, the language from the script.
std::optional<std::vector<Tag>> SfntFont::layout_features(Tag table_tag, Tag script,
                                                          Tag language) const {
  const auto layout = table(table_tag);
  if (!layout || layout->size() < 10) return std::nullopt;
  const auto d = *layout;
  const std::size_t scripts = u16(d, 4);
  const std::size_t features = u16(d, 6);
  const auto script_count = read_u16(d, scripts);
  const auto feature_count = read_u16(d, features);
  if (scripts == 0 || features == 0 || !script_count || !feature_count) return std::nullopt;
  if (scripts + 2 + std::size_t{*script_count} * 6 > d.size()) return std::nullopt;
  if (features + 2 + std::size_t{*feature_count} * 6 > d.size()) return std::nullopt;
  std::optional<std::size_t> script_at;
  for (std::size_t i = 0; i < *script_count; ++i) {
    const std::size_t at = scripts + 2 + i * 6;
    if (tag_at(d, at) == script) {
      script_at = scripts + u16(d, at + 4);
      break;
    }
  }
  if (!script_at) return std::nullopt;
  const auto default_lang = read_u16(d, *script_at);
  const auto lang_count = read_u16(d, *script_at + 2);
  if (!default_lang || !lang_count) return std::nullopt;
  std::optional<std::size_t> lang_at;
  for (std::size_t i = 0; i < *lang_count; ++i) {
    const std::size_t at = *script_at + 4 + i * 6;
    if (at + 6 > d.size()) return std::nullopt;
    if (tag_at(d, at) == language) {
      lang_at = *script_at + u16(d, at + 4);
      break;
    }
  }
  // A language that is not listed falls back to the script's default entry, and an offset of 0
  // means the script has none.
  if (!lang_at) {
    if (*default_lang == 0) return std::nullopt;
    lang_at = *script_at + *default_lang;
  }
  const auto required = read_u16(d, *lang_at + 2);
  const auto index_count = read_u16(d, *lang_at + 4);
  if (!required || !index_count) return std::nullopt;
  std::vector<Tag> tags;
  const auto add = [&](std::uint16_t index) {
    // An index beyond the feature list is dropped by itself, whereas an index list that is cut off
    // fails the whole call.
    if (index < *feature_count) tags.push_back(tag_at(d, features + 2 + std::size_t{index} * 6));
  };
  // 0xFFFF stands for no required feature; otherwise that feature comes first in the result.
  if (*required != 0xFFFF) add(*required);
  for (std::size_t i = 0; i < *index_count; ++i) {
    const auto index = read_u16(d, *lang_at + 6 + i * 2);
    if (!index) return std::nullopt;
    add(*index);
  }
  return tags;
}

}  // namespace varnosta::fonts
