#include "engine/runner_steps.hpp"

#include "redact/marks.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace varnosta::engine {

RectCorners fit_rect_to_aspect(const RectCorners& rect, double width, double height) {
  for (double v : rect) {
    if (!std::isfinite(v)) return rect;
  }
  const double x0 = std::min(rect[0], rect[2]);
  const double y0 = std::min(rect[1], rect[3]);
  const double x1 = std::max(rect[0], rect[2]);
  const double y1 = std::max(rect[1], rect[3]);
  const RectCorners ordered{x0, y0, x1, y1};
  const double w = x1 - x0;
  const double h = y1 - y0;
  auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  if (!positive(w) || !positive(h) || !positive(width) || !positive(height)) return ordered;
  const double scale = std::min(w / width, h / height);
  const double fitted_w = width * scale;
  const double fitted_h = height * scale;
  if (std::abs(fitted_w - w) <= 1e-9 * w && std::abs(fitted_h - h) <= 1e-9 * h) return ordered;
  const double left = x0 + w / 2 - fitted_w / 2;
  const double bottom = y0 + h / 2 - fitted_h / 2;
  return RectCorners{left, bottom, left + fitted_w, bottom + fitted_h};
}

void record_applied_marks(std::vector<AppliedRedactionMark>& applied,
                          std::span<const redact::RedactionMark> marks,
                          const std::optional<std::vector<std::uint64_t>>& pages,
                          std::span<const pdf::CosObjectId> page_list) {
  for (const redact::RedactionMark& mark : marks) {
    if (!redact::mark_on_pages(mark, pages)) continue;
    if (mark.page_index >= page_list.size()) continue;
    applied.push_back({page_list[mark.page_index], mark});
  }
}

std::string renamed_fields_notice(std::span<const std::pair<std::string, std::string>> pairs) {
  std::string listed;
  for (std::size_t i = 0; i < pairs.size() && i < 5; ++i) {
    if (i > 0) listed += ", ";
    listed += fmt::format("{} \u2192 {}", pairs[i].first, pairs[i].second);
  }
  const std::string tail =
      pairs.size() > 5 ? fmt::format(", and {} more", pairs.size() - 5) : std::string();
  return fmt::format(
      "inserted pages renamed {} form field{} to keep their names separate ({}{}); scripts that "
      "refer to the old names were not rewritten",
      pairs.size(), pairs.size() == 1 ? "" : "s", listed, tail);
}

}  // namespace varnosta::engine
