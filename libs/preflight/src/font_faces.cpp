/*
 * Chooses a font file to stand in for a font known by name and style, and reads its bytes. The
 * name is normalized and matched by prefix to a family, tables turn family and style into a file
 * name, and the first root that has the file supplies it. Type 1 files back up the TrueType ones,
 * and a choice that is only near the font asked for is marked approximate. CJK fonts are chosen by
 * character ordering instead of name. Bytes are read once for each path and kept in a cache.
 */
#include "preflight/font_faces.hpp"

#include "base/file_bytes.hpp"
#include "fonts/standard_fonts.hpp"

#include <array>
#include <cctype>

namespace varnosta::preflight {
namespace {

// The families faces are chosen among.
enum class Family : std::uint8_t {
  // Sans, Serif and Mono have both TrueType and Type 1 files.
  Sans,
  Serif,
  Mono,
  SansNarrow,
  Symbol,
  Dingbats,
  Palatino,
  Bookman,
  AvantGarde,
  Schoolbook,
  Chancery,
  // The families from here on have TrueType files only, and type1_family names the one that
  // replaces them.
  Carlito,
  Caladea,
  DejaVuSans,
  DejaVuSerif,
  DejaVuMono,
  DejaVuCondensed,
};

// A prefix must be spelled as normalized_font_name leaves names, in lower case without spaces,
// hyphens, commas or underscores, or it never matches.
struct NamePrefix {
  std::string_view prefix;
  Family family;
};

// Longer prefixes first where one begins another.
constexpr NamePrefix name_prefixes[] = {
    {"arialnarrow", Family::SansNarrow},     {"helveticanarrow", Family::SansNarrow},
    {"nimbussansnarrow", Family::SansNarrow}, {"arial", Family::Sans},
    {"helvetica", Family::Sans},             {"liberationsans", Family::Sans},
    {"nimbussans", Family::Sans},            {"arimo", Family::Sans},
    {"timesnewroman", Family::Serif},        {"times", Family::Serif},
    {"liberationserif", Family::Serif},      {"nimbusroman", Family::Serif},
    {"tinos", Family::Serif},                {"couriernew", Family::Mono},
    {"courier", Family::Mono},               {"liberationmono", Family::Mono},
    {"nimbusmono", Family::Mono},            {"cousine", Family::Mono},
    {"symbol", Family::Symbol},              {"standardsymbols", Family::Symbol},
    {"zapfdingbats", Family::Dingbats},      {"dingbats", Family::Dingbats},
    {"palatino", Family::Palatino},          {"bookman", Family::Bookman},
    {"avantgarde", Family::AvantGarde},      {"newcenturyschlbk", Family::Schoolbook},
    {"centuryschoolbook", Family::Schoolbook}, {"zapfchancery", Family::Chancery},
    {"calibri", Family::Carlito},            {"carlito", Family::Carlito},
    {"cambria", Family::Caladea},            {"caladea", Family::Caladea},
    {"dejavusansmono", Family::DejaVuMono},  {"dejavusanscondensed", Family::DejaVuCondensed},
    {"dejavusans", Family::DejaVuSans},      {"dejavuserif", Family::DejaVuSerif},
};

// The URW base 35 files of a family by style: regular, bold, italic, bold
// italic.
struct Type1Files {
  Family family;
  // Indexed by bold + 2 * italic, the slot simple_face works out, so the order of the four is
  // fixed.
  std::array<std::string_view, 4> files;
  std::string_view name;
};

// Each family type1_family can return needs a row here. A family with a single design repeats its
// file in all four slots, so that a bold or italic request still finds it.
constexpr Type1Files type1_files[] = {
    {Family::Sans,
     {"NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-Italic", "NimbusSans-BoldItalic"},
     "Nimbus Sans"},
    {Family::Serif,
     {"NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusRoman-Italic", "NimbusRoman-BoldItalic"},
     "Nimbus Roman"},
    {Family::Mono,
     {"NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-Italic", "NimbusMonoPS-BoldItalic"},
     "Nimbus Mono PS"},
    {Family::SansNarrow,
     {"NimbusSansNarrow-Regular", "NimbusSansNarrow-Bold", "NimbusSansNarrow-Oblique",
      "NimbusSansNarrow-BoldOblique"},
     "Nimbus Sans Narrow"},
    {Family::Symbol, {"StandardSymbolsPS", "StandardSymbolsPS", "StandardSymbolsPS", "StandardSymbolsPS"},
     "Standard Symbols PS"},
    {Family::Dingbats, {"D050000L", "D050000L", "D050000L", "D050000L"}, "D050000L"},
    {Family::Palatino, {"P052-Roman", "P052-Bold", "P052-Italic", "P052-BoldItalic"}, "P052"},
    {Family::Bookman,
     {"URWBookman-Light", "URWBookman-Demi", "URWBookman-LightItalic", "URWBookman-DemiItalic"},
     "URW Bookman"},
    {Family::AvantGarde,
     {"URWGothic-Book", "URWGothic-Demi", "URWGothic-BookOblique", "URWGothic-DemiOblique"},
     "URW Gothic"},
    {Family::Schoolbook, {"C059-Roman", "C059-Bold", "C059-Italic", "C059-BdIta"}, "C059"},
    {Family::Chancery, {"Z003-MediumItalic", "Z003-MediumItalic", "Z003-MediumItalic", "Z003-MediumItalic"},
     "Z003"},
};

struct TrueTypeFiles {
  Family family;
  std::string_view folder;
  std::array<std::string_view, 4> files;
  std::string_view name;
};

// A family without a row here, such as Symbol, gets a Type 1 file even when TrueType is asked for.
constexpr TrueTypeFiles truetype_files[] = {
    {Family::Sans,
     "liberation2",
     {"LiberationSans-Regular", "LiberationSans-Bold", "LiberationSans-Italic", "LiberationSans-BoldItalic"},
     "Liberation Sans"},
    {Family::Serif,
     "liberation2",
     {"LiberationSerif-Regular", "LiberationSerif-Bold", "LiberationSerif-Italic", "LiberationSerif-BoldItalic"},
     "Liberation Serif"},
    {Family::Mono,
     "liberation2",
     {"LiberationMono-Regular", "LiberationMono-Bold", "LiberationMono-Italic", "LiberationMono-BoldItalic"},
     "Liberation Mono"},
    {Family::Carlito, "crosextra", {"Carlito-Regular", "Carlito-Bold", "Carlito-Italic", "Carlito-BoldItalic"}, "Carlito"},
    {Family::Caladea, "crosextra", {"Caladea-Regular", "Caladea-Bold", "Caladea-Italic", "Caladea-BoldItalic"}, "Caladea"},
    {Family::DejaVuSans,
     "dejavu",
     {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSans-BoldOblique"},
     "DejaVu Sans"},
    {Family::DejaVuSerif,
     "dejavu",
     {"DejaVuSerif", "DejaVuSerif-Bold", "DejaVuSerif-Italic", "DejaVuSerif-BoldItalic"},
     "DejaVu Serif"},
    {Family::DejaVuMono,
     "dejavu",
     {"DejaVuSansMono", "DejaVuSansMono-Bold", "DejaVuSansMono-Oblique", "DejaVuSansMono-BoldOblique"},
     "DejaVu Sans Mono"},
    {Family::DejaVuCondensed,
     "dejavu",
     {"DejaVuSansCondensed", "DejaVuSansCondensed-Bold", "DejaVuSansCondensed-Oblique",
      "DejaVuSansCondensed-BoldOblique"},
     "DejaVu Sans Condensed"},
};

// The families of Type 1 faces a TrueType-only family falls back on.
Family type1_family(Family f) {
  switch (f) {
    case Family::Carlito:
    case Family::DejaVuSans:
    case Family::DejaVuCondensed: return Family::Sans;
    case Family::Caladea:
    case Family::DejaVuSerif: return Family::Serif;
    case Family::DejaVuMono: return Family::Mono;
    // The other families have Type 1 files of their own. simple_face compares the result with the
    // family it passed in and marks the choice approximate when they differ.
    default: return f;
  }
}

// The standard font a face is metrically, where it is one.
std::optional<std::uint8_t> standard_of(Family f, bool bold, bool italic) {
  // Added to the first index of a family, which needs its four styles to follow one another as
  // regular, bold, italic and bold italic in the standard font numbers. Bold italic Serif gives
  // times_roman + 3.
  const std::uint8_t style = static_cast<std::uint8_t>((bold ? 1 : 0) + (italic ? 2 : 0));
  switch (f) {
    case Family::Sans: return static_cast<std::uint8_t>(fonts::helvetica + style);
    case Family::Serif: return static_cast<std::uint8_t>(fonts::times_roman + style);
    case Family::Mono: return static_cast<std::uint8_t>(fonts::courier + style);
    case Family::Symbol: return fonts::symbol;
    case Family::Dingbats: return fonts::zapf_dingbats;
    default: return std::nullopt;
  }
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string_view style_suffix(bool bold, bool italic) {
  if (bold && italic) return " Bold Italic";
  if (bold) return " Bold";
  if (italic) return " Italic";
  return "";
}

}  // namespace

// Brings the spellings of a name to one form: "ABCDEF+Arial,Bold" and "Arial-Bold" both give
// "arialbold". The size test asks for at least one character after the plus.
std::string normalized_font_name(std::string_view base_font) {
  if (base_font.size() > 7 && base_font[6] == '+') {
    bool tag = true;
    // Only six capital letters make a subset tag; with anything else before the plus the name is
    // kept whole.
    for (std::size_t i = 0; i < 6; ++i) tag = tag && base_font[i] >= 'A' && base_font[i] <= 'Z';
    if (tag) base_font.remove_prefix(7);
  }
  std::string out;
  for (const char c : base_font) {
    if (c == ' ' || c == '-' || c == ',' || c == '_') continue;
    // The cast to unsigned char is needed because std::tolower is undefined for the negative
    // values that bytes above 127 have where char is signed.
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

// Name and flags each suffice for bold or italic, and a flag that isn't set doesn't undo what the
// name says. The bits are those of Flags in a PDF font descriptor.
FaceStyle face_style(std::string_view base_font, std::uint32_t flags) {
  const std::string n = normalized_font_name(base_font);
  FaceStyle style;
  style.bold = contains(n, "bold") || contains(n, "black") || contains(n, "heavy") || contains(n, "demi") ||
               contains(n, "semibold") || (flags & (1u << 18)) != 0;
  // "it" counts only at the end of the name; looked for anywhere, it would make a name like
  // "Title" italic.
  style.italic = contains(n, "italic") || contains(n, "oblique") || n.ends_with("it") || (flags & 64u) != 0;
  style.serif = (flags & 2u) != 0;
  style.fixed = (flags & 1u) != 0;
  style.symbolic = (flags & 4u) != 0;
  return style;
}

FontFaces::FontFaces(std::vector<std::filesystem::path> roots, FontFaceLimits limits)
    : roots_(std::move(roots)), limits_(limits) {}

// Roots are tried in the order given. With the error code overload a root that can't be read
// counts as not having the file instead of throwing.
std::optional<std::filesystem::path> FontFaces::find(std::string_view relative) const {
  for (const std::filesystem::path& root : roots_) {
    std::error_code ec;
    const std::filesystem::path path = root / relative;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

// For "Calibri-Bold" as TrueType with style.bold set, the family is Carlito, the slot 1 and the
// file truetype/crosextra/Carlito-Bold.ttf. If no root has it, the family becomes Sans, the file
// type1/urw-base35/NimbusSans-Bold.t1 and the choice approximate. Style comes from the caller and
// isn't read from base_font here.
std::optional<FaceChoice> FontFaces::simple_face(std::string_view base_font, bool truetype,
                                                 const FaceStyle& style) const {
  const std::string name = normalized_font_name(base_font);
  std::optional<Family> family;
  for (const NamePrefix& p : name_prefixes) {
    // The first match wins, so "arialnarrow" must come before "arial" in the table for a narrow
    // font to get a narrow face.
    if (name.starts_with(p.prefix)) {
      family = p.family;
      break;
    }
  }
  bool approximate = false;
  if (!family) {
    // The nearest standard font of the name, else the descriptor's kind.
    approximate = true;
    const auto match = fonts::standard_font_for_name(base_font);
    if (match && match->font < fonts::no_standard_font) {
      const std::uint8_t index = match->font;
      // Tested from the highest index down, so each range ends where the one above begins. This
      // needs the first indexes to rise from times_roman through courier and symbol to
      // zapf_dingbats, with Helvetica below them.
      family = index >= fonts::zapf_dingbats ? Family::Dingbats
               : index >= fonts::symbol      ? Family::Symbol
               : index >= fonts::courier     ? Family::Mono
               : index >= fonts::times_roman ? Family::Serif
                                             : Family::Sans;
      approximate = match->approximate;
    } else {
      // The fixed flag goes before the serif one, so a font with both gets Mono.
      family = style.fixed ? Family::Mono : style.serif ? Family::Serif : Family::Sans;
    }
  }
  const std::size_t slot = (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
  if (truetype) {
    for (const TrueTypeFiles& t : truetype_files) {
      if (t.family != *family) continue;
      const std::string relative = "truetype/" + std::string(t.folder) + "/" + std::string(t.files[slot]) + ".ttf";
      if (auto path = find(relative)) {
        return FaceChoice{*path, FaceFormat::TrueType, std::string(t.name) + std::string(style_suffix(style.bold, style.italic)),
                          standard_of(*family, style.bold, style.italic), approximate};
      }
    }
  }
  const Family t1 = type1_family(*family);
  for (const Type1Files& t : type1_files) {
    if (t.family != t1) continue;
    const std::string relative = "type1/urw-base35/" + std::string(t.files[slot]) + ".t1";
    if (auto path = find(relative)) {
      // The two symbol families have one file for all styles, so their name must not claim Bold or
      // Italic.
      const bool styled = t1 != Family::Symbol && t1 != Family::Dingbats;
      return FaceChoice{*path, FaceFormat::Type1,
                        std::string(t.name) + std::string(styled ? style_suffix(style.bold, style.italic) : ""),
                        standard_of(t1, style.bold, style.italic), approximate || t1 != *family};
    }
  }
  return std::nullopt;
}

// An ordering not named here, Japan1 included, gets JP. The region goes into the face name only,
// since the path depends on serif and bold alone, and style.italic has no effect.
std::optional<FaceChoice> FontFaces::cjk_face(std::string_view ordering, const FaceStyle& style) const {
  std::string_view region = "JP";
  if (ordering == "GB1") region = "SC";
  if (ordering == "CNS1") region = "TC";
  if (ordering == "Korea1") region = "KR";
  const std::string kind = style.serif ? "Serif" : "Sans";
  const std::string file = "opentype/noto/Noto" + kind + "CJK-" + (style.bold ? "Bold" : "Regular") + ".ttc";
  const auto path = find(file);
  if (!path) return std::nullopt;
  return FaceChoice{*path, FaceFormat::CffCollection,
                    "Noto " + kind + " CJK " + std::string(region) + (style.bold ? " Bold" : ""), std::nullopt, false};
}

// Returns null when the file can't be read within limits_.file_bytes. Though const, it adds to
// cache_.
std::shared_ptr<const pdf::ByteBuffer> FontFaces::bytes(const std::filesystem::path& path) const {
  if (const auto it = cache_.find(path); it != cache_.end()) return it->second;
  auto read = base::read_file_bytes(path.string(), limits_.file_bytes);
  std::shared_ptr<const pdf::ByteBuffer> out;
  if (read) out = std::make_shared<const pdf::ByteBuffer>(std::move(*read));
  // A failed read is stored as null too, so the file isn't tried again on the next call.
  cache_.emplace(path, out);
  return out;
}

}  // namespace varnosta::preflight
