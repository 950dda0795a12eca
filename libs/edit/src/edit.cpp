/*
 * Words edit errors for people to read, and tests a page for an unmarked backdrop.
 */
#include "edit/edit_error.hpp"
#include "edit/page_content.hpp"
#include "edit/page_fill.hpp"
#include "edit/text_block.hpp"

#include <fmt/format.h>

namespace varnosta::edit {

// Page indexes count from zero: index 0 gives "page 1 does not exist".
std::string EditError::text() const {
  switch (kind) {
    case EditErrorKind::MissingPage:
      return fmt::format("page {} does not exist", page_index + 1);
    case EditErrorKind::Message:
      return message;
    case EditErrorKind::Pdf:
      return pdf.text();
  }
  // Reached only when `kind` holds none of the values above.
  return message;
}

// A failed page lookup comes back as its own error, never as false.
std::expected<bool, EditError> backdrop_content(const pdf::CosDocument& document, std::uint64_t page_index) {
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  return page_has_unmarked_backdrop(document, page->dictionary);
}

}  // namespace varnosta::edit
