#pragma once

#include "edit/export_page_object.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The export layout: a document's paragraphs, headings, tables, images and
// page boundaries in reading order, rebuilt from the page records. Spans and
// image items name their run and image by page and index into the records,
// which must outlive the layout.
namespace varnosta::exports {

using edit::ExportImage;
using edit::ExportPageObject;
using edit::ExportTextItem;
using edit::RuledLine;

// One piece of a block's text: a copy of its run's text, perhaps with one
// space added where words or lines were joined.
struct ExportSpan {
  std::string text;
  std::size_t page = 0;
  std::size_t run = 0;

  friend bool operator==(const ExportSpan&, const ExportSpan&) = default;
};

// A paragraph (heading level 0) or a heading (1 or 2).
struct ExportBlock {
  std::vector<ExportSpan> spans;  // never empty
  std::uint8_t heading_level = 0;

  friend bool operator==(const ExportBlock&, const ExportBlock&) = default;
};

struct ExportCell {
  std::string text;
  double font_size = 11.0;
  std::array<double, 3> colour{};
  std::uint64_t column_span = 1;
  bool bold = false;
  bool italic = false;
};

// Outer rules, each 0 or 1; top == 2 (the others 0) marks a table that is
// not a ruled grid.
struct TableBorders {
  std::uint8_t top = 2;
  std::uint8_t left = 0;
  std::uint8_t bottom = 0;
  std::uint8_t right = 0;

  friend bool operator==(const TableBorders&, const TableBorders&) = default;
};

inline constexpr TableBorders unruled_table{2, 0, 0, 0};

struct ExportTable {
  std::vector<double> column_edges;  // 2..63 left edges, ascending
  std::vector<std::vector<ExportCell>> rows;
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  TableBorders borders;
};

struct ImageRef {
  std::size_t page = 0;
  std::size_t image = 0;

  friend bool operator==(const ImageRef&, const ImageRef&) = default;
};

struct PageBreak {
  friend bool operator==(const PageBreak&, const PageBreak&) = default;
};

using ExportItem = std::variant<ExportBlock, ExportTable, ImageRef, PageBreak>;

// An item while its page is ordered; also what a writer that places a page
// itself works on.
struct PlacedItem {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  double font_size = 0;
  ExportItem item;
};

struct PageTables {
  std::vector<ExportTable> tables;  // top to bottom
  std::vector<bool> used;           // one per run: its text went into a cell
};

// --- reading order -------------------------------------------------------

// The document's layout: each page's items in reading order, a PageBreak
// between every two pages.
std::vector<ExportItem> reconstruct_layout(std::span<const ExportPageObject> pages);

// The prevailing text size in half points, weighted by text length; 11 for
// a document without text.
double body_text_size(std::span<const ExportPageObject> pages);

double dominant_text_angle(std::span<const ExportTextItem> runs);

struct Box {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;

  friend bool operator==(const Box&, const Box&) = default;
};

// The box of the box's corners turned back by the angle (degrees).
Box rotated_bounds(Box box, double angle);

PlacedItem make_text_item(std::span<const ExportTextItem> runs, std::vector<ExportSpan> group, double body);

// Greedy reading order over 2..2000 items (fewer pass as they are, more are
// sorted top to bottom, left to right); returns the items' indices.
std::vector<std::size_t> reading_order(std::span<const PlacedItem> items);

// --- lines and paragraphs --------------------------------------------------

struct BulletPair {
  std::size_t bullet = 0;
  std::size_t follower = 0;

  friend bool operator==(const BulletPair&, const BulletPair&) = default;
};

bool is_lone_bullet(const ExportTextItem& run);
std::vector<BulletPair> pair_bullets(std::span<const ExportTextItem> runs);
std::vector<std::optional<std::size_t>> link_line_neighbours(std::span<const ExportTextItem> runs);

// The page's text not used by tables, as lines merged into paragraphs; spans
// carry `page`.
std::vector<std::vector<ExportSpan>> layout_group_items(std::span<const ExportTextItem> runs,
                                                        const std::vector<bool>& used, double body,
                                                        std::size_t page = 0);

std::uint8_t classify_heading(std::span<const ExportTextItem> runs, std::span<const ExportSpan> group, double body);

bool begins_with_list_marker(std::string_view text);
bool ends_sentence(std::string_view text);

// --- tables -------------------------------------------------------------

PageTables layout_page_objects(std::span<const ExportTextItem> runs, std::span<const RuledLine> rules);

// --- shared geometry -------------------------------------------------------

// IEEE 754 totalOrder: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
bool total_less(double a, double b);

// Vertical overlap above half the smaller height.
bool shares_line(double a_y0, double a_y1, double b_y0, double b_y1);

}  // namespace varnosta::exports
