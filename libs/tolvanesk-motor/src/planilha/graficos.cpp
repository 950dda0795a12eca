#include "planilha/graficos.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>

namespace tolvanesk::motor::planilha {

namespace {

using varnosta::edit::ExportTextItem;
using varnosta::edit::RuledLine;

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Lines of one kind this close in position or extent are one line.
constexpr double same_place = 1.5;
// A label is short: a tick, a category, a title, a legend entry.
constexpr std::size_t label_length = 40;
// Pages with more rules than this are not searched for charts.
constexpr std::size_t rule_limit = 4000;

bool near(double a, double b) { return std::abs(a - b) <= same_place; }

// A number as an axis writes it: a sign, digits with separators, a
// fraction, a unit or a per cent sign after them.
std::optional<double> axis_number(std::string_view text) {
  std::string t(base::trim_white_space(text));
  if (t.starts_with("\u2212")) t.replace(0, 3, "-");
  std::string digits;
  bool any = false;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const char c = t[k];
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
      any = true;
    } else if (c == '-' || c == '+') {
      if (!digits.empty()) return std::nullopt;
      digits.push_back(c);
    } else if (c == '.' || c == ',') {
      digits.push_back(c);
    } else if (c == '%' || c == '$' || c == ' ' || c == 'k' || c == 'K' || c == 'M') {
      continue;
    } else {
      return std::nullopt;
    }
  }
  if (!any) return std::nullopt;
  // Of two kinds of separator the later is the decimal one; a kind that
  // comes once is decimal unless three digits follow it.
  const std::size_t dot = digits.rfind('.'), comma = digits.rfind(',');
  std::optional<std::size_t> decimal;
  if (dot != std::string::npos && comma != std::string::npos) {
    decimal = std::max(dot, comma);
  } else if (const std::size_t one = dot != std::string::npos ? dot : comma; one != std::string::npos) {
    const bool once = digits.find(digits[one]) == one;
    if (once && digits.size() - one - 1 != 3) decimal = one;
  }
  std::string plain;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (digits[k] == '.' || digits[k] == ',') {
      if (decimal && k == *decimal) plain.push_back('.');
      continue;
    }
    plain.push_back(digits[k]);
  }
  try {
    std::size_t used = 0;
    const double v = std::stod(plain, &used);
    if (used != plain.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

bool short_label(const ExportTextItem& it) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < it.text.size(); ++n) base::decode_utf8_lossy(it.text, pos);
  const double height = std::abs(it.y1 - it.y0);
  const double width = std::abs(it.x1 - it.x0);
  const double size = std::fmax(it.font_size, 1.0);
  // A few lines at most (a legend's entries), along or across the page.
  return n <= label_length && (height < 3.5 * size || width < 3.5 * size);
}

double middle_x(const ExportTextItem& it) { return (it.x0 + it.x1) / 2; }
double middle_y(const ExportTextItem& it) { return (it.y0 + it.y1) / 2; }

bool inside(const Box& b, double x, double y) { return x > b.x0 && x < b.x1 && y > b.y0 && y < b.y1; }

// Values that step evenly, in their order.
bool even_steps(const std::vector<double>& values) {
  if (values.size() < 3) return false;
  const double step = values[1] - values[0];
  if (!(std::abs(step) > 0)) return false;
  for (std::size_t k = 2; k < values.size(); ++k) {
    if (!(std::abs(values[k] - values[k - 1] - step) <= 0.01 * std::abs(step) + 1e-9)) return false;
  }
  return true;
}

// Evenly spaced positions, ascending.
bool evenly_spaced(const std::vector<double>& positions) {
  if (positions.size() < 3) return false;
  const double step = (positions.back() - positions.front()) / static_cast<double>(positions.size() - 1);
  if (!(step > 2)) return false;
  for (std::size_t k = 1; k < positions.size(); ++k) {
    if (!(std::abs(positions[k] - positions[k - 1] - step) <= 0.1 * step)) return false;
  }
  return true;
}

// The positions along `across` (y of horizontal lines, x of vertical ones)
// of each set of lines that share one extent along the other axis.
struct Family {
  double from = 0, to = 0;     // the shared extent
  std::vector<double> places;  // ascending, one a line
};

std::vector<Family> families(const std::vector<Box>& lines, bool horizontal) {
  std::vector<Family> out;
  for (const Box& l : lines) {
    const double from = horizontal ? l.x0 : l.y0, to = horizontal ? l.x1 : l.y1;
    const double place = horizontal ? (l.y0 + l.y1) / 2 : (l.x0 + l.x1) / 2;
    auto f = std::find_if(out.begin(), out.end(), [&](const Family& g) { return near(g.from, from) && near(g.to, to); });
    if (f == out.end()) {
      out.push_back({from, to, {}});
      f = out.end() - 1;
    }
    if (std::none_of(f->places.begin(), f->places.end(), [&](double p) { return near(p, place); })) {
      f->places.push_back(place);
    }
  }
  for (Family& f : out) std::sort(f.places.begin(), f.places.end());
  return out;
}

// Whether a numbered axis runs along one side of the plot: three or more
// numbers just outside it, spread along that side, stepping evenly.
bool numbered_axis(const Box& plot, std::span<const ExportTextItem> texts, double reach) {
  for (int side = 0; side < 4; ++side) {
    std::vector<std::pair<double, double>> ticks;  // (position along the side, value)
    for (const ExportTextItem& it : texts) {
      const std::optional<double> v = axis_number(it.text);
      if (!v) continue;
      const double x = middle_x(it), y = middle_y(it);
      const bool along_y = side < 2;
      const bool beside = side == 0   ? it.x1 <= plot.x0 + same_place && it.x1 >= plot.x0 - reach
                          : side == 1 ? it.x0 >= plot.x1 - same_place && it.x0 <= plot.x1 + reach
                          : side == 2 ? it.y1 <= plot.y0 + same_place && it.y1 >= plot.y0 - reach
                                      : it.y0 >= plot.y1 - same_place && it.y0 <= plot.y1 + reach;
      const bool within = along_y ? y >= plot.y0 - reach && y <= plot.y1 + reach
                                  : x >= plot.x0 - reach && x <= plot.x1 + reach;
      if (beside && within) ticks.emplace_back(along_y ? y : x, *v);
    }
    std::sort(ticks.begin(), ticks.end());
    std::vector<double> values;
    for (const auto& [position, value] : ticks) values.push_back(value);
    if (even_steps(values)) return true;
  }
  return false;
}

}  // namespace

std::vector<bool> chart_label_items(const varnosta::edit::ExportPageObject& page) {
  std::vector<bool> labels(page.texts.size(), false);
  if (page.ruled_lines.size() > rule_limit || page.texts.empty()) return labels;
  std::vector<Box> horizontal, vertical;
  for (const RuledLine& r : page.ruled_lines) {
    const Box b{std::fmin(r.x0, r.x1), std::fmin(r.y0, r.y1), std::fmax(r.x0, r.x1), std::fmax(r.y0, r.y1)};
    const double w = b.x1 - b.x0, h = b.y1 - b.y0;
    if (h <= 3 && w > 10) horizontal.push_back(b);
    if (w <= 3 && h > 10) vertical.push_back(b);
  }
  std::vector<double> sizes;
  for (const ExportTextItem& it : page.texts) {
    if (std::isfinite(it.font_size) && it.font_size > 0) sizes.push_back(it.font_size);
  }
  std::sort(sizes.begin(), sizes.end());
  const double size = sizes.empty() ? 10.0 : sizes[sizes.size() / 2];

  std::vector<Box> plots;
  const auto empty_inside = [&](const Box& plot) {
    return std::none_of(page.texts.begin(), page.texts.end(), [&](const ExportTextItem& it) {
      return !base::is_blank(it.text) && inside(plot, middle_x(it), middle_y(it));
    });
  };
  // Gridlines: three or more evenly spaced lines of one extent with no text
  // between them (a ruled table holds its text between its lines).
  for (const bool across : {true, false}) {
    for (const Family& f : families(across ? horizontal : vertical, across)) {
      if (!evenly_spaced(f.places)) continue;
      const Box plot = across ? Box{f.from, f.places.front(), f.to, f.places.back()}
                              : Box{f.places.front(), f.from, f.places.back(), f.to};
      if (empty_inside(plot) || numbered_axis(plot, page.texts, 6 * size)) plots.push_back(plot);
    }
  }
  // A frame (two lines of one extent each way, meeting at the corners) with
  // a numbered axis along a side.
  for (const Family& h : families(horizontal, true)) {
    if (h.places.size() < 2) continue;
    for (const Family& v : families(vertical, false)) {
      if (v.places.size() < 2 || !near(v.from, h.places.front()) || !near(v.to, h.places.back()) ||
          !near(h.from, v.places.front()) || !near(h.to, v.places.back())) {
        continue;
      }
      const Box plot{h.from, h.places.front(), h.to, h.places.back()};
      if (numbered_axis(plot, page.texts, 6 * size)) plots.push_back(plot);
    }
  }
  for (const Box& plot : plots) {
    const double margin = std::fmax(3.5 * size, 0.15 * std::fmax(plot.x1 - plot.x0, plot.y1 - plot.y0));
    const Box around{plot.x0 - margin, plot.y0 - margin, plot.x1 + margin, plot.y1 + margin};
    for (std::size_t k = 0; k < page.texts.size(); ++k) {
      const ExportTextItem& it = page.texts[k];
      if (short_label(it) && inside(around, middle_x(it), middle_y(it))) labels[k] = true;
    }
  }
  return labels;
}

}  // namespace tolvanesk::motor::planilha
