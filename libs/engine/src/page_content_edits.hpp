#pragma once

#include "edit/page_edit_records.hpp"
#include "engine/batch_context.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

// The batch runner's edits of what stands in a page's content: retyped
// lines, image edits and deleting a selection of objects.
namespace varnosta::engine {

// The result of the kind's edit; nothing for a kind this does not run.
std::optional<std::expected<void, EngineError>> run_page_content_edit(pdf::CosDocument& working,
                                                                      const EditAction& action,
                                                                      BatchContext& context);

// The order a selection is deleted in: paragraphs and images, then added
// items, each by descending index, repeated entries once.
std::vector<edit::SelectedObject> deletion_order(std::span<const edit::SelectedObject> selection);

// Each selected object taken off the page by the single edit that removes
// it; paragraphs are found again by their text and place.
std::expected<void, EngineError> delete_selected_content(pdf::CosDocument& working, BatchContext& context,
                                                         std::uint64_t page,
                                                         std::span<const edit::SelectedObject> selection);

}  // namespace varnosta::engine
