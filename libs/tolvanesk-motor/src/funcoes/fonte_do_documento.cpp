/*
 * Answers the document-font request. A request with "variar" goes straight to another operation;
 * otherwise the raster size, the sample lines and the fallback fonts are checked in turn, and the
 * first failure ends the request with its error. Only then are the faces analysed and the font
 * built from that analysis and the same samples.
 */
#include "funcoes/operacoes.hpp"

#include "funcoes/escaneado/aparencia.hpp"
#include "funcoes/escaneado/opcoes_escaneado.hpp"
#include "funcoes/fonte_do_documento/mod.hpp"
#include "funcoes/opcoes.hpp"

#include <fmt/format.h>

namespace tolvanesk::motor {

MotorResult<MotorOutput> op_fonte_do_documento(const MotorRequest& request) {
  const Json& options = request.options;
  // The presence of the key decides, whatever its value, and none of the raster checks below apply
  // to that route.
  if (member(options, "variar") != nullptr) return document_font_operation(request.inputs, options);
  auto largura = raster_size_option(options, "largura");
  if (!largura) return std::unexpected(largura.error());
  auto altura = raster_size_option(options, "altura");
  if (!altura) return std::unexpected(altura.error());
  // With no inputs the length counts as 0, so the comparison is made without touching inputs[0]. A
  // 10 × 5 raster needs 200 bytes.
  const std::size_t length = request.inputs.empty() ? 0 : request.inputs[0].size();
  if (length != *largura * *altura * 4) {
    return std::unexpected(option_error_from_string(
        fmt::format("os pixels têm {} bytes, e não {} × {} × 4", length, *largura, *altura)));
  }
  const Json* linhas = member(options, "linhas");
  if (linhas == nullptr || !linhas->is_array()) return std::unexpected(option_error("linhas: falta a lista"));
  if (linhas->size() > 2000) return std::unexpected(option_error("linhas: no máximo 2000"));
  auto samples = read_ocr_line_samples(*linhas);
  if (!samples) return std::unexpected(samples.error());
  // As in ler-area: the lines' boxes, clipped to the raster, may cover it
  // 16 times over, and no more.
  double covered = 0;
  // Overlapping boxes count each time. A 100 × 50 raster has 5000 pixels, so the sum may reach
  // 80000.
  for (const SampleLine& s : *samples) covered += clamped_box_pixels(*largura, *altura, s.x, s.y, s.width, s.height);
  if (boxes_exceed_sixteen_areas(covered, *largura, *altura)) {
    return std::unexpected(option_error("linhas: as caixas das linhas passam de 16 vezes a área"));
  }
  const Json* apoio = member(options, "apoio");
  // An apoio that is not an object is treated like a missing one: both fonts get a null option.
  const bool apoio_object = apoio != nullptr && apoio->is_object();
  auto comum = read_fallback_font_option(apoio_object ? member(*apoio, "comum") : nullptr, request.inputs);
  if (!comum) return std::unexpected(comum.error());
  auto negrito = read_fallback_font_option(apoio_object ? member(*apoio, "negrito") : nullptr, request.inputs);
  if (!negrito) return std::unexpected(negrito.error());
  // These locals must outlive the analysis, which receives pointers into them, or null where there
  // is no view.
  const auto regular_reference = fallback_font_view(*comum);
  const auto bold_reference = fallback_font_view(*negrito);
  const PageImage image{request.inputs[0], *largura, *altura};
  const FacePairAnalysis analysis =
      analyse_font_faces(image, *samples, regular_reference ? &*regular_reference : nullptr,
                         bold_reference ? &*bold_reference : nullptr);
  DocumentFontReport built = build_document_font(analysis, *samples);
  return report_and_pdf(std::move(built.report), std::move(built.bytes));
}

}  // namespace tolvanesk::motor
