#include "organize/organize_error.hpp"

#include <fmt/format.h>

namespace varnosta::organize {

std::string OrganizeError::text() const {
  switch (kind) {
    case OrganizeErrorKind::NoPageTree:
      return "the document has no page tree";
    case OrganizeErrorKind::KeepOnePage:
      return "a document must keep at least one page";
    case OrganizeErrorKind::MissingPage:
      return fmt::format("page {} does not exist", page_index + 1);
    case OrganizeErrorKind::Message:
      return message;
    case OrganizeErrorKind::Pdf:
      return pdf.text();
  }
  return message;
}

}  // namespace varnosta::organize
