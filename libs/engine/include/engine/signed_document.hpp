#pragma once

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

}  // namespace varnosta::engine
