/*
 * Produces the PDF operators that turn a wholly invisible paragraph visible, first painting filled
 * boxes over its lines when a cover colour is given. Boxes are measured in page space, then taken
 * through the inverse of the paragraph's matrix, because the operators run under that matrix. A
 * refusal returns only an error, with no partial operator list.
 */
#include "edit/invisible_cover.hpp"

#include "content/operands.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::edit {

std::expected<std::vector<content::ContentOperation>, EditError> cover_operations(
    const TextParagraph& paragraph, std::span<const TextLine> lines, const StyledTextRequest& request,
    const content::Matrix& matrix) {
  using content::new_content_operation;
  using content::number_operand;
  std::vector<content::ContentOperation> ops;
  if (!paragraph.all_invisible) return ops;
  const auto visible_text = [] { return new_content_operation("Tr", {pdf::CosObject::integer(0)}); };
  if (!request.cover_color) {
    ops.push_back(visible_text());
    return ops;
  }
  const Rgb& colour = *request.cover_color;
  for (double v : colour) {
    if (!(std::isfinite(v) && v >= 0 && v <= 1)) {
      return std::unexpected(EditError::with_message("the cover colour must be RGB values from 0 to 1"));
    }
  }
  const auto inverse = content::invert_matrix(matrix);
  if (!inverse) return std::unexpected(EditError::with_message("the paragraph is drawn in a space it can't be covered in"));
  ops.push_back(new_content_operation("q", {}));
  ops.push_back(new_content_operation(
      "rg", {number_operand(colour[0]), number_operand(colour[1]), number_operand(colour[2])}));
  const double inf = std::numeric_limits<double>::infinity();
  for (std::uint64_t index : paragraph.lines) {
    if (index >= lines.size()) continue;
    const Box& b = lines[index].page_box;
    // A tenth of the line height, held between 0.5 and 2: a height of 12 pads by 1.2, a height of
    // 3 by 0.5.
    const double pad = std::clamp(0.1 * std::abs(b[3] - b[1]), 0.5, 2.0);
    double low = -inf, high = inf;
    if (request.cover_span) {
      // The span limits the padding but never cuts into the line box. With a box from 100 to 200,
      // pad 1.2 and a span of 100 to 300, the cover runs from 100 to 201.2.
      low = std::min(request.cover_span->first, b[0]);
      high = std::max(request.cover_span->second, b[2]);
    }
    const double left = std::max(b[0] - pad, low), right = std::min(b[2] + pad, high);
    const double bottom = b[1] - pad, top = b[3] + pad;
    const std::array<std::pair<double, double>, 4> corners = {
        std::pair{left, bottom}, std::pair{right, bottom}, std::pair{right, top}, std::pair{left, top}};
    // Each corner is mapped on its own, since a rotated or skewed matrix doesn't keep the box
    // upright.
    for (std::size_t k = 0; k < corners.size(); ++k) {
      const auto [x, y] = corners[k];
      const double px = inverse->a * x + inverse->c * y + inverse->e;
      const double py = inverse->b * x + inverse->d * y + inverse->f;
      if (!std::isfinite(px) || !std::isfinite(py)) {
        return std::unexpected(EditError::with_message("the paragraph's area can't be covered"));
      }
      ops.push_back(new_content_operation(k == 0 ? "m" : "l", {number_operand(px), number_operand(py)}));
    }
    ops.push_back(new_content_operation("h", {}));
  }
  // One nonzero fill paints all the boxes, so where padded neighbours with the same corner order
  // overlap, the area stays filled.
  ops.push_back(new_content_operation("f", {}));
  ops.push_back(new_content_operation("Q", {}));
  // This has to follow Q, which would restore the earlier render mode.
  ops.push_back(visible_text());
  return ops;
}

std::expected<content::Matrix, EditError> paragraph_space_or_refuse(const std::optional<content::Matrix>& inverted) {
  if (!inverted) return std::unexpected(EditError::with_message("the paragraph is drawn in a space it cannot be edited in"));
  return *inverted;
}

}  // namespace varnosta::edit
