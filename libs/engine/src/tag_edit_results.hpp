#pragma once

#include "a11y/auto_tag_writer.hpp"
#include "a11y/tagging_errors.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <optional>

// The results of the tagging edits as the batch runner's results: success
// lets the batch go on; a refusal becomes an EngineError that shows exactly
// the tagger's message.
namespace varnosta::engine {

// Failed: automatic tagging, the tagger's error text (properties, moving),
// the artifact edit.
EngineError tag_edit_error(const a11y::AutoTagError& error);
EngineError tag_edit_error(const a11y::TaggingError& error);
EngineError tag_edit_error(const a11y::ArtifactError& error);
// Unavailable: the tagger's own refusal text (alternate text, decorative
// figures) and the tag-type table.
EngineError tag_edit_error(const a11y::FigureTagError& error);
EngineError tag_edit_error(const a11y::TableTagError& error);

// Any tagging edit's result; its value, if any, is dropped.
template <typename T, typename E>
std::expected<void, EngineError> tag_edit_result(const std::expected<T, E>& result) {
  if (result) return {};
  return std::unexpected(tag_edit_error(result.error()));
}

std::expected<void, EngineError> convert_auto_tag_result(
    const std::expected<a11y::AutoTagOutcome, a11y::AutoTagError>& result);

// Runs the tagging edits this build has; none for the other kinds.
std::optional<std::expected<void, EngineError>> run_tag_edit(pdf::CosDocument& working,
                                                             const EditAction& action);

}  // namespace varnosta::engine
