#include "annot/annotation_error.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace varnosta::annot {

namespace {

// An index counted from 1; the largest is shown as it is rather than
// wrapping to 0.
std::uint64_t counted(std::uint64_t index) { return index == UINT64_MAX ? index : index + 1; }

}  // namespace

std::string AnnotationError::text() const {
  switch (kind) {
    case AnnotationErrorKind::NoPageTree:
      return "the document has no page tree";
    case AnnotationErrorKind::NoSuchPage:
      return fmt::format("page {} does not exist", counted(page_index));
    case AnnotationErrorKind::NoSuchComment:
      // The person counts pages and a page's comments from 1, as images are
      // counted by their edits.
      return fmt::format("there is no comment {} on page {}", counted(annotation_index),
                         counted(page_index));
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
