#pragma once

#include "engine/engine_error.hpp"
#include "pdf/document.hpp"
#include "pdf/full_save.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Writing a whole document in full and proving the written file.
namespace varnosta::engine {

// The document written in full with a fresh modification date, after every
// typed password has been taken out of it, and read back twice: with the
// object layer and for its page count. WriteFailed, Organize or
// ReopenFailed on failure; the document is never changed.
std::expected<pdf::SharedBuffer, EngineError> rewrite_document(
    const std::function<std::uint64_t()>& clock, const pdf::CosDocument& document);

// The same, the written file handed over as a buffer of the caller's own
// rather than shared (one that answers it then makes no copy of it). What
// the save could not read and left out (other than a page's content, which
// refuses) goes to `notes`; rewrite_document refuses that too.
std::expected<pdf::ByteBuffer, EngineError> rewrite_document_bytes(
    const std::function<std::uint64_t()>& clock, const pdf::CosDocument& document,
    std::vector<std::string>& notes);

// The bytes of a save. One that left out a page's content, which could not
// be read, is refused: the page would come out blank. The other objects it
// could not read and left out are told in `notes`, a text for each.
std::expected<pdf::ByteBuffer, EngineError> told_save(pdf::PdfResult<pdf::SavedFile> saved,
                                                      std::vector<std::string>& notes);

// Nothing when the document holds no password field and no typed password
// in its XFA data; otherwise a copy without them, or WriteFailed.
std::expected<std::optional<pdf::CosDocument>, EngineError> clear_xfa_passwords(
    const pdf::CosDocument& document);

}  // namespace varnosta::engine
