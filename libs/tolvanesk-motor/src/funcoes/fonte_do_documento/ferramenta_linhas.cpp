/*
 * Checks a request to measure text lines on a page image, runs measure_lines and turns the result
 * into JSON. The options supply the line samples and the fallback fonts, and a refusal ends the
 * call with a message before measuring starts. Glyph positions are moved from line-crop to page
 * coordinates on the way out.
 */
#include "tolvanesk-motor/document_fonts.hpp"

#include "funcoes/escaneado/opcoes_escaneado.hpp"
#include "funcoes/fonte_do_documento/imagem.hpp"
#include "funcoes/fonte_do_documento/mod.hpp"
#include "funcoes/opcoes.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace tolvanesk::motor {

namespace {

// Glyph positions count from the corner of the line's crop, so the raster's x0 and y0 are added
// here. The line's own base and left edge are already in page pixels, and a gap is a distance that
// needs no offset.
Json line_glyphs_json(const LineGlyphs& line) {
  Json glifos = Json::array();
  for (const GlyphRaster& g : line.glyphs) {
    const double x0 = g.line ? g.line->x0 : 0;
    const double y0 = g.line ? g.line->y0 : 0;
    glifos.push_back({{"caractere", code_point_text(g.character)},
                      {"esquerda", finite_or_null(x0 + g.ink_left)},
                      {"direita", finite_or_null(x0 + g.ink_right)},
                      {"base", finite_or_null(y0 + g.baseline_y)},
                      {"janela", Json::array({g.left + static_cast<std::int64_t>(x0),
                                              g.top + static_cast<std::int64_t>(y0), g.width, g.height})}});
  }
  Json pares = Json::array();
  for (const GlyphPair& p : line.pairs)
    pares.push_back({{"esquerdo", code_point_text(p.left)},
                     {"direito", code_point_text(p.right)},
                     {"folga", finite_or_null(p.gap)},
                     {"entrePalavras", p.across_words}});
  return Json{{"texto", line.text},
              {"base", finite_or_null(line.baseline_y)},
              {"esquerda", finite_or_null(line.left_x)},
              {"glifos", std::move(glifos)},
              {"pares", std::move(pares)}};
}

}  // namespace

std::expected<Json, std::string> page_lines_json(std::span<const std::uint8_t> pixels, std::uint64_t width,
                                                 std::uint64_t height, const Json& options,
                                                 std::span<const std::span<const std::uint8_t>> fonts) {
  // The side limits are tested first, so width * height * 4 is at most 2^42 and cannot overflow
  // when it is compared. Each pixel takes four bytes.
  if (width == 0 || height == 0 || width > (std::uint64_t{1} << 20) || height > (std::uint64_t{1} << 20) ||
      pixels.size() != width * height * 4)
    return std::unexpected(fmt::format("os pixels têm {} bytes, e não {} × {} × 4", pixels.size(), width, height));
  const Json* linhas = member(options, "linhas");
  if (linhas == nullptr || !linhas->is_array()) return std::unexpected(std::string("linhas: falta a lista"));
  if (linhas->size() > 2000) return std::unexpected(std::string("linhas: no máximo 2000"));
  auto samples = read_ocr_line_samples(*linhas);
  if (!samples) return std::unexpected(motor_error_line(samples.error()));
  // The pixels take index 0 and the fonts follow, so the first font is files[1].
  std::vector<ByteView> files{pixels};
  files.insert(files.end(), fonts.begin(), fonts.end());
  const Json* apoio = member(options, "apoio");
  // Without an apoio object, both fonts are read from a null option.
  const bool apoio_object = apoio != nullptr && apoio->is_object();
  auto comum = read_fallback_font_option(apoio_object ? member(*apoio, "comum") : nullptr, files);
  if (!comum) return std::unexpected(motor_error_line(comum.error()));
  auto negrito = read_fallback_font_option(apoio_object ? member(*apoio, "negrito") : nullptr, files);
  if (!negrito) return std::unexpected(motor_error_line(negrito.error()));
  // These views must outlive the call to measure_lines, which receives pointers to them.
  const auto regular = fallback_font_view(*comum);
  const auto bold = fallback_font_view(*negrito);
  const auto measured = measure_lines(PageImage{pixels, width, height}, *samples, regular ? &*regular : nullptr,
                                      bold ? &*bold : nullptr);
  Json out = Json::array();
  // One entry per sample, null where the line could not be measured, so positions still match the
  // samples.
  for (const auto& line : measured) out.push_back(line ? line_glyphs_json(*line) : Json(nullptr));
  return out;
}

}  // namespace tolvanesk::motor
