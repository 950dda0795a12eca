// corrigir-linhas-finas: strokes on the chosen pages that would print thinner
// than a limit drawn at a chosen width instead, in the forms the pages draw
// and, on request, in Type 3 glyphs and tiling patterns.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/sessao.hpp"

namespace tolvanesk::motor {

namespace engine = varnosta::engine;

// Builds the whole plan before the batch runs, so an option refused here returns its error with
// the session's document still unchanged.
MotorResult<engine::FixHairlines> hairline_plan(const Json& options, std::uint32_t page_count) {
  engine::FixHairlines fix;
  auto pages = page_list_option(options, "paginas", page_count);
  if (!pages) return std::unexpected(std::move(pages.error()));
  fix.pages.assign(pages->begin(), pages->end());
  auto threshold = number_option(options, "limite", 0.25, 0, 10);
  if (!threshold) return std::unexpected(std::move(threshold.error()));
  // In PDF a line width of 0 means the thinnest line the device can draw, the very thing being
  // replaced, so the lowest bound here is 0.01 while the limit's is 0.
  auto width = number_option(options, "largura", 0.25, 0.01, 10);
  if (!width) return std::unexpected(std::move(width.error()));
  fix.options.threshold = *threshold;
  fix.options.width = *width;
  fix.options.type3_glyphs = bool_option(options, "tipo3", false);
  fix.options.tiling_patterns = bool_option(options, "padroes", false);
  return fix;
}

MotorResult<MotorOutput> op_corrigir_linhas_finas(const MotorRequest& request) {
  const Json& options = request.options;
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  // The document has to be found first, because the chosen pages are resolved against its page
  // count.
  auto plan = hairline_plan(options, document_page_count(**doc));
  if (!plan) return std::unexpected(std::move(plan.error()));
  // Counted now because the plan is moved into the batch below and its page list can't be relied
  // on afterwards.
  const std::size_t pages = plan->pages.size();
  if (auto ran = run_batch_for_operation(*opened, std::move(*plan)); !ran) return std::unexpected(std::move(ran.error()));
  // Read only after the batch has succeeded, so the bytes returned are those of the changed
  // session.
  auto bytes = session_document_bytes(*opened);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return report_and_pdf(with_avisos(Json{{"paginas", pages}}, *opened), std::move(*bytes));
}

}  // namespace tolvanesk::motor
