// importar-dados: the form of the document filled from a data file (FDF,
// XFDF, XML, comma- or tab-separated text), or the comments of another PDF
// copied into it; the engine tells which the second file is.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/sessao.hpp"

#include "base/utf8.hpp"
#include "engine/edit_action.hpp"
#include "engine/session_document.hpp"
#include "forms/read_form_fields.hpp"

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;

namespace {

// The data file's name as the history label shows it: its last path
// component, "dados" when none is given.
MotorResult<std::string> data_file_name(const Json& options) {
  auto text = text_option(options, "nome");
  if (!text) return std::unexpected(std::move(text.error()));
  std::string_view name = *text;
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  name = base::trim_white_space(name);
  return name.empty() ? std::string("dados") : std::string(name);
}

// The values of the form's fields by full name, as the opened document
// holds them now; a button's with the state each of its widgets shows, as
// buttons that share their on state differ in that alone.
std::map<std::string, std::vector<std::string>> field_values(OpenedInput& opened) {
  std::map<std::string, std::vector<std::string>> out;
  auto doc = find_session_document(opened);
  if (!doc || !(*doc)->document) return out;
  for (const varnosta::forms::FormField& field :
       varnosta::forms::read_form_fields(*(*doc)->document).fields) {
    std::vector<std::string> values = field.values;
    if (field.kind == varnosta::forms::FieldKind::RadioButton ||
        field.kind == varnosta::forms::FieldKind::CheckBox) {
      for (const varnosta::forms::FieldWidget& widget : field.widgets)
        values.push_back(widget.appearance_state.value_or(""));
    }
    out.emplace(field.full_name, std::move(values));
  }
  return out;
}

}  // namespace

MotorResult<MotorOutput> op_importar_dados(const MotorRequest& request) {
  auto name = data_file_name(request.options);
  if (!name) return std::unexpected(std::move(name.error()));
  auto opened = open_request_input(request, 0, "");
  if (!opened) return std::unexpected(std::move(opened.error()));
  Json report{{"nome", *name}};
  const auto before = field_values(*opened);
  // Imported data fills the form, a change its usage rights can grant.
  opened->change_needs_rights = {{"Form", "Import"}};
  engine::ImportData import{std::move(*name), request_input_buffer(request, 1)};
  if (auto ran = run_batch_for_operation(*opened, engine::EditAction(std::move(import))); !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  auto bytes = session_document_bytes(*opened);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  report = with_avisos(std::move(report), *opened);
  // The fields the data gave a new value are told as a fill's are, where
  // the page does not show what they now hold.
  std::unordered_set<std::string> filled;
  for (auto& [field, values] : field_values(*opened)) {
    const auto was = before.find(field);
    if (was == before.end() || was->second != values) filled.insert(field);
  }
  add_fill_avisos(report, *opened, filled);
  if (!filled.empty()) add_uncalculated_aviso(report, *opened);
  return report_and_pdf(std::move(report), std::move(*bytes));
}

}  // namespace tolvanesk::motor
