#pragma once

#include "engine/batch_context.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <optional>

// The page-mark kinds of the batch runner: printer marks, headers and
// footers, watermarks, backgrounds and their removal.
namespace varnosta::engine {

// The result of the kind's edit; nothing for a kind this does not run.
std::optional<std::expected<void, EngineError>> run_page_mark_edit(pdf::CosDocument& working,
                                                                   const EditAction& action,
                                                                   BatchContext& context);

}  // namespace varnosta::engine
