#pragma once

#include "tovrin-interpret/font_dict.hpp"
#include "tovrin-interpret/font_program.hpp"
#include "tovrin-interpret/path.hpp"
#include "tovrin-interpret/settings.hpp"

#include "tovrin-syntax/syntax_object.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The font services the interpreter calls: loading a font dictionary (once
// per context through its font cache), the default font, and the per-code
// operations of text showing. This build loads Type 1 fonts (embedded CFF
// and Type 1 programs, and the standard 14 for the rest); the other kinds
// do not load yet and get the default font.
namespace tovrin::interpret {

class InterpContext;

enum class FontKind : std::uint8_t { Type1 = 0, TrueType = 1, Type0 = 2, Type3 = 3 };

// The standard 14 by index: 0-3 Helvetica, 4-7 Courier, 8-11 Times (base +
// 2 x italic + bold), 12 ZapfDingbats, 13 Symbol, 14 none.
inline constexpr std::uint8_t no_standard_font = 14;
std::string_view standard_font_name(std::uint8_t index);

struct FontCacheKey {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  friend bool operator==(const FontCacheKey&, const FontCacheKey&) = default;
};
// SipHash-1-3 (128 bits, key 0) of the dictionary's source bytes with their
// length in front.
FontCacheKey font_cache_key(const syntax::SyntaxDict& dict);

enum class Type1Program : std::uint8_t { Standard, Cff, Type1Program };

// A flag worked out on first need, once, also when several threads ask at
// the same time; later reads see the same value.
class OnceFlagCell {
 public:
  template <class Compute>
  bool get(Compute&& compute) const {
    std::call_once(once_, [&] { value_ = compute(); });
    return value_;
  }

 private:
  mutable std::once_flag once_;
  mutable bool value_ = false;
};

struct Type1Font {
  std::optional<cmap::CMap> to_unicode;
  Type1Program variant = Type1Program::Standard;
  SimpleWidths widths;
  SimpleEncoding encoding;
  FontBlob program;
  // Standard: the index substituted; Cff and Type1Program: the standard
  // font the name matches, or 14.
  std::uint8_t standard = no_standard_font;
  bool approximate = false;
  FontCacheKey key;
  // Standard: the code that last produced each glyph (one thread).
  mutable std::map<std::uint32_t, std::uint8_t> code_of_glyph;
  // Cff: the name of each glyph by its charset (empty without one); Cff and
  // Type1Program: the glyph of each name, a later glyph of a repeated name
  // replacing an earlier one.
  std::vector<std::optional<std::string>> glyph_names;
  std::unordered_map<std::string, std::uint32_t> glyph_by_name;
  // Whether the names no other rule understands spell out their codes;
  // text extraction works it out on first need (type1_names_describe_codes).
  OnceFlagCell names_describe_codes;
};

struct InterpFont {
  FontKind kind = FontKind::Type1;
  FontCacheKey key;
  std::shared_ptr<const Type1Font> type1;
};
using FontHandle = std::shared_ptr<const InterpFont>;

enum class FontSlotState : std::uint8_t { Loaded = 0, Fallback = 1, Absent = 2 };
struct FontSlot {
  FontSlotState state = FontSlotState::Absent;
  FontHandle font;
};

// The font of a dictionary through the context's cache: Loaded, or the
// default font (Fallback, or Absent when the resolver has no program).
FontSlot load_font_slot(const InterpContext& context, const syntax::SyntaxDict& font_dict);
// The font of load_font_slot, the default font included; none for Absent.
FontHandle load_font(const InterpContext& context, const syntax::SyntaxDict& font_dict);
// The default font: Helvetica from the settings' font resolver, marked
// approximate, with a zero key.
FontSlot fallback_font(const InterpContext& context);
FontHandle default_font(const InterpContext& context);
// Standard fonts 0 to 13 from the built-in programs, for a font without a
// dictionary (an empty one: no widths, the standard encoding).
FontHandle standard_font_by_index(std::uint8_t index);
// A predefined CMap by name.
std::optional<CMapData> embedded_cmap_archive_once(std::string_view name);

// The next code of a shown string from `position`: the code and its byte
// count (one byte for simple fonts).
std::pair<std::uint32_t, std::uint32_t> next_char_code(const InterpFont& font, std::span<const std::uint8_t> string,
                                                       std::size_t position);
// 0 is the .notdef glyph.
std::uint32_t font_code_to_glyph(const InterpFont& font, std::uint32_t code);
std::pair<double, double> vertical_origin_displacement(const InterpFont& font, std::uint32_t code);
// The outline in glyph space (thousandths of text space).
InterpPath glyph_outline(const InterpFont& font, std::uint32_t glyph, std::uint32_t code);
// The width of a code in thousandths: the document's width, else the
// standard width of a standard substitute's glyph, else the program's
// advance, else the missing width.
double glyph_width(const InterpFont& font, std::uint32_t code);
// The glyph of a name in an embedded program's tables (Cff: the name
// normalised once more when absent); 0 when absent.
std::uint32_t type1_program_glyph(const Type1Font& font, std::string_view name);
// Fills glyph_names and glyph_by_name from the program (Cff, Type1Program).
void fill_type1_glyph_tables(Type1Font& font);
// Whether no code 0 to 255 has a name that the glyph list and the name
// rules leave without a character while its numbers do not spell the code.
bool type1_name_contradicts_code(const Type1Font& font, std::uint8_t code);
bool type1_names_describe_codes(const Type1Font& font);
// The glyph name a code has in a Type 1 font, when it has one.
std::optional<std::string> type1_glyph_name(const InterpFont& font, std::uint32_t code);

// The glyph name of a code by the program variant: the Differences name,
// else the base encoding's, else (built-in base) the program's own
// encoding; Standard by standard_glyph_name.
std::optional<std::string> code_to_glyph_name(const Type1Font& font, std::uint8_t code);
bool has_difference(const SimpleEncoding& encoding, std::uint8_t code);
// The character a standard substitute's code means, with the second codes
// of space and hyphen (WinAnsi 0xA0 and 0xAD, MacRoman 0xCA) read as those.
std::optional<char32_t> code_to_unicode_with_fallbacks(const Type1Font& font, std::uint8_t code);

// Standard-14 support.
enum class MatchStrength : std::uint8_t { Weak = 0, Strong = 1, None = 2 };
std::pair<std::uint8_t, MatchStrength> standard_font_by_name(const syntax::SyntaxDict& font,
                                                             const syntax::SyntaxDict* descriptor);
std::optional<float> standard_glyph_width(std::uint8_t index, std::string_view name);
std::string_view normalize_glyph_name(std::string_view name);
// The built-in program of a standard index (static bytes, or the system's
// Symbol and ZapfDingbats programs; Helvetica when those are missing).
FontData builtin_standard_program(std::uint8_t index);
// The default settings' resolver: a standard index, or the family and
// style of a description.
std::optional<FontProgram> default_font_resolver(const FontQuery& query);
// The Standard variant for a dictionary and index; none when the resolver
// has no program or it does not open.
std::shared_ptr<Type1Font> build_standard_font(const syntax::SyntaxDict& font, const syntax::SyntaxDict* descriptor,
                                               std::uint8_t index, bool approximate, const InterpContext* context,
                                               const InterpSettings& settings);
std::uint32_t standard_code_to_glyph(const Type1Font& font, std::uint8_t code);
std::optional<std::string> standard_glyph_name(const Type1Font& font, std::uint8_t code);
InterpPath standard_glyph_outline(const Type1Font& font, std::uint32_t glyph);
inline constexpr std::uint32_t composite_glyph_flag = 0x1000000;

}  // namespace tovrin::interpret
