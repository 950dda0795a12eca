#pragma once

#include "engine/batch_context.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <optional>

// The added-item kinds of the batch runner: adding text and images,
// editing, replacing, pasting and deleting items.
namespace varnosta::engine {

// The result of the kind's edit; nothing for a kind this does not run.
std::optional<std::expected<void, EngineError>> run_added_item_edit(pdf::CosDocument& working,
                                                                    const EditAction& action,
                                                                    BatchContext& context);

}  // namespace varnosta::engine
