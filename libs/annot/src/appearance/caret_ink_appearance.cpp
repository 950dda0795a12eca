/*
 * Draws caret and ink annotations as content-stream text added to an AppearanceParts. The caret is
 * one filled shape in parts.graphics, with an optional paragraph sign in parts.text and the font
 * for it in parts.resources; ink is one stroked path per non-empty entry of InkList.
 * caret_appearance falls back to defaults and returns true, while ink_appearance returns false and
 * leaves parts unchanged when its colour or points can't be used.
 */
#include "annot/appearance_builders.hpp"

#include "annot/appearance_objects.hpp"
#include "annot/comment_geometry.hpp"
#include "annot/comment_text.hpp"
#include "annot/line_endings.hpp"
#include "appearance/content_text.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::annot {
namespace {

using content_text::n;
using content_text::point;

}  // namespace

bool caret_appearance(const AppearanceContext& context, AppearanceParts& parts) {
  const pdf::CosDictionary& dict = *context.dictionary;
  const Colour colour = context.colour.get().value_or(Colour{0, 0.47, 0.84});
  const auto [x1, y1, x2, y2] = context.rect;
  double L = x1;
  double B = y1;
  double R = x2;
  double T = y2;
  if (auto rd = read_number_array_entry(dict, "RD"); rd && rd->size() == 4 &&
      std::all_of(rd->begin(), rd->end(), [](double v) { return std::isfinite(v) && v >= 0; })) {
    const double l = x1 + (*rd)[0];
    const double b = y1 + (*rd)[3];
    const double r = x2 - (*rd)[2];
    const double t = y2 - (*rd)[1];
    // Insets that leave no area are ignored, and the caret then keeps the whole rectangle.
    if (r > l && t > b) {
      L = l;
      B = b;
      R = r;
      T = t;
    }
  }
  std::optional<std::pair<double, Point>> sign;  // size and position
  const pdf::CosObject* sy = dict.get("Sy");
  if (sy != nullptr && sy->is_name("P")) {
    const double f = 0.6 * (T - B);
    const double g = 0.1 * f;
    const double wp = comment_text_width("\xC2\xB6", fonts::helvetica, f);
    const double need = wp + g;
    // The caret gives up at most half its width for the sign, which then shrinks to the room left.
    // With need 7.2 and a caret 10 wide ending at x2, R moves by 5, room is 5 and s is about 0.69.
    // This has to come before mid and d, which use the final R.
    if (need > x2 - R) R -= std::min(need - (x2 - R), (R - L) / 2);
    const double room = x2 - R;
    const double s = room < need ? room / need : 1;
    const double size = f * s;
    if (size > 0 && std::isfinite(size)) sign = {size, {R + g * s, B + 0.18 * f * s}};
  }
  const double mid = (L + R) / 2;
  const double d = 0.1 * (R - L);
  const double h = T - B;
  std::string& out = parts.graphics;
  out += fill_colour_operator(colour);
  out += fmt::format("{} {} m {} {} {} {} {} {} c {} {} {} {} {} {} c h f\n", n(L), n(B),
                     n(mid - d), n(B + 0.2 * h), n(mid), n(T - 0.25 * h), n(mid), n(T), n(mid),
                     n(T - 0.25 * h), n(mid + d), n(B + 0.2 * h), n(R), n(B));
  if (sign) {
    parts.text += fmt::format("BT /Helv {} Tf {} {} Td (\xB6) Tj ET\n", n(sign->first),
                              n(sign->second.first), n(sign->second.second));
    pdf::dict_set(parts.resources, "Font",
                  pdf::CosObject::dictionary(standard_font_resource(fonts::helvetica)));
  }
  return true;
}

bool ink_appearance(const AppearanceContext& context, AppearanceParts& parts) {
  const auto colour = context.colour.get();
  const pdf::CosObject* ink = context.dictionary->get("InkList");
  if (!colour || ink == nullptr || ink->as_array() == nullptr) return false;
  // Collected apart from parts, so that a bad element further on leaves nothing half written.
  std::string out = stroke_colour_operator(*colour) + n(context.border_width) + " w 1 J 1 j\n" +
                    dash_operator(*context.dictionary);
  for (const pdf::CosObject& element : *ink->as_array()) {
    const pdf::CosArray* items = element.as_array();
    if (items == nullptr) return false;
    const auto numbers = numbers_from_objects(*items);
    if (!numbers) return false;
    std::vector<Point> stroke;
    // An odd number at the end of a stroke has no partner and is dropped.
    for (std::size_t k = 0; k + 1 < numbers->size(); k += 2) {
      stroke.emplace_back((*numbers)[k], (*numbers)[k + 1]);
    }
    if (stroke.empty()) continue;
    out += point(stroke[0].first, stroke[0].second, "m");
    if (stroke.size() == 1) {
      out += point(stroke[0].first + 0.01, stroke[0].second, "l");
    } else if (stroke.size() == 2) {
      out += point(stroke[1].first, stroke[1].second, "l");
    } else {
      for (const CurveSegment& s : smooth_stroke(stroke)) {
        out += curve_to_text(s.c1.first, s.c1.second, s.c2.first, s.c2.second, s.end.first,
                             s.end.second);
      }
    }
    out += "S\n";
  }
  parts.graphics += out;
  return true;
}

}  // namespace varnosta::annot
