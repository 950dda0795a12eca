#include "snap.hpp"

#include <algorithm>
#include <cmath>

namespace tovrin {

std::optional<SnapPlan> snap_plan(const interpret::Matrix& t, std::uint32_t w, std::uint32_t h, std::uint32_t tw,
                                  std::uint32_t th) {
  // The whole device pixels an edge pair touches, kept in its order:
  // every pixel the image reaches is covered, as other renderers do (the
  // nearest whole pixel instead shifts small pictures, such as text drawn
  // as images, by up to half a pixel against them).
  // Edges within a thousandth of a pixel line count as on it, so that
  // rounding noise adds no column.
  constexpr double slack = 0.001;
  auto enclose = [](double& from, double& to, double u0, double u1) {
    if (u0 <= u1) {
      from = std::floor(u0 + slack);
      to = std::ceil(u1 - slack);
    } else {
      from = std::ceil(u0 - slack);
      to = std::floor(u1 + slack);
    }
  };
  auto sign = [](double v) { return v > 0 ? 1.0 : -1.0; };
  const double fw = w;
  const double fh = h;
  double x0 = 0;
  double x1 = 0;
  double y0 = 0;
  double y1 = 0;
  bool quarter = false;
  if (std::abs(t.b * fw) <= 0.01 && std::abs(t.c * fh) <= 0.01) {
    enclose(x0, x1, t.e, t.a * fw + t.e);
    enclose(y0, y1, t.f, t.d * fh + t.f);
  } else if (std::abs(t.a * fw) <= 0.01 && std::abs(t.d * fh) <= 0.01) {
    // The image's width runs along device y.
    quarter = true;
    enclose(x0, x1, t.e, t.c * fh + t.e);
    enclose(y0, y1, t.f, t.b * fw + t.f);
  } else {
    return std::nullopt;
  }
  // NaN fails every comparison below, as it must.
  constexpr double far = 1000000;
  for (const double v : {x0, x1, y0, y1}) {
    if (!(std::abs(v) < far)) return std::nullopt;
  }
  auto span = [](double from, double to) {
    return static_cast<std::uint32_t>(std::clamp(std::abs(to - from), 0.0, 4294967295.0));
  };
  const std::uint32_t sx = span(x0, x1);
  const std::uint32_t sy = span(y0, y1);
  SnapPlan plan;
  plan.width = quarter ? sy : sx;
  plan.height = quarter ? sx : sy;
  if (plan.width < 1 || plan.height < 1) return std::nullopt;
  auto differs = [](std::uint32_t p, std::uint32_t q) { return (p > q ? p - q : q - p) > 1; };
  if (differs(plan.width, tw) || differs(plan.height, th)) return std::nullopt;
  if (!quarter) {
    plan.to_device = {sign(t.a), 0, 0, sign(t.d), t.a > 0 ? std::min(x0, x1) : std::max(x0, x1),
                      t.d > 0 ? std::min(y0, y1) : std::max(y0, y1)};
  } else {
    plan.to_device = {0, sign(t.b), sign(t.c), 0, t.c > 0 ? std::min(x0, x1) : std::max(x0, x1),
                      t.b > 0 ? std::min(y0, y1) : std::max(y0, y1)};
  }
  return plan;
}

}  // namespace tovrin
