#include "snap.hpp"

#include <algorithm>
#include <cmath>

namespace tovrin {

std::optional<SnapPlan> snap_plan(const interpret::Matrix& t, std::uint32_t w, std::uint32_t h, std::uint32_t tw,
                                  std::uint32_t th) {
  auto round = [](double v) { return std::floor(v + 0.5); };
  auto sign = [](double v) { return v > 0 ? 1.0 : -1.0; };
  const double fw = w;
  const double fh = h;
  double x0 = 0;
  double x1 = 0;
  double y0 = 0;
  double y1 = 0;
  bool quarter = false;
  if (std::abs(t.b * fw) <= 0.01 && std::abs(t.c * fh) <= 0.01) {
    x0 = round(t.e);
    x1 = round(t.a * fw + t.e);
    y0 = round(t.f);
    y1 = round(t.d * fh + t.f);
  } else if (std::abs(t.a * fw) <= 0.01 && std::abs(t.d * fh) <= 0.01) {
    // The image's width runs along device y.
    quarter = true;
    x0 = round(t.e);
    x1 = round(t.c * fh + t.e);
    y0 = round(t.f);
    y1 = round(t.b * fw + t.f);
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
