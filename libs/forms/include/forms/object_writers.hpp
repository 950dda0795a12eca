#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

// Writing dictionaries back into the objects of a form: the widgets and
// fields that page deletion unlinks, and the catalog's AcroForm.
namespace varnosta::forms {

// Puts `dictionary` into the object stored under `id` (a stream keeps its
// data) and stores it again; "object {} is not a dictionary" when the object
// is neither a dictionary nor a stream.
pdf::PdfResult<void> write_object_dictionary(pdf::CosDocument& document, pdf::CosObjectId id,
                                             pdf::CosDictionary dictionary);

// Sets the catalog's AcroForm to `acroform`, as a direct dictionary, and
// stores the catalog again; "object {} is not a dictionary" for a catalog
// that is neither a dictionary nor a stream.
pdf::PdfResult<void> set_catalog_acroform(pdf::CosDocument& document, pdf::CosObjectId catalog,
                                          pdf::CosDictionary acroform);

}  // namespace varnosta::forms
