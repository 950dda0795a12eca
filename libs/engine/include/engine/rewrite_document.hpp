#pragma once

#include "engine/engine_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

// Writing a whole document in full and proving the written file.
namespace varnosta::engine {

// The document written in full with a fresh modification date, after every
// typed password has been taken out of it, and read back twice: with the
// object layer and for its page count. WriteFailed, Organize or
// ReopenFailed on failure; the document is never changed.
std::expected<pdf::SharedBuffer, EngineError> rewrite_document(
    const std::function<std::uint64_t()>& clock, const pdf::CosDocument& document);

// The same, the written file handed over as a buffer of the caller's own
// rather than shared (one that answers it then makes no copy of it).
std::expected<pdf::ByteBuffer, EngineError> rewrite_document_bytes(
    const std::function<std::uint64_t()>& clock, const pdf::CosDocument& document);

// Nothing when the document holds no password field and no typed password
// in its XFA data; otherwise a copy without them, or WriteFailed.
std::expected<std::optional<pdf::CosDocument>, EngineError> clear_xfa_passwords(
    const pdf::CosDocument& document);

}  // namespace varnosta::engine
