#pragma once

#include "engine/batch_context.hpp"
#include "engine/engine_error.hpp"
#include "engine/session_document.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <memory>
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
// or a text item at least half under a mark, refuses the batch. Where
// `read_back` is given, a check that passes leaves there the copy it wrote
// and the text it read of each marked page.
std::expected<void, EngineError> verify_redactions(
    const pdf::CosDocument& working, std::span<const pdf::CosObjectId> redaction_objects,
    std::span<const AppliedRedactionMark> marks, std::optional<std::string_view> password,
    std::shared_ptr<const SessionDocument::RedactionReadBack>* read_back = nullptr);

}  // namespace varnosta::engine
