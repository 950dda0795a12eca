/*
 * Converts points between a page's box, where y grows upward, and a view, where y grows downward,
 * taking the page rotation into account. Points going to the view are first scaled to fractions of
 * the box, then turned, then scaled to the view size.
 */
#include "content/page_view_mapping.hpp"

#include <cmath>

namespace varnosta::content {
namespace {

// Every division is guarded: a divisor below 0.001, or NaN, is 0.001.
float guarded(float divisor) {
  constexpr float least = 0.001f;
  return std::isnan(divisor) || divisor < least ? least : divisor;
}

// Other values, 450 and 360 included, count as unrotated; nothing is reduced modulo 360 here.
std::uint16_t quarter(std::uint16_t rotation) {
  return rotation == 90 || rotation == 180 || rotation == 270 ? rotation : 0;
}

}  // namespace

std::pair<float, float> page_point_to_view(const PageViewMapping& m, float x, float y) {
  const float u = (x - m.box_x0) / guarded(m.box_x1 - m.box_x0);
  const float v = (m.box_y1 - y) / guarded(m.box_y1 - m.box_y0);
  float a = u;
  float b = v;
  // At 90 the box's top left corner, u = 0 and v = 0, gives a = 1 and b = 0, the view's top right.
  switch (quarter(m.rotation)) {
    case 90: a = 1 - v, b = u; break;
    case 180: a = 1 - u, b = 1 - v; break;
    case 270: a = v, b = 1 - u; break;
    default: break;
  }
  return {a * m.view_width, b * m.view_height};
}

ViewToPage::ViewToPage(const PageViewMapping& m)
    : width_(guarded(m.view_width)),
      height_(guarded(m.view_height)),
      rotation_(quarter(m.rotation)),
      x0_(m.box_x0),
      across_(m.box_x1 - m.box_x0),
      down_(m.box_y1 - m.box_y0),
      y1_(m.box_y1) {}

std::pair<float, float> view_point_to_page(const PageViewMapping& m, float x, float y) {
  return ViewToPage(m)(x, y);
}

std::array<double, 8> view_rect_to_page_quad(const PageViewMapping& m, const std::array<float, 4>& r) {
  // The corners go row by row, not around the outline: both at r[1] first, then both at r[3].
  const std::array<std::pair<float, float>, 4> corners = {
      view_point_to_page(m, r[0], r[1]), view_point_to_page(m, r[2], r[1]), view_point_to_page(m, r[0], r[3]),
      view_point_to_page(m, r[2], r[3])};
  std::array<double, 8> quad{};
  for (std::size_t i = 0; i < 4; ++i) {
    quad[2 * i] = corners[i].first;
    quad[2 * i + 1] = corners[i].second;
  }
  return quad;
}

}  // namespace varnosta::content
