#pragma once

#include "engine/batch_context.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <optional>

// The link kinds of the batch runner and the change of a comment's author,
// subject and icon.
namespace varnosta::engine {

// The result of the kind's edit; nothing for a kind this does not run.
std::optional<std::expected<void, EngineError>> run_comment_link_edit(pdf::CosDocument& working,
                                                                      const EditAction& action,
                                                                      BatchContext& context);

}  // namespace varnosta::engine
