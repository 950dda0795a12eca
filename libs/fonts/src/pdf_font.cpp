/*
 * Translates between the character codes in PDF strings, the text they stand for and the widths
 * they take. Reading cuts bytes into codes by the font's code space and looks each code up in its
 * Unicode map. Writing goes the other way: it gathers candidate codes for each character, tests
 * range candidates by reading them back and checking that the font draws them, and falls back on
 * ligatures where a character has no code. Both directions rely on the same lookup rules and
 * 16-bit wrapping, so a change to one side must be matched on the other.
 */
#include "fonts/pdf_font.hpp"

#include "base/utf8.hpp"
#include "interval_index.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace varnosta::fonts {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Bits are packed 64 to a word, lowest first: number 70 is bit 6 of word 1. Numbers past the end
// count as unset.
bool bit_set(const std::vector<std::uint64_t>& bits, std::uint64_t n) {
  return n / 64 < bits.size() && (bits[n / 64] >> (n % 64) & 1) != 0;
}

bool is_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Gives the byte length of the code at i. The fixed kinds do not look at how many bytes remain, so
// the answer can reach past the end and callers have to clamp it.
std::uint32_t code_length_of(const CodeSpace& space, std::string_view bytes, std::size_t i) {
  switch (space.kind) {
    case CodeSpace::OneByte:
      return 1;
    case CodeSpace::TwoByteIdentity:
      return 2;
    case CodeSpace::Ranges:
      break;
  }
  const auto& ranges = space.ranges;
  if (ranges.empty()) return 1;
  for (const CodeSpaceRange& r : ranges) {
    // A range whose codes would run past the end of the string cannot match there.
    if (i + r.byte_count > bytes.size()) continue;
    const std::size_t n = std::min<std::size_t>({r.byte_count, r.low.size(), r.high.size()});
    bool matches = true;
    for (std::size_t j = 0; j < n && matches; ++j) {
      const auto b = static_cast<std::uint8_t>(bytes[i + j]);
      // Each byte is tested against its own bounds, not the code as one number. With bounds 81 40
      // to FE FE, the bytes 82 30 fail on the second byte although 0x8230 lies between 0x8140 and
      // 0xFEFE.
      matches = b >= static_cast<std::uint8_t>(r.low[j]) && b <= static_cast<std::uint8_t>(r.high[j]);
    }
    if (matches) return r.byte_count;
  }
  // Bytes outside all the ranges are still consumed, at the length of the first range.
  return ranges.front().byte_count;
}

// The candidate code of a range for a character (before the usability
// test, except for U+FFFD, whose search needs it).
std::optional<std::uint32_t> range_candidate(const PdfFont& font, const UnicodeRange& range,
                                             char32_t c) {
  if (range.last < range.first) return std::nullopt;
  const std::uint32_t span = range.last - range.first;
  std::uint32_t offset = 0;
  if (range.destination.size() == 2) {
    if (c < 0x10000 || c > 0x10FFFF) return std::nullopt;
    // Splits the character into its surrogate pair. For U+1F600 v is 0xF600, which gives high
    // 0xD83D and low 0xDE00.
    const std::uint32_t v = c - 0x10000;
    const std::uint32_t high = 0xD800 + (v >> 10);
    const std::uint32_t low = 0xDC00 + (v & 0x3FF);
    // Only the last unit of a destination advances with the code, so the high surrogate has to
    // match exactly.
    if (high != range.destination[0]) return std::nullopt;
    // The subtraction wraps at 16 bits just as range_text's addition does. A character below the
    // start of the range becomes a large offset, which the span test then judges.
    offset = (low - range.destination[1]) & 0xFFFF;
  } else if (range.destination.size() == 1) {
    const std::uint32_t u = range.destination[0];
    if (c == 0xFFFD) {
      // The lowest offset whose unit decodes to U+FFFD and whose code is
      // usable: the surrogates and U+FFFD itself, stepped through in order.
      std::uint32_t d = 0;
      // Jumps between the units that read as U+FFFD instead of trying every code. From unit 0xD7FE
      // the nearest is two away, at 0xD800, so d grows by 2.
      while (d <= span) {
        const std::uint32_t unit = (u + d) & 0xFFFF;
        if (is_surrogate(unit) || unit == 0xFFFD) {
          const std::uint32_t code = range.first + d;
          if (code_is_usable(font, code, c)) return code;
          ++d;
          continue;
        }
        // Step to the next unit value that decodes to U+FFFD.
        const std::uint32_t to_surrogate = (0xD800 - unit) & 0xFFFF;
        const std::uint32_t to_fffd = (0xFFFD - unit) & 0xFFFF;
        const std::uint32_t step = std::min(to_surrogate, to_fffd);
        // Comparing with the remaining span rather than adding first keeps the arithmetic from
        // overflowing.
        if (step > span - d) break;
        d += step;
      }
      return std::nullopt;
    }
    if (c > 0xFFFF) return std::nullopt;
    // With a destination of 0x41, the character 0x43 lies at offset 2, so its code is the range's
    // first plus 2.
    offset = (c - u) & 0xFFFF;
  } else {
    // An empty destination, or one of three or more units, offers no candidate for a single
    // character.
    return std::nullopt;
  }
  if (offset > span) return std::nullopt;
  return range.first + offset;  // no overflow: first + offset <= last
}

// Writes the highest byte first: code 0x1234 in two bytes becomes 12 34.
void append_code(std::string& out, std::uint32_t code, std::uint32_t n) {
  for (std::uint32_t k = n; k > 0; --k) out.push_back(static_cast<char>(code >> (8 * (k - 1))));
}

// The keys a range's destination covers, in the index's key space: one
// unit u gives the characters u..u+span within 16 bits; two units give
// (1 << 32 | high << 16 | low) for the low units covered.
void range_intervals(const UnicodeRange& range, std::uint32_t position,
                     std::vector<Interval>& out) {
  if (range.last < range.first) return;
  const std::uint64_t span = range.last - range.first;
  std::uint64_t base = 0;
  std::uint64_t start = 0;
  if (range.destination.size() == 1) {
    start = range.destination[0];
  } else if (range.destination.size() == 2) {
    base = (std::uint64_t{1} << 32) | (std::uint64_t{range.destination[0]} << 16);
    start = range.destination[1];
  } else {
    return;
  }
  // The last unit has only 65536 values, so a longer span covers nothing new. Capping it also
  // keeps the second piece below from meeting the first.
  const std::uint64_t end = start + std::min<std::uint64_t>(span, 0xFFFF);
  if (end <= 0xFFFF) {
    out.push_back({base + start, base + end, position});
  } else {
    // The units wrap past 0xFFFF, so the range becomes two intervals. A start of 0xFFF0 with a
    // span of 0x20 ends at 0x10010, which gives 0xFFF0 to 0xFFFF and 0 to 0x10.
    out.push_back({base + start, base + 0xFFFF, position});
    out.push_back({base, base + (end - 0x10000), position});
  }
}

// Must build keys exactly as range_intervals does. Bit 32 keeps pairs apart from single units even
// if a range's first unit is 0. U+1F600 becomes 0x1D83DDE00.
std::optional<std::uint64_t> index_key(char32_t c) {
  if (c <= 0xFFFF) return c;
  if (c > 0x10FFFF) return std::nullopt;
  const std::uint32_t v = c - 0x10000;
  return (std::uint64_t{1} << 32) | (std::uint64_t{0xD800 + (v >> 10)} << 16) | (0xDC00 + (v & 0x3FF));
}

}  // namespace

std::string utf16_to_utf8(std::span<const std::uint16_t> units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Joins a high and a low surrogate: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is
      // U+1F600. The extra increment skips the low half.
      base::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (is_surrogate(u)) {
      // A surrogate without its partner reads as U+FFFD, which is why the search for that
      // character also accepts surrogate units.
      base::append_utf8(out, base::replacement_char);
    } else {
      base::append_utf8(out, u);
    }
  }
  return out;
}

// Writes four upper-case digits per UTF-16 unit with no byte order mark: "A" becomes 0041 and
// U+1F600 becomes D83DDE00.
std::string utf16_hex(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  const auto unit = [&out](std::uint32_t u) {
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(u >> shift) & 0xF]);
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

std::vector<CharCode> split_char_codes(const PdfFont& font, std::string_view bytes) {
  return split_char_codes(font.code_space, bytes);
}

std::uint32_t ranged_code_length(const CodeSpace& space, std::string_view bytes, std::size_t at) {
  const std::size_t n = code_length_of(space, bytes, at);
  // At least one byte, so that a caller stepping through the string moves on, and at most what is
  // left. The subtraction requires `at` to be within the string.
  return static_cast<std::uint32_t>(std::max<std::size_t>(1, std::min(n, bytes.size() - at)));
}

std::vector<CharCode> split_char_codes(const CodeSpace& space, std::string_view bytes) {
  std::vector<CharCode> codes;
  codes.reserve(bytes.size());
  // The loop has no step of its own and depends on next_char_code to advance `at`.
  for (std::size_t at = 0; at < bytes.size();) codes.push_back(next_char_code(space, bytes, at));
  return codes;
}

std::uint32_t code_to_cid(const PdfFont& font, std::uint32_t code) {
  // Without any ranges the code is its own CID. Once ranges exist, a code outside them becomes CID
  // 0.
  if (font.cid_ranges.empty()) return code;
  const CidRange* range = font.cid_ranges.find(code);
  if (range == nullptr) return 0;
  const std::uint64_t offset = code < range->low ? 0 : code - range->low;
  // Adds in 64 bits and stops at the largest 32-bit value instead of wrapping. With low 0x20 and
  // first_cid 1, code 0x41 gives CID 34.
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(offset + range->first_cid, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<double> cid_range_width(const PdfFont& font, std::uint32_t cid) {
  const CidWidthRange* range = font.cid_width_ranges.find(cid);
  if (range == nullptr) return std::nullopt;
  return range->width;
}

// The most specific source wins. A CID font tries the width of the single CID, then a range, then
// the missing width. Other fonts try the widths array, then the standard font's metrics, then the
// missing width.
double font_code_width(const PdfFont& font, std::uint32_t code) {
  if (font.is_cid) {
    const std::uint32_t cid = code_to_cid(font, code);
    if (auto it = font.cid_widths.find(cid); it != font.cid_widths.end()) {
      return it->second * font.scale;
    }
    if (auto width = cid_range_width(font, cid)) return *width * font.scale;
    return font.missing_width * font.scale;
  }
  // The first comparison must come first, since the unsigned subtraction would wrap for codes
  // below first_char.
  if (font.first_char <= code && code - font.first_char < font.widths.size()) {
    return font.widths[code - font.first_char] * font.scale;
  }
  if (font.standard_font < no_standard_font) {
    std::optional<std::uint32_t> column;
    // Standard text fonts are looked up by WinAnsi column, so the code goes through its text
    // first: a code that the encoding reads as "A" uses column 0x41 whatever its own value. Symbol
    // and zapf_dingbats skip this step.
    if (font.standard_font != symbol && font.standard_font != zapf_dingbats) {
      if (auto it = font.unicode_map.encoding_texts.find(code);
          it != font.unicode_map.encoding_texts.end()) {
        if (auto c = single_char(it->second)) {
          if (auto win = win_ansi_code(*c)) column = *win;
        }
      }
    }
    // A code whose glyph is not a WinAnsi character (a name the encoding
    // leaves undefined, fi, Lslash, dotlessi...) has its glyph's own
    // advance, never that of the WinAnsi glyph at the same column.
    if (!column && code < font.named_widths.size()) {
      if (const auto& width = font.named_widths[code]) return *width / 1000.0;
      return font.missing_width * font.scale;
    }
    if (!column) {
      // The code itself serves as the column from here on, and the table takes only a single byte.
      if (code > 255) return font.missing_width * font.scale;
      column = code;
    }
    const std::uint16_t entry = standard_width(font.standard_font, static_cast<std::uint8_t>(*column));
    // An entry of 0 means the table has no width here. Other entries are in thousandths of an em
    // and do not go through font.scale.
    if (entry != 0) return entry / 1000.0;
    return font.missing_width * font.scale;
  }
  return font.missing_width * font.scale;
}

std::string range_text(const UnicodeRange& range, std::uint32_t code) {
  if (range.destination.empty()) return {};
  std::vector<std::uint16_t> units = range.destination;
  const std::uint32_t offset = code < range.first ? 0 : code - range.first;
  // Only the last unit moves and it wraps at 16 bits. A range from code 0x10 to 0x0041 reads code
  // 0x13 as 0x0044, "D".
  units.back() = static_cast<std::uint16_t>(units.back() + offset);
  return utf16_to_utf8(units);
}

// Finds the text of a code from three sources. Singles and ranges compete by their order, and the
// encoding's own text is used only when neither has the code.
std::optional<std::string> code_text(const UnicodeMap& map, std::uint32_t code) {
  const UnicodeRange* range = nullptr;
  if (code <= 0xFFFF) {
    // Codes up to 0xFFFF index a direct table and larger ones search range_breaks. In both, a
    // position beyond the ranges means that no range covers the code.
    if (code < map.range_index.size() && map.range_index[code] < map.ranges.size()) {
      range = &map.ranges[map.range_index[code]];
    }
  } else if (auto position = map.range_breaks.find(code);
             position && *position < map.ranges.size()) {
    range = &map.ranges[*position];
  }
  const SingleText* single = nullptr;
  // The bit set answers most misses without a map search. It covers only 16-bit codes, so larger
  // ones go to the map directly.
  if (code > 0xFFFF || bit_set(map.single_bits, code)) {
    if (auto it = map.singles.find(code); it != map.singles.end()) single = &it->second;
  }
  // The entry with the higher order replaces the earlier one: a single at order 5 beats a range at
  // order 3. On a tie the range is used.
  if (single != nullptr && (range == nullptr || single->order > range->order)) {
    return single->text;
  }
  if (range != nullptr) return range_text(*range, code);
  if (auto it = map.encoding_texts.find(code); it != map.encoding_texts.end()) return it->second;
  return std::nullopt;
}

std::string decode_font_text(const PdfFont& font, std::string_view bytes) {
  std::string out;
  for (const CharCode& c : split_char_codes(font, bytes)) {
    // Codes without text are left out of the result and leave no mark.
    if (auto text = code_text(font.unicode_map, c.code)) out += *text;
  }
  return out;
}

std::optional<char32_t> single_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  const char32_t c = base::decode_utf8_lossy(text, pos);
  // Text left over after the first character means a ligature or longer string, which is no single
  // character.
  if (pos != text.size()) return std::nullopt;
  return c;
}

namespace {

// Whether the font draws the code: its glyph is there (or, for white
// space, its advance alone draws it).
bool code_draws(const PdfFont& font, std::uint32_t code, bool white_space) {
  if (font.is_cid) {
    const std::uint32_t cid = code_to_cid(font, code);
    // CID 0 is the missing-glyph slot, so text mapped to it would not show.
    if (cid == 0) return false;
    // A width given for the CID, or a font that is not a subset, is accepted as proof without
    // looking at the glyph set.
    if (font.cid_widths.contains(cid) || cid_range_width(font, cid) || !font.is_subset) return true;
    if (cid / 64 < font.glyph_set.size()) return bit_set(font.glyph_set, cid);
    // With no glyph set to consult, the presence of a default width decides.
    if (font.glyph_set.empty()) return font.has_dw;
    return false;
  }
  // A subset program that lacks the code's glyph would draw nothing;
  // white space is drawn by its advance alone and needs no glyph.
  if (!font.glyph_set.empty() && !white_space &&
      (code / 64 >= font.glyph_set.size() || !bit_set(font.glyph_set, code))) {
    return false;
  }
  if (font.first_char <= code && code - font.first_char < font.widths.size()) {
    // For simple fonts a positive width stands for a drawn glyph. Code 32 with zero width is still
    // accepted in a full font, or when it does not read as white space.
    if (font.widths[code - font.first_char] > 0) return true;
    if (code == 32) return !font.is_subset || !white_space;
    return false;
  }
  // A widths array that leaves the code out rules it out. With no array at all, only a full font
  // is taken to draw it.
  return font.widths.empty() && !font.is_subset;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) base::decode_utf8_lossy(text, pos);
  return n;
}

}  // namespace

bool code_is_usable(const PdfFont& font, std::uint32_t code, char32_t c) {
  const auto text = code_text(font.unicode_map, code);
  // The comparison is with an optional, so a text of several characters yields nullopt and fails
  // as well.
  if (!text || single_char(*text) != c) return false;
  return code_draws(font, code, is_white_space(c));
}

// Maps each text of two or more characters to the lowest code that shows it, keeping only texts
// that occur in `within`.
std::map<std::string, std::uint32_t> ligature_codes(const PdfFont& font, std::string_view within) {
  std::map<std::string, std::uint32_t> out;
  const auto consider = [&](std::uint32_t code, const std::string& text) {
    if (text.size() < 2 || char_count(text) < 2 || within.find(text) == std::string_view::npos)
      return;
    // The code reads back as this text (no range or later entry wins over
    // it) and the font draws it.
    if (code_text(font.unicode_map, code) != text || !code_draws(font, code, false)) return;
    if (auto [it, inserted] = out.emplace(text, code); !inserted)
      it->second = std::min(it->second, code);
  };
  for (const auto& [code, single] : font.unicode_map.singles) consider(code, single.text);
  for (const auto& [code, text] : font.unicode_map.encoding_texts) consider(code, text);
  return out;
}

// Taking the lowest code makes the result independent of the order in which candidates arrive.
void keep_lowest_code(std::map<char32_t, std::uint32_t>& map, char32_t c, std::uint32_t code) {
  auto [it, inserted] = map.emplace(c, code);
  if (!inserted) it->second = std::min(it->second, code);
}

std::optional<std::string> encode_text_for_font(const PdfFont& font, std::string_view text) {
  if (text.empty()) return std::string();
  // Nullopt means that the text cannot be written with this font, unlike an empty string, which is
  // the valid encoding of empty text.
  if (font.budget_exhausted) return std::nullopt;
  std::vector<char32_t> chars;
  // Codes are looked up once per distinct character, while `chars` keeps the order for writing.
  std::set<char32_t> distinct;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    chars.push_back(c);
    distinct.insert(c);
  }
  std::map<char32_t, std::uint32_t> codes;
  for (char32_t c : distinct) {
    if (auto it = font.reverse_map.find(c); it != font.reverse_map.end()) {
      keep_lowest_code(codes, c, it->second);
    }
  }
  const auto consider = [&](const UnicodeRange& range, char32_t c) {
    auto candidate = range_candidate(font, range, c);
    if (!candidate) return;
    // A candidate that could not lower the current code is skipped before the costlier read-back
    // test.
    if (auto it = codes.find(c); it != codes.end() && it->second <= *candidate) return;
    // The U+FFFD search has already tested its candidate for use.
    if (c == 0xFFFD || code_is_usable(font, *candidate, c)) keep_lowest_code(codes, c, *candidate);
  };
  const auto& ranges = font.unicode_map.ranges;
  // Many ranges and many characters: find each character's ranges through
  // an index over the destinations instead of scanning every range.
  constexpr std::size_t scan_limit = 1u << 20;
  // The limit is 1048576 pairs: 2000 ranges with 500 characters are scanned, with 600 they go
  // through the index. Both paths feed the same `consider`, which keeps the lowest code.
  if (ranges.size() * distinct.size() <= scan_limit) {
    for (const UnicodeRange& range : ranges) {
      for (char32_t c : distinct) consider(range, c);
    }
  } else {
    std::vector<Interval> intervals;
    intervals.reserve(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      range_intervals(ranges[i], static_cast<std::uint32_t>(i), intervals);
    }
    const IntervalIndex index(std::move(intervals));
    std::vector<std::uint32_t> hits;
    for (char32_t c : distinct) {
      if (c == 0xFFFD) {
        // Surrogate units also read as U+FFFD, and a lookup by its own key would miss ranges that
        // cover only those.
        for (const UnicodeRange& range : ranges) consider(range, c);
        continue;
      }
      const auto key = index_key(c);
      if (!key) continue;
      hits.clear();
      index.stab(*key, hits);
      for (std::uint32_t position : hits) consider(ranges[position], c);
    }
  }
  const std::uint32_t n = std::clamp<std::uint32_t>(font.code_length, 1, 4);
  // A code is written in as many bytes as the code space reads it back
  // with: codes of several lengths (GBK-EUC-H's one-byte ASCII beside its
  // two-byte codes) each take their own.
  const auto length_of = [&](std::uint32_t code) {
    if (font.code_space.kind != CodeSpace::Ranges) return n;
    std::string bytes;
    for (const CodeSpaceRange& r : font.code_space.ranges) {
      const std::uint32_t k = r.byte_count;
      // Skips lengths too short to hold the code. The k < 4 test comes before the shift because
      // shifting a 32-bit value by 32 is undefined.
      if (k < 1 || k > 4 || (k < 4 && code >> (8 * k) != 0)) continue;
      bytes.clear();
      append_code(bytes, code, k);
      // Accepts a length only if the code space reads those very bytes back at that length. With
      // ranges 00 to 80 and 81 40 to FE FE, code 0x41 takes one byte and 0x8140 two.
      if (code_length_of(font.code_space, bytes, 0) == k) return k;
    }
    return n;
  };
  std::string out;
  out.reserve(chars.size() * n);
  if (std::all_of(chars.begin(), chars.end(), [&](char32_t c) { return codes.contains(c); })) {
    for (char32_t c : chars) {
      const std::uint32_t code = codes.at(c);
      append_code(out, code, length_of(code));
    }
    return out;
  }
  // Characters without a code of their own: the text is cut into
  // characters and ligatures, the fewest ligatures that cover it.
  const std::map<std::string, std::uint32_t> ligatures = ligature_codes(font, text);
  if (ligatures.empty()) return std::nullopt;
  // Ligature lengths are in bytes while the steps count characters, so this table converts between
  // them. The end of the text is added as a last entry.
  std::vector<std::size_t> offsets;  // where each character starts in `text`
  for (std::size_t pos = 0; pos < text.size();) {
    offsets.push_back(pos);
    base::decode_utf8_lossy(text, pos);
  }
  offsets.push_back(text.size());
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  struct Step {
    std::size_t ligatures = none;  // the fewest that cover the rest
    std::size_t next = 0;          // the character after this code's
    std::uint32_t code = 0;
  };
  // Entry i holds the best way to write the text from character i to the end. Filling it backwards
  // means that the entries a step refers to are already final.
  std::vector<Step> steps(chars.size() + 1);
  steps[chars.size()].ligatures = 0;
  for (std::size_t i = chars.size(); i-- > 0;) {
    // A character's own code adds no ligature, but it helps only if the rest can be covered too.
    if (const auto it = codes.find(chars[i]); it != codes.end() && steps[i + 1].ligatures != none) {
      steps[i] = {steps[i + 1].ligatures, i + 1, it->second};
    }
    for (const auto& [shown, code] : ligatures) {
      if (text.compare(offsets[i], shown.size(), shown) != 0) continue;
      const auto end = std::lower_bound(offsets.begin() + static_cast<std::ptrdiff_t>(i),
                                        offsets.end(), offsets[i] + shown.size());
      const auto next = static_cast<std::size_t>(end - offsets.begin());
      // The ligature must end on a character boundary from which the rest can be written. This
      // also keeps `none` from being incremented below.
      if (end == offsets.end() || *end != offsets[i] + shown.size() ||
          steps[next].ligatures == none)
        continue;
      // Strictly fewer, so a character's own code wins a tie. For "fig" with codes for "g" and the
      // ligature "fi" only, entry 2 uses "g" with 0 ligatures, entry 1 stays none and entry 0
      // takes "fi" with 1, going on at 2.
      if (steps[next].ligatures + 1 < steps[i].ligatures)
        steps[i] = {steps[next].ligatures + 1, next, code};
    }
  }
  if (steps[0].ligatures == none) return std::nullopt;
  for (std::size_t i = 0; i < chars.size(); i = steps[i].next)
    append_code(out, steps[i].code, length_of(steps[i].code));
  return out;
}

// Codes 0x20 to 0x7E stand for the character of the same number. Both maps are filled so that text
// can be read and written, and the other fields keep their defaults.
PdfFont default_helvetica_font() {
  PdfFont font;
  for (std::uint32_t c = 0x20; c <= 0x7E; ++c) {
    font.unicode_map.encoding_texts.emplace(c, std::string(1, static_cast<char>(c)));
    font.reverse_map.emplace(c, c);
  }
  return font;
}

}  // namespace varnosta::fonts
