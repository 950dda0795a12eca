/*
 * Turns character outlines into Type 3 glyph procedures and writes them as PDF fonts. An outline
 * in em units becomes a content stream in thousandths of an em plus its advance; the caller
 * collects these with their codes as fallback glyphs. The font writer then cuts the glyphs into
 * chunks, stores one font per chunk in the resources, and returns which font and code show each
 * character. Codes are one byte and start at 1 in each font.
 */
#include "fonts/fallback_type3.hpp"

#include "base/utf8.hpp"
#include "fonts/glyph_outline.hpp"
#include "fonts/parsed_font.hpp"
#include "fonts/pdf_font.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::fonts {
namespace {

// Greek, Coptic and Cyrillic: re-spaced so that their ink sits 0.05 em from
// both ends of the advance.
bool respaced_char(char32_t c) { return (c >= 0x0370 && c <= 0x052F) || (c >= 0x1F00 && c <= 0x1FFF); }

// Four decimals at most, trailing zeros and point removed, never "-0".
std::string number(double value) {
  // Adding 0.0 turns a negative zero into a positive one, so the whole-number branch prints "0".
  value += 0.0;
  if (!std::isfinite(value)) return fmt::format("{}", value);
  if (value == std::trunc(value)) return fmt::format("{:.0f}", value);
  std::string s = fmt::format("{:.4f}", value);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The point is left over when all four decimals were zeros: 2.00001 prints as "2.0000", shrinks
  // to "2." and ends as "2".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Glyph-space units of an em value, snapped to a whole unit within 1e-6 so
// that floor and ceil of the box do not move past a float error.
double units(double em) {
  // For example 300.0000001 becomes 300, where ceil would have given 301.
  const double v = em * 1000;
  const double whole = std::round(v);
  return std::abs(v - whole) < 1e-6 ? whole : v;
}

// Length is the exact byte count, as the data is stored without a filter. The result is whatever
// place returns for the stream, and callers put that into their dictionaries.
pdf::CosObject unfiltered_stream(const PlaceObject& place, std::string_view data) {
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Length", pdf::CosObject::integer(static_cast<std::int64_t>(data.size())));
  return place(pdf::CosObject::stream(pdf::new_stream(std::move(dict), pdf::ByteBuffer(data.begin(), data.end()))));
}

// Tries the bare prefix first, then numbers from 1: VNLat, VNLat1, VNLat2.
std::string free_resource_name(const pdf::CosDictionary& resources, std::string_view prefix) {
  std::string name(prefix);
  for (std::uint64_t n = 1; resources.get(name) != nullptr; ++n) name = fmt::format("{}{}", prefix, n);
  return name;
}

std::string utf16_of(char32_t c) {
  std::string text;
  base::append_utf8(text, c);
  return utf16_hex(text);
}

}  // namespace

// The procedure of a character from its outline (or the outline's failure).
FallbackProcedure fallback_procedure_of_outline(const std::expected<GlyphOutline, ScriptShapingFailure>& outline,
                                    std::string_view family, char32_t c) {
  // Three outcomes leave this function: a message for failures of kind 2 and up, an empty optional
  // for lesser ones, and otherwise the stream with its advance.
  if (!outline) {
    if (outline.error().kind >= 2) {
      return std::unexpected(
          fmt::format("the {} fallback glyph U+{:04X} is too complex", family, static_cast<std::uint32_t>(c)));
    }
    return std::nullopt;
  }
  double shift = 0;
  double advance = outline->advance;
  const auto [xmin, ymin, xmax, ymax] = outline->bounds;
  const bool drawn = !outline->contours.empty();
  // With ink from 0.1 to 0.6 and an advance of 0.8, the shift is -0.05 and the new advance 0.6, so
  // the ink runs from 0.05 to 0.55. A glyph whose ink is at least as wide as its advance keeps its
  // own metrics.
  if (drawn && respaced_char(c) && xmax - xmin > 0 && advance > xmax - xmin) {
    shift = 0.05 - xmin;
    advance = (xmax - xmin) + 0.1;
  }
  std::string out;
  if (drawn) {
    // d1 declares the advance and the bounding box, and leaves the colour to the text being shown.
    // The box takes the same shift as the points below and is rounded outwards, so that it still
    // encloses the ink.
    out = fmt::format("{} 0 {} {} {} {} d1\n", number(advance * 1000), number(std::floor(units(xmin + shift))),
                      number(std::floor(units(ymin))), number(std::ceil(units(xmax + shift))),
                      number(std::ceil(units(ymax))));
  } else {
    out = fmt::format("{} 0 0 0 0 0 d1\n", number(advance * 1000));
  }
  // Only straight segments are written, so curves must already be flattened into points.
  for (const auto& contour : outline->contours) {
    if (contour.empty()) continue;
    for (std::size_t i = 0; i < contour.size(); ++i) {
      out += fmt::format("{} {} {}\n", number((contour[i].x + shift) * 1000), number(contour[i].y * 1000),
                         i == 0 ? "m" : "l");
    }
    out += "h\n";
  }
  // One fill covers all contours together. Under the nonzero winding rule an inner contour running
  // the opposite way stays a hole, which filling contour by contour would lose.
  out += "f\n";
  // The advance goes back in em units and after re-spacing; the font's widths have to be built
  // from this value, not from the face's own advance.
  return std::pair{std::move(out), advance};
}

std::expected<std::optional<std::pair<std::string, double>>, std::string> fallback_glyph_procedure(
    const ParsedFont& face, std::string_view family, char32_t c) {
  return fallback_procedure_of_outline(fallback_glyph_outline(face, c), family, c);
}

// A face that does not parse counts as having no glyph, not as an error. The face is parsed on
// each call, so for many characters parse it once and use the overload above.
std::expected<std::optional<std::pair<std::string, double>>, std::string> fallback_glyph_procedure(
    const BuiltinFace& face, char32_t c) {
  const auto parsed = ParsedFont::parse(face.data);
  if (!parsed) return std::nullopt;
  return fallback_glyph_procedure(*parsed, face.family, c);
}

// Each code is written as two hex digits to match the one-byte code space, so code 0x1F becomes
// <1F>. The number before beginbfchar must equal the entries that follow.
std::string fallback_tounicode_text(std::span<const FallbackGlyph> glyphs) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapType 2 def\n1 begincodespacerange\n"
      "<01> <FF>\nendcodespacerange\n";
  out += fmt::format("{} beginbfchar\n", glyphs.size());
  for (const FallbackGlyph& g : glyphs) out += fmt::format("<{:02X}> <{}>\n", g.code, utf16_of(g.character));
  out += "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}


// Differences and widths go by position from code 1, while glyph names and code_map use g.code.
// The glyphs of each chunk must therefore carry the codes 1, 2, 3 and so on in order, restarting
// where this function cuts the span.
FallbackFontSet write_fallback_type3_fonts(pdf::CosDictionary& font_resources, const BuiltinFace& face,
                                           bool hebrew, std::span<const FallbackGlyph> glyphs,
                                           std::uint64_t per_font, const PlaceObject& place) {
  FallbackFontSet set;
  set.name = face.family;
  const std::string_view font_name = hebrew ? "VNHebrew" : face.family == "Inter" ? "VNLatin" : "VNJapanese";
  const std::string_view prefix = hebrew ? "VNHe" : face.family == "Inter" ? "VNLat" : "VNJp";
  // The lower bound of 1 keeps the loop moving when per_font is 0. With a chunk size of 100, 250
  // glyphs make fonts of 100, 100 and 50.
  const std::uint64_t chunk_size = std::clamp<std::uint64_t>(per_font, 1, max_fallback_glyphs_per_font);
  std::string descriptor_name = fmt::format("{}-{}", face.family, face.style);
  std::erase(descriptor_name, ' ');
  const bool mincho = face.family.find("Mincho") != std::string::npos;
  for (std::size_t start = 0; start < glyphs.size(); start += chunk_size) {
    const std::span<const FallbackGlyph> chunk =
        glyphs.subspan(start, std::min<std::size_t>(chunk_size, glyphs.size() - start));
    // The index that this chunk's name will get in set.names; it holds because exactly one name is
    // appended per pass.
    const std::size_t font_number = set.names.size();
    pdf::CosDictionary procs;
    pdf::CosArray differences{pdf::CosObject::integer(1)};
    pdf::CosArray widths;
    for (const FallbackGlyph& g : chunk) {
      set.code_map[g.character] = {font_number, g.code};
      set.advances.emplace_back(g.character, g.advance);
      const std::string glyph_name = fmt::format("g{:02X}", g.code);
      pdf::dict_set(procs, glyph_name, unfiltered_stream(place, g.procedure));
      differences.push_back(pdf::new_name_object(glyph_name));
      widths.push_back(pdf::CosObject::real(std::round(g.advance * 1000)));
    }
    const pdf::CosObject to_unicode = unfiltered_stream(place, fallback_tounicode_text(chunk));
    const pdf::CosObject placed_descriptor =
        place(pdf::CosObject::dictionary(type3_descriptor(descriptor_name, face.family, mincho ? 6 : 4)));
    pdf::CosDictionary font =
        type3_font(font_name, placed_descriptor,
                   {pdf::CosObject::integer(0), pdf::CosObject::integer(-300), pdf::CosObject::integer(1000),
                    pdf::CosObject::integer(1000)},
                   static_cast<std::int64_t>(chunk.size()), std::move(widths), std::move(differences),
                   std::move(procs), to_unicode);
    // Chosen after the previous chunk's font was stored, so each chunk finds the earlier names
    // taken and gets its own.
    std::string name = free_resource_name(font_resources, prefix);
    pdf::dict_set(font_resources, name, pdf::CosObject::dictionary(std::move(font)));
    set.names.push_back(std::move(name));
  }
  return set;
}

}  // namespace varnosta::fonts
