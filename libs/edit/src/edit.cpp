#include "edit/edit_error.hpp"
#include "edit/text_block.hpp"

#include <fmt/format.h>

namespace varnosta::edit {

std::string EditError::text() const {
  switch (kind) {
    case EditErrorKind::MissingPage:
      return fmt::format("page {} does not exist", page_index + 1);
    case EditErrorKind::Message:
      return message;
    case EditErrorKind::Pdf:
      return pdf.text();
  }
  return message;
}

std::expected<bool, EditError> backdrop_content(const pdf::CosDocument&, std::uint64_t) {
  return std::unexpected(EditError::with_message("reading page content is not available in this build"));
}

}  // namespace varnosta::edit
