// Path operands of moved drawings, and the paths of printer marks.
#include "edit/page_mark_helpers.hpp"

#include "content/operands.hpp"
#include "edit/text_geometry.hpp"

#include <fmt/format.h>

namespace varnosta::edit {

std::vector<pdf::CosObject> offset_point_operands(std::span<const double> numbers, double dx, double dy) {
  std::vector<pdf::CosObject> out;
  out.reserve(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    out.push_back(content::number_operand(numbers[i] + (i % 2 == 0 ? dx : dy)));
  }
  return out;
}

void append_stroked_line(std::string& out, double x0, double y0, double x1, double y1) {
  out += fmt::format("{} {} m {} {} l S\n", format_content_number(x0), format_content_number(y0),
                     format_content_number(x1), format_content_number(y1));
}

void printer_mark_paths(double r, double k, std::string& out, double x, double y) {
  const auto n = [](double v) { return format_content_number(v); };
  const auto curve = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
    return fmt::format(" {} {} {} {} {} {} c", n(x1), n(y1), n(x2), n(y2), n(x3), n(y3));
  };
  out += fmt::format("{} {} m", n(x + r), n(y));
  out += curve(x + r, y + k, x + k, y + r, x, y + r);
  out += curve(x - k, y + r, x - r, y + k, x - r, y);
  out += curve(x - r, y - k, x - k, y - r, x, y - r);
  out += curve(x + k, y - r, x + r, y - k, x + r, y);
  out += " S\n";
  append_stroked_line(out, x - 1.6 * r, y, x + 1.6 * r, y);
  append_stroked_line(out, x, y - 1.6 * r, x, y + 1.6 * r);
}

}  // namespace varnosta::edit
