// converter-cores: the colours of the chosen pages turned into one colour
// model (grey, RGB or CMYK): their content and the forms they draw, their
// images unless told otherwise, and on request their comments' appearances.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/sessao.hpp"

#include <fmt/format.h>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace edit = varnosta::edit;

MotorResult<engine::ConvertColours> colour_plan(const Json& options, std::uint32_t page_count) {
  engine::ConvertColours convert;
  const std::string target = string_option(options, "para");
  if (target == "cinza") {
    convert.options.target = edit::ColourTarget::Gray;
  } else if (target == "rgb") {
    convert.options.target = edit::ColourTarget::Rgb;
  } else if (target == "cmyk") {
    convert.options.target = edit::ColourTarget::Cmyk;
  } else {
    const Json* v = member(options, "para");
    return std::unexpected(option_error_from_string(fmt::format(
        "para: {} (cinza, rgb ou cmyk)", v == nullptr ? std::string("nada") : json_text(*v))));
  }
  // A document without pages has no colours to convert: no success for it.
  if (page_count == 0)
    return std::unexpected(motor_error(MotorErrorKind::Nada, "o PDF não tem páginas"));
  auto pages = page_list_option(options, "paginas", page_count);
  if (!pages) return std::unexpected(std::move(pages.error()));
  convert.pages.assign(pages->begin(), pages->end());
  convert.options.pure_black = bool_option(options, "pretoPuro", false);
  convert.options.convert_images = bool_option(options, "imagens", true);
  convert.options.convert_annotations = bool_option(options, "comentarios", false);
  return convert;
}

MotorResult<MotorOutput> op_converter_cores(const MotorRequest& request) {
  const Json& options = request.options;
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto plan = colour_plan(options, document_page_count(**doc));
  if (!plan) return std::unexpected(std::move(plan.error()));
  const std::size_t pages = plan->pages.size();
  if (auto ran = run_batch_for_operation(*opened, std::move(*plan)); !ran)
    return std::unexpected(std::move(ran.error()));
  auto bytes = session_document_bytes(*opened);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return report_and_pdf(with_avisos(Json{{"paginas", pages}}, *opened), std::move(*bytes));
}

}  // namespace tolvanesk::motor
