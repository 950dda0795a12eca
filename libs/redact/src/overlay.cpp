/*
 * Produces the PDF drawing operators that paint over redacted areas: coloured rectangles first,
 * then optional text clipped to each area. Marks are grouped by page, and build_redaction_overlays
 * turns each group into one content string through append_mark and append_area_text. All output
 * goes through append_within_budget against a single byte budget shared by all pages, and large
 * repeats are refused before their text is built. check_overlay_texts stands apart and has to run
 * before any redaction, since its message says that nothing was redacted.
 */
#include "redact/overlay.hpp"

#include "fonts/standard_fonts.hpp"
#include "fonts/text_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::redact {
namespace {

// Also used for numbers that are not finite, so callers see one kind of error for any overlay that
// cannot be drawn.
RedactionError budget_refusal() { return RedactionError::with_kind(RedactionErrorKind::AppearanceBudget); }

fonts::StandardFont standard_font(OverlayFont font) {
  switch (font) {
    case OverlayFont::Times: return fonts::times_roman;
    case OverlayFont::Courier: return fonts::courier;
    case OverlayFont::Helvetica: break;
  }
  return fonts::helvetica;
}

std::string_view resource_name(OverlayFont font) {
  switch (font) {
    case OverlayFont::Times: return "VNTimes";
    case OverlayFont::Courier: return "VNCour";
    case OverlayFont::Helvetica: break;
  }
  return "VNHelv";
}

bool finite_all(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The pieces of one mark's text inside one area.
std::expected<void, RedactionError> append_area_text(std::string& out, std::uint64_t& budget,
                                                     const RedactionMark& mark,
                                                     const std::array<double, 4>& area,
                                                     const std::array<double, 3>& colour) {
  const double x0 = area[0];
  const double y0 = area[1];
  const double x1 = area[2];
  const double y1 = area[3];
  const double w = x1 - x0;
  const double h = y1 - y0;
  const fonts::StandardFont font = standard_font(mark.font);
  double size = mark.font_size;
  // A size of zero or less asks for automatic sizing: 70% of the height, at most 12. An area 10
  // high gives 7, one 30 high gives 12.
  if (!(size > 0)) {
    size = std::min(0.7 * h, 12.0);
    const double width = fonts::standard_text_width(font, mark.overlay_text, size);
    // Text width grows linearly with the size, so scaling by the ratio makes it fit with 1 unit
    // free on each side. Text 100 wide at size 12 in an area 52 wide gets 12 * 50 / 100 = 6.
    if (width > w - 2 && width > 0) size *= std::max(w - 2, 0.0) / width;
  }
  if (!std::isfinite(size)) return std::unexpected(budget_refusal());
  // Text this small is left out without an error; the area has already been filled.
  if (size < 2) return {};
  std::string line = mark.overlay_text;
  std::uint64_t lines = 1;
  if (mark.repeat) {
    const double unit = fonts::standard_text_width(font, mark.overlay_text + " ", size);
    // At least one column and one row are drawn, even if they overflow the area and get clipped.
    // With w = 102 and a unit of 30 there are 3 columns; with h = 50 and size 10 there are 4 rows
    // of 12.
    const double columns = std::max(std::floor((w - 2) / std::max(unit, 0.01)), 1.0);
    const double rows = std::max(std::floor(h / (1.2 * size)), 1.0);
    const auto remaining = static_cast<double>(budget);
    // Compared as doubles before the casts below, because converting a double that does not fit
    // the integer type is undefined.
    if (!std::isfinite(columns) || !std::isfinite(rows) || columns > remaining || rows > remaining) {
      return std::unexpected(budget_refusal());
    }
    const auto n = static_cast<std::uint64_t>(columns);
    lines = static_cast<std::uint64_t>(rows);
    const std::uint64_t length = mark.overlay_text.size() + 1;
    // n copies with single spaces between them take n * length - 1 bytes: three times "VOID" is 3
    // * 5 - 1 = 14. The division rules out overflow in the product, and the check comes before the
    // memory is reserved.
    if (n > std::numeric_limits<std::uint64_t>::max() / length || n * length - 1 > budget) {
      return std::unexpected(budget_refusal());
    }
    line.clear();
    line.reserve(n * length - 1);
    for (std::uint64_t k = 0; k < n; ++k) {
      if (k > 0) line.push_back(' ');
      line += mark.overlay_text;
    }
  }
  const std::string literal = fonts::pdf_literal_string(fonts::encode_win_ansi(line));
  // The 4 is the length of " Tj ", written after each literal. The total for all rows is checked
  // before anything is appended; the positioning operators are charged later, as they are written.
  const std::uint64_t block = literal.size() + 4;
  if (lines > std::numeric_limits<std::uint64_t>::max() / block || block * lines > budget) {
    return std::unexpected(budget_refusal());
  }
  const double width = fonts::standard_text_width(font, line, size);
  // Centred unless quadding is 0 (left) or 2 (right), both of which leave 1 unit to the edge.
  double x = x0 + (w - width) / 2;
  if (mark.quadding == 0) x = x0 + 1;
  if (mark.quadding == 2) x = x1 - 1 - width;
  // Baseline of the top row, with the block of rows centred in the height. One row of size 10 in
  // an area 20 high sits at (20 + 12) / 2 - 9.5 = 6.5 above the bottom.
  double y = y0 + (h + static_cast<double>(lines) * 1.2 * size) / 2 - 0.95 * size;
  if (!finite_all({width, x, y})) return std::unexpected(budget_refusal());
  // The rectangle followed by W n clips the text to the area, and the closing Q lifts that clip
  // again before the next area.
  const std::string head = fmt::format(
      "q {} {} {} {} re W n BT {} {} {} rg /{} {} Tf ", format_overlay_number(x0), format_overlay_number(y0),
      format_overlay_number(w), format_overlay_number(h), format_overlay_number(colour[0]),
      format_overlay_number(colour[1]), format_overlay_number(colour[2]), resource_name(mark.font),
      format_overlay_number(size));
  if (auto r = append_within_budget(out, budget, head); !r) return r;
  for (std::uint64_t k = 0; k < lines; ++k) {
    // Tm sets an absolute position, so each row is placed independently of the text shown before
    // it.
    const std::string at =
        fmt::format("1 0 0 1 {} {} Tm ", format_overlay_number(x), format_overlay_number(y));
    if (auto r = append_within_budget(out, budget, at); !r) return r;
    if (auto r = append_within_budget(out, budget, literal); !r) return r;
    if (auto r = append_within_budget(out, budget, " Tj "); !r) return r;
    y -= 1.2 * size;
  }
  return append_within_budget(out, budget, "ET Q\n");
}

// A mark without an interior colour draws nothing at all, its overlay text included.
std::expected<void, RedactionError> append_mark(std::string& out, std::uint64_t& budget,
                                                const RedactionMark& mark) {
  if (!mark.interior_color) return {};
  const auto& fill = *mark.interior_color;
  if (!finite_all({fill[0], fill[1], fill[2]})) return std::unexpected(budget_refusal());
  for (const auto& a : mark.areas) {
    // The differences are tested too, since subtracting two finite coordinates can overflow to
    // infinity.
    if (!finite_all({a[0], a[1], a[2], a[3], a[2] - a[0], a[3] - a[1]})) {
      return std::unexpected(budget_refusal());
    }
  }
  if (auto r = append_within_budget(out, budget,
                                    fmt::format("q {} {} {} rg\n", format_overlay_number(fill[0]),
                                                format_overlay_number(fill[1]), format_overlay_number(fill[2])));
      !r) {
    return r;
  }
  for (const auto& a : mark.areas) {
    if (auto r = append_within_budget(out, budget,
                                      fmt::format("{} {} {} {} re f\n", format_overlay_number(a[0]),
                                                  format_overlay_number(a[1]), format_overlay_number(a[2] - a[0]),
                                                  format_overlay_number(a[3] - a[1])));
        !r) {
      return r;
    }
  }
  if (auto r = append_within_budget(out, budget, "Q\n"); !r) return r;
  if (mark.overlay_text.empty()) return {};
  if (mark.overlay_text.size() > budget) return std::unexpected(budget_refusal());
  if (!finite_all({mark.font_size, mark.text_color[0], mark.text_color[1], mark.text_color[2]})) {
    return std::unexpected(budget_refusal());
  }
  std::array<double, 3> colour = mark.text_color;
  for (double& c : colour) c = std::clamp(c, 0.0, 1.0);
  // Text starts only after all areas of the mark are filled, so an overlapping area of the same
  // mark cannot paint over it.
  for (const auto& area : mark.areas) {
    if (auto r = append_area_text(out, budget, mark, area, colour); !r) return r;
  }
  return {};
}

}  // namespace

// Only neighbouring marks are joined: pages 0, 0, 1, 0 give three groups, so callers wanting one
// group per page must pass marks ordered by page. The groups point into the given span, which has
// to outlive them.
std::vector<PageGroup> group_marks_by_page(std::span<const RedactionMark> marks) {
  std::vector<PageGroup> groups;
  for (const RedactionMark& mark : marks) {
    if (groups.empty() || groups.back().page_index != mark.page_index) {
      groups.push_back(PageGroup{mark.page_index, {}});
    }
    groups.back().marks.push_back(&mark);
  }
  return groups;
}

// Fixed three decimals with trailing zeros cut: 12.5 gives "12.5" and 3 gives "3". Fixed notation
// matters because PDF numbers have no exponent form.
std::string format_overlay_number(double value) {
  std::string text = fmt::format("{:.3f}", value);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

std::expected<void, RedactionError> append_within_budget(std::string& buffer, std::uint64_t& budget,
                                                         std::string_view piece) {
  // Checked first, so a piece is written whole or not at all and the unsigned budget cannot wrap
  // around.
  if (budget < piece.size()) return std::unexpected(budget_refusal());
  buffer.append(piece);
  budget -= piece.size();
  return {};
}

// Returns one overlay per group in the same order, with empty content where no mark paints. The
// budget is the caller's variable and holds what is left afterwards.
std::expected<std::vector<PageOverlay>, RedactionError> build_redaction_overlays(
    std::span<const PageGroup> groups, std::uint64_t& budget) {
  std::vector<PageOverlay> overlays;
  overlays.reserve(groups.size());
  for (const PageGroup& group : groups) {
    PageOverlay overlay{group.page_index, {}};
    for (const RedactionMark* mark : group.marks) {
      if (auto r = append_mark(overlay.content, budget, *mark); !r) return std::unexpected(r.error());
    }
    overlays.push_back(std::move(overlay));
  }
  return overlays;
}

// Stops at the first mark with a character that WinAnsi cannot encode. Page indexes count from 0,
// so the message adds 1.
std::expected<void, RedactionError> check_overlay_texts(std::span<const RedactionMark> marks) {
  for (const RedactionMark& mark : marks) {
    if (const auto c = fonts::first_non_win_ansi_char(mark.overlay_text)) {
      return std::unexpected(RedactionError(
          fonts::format_escaped_char_message(
              fmt::format("the overlay text of a redaction mark on page {}", mark.page_index + 1), *c) +
          "; change or clear that mark's overlay text, then apply again (nothing was redacted)"));
    }
  }
  return {};
}

}  // namespace varnosta::redact
