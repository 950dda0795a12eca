#pragma once

#include "engine/batch_context.hpp"
#include "engine/edit_action_fwd.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <optional>
#include <string_view>

// The batch runner: one action against the working copy.
namespace varnosta::engine {

// Runs the action on the working copy. On failure the working copy may
// hold part of the edit; the caller drops it.
std::expected<void, EngineError> run_edit_batch(pdf::CosDocument& working, const EditAction& action,
                                                BatchContext& context);

// The feature whose absence from this build refuses the kind; nothing for
// the kinds that run.
std::optional<std::string_view> unavailable_feature(EditKind kind);

}  // namespace varnosta::engine
