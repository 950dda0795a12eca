#include "annot/annotation_error.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace varnosta::annot {

std::string AnnotationError::text() const {
  switch (kind) {
    case AnnotationErrorKind::NoPageTree:
      return "the document has no page tree";
    case AnnotationErrorKind::NoSuchPage:
      // The largest index is shown as it is rather than wrapping to 0.
      return fmt::format("page {} does not exist",
                         page_index == UINT64_MAX ? page_index : page_index + 1);
    case AnnotationErrorKind::NoSuchComment:
      return fmt::format("there is no comment {} on page {}", annotation_index, page_index);
    case AnnotationErrorKind::Message:
    case AnnotationErrorKind::Detail:
      return message;
    case AnnotationErrorKind::CannotRestyle:
      return fmt::format("{} comments can't be restyled yet (their appearance can't be regenerated)",
                         message);
    case AnnotationErrorKind::Not3dModel:
      return "not a 3D model: the file must be U3D (ECMA-363) or PRC (ISO 14739-1)";
    case AnnotationErrorKind::ModelTooLarge:
      return fmt::format("the 3D model is {} bytes; the largest accepted is {}", size, limit);
    case AnnotationErrorKind::Pdf:
      return pdf.text();
    case AnnotationErrorKind::NotAvailable:
      return fmt::format("{} is not available in this build", message);
  }
  return message;
}

}  // namespace varnosta::annot
