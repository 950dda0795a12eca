#pragma once

#include "engine/batch_context.hpp"
#include "engine/edit_action_fwd.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::engine {

// Runs the inner actions in order on the same working copy and context;
// the first failure is returned unchanged. An inner RunFormScript refuses
// the whole list before anything runs.
std::expected<void, EngineError> run_nested_batch(pdf::CosDocument& working,
                                                  std::span<const EditAction> actions,
                                                  BatchContext& context);

// Per inner action: whether a ClearForm runs without the fields' scripts
// (it is followed, through ClearForms only, by a RunJavaScript that sets a
// value).
std::vector<bool> clear_form_flags(std::span<const EditAction> actions);

// When the batch has a form-script run: drops its cached calculation order
// so that the fields are read again.
void refresh_script_fields(BatchContext& context);

// The last component of the path without its extension, or the whole name
// when it has no such component.
std::string file_stem_or_name(std::string_view name);

}  // namespace varnosta::engine
