#pragma once

#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace varnosta::pdf::detail {

// Rebuilds the cross-reference data and the trailer from the object headers
// and object streams of the file; appends its notice.
PdfResult<void> rebuild_from_object_headers(CosDocument& document,
                                            std::vector<std::string>& notices);

// The grade of a trailer candidate: 2 rejects it; 1 leads to a catalog (or a
// dictionary with /Pages); 0 to another dictionary.
std::uint8_t verify_catalog(const CosDocument& document, const CosDictionary& trailer);

}  // namespace varnosta::pdf::detail
