/*
 * Matches a PDF font to one of the fourteen standard fonts, finds a program to draw it with, and
 * maps its codes to glyphs and fitted outlines. standard_font_by_name picks an index,
 * build_standard_font turns an index into a Type1Font record, and the index then selects names,
 * widths and slant. For a record, standard_code_to_glyph has to run before standard_glyph_outline,
 * because it notes which code asked for the glyph and the fitted width depends on that code.
 * Accented letters the program lacks are assembled from two glyphs when the outline is drawn.
 */
#include "tovrin-interpret/fonts.hpp"

#include "font/font_cache.hpp"
#include "font/tables/name_table.hpp"
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/glyph_names.hpp"

#include "base/file_bytes.hpp"
#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <span>
#include <string_view>

namespace tovrin::interpret {

namespace detail {
// Defined in the unit that embeds the fonts; name, namespace and signature must agree in both
// places or the link fails.
std::span<const std::uint8_t> latin_standard_program(std::uint8_t index);
}

namespace {

#include "font/tables/standard_metrics.inc"

// The position is the font's index. The twelve text fonts come in groups of four, so an index is
// the group's start + 2 * italic + bold: Times-BoldItalic is 8 + 2 + 1 = 11. The two symbol fonts
// follow at 12 and 13 and have no styles.
constexpr std::array<std::string_view, 14> standard_names = {
    "Helvetica",   "Helvetica-Bold",      "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier",
    "Courier-Bold", "Courier-Oblique",    "Courier-BoldOblique", "Times-Roman",         "Times-Bold",
    "Times-Italic", "Times-BoldItalic",   "ZapfDingbats",      "Symbol"};

// The last two of each group of four are slanted: 10 % 4 = 2, so Times-Italic gives true. From 12
// on the answer is false.
bool slanted(std::uint8_t index) { return index < 12 && (index % 4) >= 2; }

// Changes only A to Z, so the result does not depend on the locale and the bytes of other
// characters pass through as they are.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) { return lower_ascii(a) == lower_ascii(b); }

// Tells standard_glyph_outline how to set the accent against the base letter's box.
enum class Placement : std::uint8_t { Above, Cedilla, Ogonek, CommaBelow };

// One recipe: the letter called name is drawn as the glyph base plus the glyph accent. Both parts
// are glyph names looked up in the program, and the recipe is used only if both are found there.
struct Composition {
  std::string_view name;
  std::string_view base;
  std::string_view accent;
  Placement placement;
};

// Latin Extended-A letters the standard text fonts may lack, as a base
// letter and an accent.
constexpr Composition compositions[] = {
    {"Amacron", "A", "macron", Placement::Above},       {"amacron", "a", "macron", Placement::Above},
    {"Abreve", "A", "breve", Placement::Above},         {"abreve", "a", "breve", Placement::Above},
    {"Aogonek", "A", "ogonek", Placement::Ogonek},      {"aogonek", "a", "ogonek", Placement::Ogonek},
    {"Cacute", "C", "acute", Placement::Above},         {"cacute", "c", "acute", Placement::Above},
    {"Ccircumflex", "C", "circumflex", Placement::Above}, {"ccircumflex", "c", "circumflex", Placement::Above},
    {"Cdotaccent", "C", "dotaccent", Placement::Above}, {"cdotaccent", "c", "dotaccent", Placement::Above},
    {"Ccaron", "C", "caron", Placement::Above},         {"ccaron", "c", "caron", Placement::Above},
    {"Dcaron", "D", "caron", Placement::Above},         {"Emacron", "E", "macron", Placement::Above},
    {"emacron", "e", "macron", Placement::Above},       {"Ebreve", "E", "breve", Placement::Above},
    {"ebreve", "e", "breve", Placement::Above},         {"Edotaccent", "E", "dotaccent", Placement::Above},
    {"edotaccent", "e", "dotaccent", Placement::Above}, {"Ecaron", "E", "caron", Placement::Above},
    {"ecaron", "e", "caron", Placement::Above},         {"Eogonek", "E", "ogonek", Placement::Ogonek},
    {"eogonek", "e", "ogonek", Placement::Ogonek},      {"Gcircumflex", "G", "circumflex", Placement::Above},
    {"gcircumflex", "g", "circumflex", Placement::Above}, {"Gbreve", "G", "breve", Placement::Above},
    {"gbreve", "g", "breve", Placement::Above},         {"Gdotaccent", "G", "dotaccent", Placement::Above},
    {"gdotaccent", "g", "dotaccent", Placement::Above}, {"Gcommaaccent", "G", "comma", Placement::CommaBelow},
    {"Hcircumflex", "H", "circumflex", Placement::Above}, {"hcircumflex", "h", "circumflex", Placement::Above},
    {"Itilde", "I", "tilde", Placement::Above},         {"Imacron", "I", "macron", Placement::Above},
    {"Ibreve", "I", "breve", Placement::Above},         {"itilde", "dotlessi", "tilde", Placement::Above},
    {"imacron", "dotlessi", "macron", Placement::Above}, {"ibreve", "dotlessi", "breve", Placement::Above},
    {"Iogonek", "I", "ogonek", Placement::Ogonek},      {"iogonek", "i", "ogonek", Placement::Ogonek},
    {"Idotaccent", "I", "dotaccent", Placement::Above}, {"Jcircumflex", "J", "circumflex", Placement::Above},
    {"Kcommaaccent", "K", "comma", Placement::CommaBelow}, {"kcommaaccent", "k", "comma", Placement::CommaBelow},
    {"Lcommaaccent", "L", "comma", Placement::CommaBelow}, {"lcommaaccent", "l", "comma", Placement::CommaBelow},
    {"Ncommaaccent", "N", "comma", Placement::CommaBelow}, {"ncommaaccent", "n", "comma", Placement::CommaBelow},
    {"Rcommaaccent", "R", "comma", Placement::CommaBelow}, {"rcommaaccent", "r", "comma", Placement::CommaBelow},
    {"Scommaaccent", "S", "comma", Placement::CommaBelow}, {"scommaaccent", "s", "comma", Placement::CommaBelow},
    {"Tcommaaccent", "T", "comma", Placement::CommaBelow}, {"tcommaaccent", "t", "comma", Placement::CommaBelow},
    {"Lacute", "L", "acute", Placement::Above},         {"lacute", "l", "acute", Placement::Above},
    {"Nacute", "N", "acute", Placement::Above},         {"nacute", "n", "acute", Placement::Above},
    {"Racute", "R", "acute", Placement::Above},         {"racute", "r", "acute", Placement::Above},
    {"Sacute", "S", "acute", Placement::Above},         {"sacute", "s", "acute", Placement::Above},
    {"Zacute", "Z", "acute", Placement::Above},         {"zacute", "z", "acute", Placement::Above},
    {"Ncaron", "N", "caron", Placement::Above},         {"ncaron", "n", "caron", Placement::Above},
    {"Rcaron", "R", "caron", Placement::Above},         {"rcaron", "r", "caron", Placement::Above},
    {"Tcaron", "T", "caron", Placement::Above},         {"Omacron", "O", "macron", Placement::Above},
    {"omacron", "o", "macron", Placement::Above},       {"Obreve", "O", "breve", Placement::Above},
    {"obreve", "o", "breve", Placement::Above},         {"Ohungarumlaut", "O", "hungarumlaut", Placement::Above},
    {"ohungarumlaut", "o", "hungarumlaut", Placement::Above}, {"Scircumflex", "S", "circumflex", Placement::Above},
    {"scircumflex", "s", "circumflex", Placement::Above}, {"Scedilla", "S", "cedilla", Placement::Cedilla},
    {"scedilla", "s", "cedilla", Placement::Cedilla},   {"Tcedilla", "T", "cedilla", Placement::Cedilla},
    {"tcedilla", "t", "cedilla", Placement::Cedilla},   {"Utilde", "U", "tilde", Placement::Above},
    {"utilde", "u", "tilde", Placement::Above},         {"Umacron", "U", "macron", Placement::Above},
    {"umacron", "u", "macron", Placement::Above},       {"Ubreve", "U", "breve", Placement::Above},
    {"ubreve", "u", "breve", Placement::Above},         {"Uring", "U", "ring", Placement::Above},
    {"uring", "u", "ring", Placement::Above},           {"Uhungarumlaut", "U", "hungarumlaut", Placement::Above},
    {"uhungarumlaut", "u", "hungarumlaut", Placement::Above}, {"Uogonek", "U", "ogonek", Placement::Ogonek},
    {"uogonek", "u", "ogonek", Placement::Ogonek},      {"Wcircumflex", "W", "circumflex", Placement::Above},
    {"wcircumflex", "w", "circumflex", Placement::Above}, {"Ycircumflex", "Y", "circumflex", Placement::Above},
    {"ycircumflex", "y", "circumflex", Placement::Above}, {"Zdotaccent", "Z", "dotaccent", Placement::Above},
    {"zdotaccent", "z", "dotaccent", Placement::Above},
};
static_assert(std::size(compositions) == 101);

// Ties code points straight to comma-accent recipes, so these letters do not depend on which name
// the reverse lookup would give. 0x0136 leads to Kcommaaccent, a K with a comma below.
constexpr std::pair<char32_t, std::string_view> comma_aliases[] = {
    {0x0122, "Gcommaaccent"}, {0x0136, "Kcommaaccent"}, {0x0137, "kcommaaccent"}, {0x013B, "Lcommaaccent"},
    {0x013C, "lcommaaccent"}, {0x0145, "Ncommaaccent"}, {0x0146, "ncommaaccent"}, {0x0156, "Rcommaaccent"},
    {0x0157, "rcommaaccent"}, {0x0218, "Scommaaccent"}, {0x0219, "scommaaccent"}, {0x021A, "Tcommaaccent"}};

// The pointer refers to a constant table, so it stays valid for the whole run; null means there is
// no recipe.
const Composition* find_composition(std::string_view name) {
  for (const Composition& c : compositions) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

const Composition* accent_composition(std::string_view name) {
  // The name is tried as written first. Failing that, it is turned into a code point and the code
  // point back into a name the table may know, so another spelling of a letter can reach the same
  // recipe.
  if (const Composition* c = find_composition(normalize_glyph_name(name))) return c;
  std::optional<char32_t> value = phf_lookup_glyph_name(name);
  if (!value) value = glyph_name_unicode_loose(name);
  if (!value) return nullptr;
  for (const auto& [v, alias] : comma_aliases) {
    if (v == *value) return find_composition(alias);
  }
  const auto reverse = glyph_name_for_unicode(*value);
  return reverse ? find_composition(*reverse) : nullptr;
}

std::optional<std::uint32_t> program_glyph(const ProgramBlob& program, std::string_view name) {
  return program.glyph_by_name(name);
}

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::optional<Box> bounds(const InterpPath& path) {
  if (path.empty()) return std::nullopt;
  // The box starts inside out, so the first finite point replaces all four sides.
  Box b{1e300, 1e300, -1e300, -1e300};
  bool any = false;
  for (const PathElement& e : path.elements) {
    // Counts the points each verb uses. A close has none, so a path of closes alone has no box.
    // Curve control points count as well, which can make the box larger than the drawn shape.
    const int n = e.verb == PathVerb::CubicTo ? 3 : e.verb == PathVerb::QuadTo ? 2 : e.verb == PathVerb::Close ? 0 : 1;
    for (int i = 0; i < n; ++i) {
      b.x0 = std::min(b.x0, e.points[i].x);
      b.y0 = std::min(b.y0, e.points[i].y);
      b.x1 = std::max(b.x1, e.points[i].x);
      b.y1 = std::max(b.y1, e.points[i].y);
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return b;
}

void transform(InterpPath& path, double sx, double sy, double dx, double dy) {
  for (PathElement& e : path.elements) {
    // Scales about the origin first and shifts afterwards, so dx and dy are not scaled: x = 100
    // with sx = 0.5 and dx = 20 gives 70.
    for (Point& p : e.points) p = {p.x * sx + dx, p.y * sy + dy};
  }
}

// The sfnt glyph of a name by the glyph list's Unicode through the cmap.
std::optional<std::uint32_t> glyph_through_cmap(const ProgramBlob& program, std::string_view name) {
  if (!program.has_cmap()) return std::nullopt;
  const auto text = glyph_list_text(name);
  if (!text || text->empty()) return std::nullopt;
  // The first character of the UTF-8 text.
  const auto b = static_cast<unsigned char>((*text)[0]);
  // The lead byte gives the sequence length and its low bits start the value; each further byte
  // adds six bits. For C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 is 0xE9. The size test in the
  // loop keeps a cut-off sequence from reading past the end.
  const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t v = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n && k < text->size(); ++k) v = (v << 6) | (static_cast<unsigned char>((*text)[k]) & 0x3F);
  return program.glyph_by_unicode(v);
}

std::optional<std::uint32_t> glyph_of_name(const ProgramBlob& program, std::string_view name) {
  // A glyph found by name wins; the cmap is asked only when the program does not know the name.
  if (auto g = program_glyph(program, name)) return g;
  return glyph_through_cmap(program, name);
}

// Programs read from the system once per process: Symbol and ZapfDingbats
// (their CFF tables), or none.
FontData system_program(std::uint8_t index) {
  struct Cell {
    std::once_flag once;
    FontData data;
  };
  static Cell cells[2];
  // Any index but 13 lands in the first cell, so this is to be called with 12 or 13 only, as
  // builtin_standard_program does.
  Cell& cell = cells[index == 13 ? 1 : 0];
  // Failure is remembered too: if the file cannot be read or has no CFF table, the cell stays
  // empty and later calls return empty data without trying the disk again. Threads arriving during
  // the first load wait for it.
  std::call_once(cell.once, [&] {
    const char* path = index == 13 ? "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf"
                                   : "/usr/share/fonts/opentype/urw-base35/D050000L.otf";
    auto bytes = base::read_file_bytes(path, 64 * 1024 * 1024);
    if (!bytes) return;
    const auto sfnt = open_opentype_program(FontData::owned(std::move(*bytes)), 0);
    if (sfnt && sfnt->cff_table()) cell.data = sfnt->cff_table()->data();
  });
  return cell.data;
}

}  // namespace

std::string_view standard_font_name(std::uint8_t index) { return index < 14 ? standard_names[index] : ""; }

std::string_view normalize_glyph_name(std::string_view name) {
  if (name == "nbspace") return "space";
  if (name == "sfthyphen") return "hyphen";
  return name;
}

std::optional<float> standard_glyph_width(std::uint8_t index, std::string_view name) {
  // Answered before the index is checked, so .notdef is 250 for any index.
  if (name == ".notdef") return 250.0f;
  if (index >= 14) return std::nullopt;
  name = normalize_glyph_name(name);
  // The fonts share one name table, and font i has the stretch between firsts[i] and firsts[i +
  // 1]. Font 13 reads firsts[14], so a closing entry after the last font is required.
  const auto entry = standard_width_names.find(name, standard_width_firsts[index], standard_width_firsts[index + 1]);
  if (!entry) return std::nullopt;
  return standard_width_values[*entry];
}

// Goes from the surest evidence to the weakest: an exact standard name, then the Symbol family
// with a known style, then keywords anywhere in the name. The returned strength says how sure the
// match is. Without a BaseFont there is no match, whatever the descriptor holds.
std::pair<std::uint8_t, MatchStrength> standard_font_by_name(const syntax::SyntaxDict& font,
                                                             const syntax::SyntaxDict* descriptor) {
  const auto base = syntax::syntax_dict_get_typed<syntax::SyntaxName>(font, "BaseFont");
  if (!base) return {no_standard_font, MatchStrength::None};
  const std::string_view name = strip_subset_tag(base->text());
  for (std::uint8_t i = 0; i < 14; ++i) {
    if (name == standard_names[i]) return {i, MatchStrength::Strong};
  }
  // The suffix starts after the first comma or hyphen: Symbol,Bold splits into Symbol and Bold.
  // With an unlisted suffix the name goes on to the keyword search.
  const std::size_t cut = name.find_first_of(",-");
  const std::string_view family = name.substr(0, cut);
  const bool has_suffix = cut != std::string_view::npos;
  const std::string_view suffix = has_suffix ? name.substr(cut + 1) : std::string_view{};
  if (family == "Symbol" || family == "SymbolMT") {
    static constexpr std::string_view styles[] = {"Bold",    "Italic", "BoldItalic", "Oblique", "BoldOblique",
                                                  "Regular", "Roman",  "Normal",     "Plain"};
    const bool style = std::any_of(std::begin(styles), std::end(styles),
                                   [&](std::string_view s) { return equal_ignoring_case(suffix, s); });
    if (!has_suffix || style) return {13, MatchStrength::Strong};
  }
  const std::string lower = lower_ascii(name);
  const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  bool bold = has("bold") || has("demi");
  bool italic = has("italic") || has("oblique");
  // The descriptor can add a style but not remove one the name gives. A weight of 700 or more is
  // bold, and an angle other than zero, NaN included, is italic.
  if (descriptor) {
    if (auto w = syntax::syntax_dict_get_typed<syntax::SyntaxNumber>(*descriptor, "FontWeight")) {
      bold = bold || w->as_double() >= 700;
    }
    if (auto a = syntax::syntax_dict_get_typed<syntax::SyntaxNumber>(*descriptor, "ItalicAngle")) {
      const double angle = a->as_double();
      italic = italic || std::isnan(angle) || angle != 0;
    }
  }
  // The bools count as 0 or 1. TimesNewRoman,BoldItalic gets style 3, finds times with base 8 and
  // ends at 11.
  const auto style = static_cast<std::uint8_t>(2 * italic + bold);
  struct Keyword {
    std::string_view word;
    std::uint8_t base;
    MatchStrength strength;
  };
  // The first word found decides, so the order matters: sans stands before serif, which sends a
  // name containing SansSerif to the Helvetica group and not to Times.
  static constexpr Keyword keywords[] = {
      {"helvetica", 0, MatchStrength::Strong}, {"arial", 0, MatchStrength::Weak}, {"sans", 0, MatchStrength::Weak},
      {"courier", 4, MatchStrength::Strong},   {"mono", 4, MatchStrength::Weak},  {"times", 8, MatchStrength::Strong},
      {"serif", 8, MatchStrength::Weak}};
  for (const Keyword& k : keywords) {
    if (has(k.word)) return {static_cast<std::uint8_t>(k.base + style), k.strength};
  }
  // No style is added here, because 12 has no styled variants after it: 12 + 1 would already be
  // Symbol.
  if (has("zapfdingbats") || has("dingbats")) return {12, MatchStrength::Weak};
  return {no_standard_font, MatchStrength::None};
}

FontData builtin_standard_program(std::uint8_t index) {
  if (index >= 14) return {};
  if (index >= 12) {
    FontData system = system_program(index);
    if (!system.empty()) return system;
    index = 0;  // without the system's programs: Heros, which still loads and gives the same text
  }
  // Nothing is copied; the data points at bytes embedded in the program.
  return FontData::borrowed(detail::latin_standard_program(index));
}

std::optional<FontProgram> default_font_resolver(const FontQuery& query) {
  // An index given in the query is used as it stands; otherwise one is chosen from the
  // description. Both pass the range check below, which protects the cells array.
  const std::uint8_t index =
      query.standard_index ? *query.standard_index : standard_font_for_fallback(query);
  if (index >= 14) return std::nullopt;
  // One shared copy per index, so every answer for an index is the same
  // program and a context opens it once.
  struct Cell {
    std::once_flag once;
    FontProgram bytes;
  };
  static Cell cells[14];
  Cell& cell = cells[index];
  std::call_once(cell.once, [&] {
    const FontData data = builtin_standard_program(index);
    // Empty data leaves the pointer null for the rest of the process, and the check below turns
    // that into no answer.
    if (!data.empty()) cell.bytes = std::make_shared<const std::vector<std::uint8_t>>(data.bytes().begin(), data.bytes().end());
  });
  if (!cell.bytes) return std::nullopt;
  return cell.bytes;
}

// Returns a new record, or null when the index is out of range, no program is found for it or the
// program cannot be opened. Widths and encoding come from the font's dictionaries, while the
// program comes through the settings.
std::shared_ptr<Type1Font> build_standard_font(const syntax::SyntaxDict& font, const syntax::SyntaxDict* descriptor,
                                               std::uint8_t index, bool approximate, const InterpContext* context,
                                               const InterpSettings& settings) {
  if (index >= 14) return nullptr;
  auto record = std::make_shared<Type1Font>();
  record->variant = Type1Program::Standard;
  record->widths = read_simple_widths(font, descriptor);
  record->encoding = read_simple_encoding(font);
  // The two symbol fonts keep their own code tables whatever base the dictionary names; entries
  // from Differences still apply.
  if (index >= 12) record->encoding.base = BaseEncoding::BuiltIn;
  FontQuery query;
  query.standard_index = index;
  const auto answer = resolve_font_program(settings, query);
  if (!answer) return nullptr;
  record->program = detail::open_resolved_program(context, answer->bytes, answer->face_index);
  if (!record->program) return nullptr;
  record->standard = index;
  record->approximate = approximate;
  return record;
}

std::optional<std::string> standard_glyph_name(const Type1Font& font, std::uint8_t code) {
  // Follows the precedence of SimpleEncoding::name_of, except that BuiltIn goes on to a table
  // chosen by the standard index. A named base that lacks the code ends the search without trying
  // those tables.
  if (const auto it = font.encoding.differences.find(code); it != font.encoding.differences.end()) return it->second;
  if (font.encoding.base != BaseEncoding::BuiltIn) {
    if (auto name = glyph_name_of_code(font.encoding.base, code)) return std::string(*name);
    return std::nullopt;
  }
  std::optional<std::string_view> name;
  if (font.standard == 13) {
    name = symbol_encoding_name(code);
  } else if (font.standard == 12) {
    name = zapf_dingbats_encoding.at_code(code);
  } else {
    name = standard_encoding_name(code);
  }
  if (!name) return std::nullopt;
  return std::string(*name);
}

std::optional<std::string_view> symbol_encoding_name(std::uint8_t code) {
  return symbol_encoding.at_code(code);
}


std::uint32_t standard_code_to_glyph(const Type1Font& font, std::uint8_t code) {
  // Each code's glyph is found by name once; a page shows the same few
  // codes thousands of times.
  if (const std::uint32_t known = font.glyph_of_code[code]; known != 0) {
    // Written on a cache hit as well, because two codes can share a glyph and the outline takes
    // its width from the latest one. If codes 32 and 160 both give glyph 3, entry 3 must say 160
    // once 160 has been asked for.
    font.code_of_glyph[known - 1] = code;
    return known - 1;
  }
  // Glyph 0 remains the answer when the code has no name, or when its name is neither found nor
  // composable.
  std::uint32_t glyph = 0;
  if (const auto name = standard_glyph_name(font, code); name && font.program) {
    if (auto g = glyph_of_name(*font.program, *name)) {
      glyph = *g;
    } else if (const Composition* c = accent_composition(*name);
               c && glyph_of_name(*font.program, c->base) && glyph_of_name(*font.program, c->accent)) {
      // No single glyph exists, so the number carries the code in its low eight bits under a flag.
      // standard_glyph_outline finds the two parts again from that code.
      glyph = code | composite_glyph_flag;
    }
  }
  font.code_of_glyph[glyph] = code;
  // The cache holds the glyph plus one, so that 0 can mean not looked up yet and glyph 0 is stored
  // as 1. 0xFFFFFFFF would wrap to 0, so it is left uncached.
  if (glyph != 0xFFFFFFFFu) font.glyph_of_code[code] = glyph + 1;
  return glyph;
}

// Works in two stages: it gets the shape, from one glyph or from base and accent, then stretches
// it across until its advance meets the wanted width. The early returns after the first stage give
// the shape unstretched, for want of a code or a width.
InterpPath standard_glyph_outline(const Type1Font& font, std::uint32_t glyph) {
  if (!font.program) return {};
  const ProgramBlob& program = *font.program;
  InterpPath path;
  // The glyph's own advance; unknown for a composite.
  double own = 0;
  bool own_known = false;
  bool composed = false;
  if ((glyph & 0xFFFFFF00u) == composite_glyph_flag) {
    const auto code = static_cast<std::uint8_t>(glyph & 0xFF);
    const auto name = standard_glyph_name(font, code);
    const Composition* c = name ? accent_composition(*name) : nullptr;
    const auto base = c ? glyph_of_name(program, c->base) : std::nullopt;
    const auto accent = c ? glyph_of_name(program, c->accent) : std::nullopt;
    if (base && accent) {
      composed = true;
      path = program.outline(*base);
      InterpPath mark = program.outline(*accent);
      // Done before measuring, so that the box below is that of the reduced comma.
      if (c->placement == Placement::CommaBelow) transform(mark, 0.75, 0.75, 0, 0);
      const auto b = bounds(path);
      const auto a = bounds(mark);
      // If either shape has no box, the mark is left off and the base letter stands alone.
      if (b && a) {
        double dx = 0;
        double dy = 0;
        // The shift that brings the middles of the two boxes together: a base from 50 to 650 and a
        // mark from 100 to 300 give 350 - 200 = 150.
        const double centre = (b->x0 + b->x1) / 2 - (a->x0 + a->x1) / 2;
        switch (c->placement) {
          case Placement::Above: {
            // The accent's own height is taken to suit a lowercase x, so it is raised only over
            // clearly taller letters. With a base top of 700 and an x top of 500, 700 exceeds 550
            // and dy is 200; a top of 520 gives 0. Without an x glyph, h is the base top and dy is
            // 0.
            double h = b->y1;
            if (const auto x = glyph_of_name(program, "x")) {
              if (const auto xb = bounds(program.outline(*x))) h = xb->y1;
            }
            dy = b->y1 > 1.1 * h ? b->y1 - h : 0;
            // A slanted letter leans to the right as it rises, so a mark lifted by 200 also moves
            // 0.27 * 200 = 54 to the right.
            dx = centre + (slanted(font.standard) ? 0.27 * dy : 0);
            break;
          }
          case Placement::Cedilla:
            dx = centre;
            break;
          case Placement::Ogonek:
            // Lines up the right edges and keeps the height the mark's glyph has.
            dx = b->x1 - a->x1;
            break;
          case Placement::CommaBelow:
            // Puts the comma's top under the baseline or the base's lowest point, whichever is
            // lower, with a gap of 15% of the comma's height. For a base bottom of 0 and a comma
            // from -90 to 60, dy is 0 - 22.5 - 60 = -82.5 and the top lands at -22.5.
            dy = std::min(b->y0, 0.0) - 0.15 * (a->y1 - a->y0) - a->y1;
            dx = centre + (slanted(font.standard) ? 0.27 * dy : 0);
            break;
        }
        if (std::isfinite(dx) && std::isfinite(dy)) {
          transform(mark, 1, 1, dx, dy);
          path.elements.insert(path.elements.end(), mark.elements.begin(), mark.elements.end());
        }
      }
    }
  }
  if (!composed) {
    path = program.outline(glyph);
    if (const auto advance = program.advance(glyph)) {
      own = *advance;
      // An sfnt advance is taken as it is, even zero. In other formats it must be finite and
      // positive, or the standard width replaces it.
      own_known = program.format() == ProgramFormat::Sfnt || (std::isfinite(own) && own > 0);
    }
  }
  const auto found = font.code_of_glyph.find(glyph);
  if (found == font.code_of_glyph.end()) return path;
  const std::uint8_t code = found->second;
  const auto name = standard_glyph_name(font, code);
  const std::optional<float> standard_width = name ? standard_glyph_width(font.standard, *name) : std::nullopt;
  if (!own_known) {
    // A composite has no advance of its own, so the standard width for its name stands in. Unless
    // the font is approximate, the target is that same width and no stretching follows.
    if (!standard_width) return path;
    own = *standard_width;
  }
  double target = own;
  if (font.approximate) {
    // Emptiness is tested first because the vector has either no slots or 256. missing_width is
    // not consulted, so a code without a width keeps its natural shape.
    if (font.widths.widths.empty() || !font.widths.widths[code]) return path;
    // A substitute chosen by description stands in for a face of other
    // proportions: its glyph is fitted across to the font's own width, wider
    // as well as narrower, so that the text keeps its look between glyphs
    // placed at those widths instead of showing gaps or overlaps.
    target = *font.widths.widths[code];
  } else {
    if (!standard_width) return path;
    target = *standard_width;
  }
  // Only x is scaled: an advance of 600 and a target of 500 multiply it by 0.833 while heights
  // stay. An sfnt advance of 0 would divide by zero, hence the first test.
  if (own != 0 && target != own) transform(path, target / own, 1, 0, 0);
  return path;
}

}  // namespace tovrin::interpret
