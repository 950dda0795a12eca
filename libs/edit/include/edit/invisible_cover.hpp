#pragma once

#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "edit/edit_error.hpp"
#include "edit/styled_request.hpp"
#include "edit/text_model.hpp"

#include <expected>
#include <optional>
#include <span>
#include <vector>

// The cover painted over the old text of an invisible (recognised-text)
// paragraph, whose letters show only in the image under it, and the switch
// to visible text that goes in front of the new lines.
namespace varnosta::edit {

// Nothing for a visible paragraph; "0 Tr" without a cover colour; else a
// filled area over every line in the cover colour, under the inverse of the
// matrix in effect where the operations go, then "0 Tr".
std::expected<std::vector<content::ContentOperation>, EditError> cover_operations(
    const TextParagraph& paragraph, std::span<const TextLine> lines, const StyledTextRequest& request,
    const content::Matrix& matrix);

// The matrix, or "the paragraph is drawn in a space it cannot be edited in".
std::expected<content::Matrix, EditError> paragraph_space_or_refuse(const std::optional<content::Matrix>& inverted);

}  // namespace varnosta::edit
