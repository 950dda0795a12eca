#pragma once

#include "engine/batch_context.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <optional>

// The comment kinds of the batch runner: adding a comment, a picture stamp,
// a check mark, locking a comment, and the edits of existing comments.
namespace varnosta::engine {

// The result of the kind's edit; nothing for a kind this does not run.
std::optional<std::expected<void, EngineError>> run_comment_creation_edit(pdf::CosDocument& working,
                                                                          const EditAction& action,
                                                                          BatchContext& context);
// Whether run_comment_creation_edit runs the kind.
bool comment_edit_runs(EditKind kind);

}  // namespace varnosta::engine
