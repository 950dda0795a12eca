#include "funcoes/operacoes.hpp"

#include "funcoes/escaneado/aparencia.hpp"
#include "funcoes/escaneado/aplicar.hpp"
#include "funcoes/escaneado/area.hpp"
#include "funcoes/escaneado/catalogo.hpp"
#include "funcoes/escaneado/opcoes_escaneado.hpp"
#include "funcoes/escaneado/reconhecer.hpp"
#include "funcoes/escaneado/registros.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/texto.hpp"

#include <fmt/format.h>

namespace tolvanesk::motor {

namespace {

constexpr std::size_t max_area_lines = 2000;
constexpr std::size_t max_line_chars = ocr_line_char_limit;

MotorError line_limit_error() {
  return option_error_from_string(
      fmt::format("linhas: no máximo {}, de até {} caracteres", max_area_lines, max_line_chars));
}

const Json& member_or_null(const Json& object, std::string_view key) {
  static const Json null_value;
  const Json* v = member(object, key);
  return v != nullptr ? *v : null_value;
}

}  // namespace

MotorResult<MotorOutput> op_ler_area(const MotorRequest& request) {
  const Json& options = request.options;
  auto largura = raster_size_option(options, "largura");
  if (!largura) return std::unexpected(largura.error());
  auto altura = raster_size_option(options, "altura");
  if (!altura) return std::unexpected(altura.error());
  const ByteView raster = request.inputs.empty() ? ByteView{} : request.inputs[0];
  if (raster.size() != *largura * *altura * 4) {
    return std::unexpected(option_error_from_string(
        fmt::format("os pixels têm {} bytes, e não {} × {} × 4", raster.size(), *largura, *altura)));
  }
  const AreaImage image{raster, *largura, *altura};
  if (string_option(options, "etapa") == "fundo") {
    return report_only(Json{{"invertida", area_is_inverted(image)}});
  }
  auto escala = read_number_option(options, "escala");
  if (!escala) return std::unexpected(escala.error());
  if (!(*escala > 0 && *escala <= 100)) return std::unexpected(option_error("escala: de 0 a 100 pixels por ponto"));
  auto caixa = read_page_box(member_or_null(options, "caixa"));
  if (!caixa) return std::unexpected(option_error_from_string("caixa: " + caixa.error()));
  std::vector<LinhaDoOcr> lines;
  if (const Json* linhas = member(options, "linhas")) {
    auto read = read_ocr_line_list(*linhas);
    if (!read) return std::unexpected(option_error_from_string("linhas: " + read.error()));
    lines = std::move(*read);
  }
  if (lines.size() > max_area_lines) return std::unexpected(line_limit_error());
  if (ocr_lines_exceed_limits(lines)) return std::unexpected(line_limit_error());
  // Each line's measures read its own box and the region around it: past
  // 16 areas' worth of boxes the work would outrun any timer.
  if (line_boxes_exceed_area(lines, *largura, *altura)) {
    return std::unexpected(option_error("linhas: as caixas das linhas passam de 16 vezes a área"));
  }
  const ByteView font_package = input_file_by_option(request.inputs, options, "pacoteDeFontes").value_or(ByteView{});
  const Json* fontes = member(options, "fontes");
  std::vector<FontFileEntry> fonts =
      collect_font_file_entries(fontes != nullptr && fontes->is_array() ? fontes : nullptr, font_package);
  auto rotacao = read_rotation_option(options);
  if (!rotacao) return std::unexpected(rotacao.error());
  const bool invertida = bool_option(options, "invertida", false);
  // A catalogue that does not read is no error here: the area is read
  // without one.
  std::optional<std::vector<Face>> faces;
  if (const auto catalogue = input_file_by_option(request.inputs, options, "catalogo")) {
    if (auto read = recognise_fonts_faces(*catalogue)) faces = std::move(*read);
  }
  const ByteView drawings_package = input_file_by_option(request.inputs, options, "pacoteDeDesenhos").value_or(ByteView{});
  auto drawings = read_drawing_entries(member_or_null(options, "desenhos"), drawings_package);
  if (!drawings) return std::unexpected(drawings.error());
  const AreaReading reading{lines, std::move(faces), std::move(fonts), image, *caixa, *escala, invertida, *rotacao};
  AreaDrawings wanted{*drawings, {}, image_ink_threshold(image)};
  AreaAnswer answer = read_area_lines(reading, wanted);
  if (answer.font_bytes.empty()) return report_only(answer.report);
  return report_and_pdf(answer.report, std::move(answer.font_bytes));
}

MotorResult<MotorOutput> op_aplicar_texto(const MotorRequest& request) {
  const Json& options = request.options;
  const Json* lido = member(options, "lido");
  if (lido == nullptr || !lido->is_object()) return std::unexpected(option_error("lido: falta a área lida"));
  auto papel = read_colour_record(member_or_null(*lido, "papel"));
  if (!papel) return std::unexpected(option_error_from_string("papel: " + papel.error()));
  std::vector<LinhaEditavel> lines;
  if (const Json* linhas = member(*lido, "linhas")) {
    auto read = read_editable_line_list(*linhas);
    if (!read) return std::unexpected(option_error_from_string("linhas: " + read.error()));
    lines = std::move(*read);
  }
  if (lines.size() > max_area_lines) return std::unexpected(line_limit_error());
  for (const LinhaEditavel& l : lines) {
    if (count_chars(l.texto) > max_line_chars) return std::unexpected(line_limit_error());
  }
  // The fonts, catalogue widths, document fonts, default widths, family,
  // shift and measured widths are read leniently by the painter and refuse
  // nothing; the rotation is the last check.
  auto rotacao = read_rotation_option(options);
  if (!rotacao) return std::unexpected(rotacao.error());
  return apply_text_request(request, *lido, *papel, std::move(lines), *rotacao);
}

MotorResult<MotorOutput> op_reconhecer_fontes(const MotorRequest& request) {
  const Json& options = request.options;
  const ByteView catalogue = request.inputs.empty() ? ByteView{} : request.inputs[0];
  auto faces = recognise_fonts_faces(catalogue);
  if (!faces) return std::unexpected(option_error_from_string("o catálogo não se lê: " + faces.error()));
  const Json* assinaturas = member(options, "assinaturas");
  if (assinaturas == nullptr || !assinaturas->is_array()) {
    return std::unexpected(option_error("assinaturas: falta a lista"));
  }
  if (assinaturas->size() > 1000) return std::unexpected(option_error("assinaturas: no máximo 1000"));
  const ByteView drawings = request.inputs.size() >= 2 ? request.inputs[1] : ByteView{};
  return report_only(recognise_document_fonts(*faces, *assinaturas, options, drawings));
}

}  // namespace tolvanesk::motor
