/*
 * Builds matrices that turn a rectangle about its own centre, and narrows an image's page box by
 * the clips it is drawn under. Both turning functions reduce the angle to a cosine and a sine and
 * share one helper, which keeps the centre fixed.
 */
#include "edit/image_matrices.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace varnosta::edit {
namespace {

content::Matrix turn_about_centre(const content::Rect& r, double c, double s) {
  const double cx = (r.x0 + r.x1) * 0.5;
  const double cy = (r.y0 + r.y1) * 0.5;
  // The last two terms cancel the centre's shift: for the box 0 0 4 2 with c = 0 and s = 1 they
  // are 1 and 3, so (2, 1) maps to itself.
  return {c, -s, s, c, cx - c * cx - s * cy, cy + s * cx - c * cy};
}

}  // namespace

std::optional<content::Matrix> rotate_about_rect_centre(const content::Rect& rect, double degrees) {
  if (!std::isfinite(degrees)) return std::nullopt;
  const double radians = std::fmod(degrees, 360.0) * 0.017453292519943295;
  return turn_about_centre(rect, std::cos(radians), std::sin(radians));
}

content::Matrix quarter_turn_about_rect_centre(const content::Rect& rect, std::uint64_t turns) {
  constexpr std::array<std::pair<double, double>, 4> table = {{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
  const auto [c, s] = table[turns & 3];
  return turn_about_centre(rect, c, s);
}

std::optional<content::Rect> clipped_image_rect(const ImagePlacement& placement) {
  content::Rect rect = placement.page_box;
  for (const ClipEntry& clip : placement.clips) {
    if (!clip.path) return std::nullopt;
    const std::optional<content::Rect> bounds = path_bounds(*clip.path);
    if (!bounds) return std::nullopt;
    const std::optional<content::Rect> cut = intersect_rects(rect, *bounds);
    if (!cut) return std::nullopt;
    rect = *cut;
  }
  return rect;
}

}  // namespace varnosta::edit
