/*
 * Moves the lowest side of selected upright rectangular clips further down the page by a given
 * distance. The page is scanned once, each selected rectangle gets new operands, and the rewrites
 * are applied in a single call at the end. A refusal on any selected clip returns before that
 * call, so no partial stretch is written.
 */
#include "edit/clip_stretch.hpp"

#include "content/content_operation.hpp"
#include "content/operands.hpp"
#include "edit/content_core.hpp"
#include "edit/drawings.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace varnosta::edit {

namespace {

EditError refused(std::string_view text) { return EditError::with_message(std::string(text)); }

constexpr double stretch_limit = 1e9;

}  // namespace

std::expected<void, EditError> stretch_clip(pdf::CosDocument& document, std::uint64_t page_index,
                                            std::span<const std::uint64_t> selection, double amount) {
  // Written as a negated comparison so that NaN is refused together with zero and negatives.
  if (!(amount > 0) || !std::isfinite(amount) || amount > stretch_limit) {
    return std::unexpected(refused("the stretch must be finite and positive"));
  }
  auto scan = scan_for_drawing_edit(document, page_index, selection, "clip");
  if (!scan) return std::unexpected(std::move(scan.error()));
  const auto& ops = scan->content.operations;
  std::vector<ContentReplacement> replacements;
  for (const std::uint64_t index : selection) {
    const PageDrawing& drawing = scan->drawings[index];
    const content::Matrix& m = drawing.matrix;
    // With b and c zero the sides stay parallel to the axes, and a nonzero d keeps the division
    // below defined.
    if (!drawing.clipping || drawing.operation_indices.size() != 1 || drawing.operation_indices.front() >= ops.size() ||
        ops[drawing.operation_indices.front()].op != "re" || m.a == 0 || m.b != 0 || m.c != 0 || m.d == 0) {
      return std::unexpected(refused("only an upright rectangular clip can stretch"));
    }
    const content::ContentOperation& operation = ops[drawing.operation_indices.front()];
    const auto rect = content::last_operands_as_rect(operation.operands);
    if (!rect || operation.operands.size() != 4) return std::unexpected(refused("a clip rectangle doesn't read"));
    auto [x, y, w, h] = *rect;
    // The side lowest on the page moves down; in user space that is the
    // bottom edge when y grows upwards and the top edge when it is flipped.
    const double s = amount / std::fabs(m.d);
    // With d = 2 and amount 10, s is 5: y 100 and h 20 become 95 and 25, and the top stays at 120.
    if (m.d > 0 && h >= 0) {
      y -= s;
      h += s;
    } else if (m.d > 0) {
      h -= s;
    } else if (h >= 0) {
      h += s;
    } else {
      // Here y is the lowest edge, so y + h, the upper one, must not change.
      y += s;
      h -= s;
    }
    if (!std::isfinite(y) || !std::isfinite(h)) return std::unexpected(refused("the clip stretch is too large"));
    const auto operands = operands_from_numbers(x, y, w, h);
    replacements.push_back(text_replacement(
        operation.start, operation.end,
        written_operation(content::new_content_operation(
            "re", std::vector<pdf::CosObject>(operands.begin(), operands.end())))));
  }
  return replace_page_content(document, scan->content, std::move(replacements));
}

}  // namespace varnosta::edit
