#pragma once

#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/security_credentials.hpp"

#include <cstdint>

namespace varnosta::pdf {

// The largest decode limit a document can carry; a document opened with less
// is read-only for both saves.
inline constexpr std::uint64_t max_decode_limit = 1073741824;

// Opens a PDF from its bytes, repairing damaged cross-reference data and
// reporting each repair as a notice.
PdfResult<CosDocument> open_document(SharedBuffer source, SecurityCredentials credentials,
                                     std::uint64_t decode_limit = max_decode_limit);

// The empty document: a catalog and an empty page tree.
CosDocument new_document();

}  // namespace varnosta::pdf
