#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "preflight/pdfa_finding.hpp"

#include <vector>

// The optional content configurations of a PDF/A file: each is named, no
// two share a name, none switches groups automatically (AS), and an Order
// that is given lists every group.
namespace varnosta::preflight {

void check_optional_content(const pdf::CosDocument& document, const pdf::CosDictionary& catalog,
                            std::vector<PdfaFinding>& findings);

// The catalog's OCProperties written again, directly in the catalog, with
// its configurations so mended; false when they needed nothing.
bool repair_optional_content(const pdf::CosDocument& document, pdf::CosDictionary& catalog);

}  // namespace varnosta::preflight
