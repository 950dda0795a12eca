#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A reader of TrueType and OpenType (sfnt) font programs: the table
// directory, the tables by tag and the values the font code reads from
// them. It borrows the bytes, which must outlive it.
namespace varnosta::fonts {

using Tag = std::array<char, 4>;
constexpr Tag tag_of(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

struct SfntTable {
  Tag tag{};
  std::uint32_t checksum = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// One cmap subtable, parsed far enough to answer lookups. Formats 0, 4, 6,
// 10, 12 and 13 answer; 2, 8 and 14 parse and answer nothing.
class CmapSubtable {
 public:
  static std::optional<CmapSubtable> parse(std::span<const std::uint8_t> table,
                                           std::uint32_t offset);
  std::uint16_t format() const { return format_; }
  // The glyph of a code; 0 (or none) when the subtable does not map it.
  std::optional<std::uint32_t> lookup(std::uint32_t code) const;
  // Every (code, glyph) with a non-zero glyph, by ascending code; stops
  // when `visit` returns false.
  void for_each(const std::function<bool(std::uint32_t, std::uint32_t)>& visit) const;

 private:
  std::span<const std::uint8_t> data_;
  std::uint16_t format_ = 0;
};

struct CmapRecord {
  std::uint16_t platform = 0;
  std::uint16_t encoding = 0;
  std::uint32_t offset = 0;
};

// The character map the font code calls the font's Unicode map: the first
// subtable of (3,10), (0,6), (0,4), (3,1), (0,3), (0,2), (0,1), (0,0) that
// parses, else a (3,0) symbol subtable, looked up at 0xF000 + c for c
// below 256.
struct UnicodeCmap {
  CmapSubtable subtable;
  bool symbol = false;

  std::uint32_t glyph(char32_t c) const;
  // (character, glyph) pairs by ascending character, glyph 0 left out;
  // stops when `visit` returns false.
  void for_each(const std::function<bool(char32_t, std::uint32_t)>& visit) const;
};

struct NameRecord {
  std::uint16_t platform = 0;
  std::uint16_t encoding = 0;
  std::uint16_t language = 0;
  std::uint16_t name_id = 0;
  std::span<const std::uint8_t> bytes;
  // The record's text, when its platform and encoding can be decoded.
  std::optional<std::string> text() const;
  // Whether the record's language is English (of any region).
  bool english() const;
};

struct FontBox {
  std::int16_t x_min = 0;
  std::int16_t y_min = 0;
  std::int16_t x_max = 0;
  std::int16_t y_max = 0;
};

class SfntFont {
 public:
  // Parses the table directory: a single TrueType or OpenType font (not a
  // collection) whose table records all lie within the bytes.
  static std::expected<SfntFont, std::string> parse(std::span<const std::uint8_t> bytes);

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  const std::vector<SfntTable>& tables() const { return tables_; }
  // The last record with the tag.
  std::optional<std::span<const std::uint8_t>> table(Tag tag) const;
  bool has_table(Tag tag) const { return table(tag).has_value(); }

  // head
  std::uint16_t units_per_em() const;
  std::optional<FontBox> bounding_box() const;
  bool long_loca() const;
  // maxp: 0 without a table of at least 6 bytes.
  std::uint16_t glyph_count() const;
  // hhea and hmtx: the advance of a glyph in font units, or none.
  std::optional<std::uint16_t> advance(std::uint32_t glyph) const;
  // loca: the glyph offsets (numGlyphs + 1 of them at most); empty without.
  std::vector<std::uint32_t> loca() const;

  // cmap
  std::vector<CmapRecord> cmap_records() const;
  std::optional<CmapSubtable> cmap_subtable(const CmapRecord& record) const;
  // The first subtable in table order that maps the code to a glyph other
  // than 0 (formats 0, 4, 6, 10, 12 and 13 consulted).
  std::optional<std::uint32_t> cmap_lookup(std::uint32_t code) const;
  std::optional<UnicodeCmap> unicode_cmap() const;

  // post: the version as its 32-bit fixed number, the italic angle.
  std::optional<std::uint32_t> post_version() const;
  double italic_angle() const;

  // name
  std::vector<NameRecord> name_records() const;

  // GPOS/GSUB: the feature tags that the language system `language` (or the
  // default one) of the script `script` uses; none when a list is unreadable
  // or the script or its language system is missing.
  std::optional<std::vector<Tag>> layout_features(Tag table, Tag script, Tag language) const;

 private:
  std::span<const std::uint8_t> bytes_;
  std::vector<SfntTable> tables_;
};

// Big-endian reads that answer none past the end.
std::optional<std::uint16_t> read_u16(std::span<const std::uint8_t> data, std::size_t at);
std::optional<std::uint32_t> read_u32(std::span<const std::uint8_t> data, std::size_t at);

}  // namespace varnosta::fonts
