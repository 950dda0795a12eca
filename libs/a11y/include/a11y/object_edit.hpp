#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <utility>

// The one way the tagging edits change an object: a copy of it, changed and
// stored back under its id; a stream keeps its data.
namespace varnosta::a11y {

// A reference to the object.
inline pdf::CosObject reference_to(pdf::CosObjectId id) {
  return pdf::CosObject::reference(id.number, id.generation);
}

// The change sees the copy's dictionary (a stream's dictionary for a
// stream); "object N G R is not a dictionary" for any other object.
template <typename Change>
pdf::PdfResult<void> change_object(pdf::CosDocument& document, pdf::CosObjectId id, Change&& change) {
  const pdf::SharedObject current = pdf::get_object(document, id.number, id.generation);
  pdf::CosObject copy = current ? pdf::clone_object(*current) : pdf::CosObject{};
  pdf::CosDictionary* dict = copy.as_dictionary();
  if (dict == nullptr) {
    if (auto* stream = copy.as_stream()) dict = &stream->dict;
  }
  if (dict == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(id));
  std::forward<Change>(change)(*dict);
  return pdf::replace_object(document, id.number, id.generation, std::move(copy));
}

}  // namespace varnosta::a11y
