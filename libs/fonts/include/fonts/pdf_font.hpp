#pragma once

#include "fonts/range_table.hpp"
#include "fonts/standard_fonts.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The engine's model of a font of an existing document, whatever its kind:
// how shown strings split into codes, what each code measures, which text
// it stands for, and which codes show a given text.
namespace varnosta::fonts {

// A character code and the number of bytes it took in the string.
struct CharCode {
  std::uint32_t code = 0;
  std::uint32_t length = 1;
  friend bool operator==(const CharCode&, const CharCode&) = default;
};

// One code-space range of an encoding CMap: codes of `byte_count` bytes
// whose bytes lie between those of `low` and `high`, position by position.
struct CodeSpaceRange {
  std::string low;
  std::string high;
  std::uint32_t byte_count = 0;
  friend bool operator==(const CodeSpaceRange&, const CodeSpaceRange&) = default;
};

struct CodeSpace {
  enum Kind : std::uint8_t { OneByte, TwoByteIdentity, Ranges };
  Kind kind = OneByte;
  // For Ranges: by byte count, shortest first.
  std::vector<CodeSpaceRange> ranges;
};

// A ToUnicode range: codes first..last, the text of `first` as UTF-16 units;
// `order` is the place of its definition among the map's definitions.
struct UnicodeRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::vector<std::uint16_t> destination;
  std::uint32_t order = 0;
};

struct SingleText {
  std::string text;
  std::uint32_t order = 0;
};

inline constexpr std::uint32_t no_range = 4294967295u;

// The text of each code: ToUnicode's singles and ranges, then the font's
// encoding.
struct UnicodeMap {
  std::vector<UnicodeRange> ranges;
  // For codes up to 0xFFFF: the position of the winning range, no_range
  // where none; codes past its end have none.
  std::vector<std::uint32_t> range_index;
  // Over all ranges, the last listed winning; used above 0xFFFF.
  RangeTable range_breaks;
  std::map<std::uint32_t, SingleText> singles;
  // Bit c set where `singles` holds code c (codes up to 0xFFFF).
  std::vector<std::uint64_t> single_bits;
  std::map<std::uint32_t, std::string> encoding_texts;
};

struct CidRange {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint32_t first_cid = 0;
  friend bool operator==(const CidRange&, const CidRange&) = default;
};

struct CidWidthRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  double width = 0;
};

// A font read from a font dictionary. Widths are in glyph space; `scale`
// takes them to text space per unit of font size.
struct PdfFont {
  std::vector<double> widths;
  std::uint32_t first_char = 0;
  double missing_width = 500;
  bool has_dw = false;
  double scale = 0.001;
  double ascent = 0.9;
  double descent = -0.25;
  CodeSpace code_space;
  std::uint32_t code_length = 1;
  RangedValues<CidRange> cid_ranges;
  std::map<std::uint32_t, double> cid_widths;
  RangedValues<CidWidthRange> cid_width_ranges;
  UnicodeMap unicode_map;
  std::map<char32_t, std::uint32_t> reverse_map;
  std::string name = "Helvetica";
  // Bit n of word w: CID (composite) or code (simple) 64w + n has a glyph
  // in a subset font's embedded program; empty when that is not known.
  std::vector<std::uint64_t> glyph_set;
  bool is_cid = false;
  bool is_subset = false;
  bool is_bold = false;
  bool is_italic = false;
  // The descriptor's FixedPitch and Serif flags (bits 1 and 2).
  bool is_fixed_pitch = false;
  bool is_serif = false;
  bool is_legacy_indic = false;
  bool budget_exhausted = false;
  StandardFont standard_font = helvetica;
  // A font without /Widths measured by a standard font (not embedded, or
  // embedded as a Type 1 or CFF program): the advance (thousandths) of each
  // one-byte code's glyph by its name in the font's encoding, none where
  // that name has no metrics; empty for other fonts.
  std::vector<std::optional<float>> named_widths;
};

// The length of the code of a shown string that starts at byte `at` by the
// code space's ranges: at least 1, at most the bytes left.
std::uint32_t ranged_code_length(const CodeSpace& space, std::string_view bytes, std::size_t at);

// The code of a shown string that starts at byte `at` (below the string's
// size), `at` moved past it: the codes read so from 0 to the end are the
// ones split_char_codes gives, without a list made for them.
inline CharCode next_char_code(const CodeSpace& space, std::string_view bytes, std::size_t& at) {
  if (space.kind == CodeSpace::OneByte) return CharCode{static_cast<std::uint8_t>(bytes[at++]), 1};
  const std::uint32_t n =
      space.kind == CodeSpace::TwoByteIdentity
          ? static_cast<std::uint32_t>(std::min<std::size_t>(2, bytes.size() - at))
          : ranged_code_length(space, bytes, at);
  std::uint32_t code = 0;
  for (std::uint32_t j = 0; j < n; ++j) code = code << 8 | static_cast<std::uint8_t>(bytes[at + j]);
  at += n;
  return CharCode{code, n};
}

// The codes of a shown string, covering its bytes in order.
std::vector<CharCode> split_char_codes(const PdfFont& font, std::string_view bytes);
// The same by a code space alone.
std::vector<CharCode> split_char_codes(const CodeSpace& space, std::string_view bytes);

// The advance of a code in text space units per unit of font size.
double font_code_width(const PdfFont& font, std::uint32_t code);

// The Unicode text of a shown string; codes without text add nothing.
std::string decode_font_text(const PdfFont& font, std::string_view bytes);

// The bytes that show the text in this font (the lowest usable code of each
// character), or none when a character has no code or the font's reading
// ran out of budget. Where characters have no code of their own, a code
// that shows several of them at once (a ligature the font has, as "ff" in a
// subset without "f") stands for them; the fewest such codes are taken, so
// text every character of which has a code is written as before.
std::optional<std::string> encode_text_for_font(const PdfFont& font, std::string_view text);

// The texts of more than one character that a single usable code of the
// font shows (its ligatures), each with its lowest code; only texts that
// occur in `within` are looked for.
std::map<std::string, std::uint32_t> ligature_codes(const PdfFont& font, std::string_view within);

// The fallback font every reader starts from: Helvetica with the standard
// widths, codes 0x20 to 0x7E as ASCII.
PdfFont default_helvetica_font();

std::optional<std::string> code_text(const UnicodeMap& map, std::uint32_t code);
std::string range_text(const UnicodeRange& range, std::uint32_t code);
std::uint32_t code_to_cid(const PdfFont& font, std::uint32_t code);
std::optional<double> cid_range_width(const PdfFont& font, std::uint32_t cid);
// Whether the code may stand for the character in new text.
bool code_is_usable(const PdfFont& font, std::uint32_t code, char32_t c);
void keep_lowest_code(std::map<char32_t, std::uint32_t>& map, char32_t c, std::uint32_t code);
// The character of a text of exactly one character.
std::optional<char32_t> single_char(std::string_view text);

// UTF-16 units decoded to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::span<const std::uint16_t> units);
// A UTF-8 text as the UTF-16 units of CMap destinations: four upper-case
// hexadecimal digits a unit (a surrogate pair above U+FFFF).
std::string utf16_hex(std::string_view text);

}  // namespace varnosta::fonts
