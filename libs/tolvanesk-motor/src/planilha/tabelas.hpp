#pragma once

#include "edit/export_page_object.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Table detection on one page: grids drawn with ruled lines first, then
// borderless tables among the lines of the remaining text. Coordinates are
// points with y growing upwards. Running heads and feet join no table, but
// for those lying in the cells of a ruled grid that also holds body text:
// there they are rows of the table.
namespace tolvanesk::motor::planilha {

struct TableCell {
  std::string text;
  bool bold = false;
};

struct ColumnRange {
  double x0 = 0;
  double x1 = 0;
};

struct DetectedTable {
  std::vector<std::vector<TableCell>> rows;  // top row first, one cell per column
  std::vector<ColumnRange> columns;          // left to right
  double top = 0;
};

struct TextChunk {
  std::string text;
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  double size = 1;
  bool bold = false;
};

struct ChunkLine {
  std::vector<TextChunk> chunks;  // left to right
  bool repeated = false;
};

struct PageTables {
  std::vector<DetectedTable> tables;  // highest first
  std::vector<ChunkLine> text_lines;  // the text outside the tables
};

using Item = varnosta::edit::ExportTextItem;

// Empty rows and columns removed; none when fewer than two cells are filled
// or a cell holds an arithmetic run of four numbers (a numbered axis, not
// data).
std::optional<DetectedTable> finish_table(std::vector<std::vector<TableCell>> rows, std::vector<ColumnRange> columns,
                                          double top);

// Sorted ascending, then every value within 2 of the last one kept dropped.
std::vector<double> merge_close_coordinates(std::vector<double> values);

// The band of `v` among ascending boundaries, a value on an inner boundary
// in the band that begins there; none outside them.
std::optional<std::size_t> band_index(std::span<const double> bounds, double v);

// Path-halving root of a disjoint-set forest.
std::size_t union_find_root(std::vector<std::size_t>& parent, std::size_t i);

TextChunk chunk_from_item(const Item& item);

// The items grouped into lines of chunks, top to bottom; items that are not
// horizontal come last, one line each. A line all of whose items `running`
// marks is `repeated`.
std::vector<ChunkLine> build_chunk_lines(std::span<const Item* const> items,
                                         const std::function<bool(const Item*)>& running = {});

std::vector<ColumnRange> find_text_columns(std::span<const ChunkLine> lines);
std::optional<std::size_t> assign_chunk_column(std::span<const ColumnRange> columns, const TextChunk& chunk);

// The page's tables and its other text. `repeated` flags running heads and
// feet by item index; items past its end are body text.
PageTables detect_tables(const varnosta::edit::ExportPageObject& page, const std::vector<bool>& repeated);

// One page's result as one line of JSON, for people and tests.
std::string page_tables_json(const PageTables& page, std::size_t page_number);

}  // namespace tolvanesk::motor::planilha
