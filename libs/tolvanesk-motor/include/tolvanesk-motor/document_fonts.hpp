#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The document font builder's pieces as the developer tool tolvanesk-fontes
// drives them. A glyph is the JSON object {"avanco", "codigo", "contornos"}
// (contours of [x, y, 1 on the curve or 0] points) in units of a 1000-unit
// em; the fallback font's glyphs also carry their ink "esquerda" and
// "direita".
namespace tolvanesk::motor {

// The checked fallback font's metrics and outlines of each character of the
// text that it has: {"ascendente", "descendente", "glifos"}. The check's
// message when the font is refused.
std::expected<nlohmann::json, std::string> fallback_glyphs_json(std::span<const std::uint8_t> font,
                                                                std::u32string_view text);

struct WrittenDocumentFont {
  std::string report;                // the font object, as the operation reports it
  std::vector<std::uint8_t> bytes;   // the TrueType file
};

struct DocumentFontRequest {
  bool bold = false;
  std::optional<double> espaco;                 // default: the advance of U+0020, else 250
  std::optional<std::array<double, 3>> variant;  // ascender, descender, indent width (font units)
};

// Names and writes a glyph list (a JSON array, or an object with "glifos"
// and optional "ascendente", "descendente", "alturaX", "alturaMaiuscula").
std::expected<WrittenDocumentFont, std::string> write_document_font_json(const nlohmann::json& glyphs,
                                                                         const DocumentFontRequest& request);

// The glyphs of the characters of `ordem` read back from a font the writer
// made: {"glifos"}; "variar: a fonte não é uma fonte do documento" otherwise.
std::expected<nlohmann::json, std::string> built_font_glyphs_json(std::span<const std::uint8_t> font,
                                                                  std::u32string_view ordem);

// The glyphs that the raster step cuts out of each line of a page image
// (RGBA, width × height), as JSON: per line its text (after the missing-space
// retry), baseline, left ink edge, glyphs with their ink edges, baseline and
// window, and pairs with their gaps; null for a line not measured. The
// options hold `linhas` and, optionally, `apoio` naming the fonts as files 1
// and 2.
std::expected<nlohmann::json, std::string> page_lines_json(std::span<const std::uint8_t> pixels, std::uint64_t width,
                                                           std::uint64_t height, const nlohmann::json& options,
                                                           std::span<const std::span<const std::uint8_t>> fonts);

}  // namespace tolvanesk::motor
