#pragma once

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "content/pages.hpp"
#include "edit/edit_error.hpp"
#include "edit/export_page_object.hpp"
#include "pdf/document.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

// Two small walks over a page's own content (forms are not entered): the
// colour of an opaque rectangle that covers the whole page before anything
// else is drawn, and the thin horizontal and vertical strokes and bars that
// rule tables.
namespace varnosta::edit {

inline constexpr std::size_t ruled_line_limit = 4096;

// A page's own content streams read and parsed once, for walks that share
// them.
struct ParsedPageContent {
  content::JoinedContent joined;
  content::ParsedContent parsed;
  // Every stream decoded completely.
  bool intact = true;
};

// Fails as read_page_content does.
std::expected<ParsedPageContent, EditError> parse_page_content(const pdf::CosDocument& document,
                                                               const content::PageEntry& page);

// The page's background colour, each component clamped to 0..1; none when
// the page does not start by filling the whole page opaquely.
std::optional<std::array<double, 3>> find_page_background(const pdf::CosDocument& document,
                                                          const content::PageEntry& page);
std::optional<std::array<double, 3>> find_page_background(const pdf::CosDocument& document,
                                                          const content::PageEntry& page,
                                                          const ParsedPageContent& own);

// The page's ruled lines in its user space (the content's own matrices
// applied), in content order, at most 4096. Fails when a content stream of
// the page was not completely decoded.
std::expected<std::vector<RuledLine>, EditError> find_ruled_lines(const pdf::CosDocument& document,
                                                                  const content::PageEntry& page);
std::expected<std::vector<RuledLine>, EditError> find_ruled_lines(const ParsedPageContent& own);

// The ruled lines, and the boxes of the axis-aligned rectangles the page
// fills that are no rule, in a device colour other than white (a table's
// shaded cells, a highlight, a background; white shows nothing on paper),
// both in content order and at most 4096 each. Fails as find_ruled_lines
// does. Given the page, a fill in a space of its ColorSpace resources is
// read through it too (an ICC-based space as its alternate or the device
// space of its N, an ink through its tint transform), and a pattern fill
// counts as shaded.
struct PageRulings {
  std::vector<RuledLine> lines;
  std::vector<RuledLine> filled_boxes;
};
std::expected<PageRulings, EditError> find_page_rulings(const ParsedPageContent& own);
std::expected<PageRulings, EditError> find_page_rulings(const pdf::CosDocument& document,
                                                        const content::PageEntry& page,
                                                        const ParsedPageContent& own);

// The segment's bounding box when it is a rule: finite, its smaller side at
// most 2 and its larger side above 2.
std::optional<RuledLine> segment_as_ruled_line(double x0, double y0, double x1, double y1);

// Whether the quadrilateral (finite, not degenerate) holds the box shrunk by
// 0.5 % of its width and height on every side.
bool quad_covers_box(const std::array<std::array<double, 2>, 4>& quad, const std::array<double, 4>& box);

}  // namespace varnosta::edit
