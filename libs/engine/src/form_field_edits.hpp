#pragma once

#include "engine/batch_context.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_error.hpp"
#include "forms/script_host.hpp"
#include "pdf/document.hpp"

#include <expected>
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
                                                                    const BatchContext& context);

// The script changes of "Run JavaScript" steps: name, value texts, flags,
// visibility, tooltip, font size, caption and look.
std::expected<std::vector<forms::ScriptFieldChange>, EngineError> script_changes_of_steps(
    std::span<const forms::JavaScriptStep> steps);

}  // namespace varnosta::engine
