#pragma once

#include "annot/annotation_error.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <utility>

namespace varnosta::annot {

// Loads the stored object, hands its dictionary (a stream's own) to the
// change and stores the object back; "object {} is not a dictionary" for
// anything else.
template <typename Change>
std::expected<void, AnnotationError> change_stored_comment(pdf::CosDocument& document,
                                                           pdf::CosObjectId id, Change&& change) {
  pdf::CosObject copy = *pdf::get_object(document, id.number, id.generation);
  pdf::CosDictionary* dict = copy.as_stream() != nullptr ? &copy.as_stream()->dict : copy.as_dictionary();
  if (dict == nullptr) return std::unexpected(AnnotationError::from_pdf(pdf::PdfError::not_a_dictionary(id)));
  std::forward<Change>(change)(*dict);
  if (auto replaced = pdf::replace_object(document, id.number, id.generation, std::move(copy)); !replaced) {
    return std::unexpected(AnnotationError::from_pdf(std::move(replaced.error())));
  }
  return {};
}

}  // namespace varnosta::annot
