#include "edit/styled_text.hpp"

namespace varnosta::edit {

std::expected<std::optional<std::string>, EditError> apply_styled_text(pdf::CosDocument&, std::uint64_t,
                                                                       const TextParagraph&,
                                                                       std::span<const TextLine>, std::string_view,
                                                                       const StyledTextRequest&, std::uint64_t) {
  return std::unexpected(EditError::with_message("styled text rewriting is not available in this build"));
}

}  // namespace varnosta::edit
