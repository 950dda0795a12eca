// Areas of a page the edits after the twenty take from the page's view: the
// "retangulo" of an edit and its place in the page's own space.
#include "funcoes/planos.hpp"

#include "content/page_view_mapping.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tolvanesk::motor {

// Three outcomes: a missing or null key gives a good result holding an empty optional, four good
// numbers give the area, and all else is an error naming entry i. Callers must test the result
// before the optional inside it.
MotorResult<std::optional<std::array<float, 4>>> view_area_option(const Json& entry,
                                                                  std::size_t i) {
  const Json* v = member(entry, "retangulo");
  if (v == nullptr || v->is_null()) return std::optional<std::array<float, 4>>();
  std::array<float, 4> area{};
  bool ok = v->is_array() && v->size() == 4;
  for (std::size_t k = 0; ok && k < 4; ++k) {
    // The first bad element ends the loop. Range is tested on the double, before narrowing to
    // float: 9999999 passes, 10000000 does not. Corner order is not checked here.
    ok = (*v)[k].is_number() && std::isfinite((*v)[k].get<double>()) &&
         std::abs((*v)[k].get<double>()) < 1e7;
    if (ok) area[k] = static_cast<float>((*v)[k].get<double>());
  }
  if (!ok) {
    return std::unexpected(
        option_error_from_string(fmt::format("acoes[{}].retangulo: 4 números, em pontos a partir "
                                             "do canto de cima à esquerda (x0, y0, x1, y1)",
                                             i)));
  }
  return std::optional<std::array<float, 4>>(area);
}

// The mapping takes the page's rotation, so view corners may change order. Taking the extremes of
// all four restores x0 <= x1 and y0 <= y1: corners (110, 20), (110, 70), (10, 70), (10, 20) give
// {10, 20, 110, 70}.
std::array<double, 4> page_rect_of_view(const varnosta::render::PageInfo& p,
                                        const std::array<float, 4>& view) {
  const varnosta::content::PageViewMapping mapping{
      p.x0, p.y0, p.x1, p.y1, p.width, p.height, static_cast<std::uint16_t>(p.rotation)};
  const std::array<double, 8> quad = varnosta::content::view_rect_to_page_quad(mapping, view);
  const auto [x0, x1] = std::minmax({quad[0], quad[2], quad[4], quad[6]});
  const auto [y0, y1] = std::minmax({quad[1], quad[3], quad[5], quad[7]});
  return {x0, y0, x1, y1};
}

}  // namespace tolvanesk::motor
