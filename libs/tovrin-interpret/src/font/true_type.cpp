/*
 * Turns TrueType font dictionaries into font records and maps one-byte codes to glyph ids through
 * them. load_truetype_font opens the embedded program and gathers its cmap records, post names,
 * widths and encoding; with no usable program the record holds only a standard substitute.
 * truetype_code_to_gid then goes by CFF glyph name, by name through the cmaps, or by raw code. The
 * sfnt readers below work on big-endian bytes and must prove a range before reading it, because
 * the basic read checks nothing.
 */
#include "font/true_type.hpp"

#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/font_dict.hpp"
#include "tovrin-interpret/glyph_names.hpp"

#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace tovrin::interpret {

namespace {

using syntax::SyntaxDict;
using Span = std::span<const std::uint8_t>;

// Reads n bytes big-endian, so 01 02 gives 258. There is no bounds check: the caller must already
// know that at + n lies within d. With n above 4 the leading bytes would be shifted out.
std::uint32_t be(Span d, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | d[at + i];
  return v;
}
// Subtracts instead of adding, so a huge offset taken from the font cannot wrap round and seem to
// fit.
bool fits(Span d, std::size_t at, std::size_t n) { return at <= d.size() && d.size() - at >= n; }

// The first character of UTF-8 text.
std::optional<char32_t> first_character(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto b = static_cast<unsigned char>(text[0]);
  // The lead byte gives the length and the masks below strip its marker bits: C3 A9 has n = 2, and
  // 3 << 6 | 0x29 is 0xE9.
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (text.size() < n) return std::nullopt;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return c;
}

// Surrogates are left out because they are halves of UTF-16 pairs, not characters.
bool scalar(std::uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }
// An empty string passes, so callers test the length themselves.
bool upper_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}
// Callers pass at most six digits that upper_hex accepted, so the value fits 32 bits.
std::uint32_t hex_value(std::string_view s) {
  std::uint32_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v, 16);
  return v;
}

// Mac OS Roman by glyph name: the additions, then MacRomanEncoding.
const std::unordered_map<std::string_view, std::uint8_t>& mac_roman_codes() {
  // Built once, on first use. The keys are views, so the names returned by the lookups must live
  // as long as this table.
  static const auto table = [] {
    std::unordered_map<std::string_view, std::uint8_t> t;
    for (int c = 0; c < 256; ++c) {
      if (auto n = builtin_encoding_lookup_b(static_cast<std::uint8_t>(c))) t.emplace(*n, static_cast<std::uint8_t>(c));
    }
    // emplace keeps an existing key, so names placed by the first loop win here, and within a loop
    // a name found at several codes keeps its lowest.
    for (int c = 0; c < 256; ++c) {
      if (auto n = builtin_encoding_lookup_a(static_cast<std::uint8_t>(c))) t.emplace(*n, static_cast<std::uint8_t>(c));
    }
    return t;
  }();
  return table;
}

// Looks c up in a cmap subtable of format 4: four parallel arrays of 16-bit values, one entry per
// segment. No value means that no segment covers c, while 0 means that a segment maps it to the
// missing glyph.
std::optional<std::uint32_t> format4(Span t, std::uint32_t c) {
  if (!fits(t, 0, 14) || c > 0xFFFF) return std::nullopt;
  const std::size_t segs = be(t, 6, 2) / 2;
  const std::size_t ends = 14;
  // The extra 2 steps over the padding word between the end and start arrays.
  const std::size_t starts = ends + 2 * segs + 2;
  const std::size_t deltas = starts + 2 * segs;
  const std::size_t ranges = deltas + 2 * segs;
  // The range offsets are the last of the four arrays, so this one check covers the reads from all
  // of them.
  if (!fits(t, ranges, 2 * segs)) return std::nullopt;
  // The first segment whose end is at or past c.
  std::size_t lo = 0;
  std::size_t hi = segs;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (be(t, ends + 2 * mid, 2) < c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == segs) return std::nullopt;
  const std::uint32_t start = be(t, starts + 2 * lo, 2);
  if (c < start) return std::nullopt;
  const std::uint32_t delta = be(t, deltas + 2 * lo, 2);
  const std::uint32_t range = be(t, ranges + 2 * lo, 2);
  // The sum is taken modulo 65536, which lets a delta act as a negative number: 0x41 + 0xFFE3 =
  // 0x10024, giving glyph 0x24.
  if (range == 0) return (c + delta) & 0xFFFF;
  // A range offset counts from the position of its own entry, not from the start of the table, so
  // that position is part of the sum.
  const std::size_t at = ranges + 2 * lo + range + 2 * std::size_t{c - start};
  if (!fits(t, at, 2)) return std::nullopt;
  const std::uint32_t g = be(t, at, 2);
  // Glyph 0 stays 0; adding the delta would turn a missing glyph into some other one.
  return g == 0 ? 0 : (g + delta) & 0xFFFF;
}

// Searches the 12-byte groups (start, end, glyph) of formats 12 and 13, which must be sorted by
// end. With `constant` a whole group shares one glyph; otherwise glyphs count up, so in a group
// from 0x20 with glyph 3, 0x41 gives 3 + 33 = 36.
std::optional<std::uint32_t> groups(Span t, std::uint32_t c, bool constant) {
  if (!fits(t, 0, 16)) return std::nullopt;
  // The declared count is cut to the groups that really fit, so the reads in the search need no
  // check: 40 bytes hold (40 - 16) / 12 = 2 groups.
  const std::size_t n = std::min<std::size_t>(be(t, 12, 4), (t.size() - 16) / 12);
  std::size_t lo = 0;
  std::size_t hi = n;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (be(t, 16 + 12 * mid + 4, 4) < c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == n) return std::nullopt;
  const std::size_t at = 16 + 12 * lo;
  const std::uint32_t start = be(t, at, 4);
  if (c < start) return std::nullopt;
  const std::uint32_t glyph = be(t, at + 8, 4);
  return constant ? glyph : glyph + (c - start);
}

}  // namespace

namespace detail {

std::optional<Span> sfnt_table(Span d, std::uint32_t tag) {
  std::size_t start = 0;
  // In a font collection the offset of face 0 is stored at byte 12. Table offsets still count from
  // the start of the data, not from the face.
  if (fits(d, 0, 16) && be(d, 0, 4) == sfnt_tag("ttcf")) start = be(d, 12, 4);
  if (!fits(d, start, 12)) return std::nullopt;
  const std::size_t tables = be(d, start + 4, 2);
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t at = start + 12 + 16 * i;
    if (!fits(d, at, 16)) break;
    if (be(d, at, 4) != tag) continue;
    const std::size_t offset = be(d, at + 8, 4);
    if (offset > d.size()) return std::nullopt;
    // A length that runs past the data is cut short instead of refused, so callers must check the
    // size of what they get.
    return d.subspan(offset, std::min<std::size_t>(be(d, at + 12, 4), d.size() - offset));
  }
  return std::nullopt;
}

std::vector<std::pair<std::uint32_t, std::string>> sfnt_post_names(Span d) {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  const auto post = sfnt_table(d, sfnt_tag("post"));
  if (!post || post->size() < 32) return out;
  const Span t = *post;
  const std::uint32_t version = be(t, 0, 4);
  if (version == 0x10000) {
    // Version 1 stores no names: glyphs 0 to 257 take the standard Macintosh order, whatever
    // number of glyphs the font has.
    for (std::uint32_t g = 0; g < 258; ++g) out.emplace_back(g, std::string(*mac_glyph_name(g)));
    return out;
  }
  if (version != 0x20000 || t.size() < 34) return out;
  const std::size_t count = be(t, 32, 2);
  if (!fits(t, 34, 2 * count)) return out;
  std::vector<std::string_view> strings;
  // The strings lie one after another, each behind a length byte. One that runs past the end stops
  // the walk, and those read before it are kept.
  for (std::size_t at = 34 + 2 * count; at < t.size();) {
    const std::size_t n = t[at];
    if (t.size() - at - 1 < n) break;
    strings.emplace_back(reinterpret_cast<const char*>(t.data() + at + 1), n);
    at += 1 + n;
  }
  for (std::uint32_t g = 0; g < count; ++g) {
    const std::uint32_t index = be(t, 34 + 2 * std::size_t{g}, 2);
    // Indexes below 258 are standard names and the rest count into the strings, so 260 is
    // strings[2]. A glyph whose index has no string is skipped, which leaves gaps in the glyph ids
    // returned.
    if (index < 258) {
      out.emplace_back(g, std::string(*mac_glyph_name(index)));
    } else if (index - 258 < strings.size()) {
      out.emplace_back(g, std::string(strings[index - 258]));
    }
  }
  return out;
}

// Works on ASCII alone, independent of locale: "Zapf-Dingbats 2" becomes "zapfdingbats2".
std::string folded_letters(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace detail

std::optional<FontFlags> font_flags_of(const SyntaxDict* descriptor) {
  if (!descriptor) return std::nullopt;
  const auto n = syntax::syntax_dict_get_typed<syntax::SyntaxNumber>(*descriptor, "Flags");
  if (!n || !n->is_integer()) return std::nullopt;
  const auto v = static_cast<std::uint64_t>(n->integer());
  // One bit inside the mask discards the whole value, not just that bit. Without flags
  // truetype_code_to_gid goes by raw code.
  if (n->integer() < 0 || v > 0xFFFFFFFF || (v & 0xFFF8FF90) != 0) return std::nullopt;
  return FontFlags{static_cast<std::uint32_t>(v)};
}

// The records hold views into `sfnt`, whose bytes must outlive them. Each subtable view runs on to
// the end of the cmap table, so the lookups have to find its real limits themselves.
std::optional<std::vector<SfntCmapRecord>> read_sfnt_cmap(Span sfnt) {
  const auto table = detail::sfnt_table(sfnt, detail::sfnt_tag("cmap"));
  if (!table || table->size() < 4) return std::nullopt;
  const Span t = *table;
  const std::size_t n = be(t, 2, 2);
  std::vector<SfntCmapRecord> out;
  for (std::size_t i = 0; i < n && fits(t, 4 + 8 * i, 8); ++i) {
    const std::size_t at = 4 + 8 * i;
    const std::size_t offset = be(t, at + 4, 4);
    SfntCmapRecord r;
    r.platform = static_cast<std::uint16_t>(be(t, at, 2));
    r.encoding = static_cast<std::uint16_t>(be(t, at + 2, 2));
    // A record with an offset out of range is kept with an empty subtable, which lookups take as
    // no match.
    if (offset < t.size()) r.subtable = t.subspan(offset);
    out.push_back(r);
  }
  return out;
}

// No value means the subtable does not cover the code or cannot be read; a value of 0 is an entry
// that names the missing glyph.
std::optional<std::uint32_t> sfnt_cmap_lookup(const SfntCmapRecord& record, std::uint32_t code) {
  const Span t = record.subtable;
  if (t.size() < 2) return std::nullopt;
  switch (be(t, 0, 2)) {
    case 0:
      // The 6-byte header and 256 glyph bytes need 262 bytes, both by the declared length and in
      // the data itself.
      if (t.size() < 4 || be(t, 2, 2) <= 261 || t.size() <= 261 || code > 255) return std::nullopt;
      return t[6 + code];
    case 4: return format4(t, code);
    case 6: {
      if (!fits(t, 0, 10)) return std::nullopt;
      const std::uint32_t first = be(t, 6, 2);
      const std::uint32_t count = be(t, 8, 2);
      // `code < first` is tested first so that the unsigned subtraction cannot wrap. With first 32
      // and count 95, code 126 is index 94 and 127 is outside.
      if (code < first || code - first >= count || !fits(t, 10 + 2 * std::size_t{code - first}, 2)) {
        return std::nullopt;
      }
      return be(t, 10 + 2 * std::size_t{code - first}, 2);
    }
    case 10: {
      if (!fits(t, 0, 20)) return std::nullopt;
      const std::uint32_t first = be(t, 12, 4);
      const std::uint32_t count = be(t, 16, 4);
      if (code < first || code - first >= count || !fits(t, 20 + 2 * std::size_t{code - first}, 2)) {
        return std::nullopt;
      }
      return be(t, 20 + 2 * std::size_t{code - first}, 2);
    }
    case 12: return groups(t, code, false);
    case 13: return groups(t, code, true);
    default: return std::nullopt;
  }
}

// Finds the glyph for character c followed by variation selector v. `base` is the glyph of c
// alone, handed back when the font lists the pair as a default.
std::optional<std::uint32_t> sfnt_variation_lookup(const std::vector<SfntCmapRecord>& records, char32_t c,
                                                   char32_t v, std::optional<std::uint32_t> base) {
  for (const SfntCmapRecord& r : records) {
    const Span t = r.subtable;
    if (t.size() < 10 || be(t, 0, 2) != 14) continue;
    const std::size_t n = be(t, 6, 4);
    for (std::size_t i = 0; i < n && fits(t, 10 + 11 * i, 11); ++i) {
      const std::size_t at = 10 + 11 * i;
      if (be(t, at, 3) != v) continue;
      const std::size_t defaults = be(t, at + 3, 4);
      const std::size_t others = be(t, at + 7, 4);
      // Explicit glyphs are searched before the default ranges, so they win if a character is in
      // both.
      if (others != 0 && fits(t, others, 4)) {
        const std::size_t m = be(t, others, 4);
        for (std::size_t k = 0; k < m && fits(t, others + 4 + 5 * k, 5); ++k) {
          if (be(t, others + 4 + 5 * k, 3) == c) return be(t, others + 4 + 5 * k + 3, 2);
        }
      }
      if (defaults != 0 && fits(t, defaults, 4)) {
        const std::size_t m = be(t, defaults, 4);
        for (std::size_t k = 0; k < m && fits(t, defaults + 4 + 4 * k, 4); ++k) {
          const std::uint32_t first = be(t, defaults + 4 + 4 * k, 3);
          // The fourth byte counts the characters after the first: 0x4E00 with 3 covers 0x4E00 to
          // 0x4E03.
          if (c >= first && c <= first + t[defaults + 4 + 4 * k + 3]) return base;
        }
      }
      // The first record for the selector decides; later records and subtables are not tried.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Reads "g36" and "g+36" as 36. "g+", "g3a" and numbers beyond 32 bits give no value.
std::optional<std::uint32_t> numbered_glyph_name(std::string_view name) {
  if (name.size() < 2 || name[0] != 'g') return std::nullopt;
  std::string_view digits = name.substr(1);
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t v = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

std::optional<std::string> post_name_text(std::string_view name) {
  // Cuts the suffix at the first dot, so "f_i.alt" is read as the parts "f" and "i". ".notdef"
  // becomes empty and gives no text; one unreadable part likewise rejects the whole name.
  name = name.substr(0, name.find('.'));
  std::u32string text;
  std::size_t from = 0;
  for (;;) {
    const std::size_t to = std::min(name.find('_', from), name.size());
    const std::string_view part = name.substr(from, to - from);
    if (part.empty()) return std::nullopt;
    if (const auto listed = glyph_list_text(part)) {
      for (std::string_view rest = *listed; !rest.empty();) {
        const auto c = first_character(rest);
        if (!c) return std::nullopt;
        text.push_back(*c);
        // The encoded length is worked out again from the character, since first_character does
        // not report it.
        const std::size_t n = *c < 0x80 ? 1 : *c < 0x800 ? 2 : *c < 0x10000 ? 3 : 4;
        rest.remove_prefix(std::min(n, rest.size()));
      }
    } else if (part.size() > 3 && part.starts_with("uni") && upper_hex(part.substr(3))) {
      // Each four digits are one character, so "uni00410042" adds U+0041 and U+0042.
      for (std::size_t at = 3; at < part.size(); at += 4) {
        const std::uint32_t v = hex_value(part.substr(at, 4));
        if (!scalar(v)) return std::nullopt;
        text.push_back(v);
      }
    } else if (part.size() >= 5 && part.size() <= 7 && part[0] == 'u' && upper_hex(part.substr(1))) {
      const std::uint32_t v = hex_value(part.substr(1));
      if (!scalar(v)) return std::nullopt;
      text.push_back(v);
    } else {
      return std::nullopt;
    }
    if (to == name.size()) break;
    from = to + 1;
  }
  return utf8_of(text);
}

std::optional<std::string> truetype_glyph_name(const TrueTypeFont& font, std::uint8_t code) {
  // A Differences entry overrides the base encoding; StandardEncoding fills codes that neither
  // names.
  if (const auto it = font.encoding.differences.find(code); it != font.encoding.differences.end()) return it->second;
  if (const auto n = glyph_name_of_code(font.encoding.base, code)) return std::string(*n);
  if (const auto n = standard_encoding_name(code)) return std::string(*n);
  return std::nullopt;
}

std::optional<std::uint32_t> truetype_cmap_lookup(const std::vector<SfntCmapRecord>& records, std::uint8_t code) {
  for (const SfntCmapRecord& r : records) {
    if (r.platform != 1 || r.encoding != 0) continue;
    // A glyph of 0 also ends this search, unlike in by_name and by_code, which go on to the next
    // record.
    if (const auto g = sfnt_cmap_lookup(r, code)) return g;
  }
  return std::nullopt;
}

namespace {

// The nonsymbolic path: code to name to Unicode (3,1), to Mac code (1,0),
// then the post names and numbered names.
std::optional<std::uint32_t> by_name(const TrueTypeFont& font, const std::string& name) {
  if (font.cmap) {
    std::optional<char32_t> u;
    if (const auto listed = glyph_list_text(name)) {
      // Only the first character is used when the list gives a name several.
      u = first_character(*listed);
    } else {
      u = glyph_name_unicode_loose(name);
    }
    if (u) {
      for (const SfntCmapRecord& r : *font.cmap) {
        if (r.platform != 3 || r.encoding != 1) continue;
        // Glyph 0 counts as a miss here, so the remaining records, the Mac codes and the post
        // names still get their turn.
        if (const auto g = sfnt_cmap_lookup(r, *u); g && *g != 0) return g;
      }
    }
    const auto& mac = mac_roman_codes();
    if (const auto it = mac.find(name); it != mac.end()) {
      for (const SfntCmapRecord& r : *font.cmap) {
        if (r.platform != 1 || r.encoding != 0) continue;
        if (const auto g = sfnt_cmap_lookup(r, it->second); g && *g != 0) return g;
      }
    }
  }
  if (const auto it = font.post_names.find(name); it != font.post_names.end()) return it->second;
  if (const auto g = numbered_glyph_name(name)) return g;
  return 0;
}

std::uint32_t by_code(const TrueTypeFont& font, std::uint8_t code) {
  if (!font.cmap) return 0;
  for (const SfntCmapRecord& r : *font.cmap) {
    if (r.platform != 3 || (r.encoding != 0 && r.encoding != 1)) continue;
    // Symbol fonts often place their codes in a private page, so code 0x41 is tried as 0x41, then
    // 0xF041, 0xF141 and 0xF241.
    for (const std::uint32_t page : {0u, 0xF000u, 0xF100u, 0xF200u}) {
      if (const auto g = sfnt_cmap_lookup(r, page + code); g && *g != 0) return *g;
    }
  }
  for (const SfntCmapRecord& r : *font.cmap) {
    if (!((r.platform == 0 && r.encoding == 0) || (r.platform == 1 && r.encoding == 0))) continue;
    if (const auto g = sfnt_cmap_lookup(r, code); g && *g != 0) return *g;
  }
  return 0;
}

}  // namespace

std::uint32_t truetype_code_to_gid(const TrueTypeFont& font, std::uint8_t code) {
  // A negative entry means not worked out yet; 0 is a valid cached answer for a missing glyph. The
  // CFF route and codes without a name return before the cache is written and are resolved again
  // each time.
  if (font.gid_cache[code] >= 0) return static_cast<std::uint32_t>(font.gid_cache[code]);
  if (font.cff_program) {
    const auto name = truetype_glyph_name(font, code);
    if (!name) return 0;
    return font.cff_program->glyph_by_name(*name).value_or(0);
  }
  std::uint32_t g = 0;
  // Absent or rejected flags lead to the raw-code route, just as symbolic ones do.
  if (font.flags && font.flags->nonsymbolic()) {
    const auto name = truetype_glyph_name(font, code);
    if (!name) return 0;
    g = by_name(font, *name).value_or(0);
  } else {
    g = by_code(font, code);
  }
  font.gid_cache[code] = g;
  return g;
}

std::shared_ptr<TrueTypeFont> load_truetype_font(const InterpContext& context, const SyntaxDict& font) {
  auto record = std::make_shared<TrueTypeFont>();
  record->key = font_cache_key(font);
  record->to_unicode = read_to_unicode(font, cmap_resolver_of(context.settings()));
  const auto descriptor = syntax::syntax_dict_get_typed<SyntaxDict>(font, "FontDescriptor");
  const SyntaxDict* desc = descriptor ? &*descriptor : nullptr;
  record->flags = font_flags_of(desc);
  FontBlob program;
  if (desc) {
    if (auto file = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(*desc, "FontFile2")) {
      if (auto bytes = detail::decoded_program(*file)) program = open_opentype_program(FontData::owned(std::move(*bytes)), 0);
    }
  }
  // A missing, undecodable or unreadable program ends here alike. The record then has no program,
  // encoding or widths of its own, so users must ask embedded() before touching them.
  if (!program) {
    auto standard = detail::standard_substitute(context, font, desc);
    if (!standard) return nullptr;
    standard->key = record->key;
    standard->to_unicode = record->to_unicode;
    record->standard = std::move(standard);
    record->flags.reset();
    return record;
  }
  record->widths = read_simple_widths(font, desc);
  record->encoding = read_simple_encoding(font);
  record->program = program;
  const Span bytes = program->data().bytes();
  record->cmap = read_sfnt_cmap(bytes);
  for (auto& [glyph, name] : detail::sfnt_post_names(bytes)) {
    // The text has to be made before the next line moves the name away. When glyphs share a name,
    // the last one keeps it in post_names.
    if (auto text = post_name_text(name)) record->glyph_texts[glyph] = std::move(*text);
    record->post_names[std::move(name)] = glyph;
  }
  record->cff_program = program->cff_table();
  const auto base_font = syntax::syntax_dict_get_typed<syntax::SyntaxName>(font, "BaseFont");
  if (base_font) record->base_font = std::string(strip_subset_tag(base_font->text()));
  bool declared = syntax::syntax_dict_get_typed<syntax::SyntaxName>(font, "Encoding").has_value();
  // A dictionary counts as declaring an encoding only through BaseEncoding; Differences alone do
  // not.
  if (auto dict = syntax::syntax_dict_get_typed<SyntaxDict>(font, "Encoding")) {
    declared = declared || syntax::syntax_dict_get_typed<syntax::SyntaxName>(*dict, "BaseEncoding").has_value();
  }
  if (base_font) {
    const std::string_view text = base_font->text();
    // Drops a subset prefix before folding, so "ABCDEF+Symbol" is tested as "symbol".
    const std::size_t plus = text.rfind('+');
    const std::string folded = detail::folded_letters(plus == std::string_view::npos ? text : text.substr(plus + 1));
    if (folded.find("symbol") != std::string::npos) {
      record->symbol_standard = 13;
    } else if (folded.find("zapf") != std::string::npos || folded.find("dingbat") != std::string::npos) {
      record->symbol_standard = 12;
    }
  }
  // Has to follow the name tests above, which may change symbol_standard.
  record->no_declared_encoding = !declared && record->symbol_standard == 14;
  return record;
}

}  // namespace tovrin::interpret
