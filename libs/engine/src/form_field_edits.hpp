#pragma once

#include "engine/batch_context.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_error.hpp"
#include "forms/script_host.hpp"
#include "pdf/document.hpp"

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The form field kinds of the batch runner: filling and clearing, adding,
// copying and deleting fields, button pictures, tab order and scripts.
namespace varnosta::engine {

// Whether the runner runs the kind here.
bool form_field_edit_runs(EditKind kind);

// The result of the kind's edit; nothing for a kind this does not run.
std::optional<std::expected<void, EngineError>> run_form_field_edit(pdf::CosDocument& working,
                                                                    const EditAction& action,
                                                                    BatchContext& context);

// The script host of an edit batch: it runs no script, and answers that it
// has stopped while the document's script state is marked stopped.
class BatchScriptHost final : public forms::ScriptHost {
 public:
  explicit BatchScriptHost(const BatchContext& context) : stop_(context.script_stop) {}
  bool is_stopped() const override;
  forms::ScriptOutcome run_event(forms::ScriptEvent event, std::string_view script, const forms::FormField& field,
                                 std::string_view value, std::span<const forms::FormField> fields,
                                 const pdf::CosDocument& document) const override;
  std::optional<forms::ScriptOutcome> rerun_event(forms::ScriptEvent event, std::string_view script,
                                                  const forms::FormField& field, std::string_view value,
                                                  std::span<const forms::FormField> fields,
                                                  const pdf::CosDocument& document) const override;

 private:
  std::shared_ptr<const std::atomic<bool>> stop_;
};

// The script changes of "Run JavaScript" steps: name, value texts, flags,
// visibility, tooltip, font size, caption and look.
std::expected<std::vector<forms::ScriptFieldChange>, EngineError> script_changes_of_steps(
    std::span<const forms::JavaScriptStep> steps);

}  // namespace varnosta::engine
