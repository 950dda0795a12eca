#pragma once

#include "engine/batch_context.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace varnosta::engine {

// A batch that applied marks and both lost a marked page and gained pages
// cannot be checked; refused before the check.
std::expected<void, EngineError> redaction_page_gate(const pdf::CosDocument& before,
                                                     const pdf::CosDocument& working,
                                                     std::span<const AppliedRedactionMark> marks);

// Writes the working copy without the overlays the redaction placed, reads
// it back and extracts the marked pages' text: a page that cannot be read,
// or a text item at least half under a mark, refuses the batch.
std::expected<void, EngineError> verify_redactions(const pdf::CosDocument& working,
                                                   std::span<const pdf::CosObjectId> redaction_objects,
                                                   std::span<const AppliedRedactionMark> marks,
                                                   std::optional<std::string_view> password);

}  // namespace varnosta::engine
