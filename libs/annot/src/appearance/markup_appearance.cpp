/*
 * Draws text markup and redaction outlines as path operators in parts.graphics, one shape per
 * quad. A quad's points are taken as upper left, upper right, lower left and lower right, so
 * closed outlines visit them in the order first, second, fourth, third. The squiggle points are
 * added up before anything is written, so a request over the limit is refused with no output.
 */
#include "annot/appearance_builders.hpp"

#include "annot/appearance_objects.hpp"
#include "appearance/content_text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::annot {
namespace {

using content_text::n;
using content_text::point;

// A step is a quarter of the quad's height but at least 1.5, and the count is kept within 1 to
// 10000. A baseline of 100 with h = 12 gives steps of 3 and so 34 segments. The limit is tested
// before the cast because converting an out-of-range double is undefined; a NaN quotient fails
// both tests and ends as 1.
std::uint64_t squiggle_segments(double baseline, double h) {
  const double q = std::ceil(baseline / std::max(0.25 * h, 1.5));
  std::uint64_t count = 0;
  if (q >= 10000) {
    count = 10000;
  } else if (q > 0) {
    count = static_cast<std::uint64_t>(q);
  }
  return std::max<std::uint64_t>(count, 1);
}

// Draws one zigzag along the quad's lower edge: odd points lie on the edge and even ones are
// raised by 2a towards the upper edge. A height of 20 gives a = 1.2 and a rise of 2.4. The stroke
// colour must already be set.
void squiggle(const Quad& q, std::string& out) {
  const double h = std::hypot(q[0] - q[4], q[1] - q[5]);
  const double a = std::max(0.06 * h, 0.75);
  const double dx = q[6] - q[4];
  const double dy = q[7] - q[5];
  const std::uint64_t count = squiggle_segments(std::hypot(dx, dy), h);
  out += n(std::min(2.0, std::max(0.5, 0.05 * h))) + " w 1 j\n";
  // Straight up is the direction for a quad of no height, where dividing by h is impossible.
  double ux = 0;
  double uy = 1;
  if (h > 0) {
    ux = (q[0] - q[4]) / h;
    uy = (q[1] - q[5]) / h;
  }
  for (std::uint64_t i = 0; i <= count; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(count);
    const double o = i % 2 == 0 ? 2 * a : 0;
    out += point(q[4] + t * dx + o * ux, q[5] + t * dy + o * uy, i == 0 ? "m" : "l");
  }
  out += "S\n";
}

}  // namespace

bool text_markup_appearance(const AppearanceContext& context, AppearanceParts& parts) {
  const auto quads = read_quad_points(*context.document, *context.dictionary);
  if (!quads) return false;
  const auto colour = context.colour.get();
  if (!colour) return false;
  const std::string& subtype = context.subtype;
  // A subtype other than these three is drawn as a squiggle.
  const bool squiggly = subtype != "Highlight" && subtype != "Underline" && subtype != "StrikeOut";
  if (squiggly) {
    // A file's squiggle asks for no more zigzag points than this in all.
    std::uint64_t total = 0;
    for (const Quad& q : *quads) {
      const double h = std::hypot(q[0] - q[4], q[1] - q[5]);
      // This must use the same lengths as squiggle does, or the limit would not match what is
      // drawn. One is added because a zigzag of n segments has n + 1 points.
      total += squiggle_segments(std::hypot(q[6] - q[4], q[7] - q[5]), h) + 1;
      if (total > max_squiggle_points) return false;
    }
  }
  std::string& out = parts.graphics;
  for (const Quad& q : *quads) {
    if (subtype == "Highlight") {
      out += fill_colour_operator(*colour);
      out += fmt::format("{} {} m {} {} l {} {} l {} {} l h f\n", n(q[0]), n(q[1]), n(q[2]),
                         n(q[3]), n(q[6]), n(q[7]), n(q[4]), n(q[5]));
    } else if (!squiggly) {
      const double h = std::hypot(q[0] - q[4], q[1] - q[5]);
      // g is the fraction of the way from the lower edge to the upper one. On a quad from y = 100
      // to y = 120 an underline lies at 101.6 and a strikeout at 108.4.
      const double g = subtype == "Underline" ? 0.08 : 0.42;
      out += stroke_colour_operator(*colour);
      out += n(std::min(3.0, std::max(0.5, 0.07 * h))) + " w\n";
      out += fmt::format("{} {} m {} {} l S\n", n(q[4] + g * (q[0] - q[4])),
                         n(q[5] + g * (q[1] - q[5])), n(q[6] + g * (q[2] - q[6])),
                         n(q[7] + g * (q[3] - q[7])));
    } else {
      out += stroke_colour_operator(*colour);
      squiggle(q, out);
    }
  }
  return true;
}

bool redaction_appearance(const AppearanceContext& context, AppearanceParts& parts) {
  const pdf::CosDictionary& dict = *context.dictionary;
  std::optional<Colour> outline;
  // OC counts only when it holds three finite numbers, which are then clamped to 0 to 1; otherwise
  // it is treated as absent.
  if (auto oc = read_number_array_entry(dict, "OC"); oc && oc->size() == 3 &&
      std::all_of(oc->begin(), oc->end(), [](double v) { return std::isfinite(v); })) {
    outline = Colour{std::clamp((*oc)[0], 0.0, 1.0), std::clamp((*oc)[1], 0.0, 1.0),
                     std::clamp((*oc)[2], 0.0, 1.0)};
  }
  std::vector<Quad> quads;
  // QuadPoints that are present but unreadable fail the build. Only when the entry is missing does
  // the annotation's rect stand in, and then only if OC gave a colour. The rect is inset by 0.5,
  // half the line width of 1, to keep the stroke inside it.
  if (dict.get("QuadPoints") != nullptr) {
    auto read = read_quad_points(*context.document, dict);
    if (!read) return false;
    quads = std::move(*read);
  } else {
    if (!outline) return false;
    const auto [x1, y1, x2, y2] = context.rect;
    quads.push_back({x1 + 0.5, y2 - 0.5, x2 - 0.5, y2 - 0.5, x1 + 0.5, y1 + 0.5, x2 - 0.5, y1 + 0.5});
  }
  // The order of preference is OC, then the context's colour, then a fixed red.
  const Colour colour = outline.value_or(context.colour.get().value_or(Colour{0.89, 0.13, 0.13}));
  std::string& out = parts.graphics;
  out += stroke_colour_operator(colour) + "1 w\n";
  for (const Quad& q : quads) {
    out += fmt::format("{} {} m {} {} l {} {} l {} {} l h S\n", n(q[0]), n(q[1]), n(q[2]),
                       n(q[3]), n(q[6]), n(q[7]), n(q[4]), n(q[5]));
  }
  return true;
}

}  // namespace varnosta::annot
