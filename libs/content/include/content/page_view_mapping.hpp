#pragma once

#include <array>
#include <cstdint>
#include <utility>

// The conversions between a page's default user space and the picture of
// the page as shown: the view, already turned by the page's rotation, whose
// y grows downward.
namespace varnosta::content {

struct PageViewMapping {
  float box_x0 = 0;
  float box_y0 = 0;
  float box_x1 = 0;
  float box_y1 = 0;
  float view_width = 0;
  float view_height = 0;
  // 0, 90, 180 or 270 degrees clockwise; any other value counts as 0.
  std::uint16_t rotation = 0;
};

std::pair<float, float> page_point_to_view(const PageViewMapping& mapping, float x, float y);
std::pair<float, float> view_point_to_page(const PageViewMapping& mapping, float x, float y);

// view_point_to_page for the many points of one page: what depends on the
// page alone is worked out once, and each point comes out as that gives it.
class ViewToPage {
 public:
  explicit ViewToPage(const PageViewMapping& mapping);
  std::pair<float, float> operator()(float x, float y) const {
    const float a = x / width_;
    const float b = y / height_;
    float s = a;
    float t = b;
    switch (rotation_) {
      case 90:
        s = b, t = 1 - a;
        break;
      case 180:
        s = 1 - a, t = 1 - b;
        break;
      case 270:
        s = 1 - b, t = a;
        break;
      default:
        break;
    }
    return {x0_ + across_ * s, y1_ - down_ * t};
  }

 private:
  float width_;  // the view's size, guarded against division by nothing
  float height_;
  std::uint16_t rotation_;  // 0, 90, 180 or 270
  float x0_;
  float across_;  // the box's width and height
  float down_;
  float y1_;
};

// The page coordinates of the rectangle's corners (left, top, right, bottom
// in view units), upper-left, upper-right, lower-left, lower-right: the
// order of a QuadPoints entry.
std::array<double, 8> view_rect_to_page_quad(const PageViewMapping& mapping, const std::array<float, 4>& rect);

}  // namespace varnosta::content
