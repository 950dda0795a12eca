/*
 * Turns glyph names and character codes into Unicode text, and codes into glyph numbers by way of
 * a font's cmap subtables. A name is cut at its first dot, split at underscores and resolved part
 * by part, with the name tables tried before the hexadecimal forms. The two functions that take a
 * font first find a glyph for the code through first_glyph, then read that glyph's name to check
 * or produce the text. An empty optional means no answer throughout; the packing helpers at the
 * end stand apart from this.
 */
#include "fonts/glyph_names.hpp"

#include "base/utf8.hpp"
#include "font_tables.hpp"
#include "fonts/standard_fonts.hpp"
#include "tovrin-interpret/glyph_names.hpp"

#include <algorithm>

namespace varnosta::fonts {
namespace {

// Lowercase digits fail, so "uni00e9" is not read as hexadecimal. An empty string passes, which is
// why callers test the length first.
bool upper_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Expects digits that upper_hex has accepted; any other character would give a wrong number.
// Callers pass at most six digits, well within 32 bits.
std::uint32_t hex_value(std::string_view s) {
  std::uint32_t v = 0;
  for (char c : s) v = v * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  return v;
}

// Surrogates are excluded because UTF-8 has no encoding for them.
bool scalar(std::uint32_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// Appends to out, and may already have appended some characters when a later group fails;
// glyph_name_text then discards the whole string.
bool component_text(std::string_view part, std::string& out) {
  if (auto value = latin_glyph_value(part)) {
    base::append_utf8(out, *value);
    return true;
  }
  // The names beyond the Latin set that fonts use (TeX's ligatures ff, ffi
  // and ffl, its math symbols such as asteriskmath, arrows, dingbats), by
  // the glyph list the renderer reads them with.
  if (const auto listed = tovrin::interpret::glyph_list_text(part)) {
    out += *listed;
    return true;
  }
  // One or more groups of four digits, a character each: "uni00410042" has eight digits and gives
  // "AB". The length must exceed 3 because a bare "uni" would pass the other tests.
  if (part.size() > 3 && part.starts_with("uni") && (part.size() - 3) % 4 == 0 &&
      upper_hex(part.substr(3))) {
    for (std::size_t i = 3; i < part.size(); i += 4) {
      const std::uint32_t v = hex_value(part.substr(i, 4));
      if (!scalar(v)) return false;
      base::append_utf8(out, v);
    }
    return true;
  }
  // A single character of four to six digits, as in "u1F600". The digits are read as one number,
  // not in groups.
  if (part.size() >= 5 && part.size() <= 7 && part.front() == 'u' && upper_hex(part.substr(1))) {
    const std::uint32_t v = hex_value(part.substr(1));
    if (!scalar(v)) return false;
    base::append_utf8(out, v);
    return true;
  }
  return false;
}

// Walks the encoding records in order, trying the codes that each kind of
// record is asked for, with the formats that answer.
std::optional<std::uint32_t> first_glyph(const SfntFont& font, std::uint32_t code, bool symbolic,
                                         bool unicode) {
  for (const CmapRecord& record : font.cmap_records()) {
    const bool windows = record.platform == 3 && (record.encoding == 0 || record.encoding == 1);
    const bool plain = (record.platform == 0 || record.platform == 1) && record.encoding == 0;
    std::vector<std::uint32_t> codes;
    if (symbolic && windows) {
      // Symbol fonts often map their characters in a private-use range, so code 0x41 is tried as
      // 0x41, 0xF041, 0xF141 and 0xF241, in that order.
      codes = {code, 0xF000 + code, 0xF100 + code, 0xF200 + code};
    } else if (unicode && plain) {
      codes = {code};
    } else {
      continue;
    }
    const auto sub = font.cmap_subtable(record);
    if (!sub) continue;
    for (std::uint32_t c : codes) {
      const auto glyph = sub->lookup(c);
      // Glyph 0 is the missing glyph, so it counts as no mapping and the search goes on with the
      // next code or record.
      if (glyph && *glyph != 0) return *glyph;
    }
  }
  return std::nullopt;
}

}  // namespace

// The binary search relies on the table being sorted by bytes. lower_bound stops at the first name
// not less than the one sought, which may be another name or the end, hence both tests.
std::optional<char32_t> latin_glyph_value(std::string_view name) {
  const auto table = tables::latin_glyph_names();
  const auto it = std::lower_bound(table.begin(), table.end(), name,
                                   [](const tables::LatinGlyphName& e, std::string_view n) {
                                     return e.name < n;
                                   });
  if (it == table.end() || it->name != name) return std::nullopt;
  return it->value;
}

// An index past the table gives an empty view, which glyph_name_text turns into no text.
std::string_view mac_glyph_name(std::uint32_t index) {
  const auto names = tables::mac_glyph_names();
  return index < names.size() ? names[index] : std::string_view();
}

char32_t mac_roman_char(std::uint8_t code) { return tables::mac_roman()[code]; }
char32_t standard_encoding_char(std::uint8_t code) { return tables::standard_encoding()[code]; }

// All parts must resolve or there is no text. "f_i.alt" becomes "f_i" and then "fi"; ".notdef" is
// cut to nothing and gives none.
std::optional<std::string> glyph_name_text(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  if (name.empty()) return std::nullopt;
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('_', start);
    const std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!component_text(part, out)) return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::optional<char32_t> glyph_name_char(std::string_view name) {
  const auto text = glyph_name_text(name);
  if (!text) return std::nullopt;
  std::size_t pos = 0;
  const char32_t c = base::decode_utf8_lossy(*text, pos);
  // A name for several characters is refused: "f_i" decodes one byte of two, so pos is 1 and the
  // size 2.
  if (pos != text->size()) return std::nullopt;
  return c;
}

std::optional<std::uint32_t> simple_truetype_glyph(const SfntFont& font, std::uint32_t code,
                                                   bool symbolic) {
  // The flags are opposites here, so a symbolic lookup reads just the Windows records and any
  // other just the plain ones.
  return first_glyph(font, code, symbolic, !symbolic);
}

std::optional<std::pair<std::uint32_t, std::string>> post_name_unicode(const SfntFont& font,
                                                                       const PostNames& post,
                                                                       std::uint32_t code) {
  // With both flags set, Windows and plain records all take part, and the first in font order that
  // maps the code wins.
  const auto glyph = first_glyph(font, code, true, true);
  if (!glyph || *glyph > 65535) return std::nullopt;
  std::optional<std::string_view> name;
  if (post.version == 0x00020000) {
    if (*glyph < post.name_index.size()) {
      const std::uint32_t v = post.name_index[*glyph];
      // Indices below 258 point into the standard Macintosh order; the rest count from 258 into
      // the font's own names, so 260 is names[2].
      if (v < 258) {
        name = mac_glyph_name(v);
      } else if (v - 258 < post.names.size()) {
        name = post.names[v - 258];
      }
    }
  } else if (post.version == 0x00010000 && *glyph <= 257) {
    // This version stores no names: the glyph number is itself the index in the Macintosh order.
    name = mac_glyph_name(*glyph);
  }
  if (name) {
    if (auto text = glyph_name_text(*name)) return std::pair{code, std::move(*text)};
  }
  // Reached when the glyph has no name or its name gives no text. One-byte codes then fall back to
  // WinAnsi, where 0 means unassigned.
  if (code < 256) {
    if (const char32_t c = win_ansi_char(static_cast<std::uint8_t>(code)); c != 0) {
      std::string text;
      base::append_utf8(text, c);
      return std::pair{code, std::move(text)};
    }
  }
  return std::nullopt;
}

// Gives the Mac Roman character of a code when the font's glyph numbers bear it out: the glyph
// found by the general lookup must equal the one from the (1, 0) subtable, and its name in the
// Macintosh order must mean that same character.
std::optional<std::pair<std::uint32_t, std::string>> mac_order_unicode(const SfntFont& font,
                                                                       std::uint32_t code) {
  auto g = simple_truetype_glyph(font, code, true);
  if (!g) g = simple_truetype_glyph(font, code, false);
  if (!g) return std::nullopt;
  std::optional<std::uint32_t> mac;
  for (const CmapRecord& record : font.cmap_records()) {
    if (record.platform != 1 || record.encoding != 0) continue;
    const auto sub = font.cmap_subtable(record);
    if (!sub) continue;
    const auto glyph = sub->lookup(code);
    if (glyph && *glyph != 0) {
      mac = *glyph;
      break;
    }
  }
  if (!mac || *mac != *g) return std::nullopt;
  if (code > 255 || *g > 257) return std::nullopt;
  const char32_t u = mac_roman_char(static_cast<std::uint8_t>(code));
  if (u == 0) return std::nullopt;
  std::string text;
  base::append_utf8(text, u);
  // An empty optional compares unequal to u, so a name without a single character fails here. Code
  // 0x41 with glyph 36, named "A", passes.
  if (glyph_name_char(mac_glyph_name(*g)) == u) return std::pair{code, std::move(text)};
  // This one pair is accepted even where the name comparison fails.
  if (code == 0xCA && *g == 172) return std::pair{code, std::move(text)};
  return std::nullopt;
}

// Each element is a digit value from 0 to 15, not a character. An odd count is completed with a
// zero: 4, 1, 5 gives the bytes 0x41 and 0x50.
std::string pack_hex_digits(std::span<const std::uint8_t> digits) {
  std::string out;
  out.reserve((digits.size() + 1) / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const std::uint8_t high = digits[i];
    const std::uint8_t low = i + 1 < digits.size() ? digits[i + 1] : 0;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

// A last odd byte becomes the high half of a unit: 00 41 D8 gives 0x0041 and 0xD800. Input beyond
// max_units is ignored.
std::vector<std::uint16_t> pack_be_u16(std::string_view bytes, std::size_t max_units) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < bytes.size() && units.size() < max_units; i += 2) {
    const auto high = static_cast<std::uint8_t>(bytes[i]);
    const auto low = i + 1 < bytes.size() ? static_cast<std::uint8_t>(bytes[i + 1]) : 0;
    units.push_back(static_cast<std::uint16_t>(high << 8 | low));
  }
  return units;
}

}  // namespace varnosta::fonts
