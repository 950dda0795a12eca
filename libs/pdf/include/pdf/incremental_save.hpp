#pragma once

#include "pdf/document.hpp"
#include "pdf/full_save.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/save_options.hpp"

// The incremental save: the bytes a document was opened from, followed by an
// update holding the objects added, changed or freed since.
namespace varnosta::pdf {

// The existing bytes followed by the update, or a full save when an update
// cannot express the document (no cross-reference section was read, its
// security was applied or removed, or it needs a full rewrite). Never
// changes the document. Refused with ReadOnlyDecodeLimit for a document
// opened with a decode limit below 1 GiB.
// write_incremental tells what a full save it falls back to left out.
PdfResult<SavedFile> write_incremental(const CosDocument& document, const SaveOptions& options);
PdfResult<ByteBuffer> save_incremental(const CosDocument& document, const SaveOptions& options);

}  // namespace varnosta::pdf
