#pragma once

#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnosta::pdf::detail {

// Rebuilds the cross-reference data and the trailer from the object headers
// and object streams of the file; appends its notice.
PdfResult<void> rebuild_from_object_headers(CosDocument& document,
                                            std::vector<std::string>& notices);

// The note of a file that ends inside its last object, when it does: a
// stream whose data is cut short keeps the bytes there; an object with
// nothing readable is left out. Found from the file's object headers,
// whichever cross-reference data it is read by.
std::optional<std::string> cut_last_object_notice(const CosDocument& document);

// The grade of a trailer candidate: 2 rejects it; 1 leads to a catalog (or a
// dictionary with /Pages); 0 to another dictionary.
std::uint8_t verify_catalog(const CosDocument& document, const CosDictionary& trailer);

}  // namespace varnosta::pdf::detail
