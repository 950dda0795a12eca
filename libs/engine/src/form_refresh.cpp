#include "engine/form_refresh.hpp"

#include "crash_guard.hpp"
#include "engine/form_script_steps.hpp"
#include "form_field_edits.hpp"

#include "base/utf8.hpp"
#include "forms/form_fill.hpp"
#include "forms/read_form_fields.hpp"
#include "xfa/data_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <variant>

namespace varnosta::engine {
namespace {

// The items the XFA data gives the AcroForm fields: one per field bound to
// a data node, with the value the node holds.
std::vector<std::pair<std::string, forms::FieldValueInput>> data_items(const pdf::CosDocument& document) {
  return xfa::field_values_from_data(document, xfa::collect_field_values(document));
}

std::string joined_values(const forms::FormField& field) {
  std::string out;
  for (std::size_t i = 0; i < field.values.size(); ++i) {
    if (i > 0) out += '\n';
    out += field.values[i];
  }
  return out;
}

bool button_is_on(const forms::FormField& field) {
  return !field.values.empty() && !field.values.front().empty() && field.values.front() != "Off";
}

// The export value of the first option whose export value or display text
// is the text; the text itself without one.
std::string option_value(const forms::FormField& field, std::string_view text) {
  for (const forms::FieldOption& option : field.options) {
    if (option.export_value == text || option.display_text == text) return option.export_value;
  }
  return std::string(text);
}

// What the data's item makes of the field; none when it would not change.
std::optional<forms::FieldValueInput> value_from_data(const pdf::CosDocument& document, const forms::FormField& field,
                                                      const forms::FieldValueInput& item) {
  if (const auto* text = std::get_if<forms::TextValue>(&item)) {
    const bool choice = field.kind == forms::FieldKind::ComboBox || field.kind == forms::FieldKind::ListBox;
    if (!choice) {
      if (text->text == joined_values(field)) return std::nullopt;
      return forms::TextValue{text->text};
    }
    std::vector<std::string> selection;
    const bool several = field.kind == forms::FieldKind::ListBox && (field.flags & forms::field_flag_multi_select) != 0;
    std::string_view rest = text->text;
    // One choice takes the whole text; several take a line each. A blank
    // line selects nothing.
    while (true) {
      const std::size_t cut = several ? rest.find('\n') : std::string_view::npos;
      const std::string_view piece = base::trim_white_space(rest.substr(0, cut));
      if (!piece.empty()) selection.push_back(option_value(field, piece));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    if (selection == field.values) return std::nullopt;
    return forms::ChoiceValue{std::move(selection)};
  }
  if (const auto* check = std::get_if<forms::CheckValue>(&item)) {
    if (check->checked == button_is_on(field)) return std::nullopt;
    return forms::CheckValue{check->checked};
  }
  if (const auto* radio = std::get_if<forms::RadioValue>(&item)) {
    std::optional<std::string> state;
    if (radio->state) state = state_for_value(document, field, field.id, *radio->state);
    const std::optional<std::string> current =
        button_is_on(field) ? std::optional<std::string>(field.values.front()) : std::nullopt;
    if (state == current) return std::nullopt;
    return forms::RadioValue{std::move(state)};
  }
  return std::nullopt;
}

bool field_is_empty(const forms::FormField& field) {
  switch (field.kind) {
    case forms::FieldKind::CheckBox:
    case forms::FieldKind::RadioButton:
      return !button_is_on(field);
    default:
      return std::all_of(field.values.begin(), field.values.end(), [](const std::string& v) { return v.empty(); });
  }
}

// The empty value of the field's kind; none for kinds an import leaves
// alone.
std::optional<forms::FieldValueInput> empty_value(const forms::FormField& field) {
  switch (field.kind) {
    case forms::FieldKind::Text: return forms::TextValue{};
    case forms::FieldKind::CheckBox: return forms::CheckValue{false};
    case forms::FieldKind::RadioButton: return forms::RadioValue{std::nullopt};
    case forms::FieldKind::ComboBox:
    case forms::FieldKind::ListBox: return forms::ChoiceValue{};
    case forms::FieldKind::PushButton:
    case forms::FieldKind::Signature: return std::nullopt;
  }
  return std::nullopt;
}

// Lays the loaded form out again for its scripts and finishes their run;
// the run's message, if it gives one.
std::optional<std::string> run_form_after_change(pdf::CosDocument& working, const xfa::XfaForm& form,
                                                 ScriptRunContext& run, bool imported,
                                                 const FormScriptServices& services) {
  FormScriptRunner runner = new_form_script_runner(working, form, run, 3000, services);
  if (std::optional<std::string> message = relayout_form(runner)) {
    drop_form_script_runner(std::move(runner));
    return message;
  }
  if (imported) {
    if (std::optional<std::string> message = run_calculations(runner)) {
      drop_form_script_runner(std::move(runner));
      return message;
    }
  }
  auto finished = run_guarded([&] { return run_form_scripts(std::move(runner)); });
  if (!finished) return fmt::format("laying the form out again failed unexpectedly ({})", finished.error());
  if (std::string* message = std::get_if<std::string>(&*finished)) return std::move(*message);
  return std::nullopt;
}

// Empties every field that the imported data does not fill.
void empty_fields_left_out(pdf::CosDocument& working, BatchContext& context) {
  std::set<std::string> filled;
  for (auto& item : data_items(working)) filled.insert(std::move(item.first));
  const BatchScriptHost host(context);
  for (const forms::FormField& field : forms::read_form_fields(working).fields) {
    if (filled.contains(field.full_name) || field_is_empty(field)) continue;
    const std::optional<forms::FieldValueInput> empty = empty_value(field);
    if (!empty) continue;
    if (auto emptied = forms::fill_fields_by_name(working, field.full_name, *empty, host); !emptied) {
      context.script_lists.messages.push_back(
          fmt::format("{}: not emptied by the import: {}", field.full_name, forms::fmt_form_error(emptied.error())));
    }
  }
}

}  // namespace

std::vector<std::string> take_values_from_xfa_data(pdf::CosDocument& document) {
  const forms::FormFields read = forms::read_form_fields(document);
  std::map<std::string, const forms::FormField*, std::less<>> by_name;
  for (const forms::FormField& field : read.fields) by_name.emplace(field.full_name, &field);

  struct Update {
    std::string name;
    forms::FieldValueInput value;
  };
  std::vector<Update> updates;
  for (auto& [name, item] : data_items(document)) {
    const auto field = by_name.find(name);
    if (field == by_name.end()) continue;
    if (std::optional<forms::FieldValueInput> value = value_from_data(document, *field->second, item)) {
      updates.push_back({std::move(name), std::move(*value)});
    }
  }
  if (updates.empty()) return {};

  const forms::ScriptHost& inert = forms::inert_script_host();
  forms::FieldNameIndex index = forms::build_field_name_index(document);
  forms::ObjectIdSet changed;
  const auto widgets_of = [&](std::string_view name, auto&& visit) {
    for (const std::size_t position : index.positions_of(name)) {
      if (position >= index.fields.size()) continue;
      for (const forms::FieldWidget& widget : index.fields[position].widgets) visit(widget.id);
    }
  };
  std::vector<std::string> taken;
  for (const Update& update : updates) {
    bool touched = false;
    widgets_of(update.name, [&](pdf::CosObjectId id) { touched = touched || changed.contains(id); });
    if (touched) {
      index = forms::build_field_name_index(document);
      changed.clear();
    }
    const std::vector<std::size_t> positions = index.positions_of(update.name);
    auto set = forms::set_field_values(document, index.fields, positions, update.name, update.value, inert);
    widgets_of(update.name, [&](pdf::CosObjectId id) { changed.insert(id); });
    if (set) taken.push_back(update.name);
  }
  if (taken.empty()) return {};
  if (!forms::recalculate_fields(document, inert, nullptr)) return {};
  return taken;
}

std::expected<void, EngineError> refresh_form_after_data_change(pdf::CosDocument& working, BatchContext& context,
                                                                bool imported, const FormScriptServices& services) {
  const bool form_loaded = context.xfa_form != nullptr;
  if (form_loaded) {
    const std::shared_ptr<const xfa::XfaForm> form = context.xfa_form;
    ScriptRunContext run = script_run_context(context);
    std::optional<std::string> message = run_form_after_change(working, *form, run, imported, services);
    context.xfa_writer = run.writer;
    context.timed_out = context.timed_out || run.timed_out;
    context.scripts_off = run.scripts_off;
    if (context.script_run) context.script_run->scripts_off = run.scripts_off;
    if (message) context.script_lists.messages.push_back(std::move(*message));
  }
  const std::vector<std::string> taken = take_values_from_xfa_data(working);
  if (!taken.empty()) {
    context.script_lists.console.push_back(fmt::format("{} field value(s) taken from the imported data", taken.size()));
  }
  if (imported && !form_loaded) empty_fields_left_out(working, context);
  return {};
}

std::optional<pdf::CosObjectId> writer_record_packet(const std::array<std::uint32_t, 3>& record) {
  if (record[0] == 0) return std::nullopt;
  return pdf::CosObjectId{record[1], static_cast<std::uint16_t>(record[2])};
}

std::expected<xfa::DatasetsWriteOutcome, EngineError> xfa_picture_write_error(
    std::expected<xfa::DatasetsWriteOutcome, xfa::XfaError> result) {
  if (!result) return std::unexpected(EngineError::write_failed(xfa::fmt_xfa_error(result.error())));
  return std::move(*result);
}

}  // namespace varnosta::engine
