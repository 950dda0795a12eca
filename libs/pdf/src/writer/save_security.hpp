#pragma once

#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"

// The security refusals that only the writer makes.
namespace varnosta::pdf::detail {

// The full save's refusal of a document whose handler holds no file key
// while strings, streams or embedded files are encrypted with RC4 or
// AES-128.
PdfResult<void> check_full_save_key(const CosDocument& document);

}  // namespace varnosta::pdf::detail
