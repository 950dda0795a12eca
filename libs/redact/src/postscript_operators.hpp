#pragma once

// The PS operator of a content stream hands a fragment of PostScript to a
// PostScript printer as the page prints; no reader of PDF runs it. The
// streams read are every content the document draws with, as the
// survey's other content passes read them.
#include "pdf/document.hpp"
#include "redact/redaction_error.hpp"

#include <cstdint>
#include <expected>
#include <vector>

namespace varnosta::redact::detail {

// Every content the document draws with, each its streams in order: the
// pages' contents, every look of every annotation, the forms, the tiling
// patterns' cells and the Type 3 glyphs' procedures (the survey's walk,
// in hidden_info.cpp).
std::vector<std::vector<pdf::CosObjectId>> content_stream_lists(const pdf::CosDocument& document);

// The content streams that hold a PS operator.
std::vector<pdf::CosObjectId> streams_with_postscript(const pdf::CosDocument& document);

// Takes every PS operator out of the content streams that hold one, its
// operands with it wherever they stand (an earlier part of the same
// Contents array among them); the number of streams rewritten.
std::expected<std::uint64_t, RedactionError> remove_postscript_operators(pdf::CosDocument& document);

}  // namespace varnosta::redact::detail
