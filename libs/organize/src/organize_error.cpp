#include "organize/organize_error.hpp"

#include "organize/outline_error.hpp"

#include <fmt/format.h>

#include <limits>

namespace varnosta::organize {

std::string OrganizeError::text() const {
  switch (kind) {
    case OrganizeErrorKind::NoPageTree:
      return "the document has no page tree";
    case OrganizeErrorKind::PageNotFound: {
      const std::uint64_t shown =
          page_index == std::numeric_limits<std::uint64_t>::max() ? page_index : page_index + 1;
      return fmt::format("page {} does not exist", shown);
    }
    case OrganizeErrorKind::LastPage:
      return "a document must keep at least one page";
    case OrganizeErrorKind::Invalid:
    case OrganizeErrorKind::Message:
      return message;
    case OrganizeErrorKind::Pdf:
      return pdf.text();
  }
  return message;
}

std::string bookmark_path_text(const BookmarkPath& path) {
  return fmt::format("[{}]", fmt::join(path, ", "));
}

std::string OutlineError::text() const {
  switch (kind) {
    case OutlineErrorKind::NoBookmarkAt:
      return fmt::format("there is no bookmark at {}", bookmark_path_text(path));
    case OutlineErrorKind::MoveIntoItself:
      return "a bookmark cannot be moved inside itself";
    case OutlineErrorKind::EmptyTitle:
      return "the title must not be empty";
    case OutlineErrorKind::NonFinitePosition:
      return "a bookmark's position must be a finite number";
    case OutlineErrorKind::BadColour:
      return "a bookmark's colour must be three numbers from 0 to 1";
    case OutlineErrorKind::NoTaggedHeadings:
      return "this document has no tagged headings to make bookmarks from";
    case OutlineErrorKind::NothingToAdd:
      return "there are no bookmarks to add";
    case OutlineErrorKind::UnknownView:
      return fmt::format(
          "the bookmark at {} has a view that is not a known destination type with its values",
          bookmark_path_text(path));
    case OutlineErrorKind::TooDeep:
      return fmt::format("bookmarks may nest at most {} levels deep", limit);
    case OutlineErrorKind::TooMany:
      return fmt::format("at most {} bookmarks can be added at once", limit);
    case OutlineErrorKind::Organize:
      return organize.text();
    case OutlineErrorKind::Pdf:
      return pdf.text();
  }
  return {};
}

OrganizeError outline_error_to_organize(const OutlineError& error) {
  switch (error.kind) {
    case OutlineErrorKind::Organize:
      return error.organize;
    case OutlineErrorKind::Pdf:
      return OrganizeError::from_pdf(error.pdf);
    default:
      return OrganizeError::with_message(error.text());
  }
}

}  // namespace varnosta::organize
