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

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>

namespace tolvanesk::motor {

namespace {

constexpr std::size_t max_area_lines = 2000;
constexpr std::size_t max_line_chars = ocr_line_char_limit;

MotorError line_limit_error() {
  return option_error_from_string(
      fmt::format("linhas: no máximo {}, de até {} caracteres", max_area_lines, max_line_chars));
}

// Page places and sizes in points. Past a million points no page holds the
// area, and the layout's sums run out of range: the page would be answered
// records whose boxes or sizes it cannot paint.
constexpr double page_limit = 1e6;

bool within_page(double v) { return std::fabs(v) <= page_limit; }

// An area or a patch of paper on the page: its corner within the limit, its
// sides from 0 (or above 0, for an area to read) to the limit.
bool page_box_fits(const CaixaNaPagina& b, bool empty_allowed) {
  const auto side = [&](double v) { return (empty_allowed ? v >= 0 : v > 0) && v <= page_limit; };
  return within_page(b.x) && within_page(b.y) && side(b.width) && side(b.height);
}

std::string box_limit_text(std::string_view key, bool empty_allowed) {
  return fmt::format("{}: x e y de -{:.0f} a {:.0f}, largura e altura de {} {:.0f} pontos", key, page_limit, page_limit,
                     empty_allowed ? "0 a" : "mais de 0 até", page_limit);
}

// The first place or size of an edited line that no page holds, as the text
// of its refusal.
std::optional<std::string> line_outside_page(const LinhaEditavel& l, std::size_t i) {
  if (!page_box_fits(l.caixa, true)) return box_limit_text(fmt::format("linhas[{}].caixa", i), true);
  if (l.pedacos_do_papel) {
    for (const CaixaNaPagina& piece : *l.pedacos_do_papel) {
      if (!page_box_fits(piece, true)) return box_limit_text(fmt::format("linhas[{}].pedacosDoPapel", i), true);
    }
  }
  if (!(l.tamanho > 0 && l.tamanho <= page_limit)) {
    return fmt::format("linhas[{}].tamanho: de mais de 0 até {:.0f} pontos", i, page_limit);
  }
  const auto numbers = [&](std::string_view key, std::initializer_list<double> values) -> std::optional<std::string> {
    for (const double v : values) {
      if (!within_page(v)) return fmt::format("linhas[{}].{}: números de -{:.0f} a {:.0f}", i, key, page_limit, page_limit);
    }
    return std::nullopt;
  };
  std::optional<std::string> bad;
  if (l.posicao) bad = numbers("posicao", {l.posicao->base, l.posicao->esquerda});
  if (!bad && l.medidas) {
    const Medidas& m = *l.medidas;
    bad = numbers("medidas", {m.esquerda, m.largura, m.faixa, m.faixa_em_pixels, m.traco_em_pixels});
  }
  if (!bad && l.em_pixels) {
    bad = numbers("emPixels", {l.em_pixels->x, l.em_pixels->y, l.em_pixels->largura, l.em_pixels->altura});
  }
  return bad;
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
  if (!page_box_fits(*caixa, false)) return std::unexpected(option_error_from_string(box_limit_text("caixa", false)));
  // Every measure of the reading is pixels over the scale: the picture
  // itself must lie within a page.
  if (!(static_cast<double>(std::max(*largura, *altura)) / *escala <= page_limit)) {
    return std::unexpected(option_error_from_string(
        fmt::format("escala: a imagem de {} × {} pixels passa de {:.0f} pontos", *largura, *altura, page_limit)));
  }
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
  // The reading counts the rotation in quarter turns; the option is in degrees.
  const AreaReading reading{lines, std::move(faces), std::move(fonts), image, *caixa, *escala, invertida, *rotacao / 90};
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
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto outside = line_outside_page(lines[i], i)) return std::unexpected(option_error_from_string(std::move(*outside)));
  }
  if (const Json* d = member(options, "deslocamento"); d != nullptr && d->is_number() && !within_page(d->get<double>())) {
    return std::unexpected(option_error_from_string(
        fmt::format("deslocamento: de -{:.0f} a {:.0f} pontos", page_limit, page_limit)));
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
