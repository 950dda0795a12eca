/*
 * Moves glyphs between JSON and font bytes: it lists a fallback font's glyphs, writes a document
 * font from a glyph list, and reads such a font back. The three share one glyph shape with codigo,
 * avanco and contornos, so the output of either reader can be passed to write_document_font_json.
 * Failures come back as error strings.
 */
#include "tolvanesk-motor/document_fonts.hpp"

#include "funcoes/fonte_do_documento/apoio.hpp"
#include "funcoes/fonte_do_documento/mod.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"
#include "funcoes/opcoes.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace tolvanesk::motor {

namespace {

// The third number of a point is 1 on the curve and 0 for a control point; glyph_of reads the same
// triple back.
Json contours_json(const std::vector<GlyphContour>& contours, double scale) {
  Json out = Json::array();
  for (const GlyphContour& c : contours) {
    Json points = Json::array();
    for (const OutlinePoint& p : c) points.push_back(Json::array({p.x * scale, p.y * scale, p.on_curve ? 1 : 0}));
    out.push_back(std::move(points));
  }
  return out;
}

std::optional<double> number(const Json& j) {
  if (!j.is_number()) return std::nullopt;
  return j.get<double>();
}

// One malformed field or point rejects the glyph. The code must be an unsigned integer up to
// 0x10FFFF, checked before the cast to 32 bits, so -1 and 65.0 are refused. Other keys, such as
// esquerda, are ignored.
std::expected<BuiltGlyph, std::string> glyph_of(const Json& j) {
  const std::string bad = "escrever: um glifo é {\"codigo\", \"avanco\", \"contornos\"}";
  if (!j.is_object()) return std::unexpected(bad);
  const Json* code = member(j, "codigo");
  const Json* advance = member(j, "avanco");
  const Json* contours = member(j, "contornos");
  if (code == nullptr || !code->is_number_unsigned() || code->get<std::uint64_t>() > 0x10FFFF || advance == nullptr ||
      !number(*advance) || contours == nullptr || !contours->is_array())
    return std::unexpected(bad);
  BuiltGlyph g{static_cast<std::uint32_t>(code->get<std::uint64_t>()), {}, *number(*advance)};
  for (const Json& c : *contours) {
    if (!c.is_array()) return std::unexpected(bad);
    GlyphContour contour;
    for (const Json& p : c) {
      if (!p.is_array() || p.size() != 3 || !number(p[0]) || !number(p[1]) || !number(p[2])) return std::unexpected(bad);
      contour.push_back({*number(p[0]), *number(p[1]), *number(p[2]) != 0});
    }
    g.contours.push_back(std::move(contour));
  }
  return g;
}

}  // namespace

// Characters without metrics or outline are skipped, so glifos can be shorter than text and must
// be matched by codigo, not by position. The factor 1000 turns em fractions into thousandths.
std::expected<Json, std::string> fallback_glyphs_json(std::span<const std::uint8_t> font, std::u32string_view text) {
  auto checked = check_fallback_font(font, "apoio", std::nullopt, std::nullopt, 0, 0);
  if (!checked) return std::unexpected(checked.error());
  Json glyphs = Json::array();
  for (const char32_t ch : text) {
    const auto m = fallback_glyph_metrics(checked->font, ch);
    const auto outline = fallback_glyph_outline(checked->font, ch);
    if (!m || !outline) continue;
    glyphs.push_back({{"codigo", static_cast<std::uint32_t>(ch)},
                      {"avanco", m->advance * 1000},
                      {"esquerda", m->ink_left * 1000},
                      {"direita", m->ink_right * 1000},
                      {"contornos", contours_json(*outline, 1000)}});
  }
  return Json{{"ascendente", checked->ascent * 1000}, {"descendente", checked->descent * 1000}, {"glifos", glyphs}};
}

// Accepts a bare array of glyphs or an object with glifos; only the object can carry metrics. The
// first bad glyph ends the call, so no partial font is written.
std::expected<WrittenDocumentFont, std::string> write_document_font_json(const Json& input,
                                                                         const DocumentFontRequest& request) {
  const Json* list = input.is_array() ? &input : member(input, "glifos");
  if (list == nullptr || !list->is_array()) return std::unexpected(std::string("escrever: falta a lista de glifos"));
  BuiltFont font;
  font.negrito = request.bold;
  font.resumo = "tolvanesk-fontes";
  // A metric that is absent or not a number takes the fallback without an error.
  auto metric = [&](std::string_view key, double fallback) {
    const Json* v = input.is_object() ? member(input, key) : nullptr;
    return v != nullptr && number(*v) ? *number(*v) : fallback;
  };
  font.metricas = {metric("ascendente", 800), metric("descendente", -200), metric("alturaX", 0), metric("alturaMaiuscula", 0)};
  std::optional<double> space_advance;
  for (const Json& j : *list) {
    auto g = glyph_of(j);
    if (!g) return std::unexpected(g.error());
    // A second space glyph in the list does not change the width.
    if (g->code == 0x20 && !space_advance) space_advance = g->advance;
    font.ordem.push_back(std::move(*g));
  }
  std::optional<FontVariantMetrics> variant;
  if (request.variant) variant = FontVariantMetrics{(*request.variant)[0], (*request.variant)[1], (*request.variant)[2]};
  // Width of the space: the request comes first, then the list's own space glyph, then 250.
  const double espaco = request.espaco ? *request.espaco : space_advance ? *space_advance : 250;
  const BuiltFontFile file = name_built_font(font, variant, espaco);
  FontAccumulator acc;
  // The accumulator is new and receives a single font, so that font's entry is fontes[0].
  add_built_font(acc, file, font);
  return WrittenDocumentFont{json_text(acc.fontes[0]), std::move(acc.bytes)};
}

// Scale 1, unlike fallback_glyphs_json: coordinates go out as read_built_font_glyphs gives them.
// The result holds no font metrics, so writing it again as it stands uses the defaults of
// write_document_font_json.
std::expected<Json, std::string> built_font_glyphs_json(std::span<const std::uint8_t> font, std::u32string_view ordem) {
  const auto glyphs = read_built_font_glyphs(font, ordem);
  if (!glyphs) return std::unexpected(std::string("variar: a fonte não é uma fonte do documento"));
  Json out = Json::array();
  for (const BuiltGlyph& g : *glyphs)
    out.push_back({{"codigo", g.code}, {"avanco", g.advance}, {"contornos", contours_json(g.contours, 1)}});
  return Json{{"glifos", out}};
}

}  // namespace tolvanesk::motor
