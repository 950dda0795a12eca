#pragma once

#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"

namespace varnosta::engine {

// Whether the document carries a signature that holds contents: a
// signature field whose value has signature contents, or any object that is
// a dictionary or stream dictionary with a ByteRange entry, or a document
// timestamp, that has
// contents. Read when a document is opened and when its state is rebuilt,
// so that the edits that would rewrite the file are refused whatever the
// signature validation reports.
bool document_is_signed(const pdf::CosDocument& document);

// The same, passing over the signature objects in `set_aside` (usage
// rights that a change took out of the form and that sign nothing now).
bool document_is_signed(const pdf::CosDocument& document, const pdf::CosObjectIdSet& set_aside);

}  // namespace varnosta::engine
