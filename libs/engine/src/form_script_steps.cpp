#include "engine/edit_action.hpp"
#include "engine/form_script_steps.hpp"

#include "engine/document_notes.hpp"
#include "engine/session_document.hpp"
#include "forms/button_appearance.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/read_form_fields.hpp"
#include "image-codecs/image_format.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace varnosta::engine {

namespace {

constexpr std::uint64_t events_budget_ms = 3000;
constexpr std::uint64_t node_event_budget_ms = 5000;

void collect(const EditAction& action, ChangedFields& out) {
  if (const auto* fill = action.get_if<FillField>()) {
    out.names.push_back(fill->field_name);
  } else if (action.kind() == EditKind::ClearForm) {
    out.cleared = true;
  } else if (const auto* batch = action.get_if<RunBatch>()) {
    for (const EditAction& inner : batch->actions) collect(inner, out);
  }
}

std::string trimmed_lower(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

RunnerOutcome finish(FormScriptRunner&& runner) { return run_form_scripts(std::move(runner)); }

}  // namespace

ScriptRunContext script_run_context(BatchContext& context) {
  ScriptRunContext run;
  run.lists = &context.script_lists;
  run.carried = context.page_count;
  run.writer = context.xfa_writer;
  run.time_factor = context.time_factor;
  run.scripts_off = context.script_run ? context.script_run->scripts_off : context.scripts_off;
  return run;
}

ChangedFields collect_changed_fields(const EditAction& action) {
  ChangedFields out;
  collect(action, out);
  return out;
}

std::optional<std::string> run_field_events(pdf::CosDocument& working, const xfa::XfaForm& form,
                                            std::span<const std::string> names, ScriptRunContext& context,
                                            const FormScriptServices& services) {
  FormScriptRunner runner = new_form_script_runner(working, form, context, events_budget_ms, services);
  for (const std::string& name : names) {
    std::optional<std::string> path;
    for (const auto& [node, field] : form_node_index(runner)) {
      if (field == name) {
        path = node;
        break;
      }
    }
    if (!path) continue;
    for (const char* activity : {"change", "exit", "validate"}) {
      runner.skipped += scripts_for_event(runner, *path, activity).size();
    }
  }
  if (auto message = run_calculations(runner)) {
    drop_form_script_runner(std::move(runner));
    return message;
  }
  RunnerOutcome outcome = finish(std::move(runner));
  if (const std::string* message = std::get_if<std::string>(&outcome)) return *message;
  return std::nullopt;
}

void merge_script_outcome(SessionDocument& document, ScriptLists lists, bool timed_out) {
  merge_script_output(document.script_log, std::move(lists));
  if (!timed_out) return;
  document.script_runtime.reset();
  document.scripts_off = true;
  document.script_log.messages.emplace_back(script_timeout_message);
}

void reset_script_session(BatchContext& context) {
  if (!context.script_run || !context.script_run->used_state || !context.script_run->state) return;
  std::optional<ScriptStateCell::Lock> lock = context.script_run->state->lock();
  if (!lock) return;
  **lock = reset_script_state(**lock);
}

void reset_script_state_fields(ScriptRun& run) {
  if (!run.state) return;
  std::optional<ScriptStateCell::Lock> lock = run.state->lock();
  if (!lock) return;
  (*lock)->values.clear();
  (*lock)->shared.reset();
}

RunnerOutcome run_node_activity(pdf::CosDocument& working, const xfa::XfaForm& form, std::string_view node,
                                std::string_view activity, ScriptRunContext& context,
                                const FormScriptServices& services) {
  FormScriptRunner runner = new_form_script_runner(working, form, context, node_event_budget_ms, services);
  const std::vector<FormScript> scripts = scripts_for_event(runner, node, activity);
  if (scripts.empty()) {
    drop_form_script_runner(std::move(runner));
    return fmt::format("{} has no {} script", node, activity);
  }
  runner.skipped += scripts.size();
  restart_time_budget(runner, events_budget_ms);
  if (auto message = run_calculations(runner)) {
    drop_form_script_runner(std::move(runner));
    return *message;
  }
  return finish(std::move(runner));
}

RunnerOutcome run_field_focus_event(pdf::CosDocument& working, const xfa::XfaForm& form, std::string_view node,
                                    std::string_view activity, ScriptRunContext& context,
                                    const FormScriptServices& services) {
  FormScriptRunner runner = new_form_script_runner(working, form, context, node_event_budget_ms, services);
  const std::vector<FormScript> scripts = scripts_for_event(runner, node, activity);
  if (scripts.empty()) {
    drop_form_script_runner(std::move(runner));
    return std::array<std::uint64_t, 3>{};
  }
  runner.skipped += scripts.size();
  if (runner_has_work(runner)) {
    restart_time_budget(runner, events_budget_ms);
    if (auto message = run_calculations(runner)) {
      drop_form_script_runner(std::move(runner));
      return *message;
    }
  }
  return finish(std::move(runner));
}

std::vector<std::string> picture_alternatives(std::string_view picture) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  int braces = 0;
  for (char c : picture) {
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == '{') braces += 1;
    if (!quoted && c == '}' && braces > 0) braces -= 1;
    if (c == '|' && !quoted && braces == 0) {
      out.push_back(std::move(current));
      current.clear();
      continue;
    }
    current.push_back(c);
  }
  out.push_back(std::move(current));
  return out;
}

std::optional<std::string> xfa_date_value_for_fill(const pdf::CosDocument& working, const xfa::XfaForm* form,
                                                   std::string_view name, std::string_view typed,
                                                   const FormScriptServices& services) {
  std::optional<std::string> path;
  for (const auto& [node, field] : services.field_node_paths(working)) {
    if (field == name) {
      path = node;
      break;
    }
  }
  if (!path) return std::nullopt;
  std::shared_ptr<const xfa::XfaForm> loaded;
  if (form == nullptr) {
    loaded = services.load_form(working);
    form = loaded.get();
  }
  if (form == nullptr) return std::nullopt;
  const std::optional<std::string> picture = services.date_field_picture(*form, *path);
  if (!picture) return std::nullopt;
  const std::vector<std::string> alternatives = picture_alternatives(*picture);
  if (alternatives.empty() || !services.is_date_picture(alternatives.front())) return std::nullopt;
  if (const std::optional<std::string> same = services.rewrite_date(typed, alternatives.front());
      same && trimmed_lower(*same) == trimmed_lower(typed)) {
    return std::nullopt;
  }
  return services.reformat_date_value(typed, alternatives);
}

bool widget_still_exists(std::optional<pdf::CosObjectId> widget, const pdf::CosDocument& working,
                         std::string_view name) {
  if (!widget) return false;
  const forms::FormFields fields = forms::read_form_fields(working);
  return std::none_of(fields.fields.begin(), fields.fields.end(), [&](const forms::FormField& field) {
    return field.full_name == name && field.id == *widget;
  });
}

bool image_field_still_exists(std::span<const forms::FormField> fields, std::string_view name) {
  for (const forms::FormField& field : fields) {
    if (field.full_name == name && field.kind == forms::FieldKind::PushButton) return true;
  }
  return false;
}

std::string_view xfa_picture_content_type(std::span<const std::uint8_t> picture) {
  const std::optional<image::ImageFormat> format = image::detect_image_format(picture);
  if (!format) return {};
  switch (*format) {
    case image::ImageFormat::Jpeg: return "image/jpeg";
    case image::ImageFormat::Png: return "image/png";
    case image::ImageFormat::Gif: return "image/gif";
    case image::ImageFormat::Bmp: return "image/bmp";
    case image::ImageFormat::Tiff: return "image/tiff";
    default: return {};
  }
}

std::optional<std::pair<std::string, std::string>> find_field_node_path(
    std::vector<std::pair<std::string, std::string>> table, std::string_view name) {
  for (auto& entry : table) {
    if (entry.second == name) return std::move(entry);
  }
  return std::nullopt;
}

std::expected<GroupedText, EngineError> grouped_text_or_refusal(std::optional<GroupedText> prepared) {
  if (!prepared) return std::unexpected(EngineError::refused("this page has no supported grouped text to prepare"));
  return std::move(*prepared);
}

std::vector<ButtonOptionState> button_option_states(const pdf::CosDocument& document, pdf::CosObjectId field) {
  std::vector<ButtonOptionState> out;
  const std::vector<pdf::CosObject> options = forms::array_of_key(document, field, "Opt");
  const std::vector<pdf::CosObject> kids = forms::array_of_key(document, field, "Kids");
  for (std::size_t i = 0; i < kids.size(); ++i) {
    ButtonOptionState state;
    if (i < options.size()) {
      const pdf::SharedObject option = pdf::resolve_object(document, options[i]);
      if (const pdf::CosString* s = option->as_string()) state.export_value = pdf::decode_text_string(s->bytes);
    }
    const pdf::SharedObject kid = pdf::resolve_object(document, kids[i]);
    if (const pdf::CosDictionary* dict = kid->dictionary_or_stream_dict()) {
      pdf::SharedObject ap_holder;
      pdf::SharedObject n_holder;
      const pdf::CosDictionary* ap = pdf::resolve_to_dictionary(document, dict->get("AP"), ap_holder);
      const pdf::CosDictionary* normal = ap != nullptr ? pdf::resolve_to_dictionary(document, ap->get("N"), n_holder)
                                                       : nullptr;
      if (normal != nullptr) {
        for (const pdf::DictEntry& entry : normal->entries()) {
          if (entry.key != "Off") {
            state.on_state = entry.key;
            break;
          }
        }
      }
    }
    state.stand_in = state.on_state;
    out.push_back(std::move(state));
  }
  return out;
}

std::string state_for_value(const pdf::CosDocument& document, const forms::FormField& field,
                            std::optional<pdf::CosObjectId> field_object, std::string_view value) {
  if (field_object) {
    for (const ButtonOptionState& entry : button_option_states(document, *field_object)) {
      if (!entry.on_state) continue;
      const std::optional<std::string>& compared = entry.export_value ? entry.export_value : entry.stand_in;
      if (compared && *compared == value) return *entry.on_state;
    }
  }
  const bool button = field.kind == forms::FieldKind::CheckBox || field.kind == forms::FieldKind::RadioButton;
  if (button && !field.options.empty() && field.options.size() == field.widgets.size()) {
    for (std::size_t i = 0; i < field.options.size(); ++i) {
      if (field.options[i].export_value != value) continue;
      if (field.widgets[i].on_state) return *field.widgets[i].on_state;
      break;
    }
  }
  if (const std::optional<std::string_view> state = forms::find_button_state(field, value)) return std::string(*state);
  return std::string(value);
}

}  // namespace varnosta::engine
