#pragma once

#include "content/matrix.hpp"
#include "content/pages.hpp"
#include "edit/edit_error.hpp"
#include "edit/page_edit_records.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the page marks (headers and footers, Bates stamps, printer marks)
// and the moves of drawings need to write their content.
namespace varnosta::edit {

struct MarkDate {
  std::int64_t year = 1970;
  std::uint32_t month = 1;
  std::uint32_t day = 1;
};

// The template with its <<placeholders>> filled for one page.
std::string mark_text_for_page(std::string_view text, std::uint32_t page_number, std::uint64_t page_count,
                               std::uint64_t bates_number, const MarkDate& date);
// At line feeds, a carriage return before one dropped; no empty last line
// after a final line feed, no line for an empty text.
std::vector<std::string> split_mark_lines(std::string_view text);

// The lines of the tallest non-blank text, or none when all are blank.
std::optional<std::uint64_t> header_line_count(std::span<const std::string> texts);
// The matrix to put in front of the page's content so that it fits between
// the header's and the footer's room, centred; none when shrinking is off.
std::expected<std::optional<content::Matrix>, EditError> shrink_page_for_margins(
    const HeaderFooterSettings& settings, const pdf::CosDocument& document, std::span<const content::PageEntry> pages,
    std::uint64_t page_index);

// "x0 y0 m x1 y1 l S\n"
void append_stroked_line(std::string& out, double x0, double y0, double x1, double y1);
// A stroked circle of radius r (Bézier control offset k) at (x, y) and the
// two lines crossing it.
void printer_mark_paths(double r, double k, std::string& out, double x, double y);

// Each (x, y) pair moved by (dx, dy), written as number operands.
std::vector<pdf::CosObject> offset_point_operands(std::span<const double> numbers, double dx, double dy);

}  // namespace varnosta::edit
