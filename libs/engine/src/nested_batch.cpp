#include "engine/edit_action.hpp"
#include "engine/nested_batch.hpp"

#include "base/utf8.hpp"
#include "engine/run_edit_batch.hpp"

namespace varnosta::engine {

std::vector<bool> clear_form_flags(std::span<const EditAction> actions) {
  std::vector<bool> flags(actions.size(), false);
  bool v = false;
  for (std::size_t i = actions.size(); i-- > 0;) {
    const EditAction& action = actions[i];
    if (const auto* script = action.get_if<RunJavaScript>()) {
      v = false;
      for (const forms::JavaScriptStep& step : script->steps) v = v || step.value.has_value();
    } else if (action.kind() == EditKind::ClearForm) {
      flags[i] = v;
    } else {
      v = false;
    }
  }
  return flags;
}

std::expected<void, EngineError> run_nested_batch(pdf::CosDocument& working,
                                                  std::span<const EditAction> actions,
                                                  BatchContext& context) {
  for (const EditAction& action : actions) {
    if (action.kind() == EditKind::RunFormScript) {
      return std::unexpected(
          EngineError::refused("a form script event can't be part of a batch of edits"));
    }
  }
  const std::vector<bool> flags = clear_form_flags(actions);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const bool saved = context.skip_field_scripts;
    context.skip_field_scripts = flags[i];
    auto ran = run_edit_batch(working, actions[i], context);
    context.skip_field_scripts = saved;
    if (!ran) return ran;
    const EditKind kind = actions[i].kind();
    if (context.script_run && kind != EditKind::FillField && kind != EditKind::ClearForm &&
        kind != EditKind::RunJavaScript && kind != EditKind::RunBatch) {
      refresh_script_fields(context);
    }
  }
  return {};
}

void refresh_script_fields(BatchContext& context) {
  if (!context.script_run) return;
  context.script_run->calculation_order.reset();
}

std::string file_stem_or_name(std::string_view name) {
  std::string_view component = name;
  while (!component.empty() && component.back() == '/') component.remove_suffix(1);
  const std::size_t slash = component.rfind('/');
  if (slash != std::string_view::npos) component.remove_prefix(slash + 1);
  if (component.empty() || component == "." || component == "..") return base::utf8_lossy(name);
  const std::size_t dot = component.rfind('.');
  if (dot != std::string_view::npos && dot > 0) component = component.substr(0, dot);
  return base::utf8_lossy(component);
}

}  // namespace varnosta::engine
