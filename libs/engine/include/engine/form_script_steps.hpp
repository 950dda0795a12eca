#pragma once

#include "engine/batch_context.hpp"
#include "engine/edit_action_fwd.hpp"
#include "engine/engine_error.hpp"
#include "engine/form_script_runner.hpp"
#include "engine/session_document_fwd.hpp"
#include "forms/form_error.hpp"
#include "forms/form_field.hpp"
#include "forms/script_host.hpp"
#include "pdf/document.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The form-script steps of an edit batch: the field events after a batch,
// the outcome merged into the document, the form kinds' small steps, and
// the appearance state a value from elsewhere stands for.
namespace varnosta::engine {

// The 128-byte message of a run that timed out.
inline constexpr std::string_view script_timeout_message =
    "A script of this form ran too long and was abandoned; the form's scripts are off for this document (reopen it "
    "to run them again)";

// The fields whose values a batch changed, and whether it cleared the form.
struct ChangedFields {
  std::vector<std::string> names;
  bool cleared = false;
  friend bool operator==(const ChangedFields&, const ChangedFields&) = default;
};
ChangedFields collect_changed_fields(const EditAction& action);

// The run context a form-script run of the batch starts from: the batch's
// script lists, page count, writer record and time factor, the timed-out
// flag clear, and the scripts-off flag of the batch's script run when it
// has one, else the batch's own.
ScriptRunContext script_run_context(BatchContext& context);

// The change, exit and validate scripts of each changed field's node, then
// the calculations, then the finish, with a base budget of 3000 ms; the
// runner's message when it gives one.
std::optional<std::string> run_field_events(pdf::CosDocument& working, const xfa::XfaForm& form,
                                            std::span<const std::string> names, ScriptRunContext& context,
                                            const FormScriptServices& services = xfa_script_services());

// The lists merged into the document's script log; a timeout turns the
// document's scripts off with its message.
void merge_script_outcome(SessionDocument& document, ScriptLists lists, bool timed_out);
// Drops what a failed batch did to its script run's shared state.
void reset_script_session(BatchContext& context);
// Empties the script run's per-field records before a script runs.
void reset_script_state_fields(ScriptRun& run);

using RunnerOutcome = std::variant<std::array<std::uint64_t, 3>, std::string>;
// One node's activity ("click" ...): "{} has no {} script" when it has none.
RunnerOutcome run_node_activity(pdf::CosDocument& working, const xfa::XfaForm& form, std::string_view node,
                                std::string_view activity, ScriptRunContext& context,
                                const FormScriptServices& services = xfa_script_services());
// "exit" and "enter": nothing to do when the node has no such script.
RunnerOutcome run_field_focus_event(pdf::CosDocument& working, const xfa::XfaForm& form, std::string_view node,
                                    std::string_view activity, ScriptRunContext& context,
                                    const FormScriptServices& services = xfa_script_services());

// The XFA value of a date typed into a field bound to a date-time node, or
// none (the typed value is then filled as it is).
std::optional<std::string> xfa_date_value_for_fill(const pdf::CosDocument& working, const xfa::XfaForm* form,
                                                   std::string_view name, std::string_view typed,
                                                   const FormScriptServices& services = xfa_script_services());
// A display picture cut at every "|" outside quotes and braces.
std::vector<std::string> picture_alternatives(std::string_view picture);
// Whether the widget check fails: a widget given that no field of the name
// owns.
bool widget_still_exists(std::optional<pdf::CosObjectId> widget, const pdf::CosDocument& working,
                         std::string_view name);
bool image_field_still_exists(std::span<const forms::FormField> fields, std::string_view name);
// "image/jpeg", "image/png", "image/gif", "image/bmp", "image/tiff", or
// empty for any other picture.
std::string_view xfa_picture_content_type(std::span<const std::uint8_t> picture);
std::optional<std::pair<std::string, std::string>> find_field_node_path(
    std::vector<std::pair<std::string, std::string>> table, std::string_view name);
// "this page has no supported grouped text to prepare" without a result.
std::expected<GroupedText, EngineError> grouped_text_or_refusal(std::optional<GroupedText> prepared);

// (export value from Opt, kid's on-state, stand-in) per kid of a button
// field; the stand-in is the kid's on-state name.
struct ButtonOptionState {
  std::optional<std::string> export_value;
  std::optional<std::string> on_state;
  std::optional<std::string> stand_in;
  friend bool operator==(const ButtonOptionState&, const ButtonOptionState&) = default;
};
std::vector<ButtonOptionState> button_option_states(const pdf::CosDocument& document, pdf::CosObjectId field);
// The state name a value from elsewhere stands for in the field, or the
// value itself.
std::string state_for_value(const pdf::CosDocument& document, const forms::FormField& field,
                            std::optional<pdf::CosObjectId> field_object, std::string_view value);

}  // namespace varnosta::engine
