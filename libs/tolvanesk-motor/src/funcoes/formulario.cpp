// preencher-formulario: the values the person typed into the page's form
// fields, filled through the engine, so that an XFA form's data holds them,
// its growing fields are laid out again and typed passwords leave the file.
// The report tells what the page cannot show: the characters a field's
// appearance draws as "?", the text a field's box cuts, the fields no page
// shows, and the fields whose own calculate scripts were not run.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/recusas.hpp"
#include "funcoes/sessao.hpp"

#include "content/annotation_appearance.hpp"
#include "engine/change_item.hpp"
#include "engine/edit_action.hpp"
#include "engine/session_document.hpp"
#include "fonts/text_lines.hpp"
#include "forms/appearance.hpp"
#include "forms/button_appearance.hpp"
#include "forms/field_tree.hpp"
#include "forms/field_value_input.hpp"
#include "forms/form_field.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/document.hpp"
#include "xfa/typed_passwords.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace forms = varnosta::forms;
namespace pdf = varnosta::pdf;
namespace xfa = varnosta::xfa;

namespace {

// The most fields one request fills.
constexpr std::size_t field_limit = 10000;

MotorError field_error(std::size_t i, std::string_view what) {
  return option_error_from_string(fmt::format("campos[{}]: {}", i, what));
}

// One entry: {"nome": field name, "valor": a text, a list of texts (the
// choices of a list) or true/false (a check box)}, or {"nome", "estado": the
// on state of a radio group, null for none}.
MotorResult<engine::FillField> field_entry(const Json& entry, std::size_t i) {
  if (!entry.is_object()) return std::unexpected(field_error(i, "cada campo é um objeto com nome e valor"));
  const Json* name = member(entry, "nome");
  if (name == nullptr || !name->is_string() || name->get<std::string>().empty()) {
    return std::unexpected(field_error(i, "falta o nome do campo"));
  }
  engine::FillField fill;
  fill.field_name = name->get<std::string>();
  if (const Json* state = member(entry, "estado")) {
    if (state->is_null()) {
      fill.value = forms::RadioValue{std::nullopt};
    } else if (state->is_string()) {
      fill.value = forms::RadioValue{state->get<std::string>()};
    } else {
      return std::unexpected(field_error(i, "o estado é um texto ou null"));
    }
    return fill;
  }
  const Json* value = member(entry, "valor");
  if (value == nullptr) return std::unexpected(field_error(i, "falta o valor do campo"));
  if (value->is_string()) {
    fill.value = forms::TextValue{value->get<std::string>()};
  } else if (value->is_boolean()) {
    fill.value = forms::CheckValue{value->get<bool>()};
  } else if (value->is_array()) {
    forms::ChoiceValue choices;
    for (const Json& v : *value) {
      if (!v.is_string()) return std::unexpected(field_error(i, "as escolhas de uma lista são textos"));
      choices.texts.push_back(v.get<std::string>());
    }
    fill.value = std::move(choices);
  } else {
    return std::unexpected(field_error(i, "o valor é um texto, uma lista de textos ou verdadeiro/falso"));
  }
  return fill;
}

MotorResult<std::vector<engine::EditAction>> fill_actions(const Json& options) {
  const Json* list = member(options, "campos");
  if (list == nullptr || !list->is_array()) return std::unexpected(option_error("campos: uma lista de campos"));
  if (list->empty()) return std::unexpected(motor_error(MotorErrorKind::Nada, "nenhum campo para preencher"));
  if (list->size() > field_limit) {
    return std::unexpected(option_error_from_string(fmt::format("campos: no máximo {} campos", field_limit)));
  }
  std::vector<engine::EditAction> actions;
  actions.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto fill = field_entry((*list)[i], i);
    if (!fill) return std::unexpected(std::move(fill.error()));
    actions.emplace_back(std::move(*fill));
  }
  return actions;
}

// The names of the password fields that the fills type a text into, in
// the order filled, each once: the save leaves their values out.
std::vector<std::string> typed_passwords(OpenedInput& opened, const std::vector<engine::EditAction>& actions) {
  auto doc = find_session_document(opened);
  if (!doc || !(*doc)->document) return {};
  const std::vector<forms::FormField> fields = xfa::password_fields_of_form(*(*doc)->document);
  std::vector<std::string> names;
  for (const engine::EditAction& action : actions) {
    const engine::FillField* fill = action.get_if<engine::FillField>();
    const forms::TextValue* text = fill ? std::get_if<forms::TextValue>(&fill->value) : nullptr;
    if (text == nullptr || text->text.empty()) continue;
    const bool password = std::any_of(fields.begin(), fields.end(), [&](const forms::FormField& field) {
      return field.full_name == fill->field_name;
    });
    if (password && std::find(names.begin(), names.end(), fill->field_name) == names.end()) {
      names.push_back(fill->field_name);
    }
  }
  return names;
}

// The text fields the fills gave a value their box cannot hold: the value
// is kept whole, but the page (and so the print and a flattening) shows
// the lines that fit, or the line cut at the box's edge. Each field once,
// by its first widget that cuts; passwords, whose look is dots, are left
// out.
void add_overflow_avisos(Json& report, OpenedInput& opened,
                         const std::unordered_set<std::string>& filled) {
  auto doc = find_session_document(opened);
  if (!doc || !(*doc)->document) return;
  const pdf::CosDocument& document = *(*doc)->document;
  for (const forms::FormField& field : forms::read_form_fields(document).fields) {
    if (field.kind != forms::FieldKind::Text || (field.flags & forms::field_flag_password) != 0)
      continue;
    if (field.values.empty() || field.values[0].empty()) continue;
    if (!filled.contains(field.full_name)) continue;
    for (const forms::FieldWidget& widget : field.widgets) {
      // A widget no page lists cuts nothing anyone sees: the field is told
      // as one no page shows.
      if (widget.hidden || !widget.page) continue;
      const forms::AppearanceFit fit =
          forms::build_text_appearance(document, field, widget, field.values, true).fit;
      const std::uint64_t page = *widget.page + 1;
      std::optional<Json> told;
      if (const auto* lines = std::get_if<forms::TooManyLines>(&fit)) {
        const auto shown = static_cast<std::uint64_t>(lines->fitting);
        const auto all = static_cast<std::uint64_t>(lines->lines);
        told = aviso(
            fmt::format(
                "O campo \"{}\" (página {}) foi preenchido, mas o texto não cabe na caixa: a "
                "página mostra inteiras só {} das {} linhas, e o resto não sai na impressão.",
                field.full_name, page, shown, all),
            fmt::format("field \"{}\" on page {} holds {} lines of text where its box shows {}",
                        field.full_name, page, all, shown));
      } else if (std::holds_alternative<forms::TooWide>(fit)) {
        told = aviso(
            fmt::format(
                "O campo \"{}\" (página {}) foi preenchido, mas o texto é mais largo que a caixa: "
                "a página o mostra cortado na borda.",
                field.full_name, page),
            fmt::format("field \"{}\" on page {} holds text wider than its box, which cuts it",
                        field.full_name, page));
      } else if (std::holds_alternative<forms::TooTall>(fit)) {
        told = aviso(
            fmt::format(
                "O campo \"{}\" (página {}) foi preenchido, mas a letra é mais alta que a caixa: "
                "a página mostra o texto cortado.",
                field.full_name, page),
            fmt::format("field \"{}\" on page {} draws its text taller than its box, which cuts it",
                        field.full_name, page));
      }
      if (told) {
        add_aviso(report, std::move(*told));
        break;
      }
    }
  }
}

// Whether a widget of a field shows on a page's screen or print: it is on
// a page, and neither Hidden nor NoView without Print.
bool widget_shows(const pdf::CosDocument& document, const forms::FieldWidget& widget) {
  if (!widget.page) return false;
  const pdf::SharedObject object =
      pdf::get_object(document, widget.id.number, widget.id.generation);
  const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return false;
  if (varnosta::content::annotation_shown(*dict)) return true;
  return (pdf::dict_get_integer(*dict, "F").value_or(0) & 2) == 0 &&
         varnosta::content::annotation_prints(*dict);
}

// The fields the fills gave a value that no page shows, on screen or in
// print: every widget is hidden, or none is on a page. The value is in the
// file (a form reader and the exported data have it), but the page does not
// show it, and the person is told so. Fields of one name count as one:
// shown when any of them shows.
void add_unshown_avisos(Json& report, OpenedInput& opened,
                        const std::unordered_set<std::string>& filled) {
  auto doc = find_session_document(opened);
  if (!doc || !(*doc)->document) return;
  const pdf::CosDocument& document = *(*doc)->document;
  const std::vector<forms::FormField> fields = forms::read_form_fields(document).fields;
  std::unordered_set<std::string> shown;
  for (const forms::FormField& field : fields) {
    if (!filled.contains(field.full_name)) continue;
    const bool shows =
        std::any_of(field.widgets.begin(), field.widgets.end(),
                    [&](const forms::FieldWidget& w) { return widget_shows(document, w); });
    if (shows) shown.insert(field.full_name);
  }
  std::unordered_set<std::string> told;
  // Why the pages can't be numbered (empty where they can), asked once.
  std::optional<forms::FormError> numbering;
  for (const forms::FormField& field : fields) {
    if (!filled.contains(field.full_name) || shown.contains(field.full_name)) continue;
    if (!told.insert(field.full_name).second) continue;
    const bool on_a_page =
        std::any_of(field.widgets.begin(), field.widgets.end(),
                    [](const forms::FieldWidget& w) { return w.page.has_value(); });
    // Where the pages can't be numbered no widget has a page: that is no
    // sign that the field is on none, and the reason is told instead.
    if (!on_a_page && !numbering) {
      auto pages = forms::numbered_pages(document);
      numbering = pages ? forms::FormError{} : std::move(pages.error());
    }
    if (!on_a_page && !numbering->message.empty()) {
      add_aviso(
          report,
          aviso(fmt::format("O campo \"{}\" foi preenchido, mas não se sabe em que página ele "
                            "está: {}.",
                            field.full_name, page_tree_recusa(numbering->message)),
                fmt::format("field \"{}\" holds the value, but its page can't be told: {}",
                            field.full_name, numbering->message)));
      continue;
    }
    add_aviso(
        report,
        aviso(
            fmt::format(
                "O campo \"{}\" foi preenchido, mas nenhuma página o mostra ({}): o valor fica no "
                "arquivo, mas não aparece na tela nem na impressão.",
                field.full_name, on_a_page ? "está oculto" : "não está em nenhuma página"),
            fmt::format("field \"{}\" holds the value, but no page shows it: {}", field.full_name,
                        on_a_page ? "it is hidden" : "none of its widgets is on a page")));
  }
}

// The list boxes the fills gave a value while they have no options: the
// value is taken as typed, but a list shows its options and no more, so
// the page shows nothing of it (the file and its exported data hold it).
// Each field once, by its first widget a page shows.
void add_optionless_list_avisos(Json& report, OpenedInput& opened,
                                const std::unordered_set<std::string>& filled) {
  auto doc = find_session_document(opened);
  if (!doc || !(*doc)->document) return;
  const pdf::CosDocument& document = *(*doc)->document;
  std::unordered_set<std::string> told;
  for (const forms::FormField& field : forms::read_form_fields(document).fields) {
    if (field.kind != forms::FieldKind::ListBox || !field.options.empty()) continue;
    if (!filled.contains(field.full_name) || told.contains(field.full_name)) continue;
    if (std::none_of(field.values.begin(), field.values.end(),
                     [](const std::string& v) { return !v.empty(); }))
      continue;
    const auto shown =
        std::find_if(field.widgets.begin(), field.widgets.end(),
                     [&](const forms::FieldWidget& w) { return widget_shows(document, w); });
    if (shown == field.widgets.end()) continue;
    told.insert(field.full_name);
    const std::uint64_t page = *shown->page + 1;
    add_aviso(
        report,
        aviso(fmt::format(
                  "O campo \"{}\" (página {}) foi preenchido, mas é uma lista sem opções: a página "
                  "não mostra o valor, que fica só nos dados do arquivo.",
                  field.full_name, page),
              fmt::format(
                  "field \"{}\" on page {} is a list with no options: it holds the value, but the "
                  "page shows none of it",
                  field.full_name, page)));
  }
}

// The radio groups a fill turned on whose buttons share the on state of the
// chosen one, told apart only by their export values (/Opt): the page shows
// the chosen button on, but the field's value can only name the shared
// state, so what reads the value (exported data, another program's fill)
// cannot tell which button it is. Each field once.
void add_shared_state_radio_avisos(Json& report, OpenedInput& opened,
                                   const std::unordered_set<std::string>& filled) {
  auto doc = find_session_document(opened);
  if (!doc || !(*doc)->document) return;
  std::unordered_set<std::string> told;
  for (const forms::FormField& field : forms::read_form_fields(*(*doc)->document).fields) {
    if (field.kind != forms::FieldKind::RadioButton ||
        (field.flags & forms::field_flag_radios_in_unison) != 0)
      continue;
    if (!filled.contains(field.full_name) || told.contains(field.full_name)) continue;
    for (std::size_t i = 0; i < field.widgets.size(); ++i) {
      const std::optional<std::string>& state = field.widgets[i].on_state;
      if (!state || !forms::widget_is_on(field, i)) continue;
      const bool shared =
          std::any_of(field.widgets.begin(), field.widgets.end(), [&](const forms::FieldWidget& w) {
            return &w != &field.widgets[i] && w.on_state == state;
          });
      if (!shared) break;
      told.insert(field.full_name);
      const std::string chosen = forms::widget_export_value(field, i).value_or(*state);
      add_aviso(
          report,
          aviso(
              fmt::format(
                  "O campo \"{}\" mostra marcada a opção \"{}\", mas os botões dele têm o mesmo "
                  "estado (\"{}\"): o valor guardado no arquivo é \"{}\", e quem lê o valor (dados "
                  "exportados, outros programas) não sabe qual opção foi escolhida.",
                  field.full_name, chosen, *state, *state),
              fmt::format(
                  "radio group \"{}\" shows \"{}\" on, but its buttons share the on state {}: its "
                  "value is {}, which does not tell which option was chosen",
                  field.full_name, chosen, *state, *state)));
      break;
    }
  }
}

}  // namespace

void add_uncalculated_aviso(Json& report, OpenedInput& opened) {
  auto doc = find_session_document(opened);
  if (!doc || !(*doc)->document) return;
  std::vector<std::string> names;
  for (const forms::FormField& field : forms::read_form_fields(*(*doc)->document).fields) {
    if (field.scripts.calculate_script &&
        std::find(names.begin(), names.end(), field.full_name) == names.end()) {
      names.push_back(field.full_name);
    }
  }
  if (names.empty()) return;
  std::string quoted;
  for (const std::string& name : names) quoted += fmt::format("{}\"{}\"", quoted.empty() ? "" : ", ", name);
  const std::string texto =
      names.size() == 1
          ? fmt::format("O campo {} é calculado por um script que esta versão não executa: o valor dele não foi "
                        "recalculado.",
                        quoted)
          : fmt::format("Os campos {} são calculados por scripts que esta versão não executa: os valores deles não "
                        "foram recalculados.",
                        quoted);
  add_aviso(report, aviso(texto, fmt::format("running the calculate scripts of {} is not available in this build: "
                                             "{} not recalculated",
                                             quoted, names.size() == 1 ? "its value was" : "their values were")));
}

// The fields a batch left showing "?" where their appearance cannot draw a
// character of their value, caption or options: the text is kept, and the
// person is told which character the page does not show, after `done`
// (what the batch did to the field). A signed form is not asked to have its
// looks drawn again by the viewer (a change of its settings would break a
// certification that allows filling in), and the person is told so.
void add_field_undrawn_avisos(Json& report, OpenedInput& opened, std::string_view done) {
  auto doc = find_session_document(opened);
  if (!doc) return;
  const bool signed_file = (*doc)->signed_file;
  for (const engine::ChangeItem& item : (*doc)->change_summary) {
    const auto* undrawn = std::get_if<engine::UndrawableCharacter>(&item);
    if (undrawn == nullptr || !undrawn->field_name) continue;
    const std::uint64_t page = undrawn->page_index + 1;
    const std::string shown = varnosta::fonts::escaped_message_char(undrawn->character);
    const auto code = static_cast<std::uint32_t>(undrawn->character);
    add_aviso(
        report,
        aviso(fmt::format("O campo \"{}\" (página {}) {}, mas a fonte do campo não desenha "
                          "\"{}\" (U+{:04X}): a página mostra \"?\" no lugar{}.",
                          *undrawn->field_name, page, done, shown, code,
                          undrawn->redrawn_by_viewer
                              ? ", a menos que o leitor refaça a aparência do campo"
                          : signed_file
                              ? " (o documento é assinado: pedir ao leitor que refaça a aparência "
                                "invalidaria a assinatura)"
                              : ""),
              fmt::format(
                  "field \"{}\" on page {} holds \"{}\" (U+{:04X}), which its appearance can't "
                  "draw: it shows ? in its place{}",
                  *undrawn->field_name, page, shown, code,
                  !undrawn->redrawn_by_viewer && signed_file
                      ? "; the form is signed, so viewers are not asked to draw it again"
                      : "")));
  }
}

void add_fill_avisos(Json& report, OpenedInput& opened,
                     const std::unordered_set<std::string>& filled) {
  add_field_undrawn_avisos(report, opened, "foi preenchido");
  add_overflow_avisos(report, opened, filled);
  add_unshown_avisos(report, opened, filled);
  add_optionless_list_avisos(report, opened, filled);
  add_shared_state_radio_avisos(report, opened, filled);
}

MotorResult<MotorOutput> op_preencher_formulario(const MotorRequest& request) {
  const Json& options = request.options;
  auto actions = fill_actions(options);
  if (!actions) return std::unexpected(std::move(actions.error()));
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  // A fill is a change the form's usage rights can grant.
  opened->change_needs_rights = {{"Form", "FillIn"}};
  const std::vector<std::string> passwords = typed_passwords(*opened, *actions);
  std::unordered_set<std::string> filled_names;
  for (const engine::EditAction& action : *actions) {
    if (const engine::FillField* fill = action.get_if<engine::FillField>())
      filled_names.insert(fill->field_name);
  }
  if (auto ran = run_batch_for_operation(*opened, engine::RunBatch("Preencher o formulário", std::move(*actions)));
      !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  auto bytes = session_document_bytes(*opened);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Fields, not entries: a field named twice is one field filled (the later
  // value is the one it keeps).
  Json report = with_avisos(Json{{"preenchidos", filled_names.size()}}, *opened);
  add_fill_avisos(report, *opened, filled_names);
  add_uncalculated_aviso(report, *opened);
  // A password field counts as filled, and the person is told that what
  // was typed there is not in the file.
  for (const std::string& name : passwords) {
    add_aviso(report, aviso(fmt::format("O campo de senha \"{}\" foi preenchido, mas o que se digita num campo de "
                                        "senha não é guardado no arquivo.",
                                        name)));
  }
  return report_and_pdf(std::move(report), std::move(*bytes));
}

}  // namespace tolvanesk::motor
