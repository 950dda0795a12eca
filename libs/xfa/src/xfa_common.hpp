#pragma once

#include "pdf/document.hpp"

namespace varnosta::xfa {

// The catalog's AcroForm dictionary, resolved; nullptr when there is none.
// `holder` keeps the resolved objects alive.
const pdf::CosDictionary* acroform_dictionary(const pdf::CosDocument& document,
                                              pdf::SharedObject& catalog_holder,
                                              pdf::SharedObject& holder);

// Whether the AcroForm has an XFA entry.
bool has_xfa_entry(const pdf::CosDocument& document);

}  // namespace varnosta::xfa
