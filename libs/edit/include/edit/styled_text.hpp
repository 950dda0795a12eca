#pragma once

#include "edit/edit_error.hpp"
#include "edit/styled_request.hpp"
#include "edit/text_model.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Styled replacement text: one paragraph of a page replaced by a text with
// formatting of its own.
namespace varnosta::edit {

// The paragraph's text replaced by the styled text; the substitute face
// the fonts report, if any. This build has no styled writer yet and
// refuses every text.
std::expected<std::optional<std::string>, EditError> apply_styled_text(pdf::CosDocument& document,
                                                                       std::uint64_t page_index,
                                                                       const TextParagraph& paragraph,
                                                                       std::span<const TextLine> lines,
                                                                       std::string_view text,
                                                                       const StyledTextRequest& request,
                                                                       std::uint64_t fallback_glyphs_per_font);

}  // namespace varnosta::edit
