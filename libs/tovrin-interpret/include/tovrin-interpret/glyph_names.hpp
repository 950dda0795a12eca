#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Glyph names and Unicode: the glyph list (Adobe Glyph List 2.0 with the
// TeX math names), the built-in simple-font encodings, and the rules that
// turn a glyph name into text. Pure functions over built-in tables.
namespace tovrin::interpret {

enum class BaseEncoding : std::uint8_t { Standard = 0, MacRoman = 1, WinAnsi = 2, MacExpert = 3, BuiltIn = 4 };

// The built-in name of a one-byte code: ".notdef" for code 0 under every
// kind, WinAnsi's "bullet" for unassigned codes from 41, MacRoman with its
// additions, nothing under the built-in kind.
std::optional<std::string_view> glyph_name_of_code(BaseEncoding kind, std::uint8_t code);
// MacRomanEncoding alone, the Mac OS Roman additions alone, WinAnsiEncoding
// with its bullet rule; none has the code-0 rule.
std::optional<std::string_view> builtin_encoding_lookup_a(std::uint8_t code);
std::optional<std::string_view> builtin_encoding_lookup_b(std::uint8_t code);
std::optional<std::string_view> builtin_encoding_lookup_c(std::uint8_t code);
// StandardEncoding and MacExpertEncoding alone.
std::optional<std::string_view> standard_encoding_name(std::uint8_t code);
std::optional<std::string_view> mac_expert_encoding_name(std::uint8_t code);
// The built-in encoding of the Symbol program; none for a code it leaves
// empty.
std::optional<std::string_view> symbol_encoding_name(std::uint8_t code);

// The glyph list's whole value of a name (UTF-8), exact match.
std::optional<std::string_view> glyph_list_text(std::string_view name);
// The least glyph-list name, in byte order, of a one-character entry with
// this value.
std::optional<std::string_view> glyph_name_for_unicode(char32_t value);

// One character for a whole name: a glyph-list entry's first character, or
// uniXXXX / uXXXX[XX] with upper-case hexadecimal digits.
std::optional<char32_t> phf_lookup_glyph_name(std::string_view name);
// uni or u followed by any hexadecimal number of either case.
std::optional<char32_t> glyph_name_unicode_loose(std::string_view name);

// Nothing, one character, or a text of two or more.
using GlyphText = std::variant<std::monostate, char32_t, std::u32string>;
// Suffixes after a full stop dropped, ligature parts joined by underscores.
GlyphText glyph_name_to_unicode(std::string_view name);

// The numbers a name of one to three letters and one to six hexadecimal
// digits may spell, in order: base 10 (when decimal) then base 16, for
// one, two and three letters.
struct NumericCandidates {
  std::array<std::uint32_t, 6> values{};
  std::uint8_t count = 0;
};
NumericCandidates numeric_name_candidates(std::string_view name);
// The code itself as a character when the name spells it (codes 32 to 126
// and 160 to 255).
std::optional<char32_t> parse_glyph_name_unicode(std::string_view name, std::uint8_t code);

// Characters as UTF-8.
std::string utf8_of(std::u32string_view text);

// Index 0 to 257 of the standard Macintosh glyph order.
std::optional<std::string_view> mac_glyph_name(std::uint32_t index);
// The 391 standard strings of CFF, by string id.
std::optional<std::string_view> cff_standard_string(std::uint32_t sid);
inline constexpr std::uint32_t cff_standard_string_count = 391;

}  // namespace tovrin::interpret
