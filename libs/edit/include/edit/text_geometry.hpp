#pragma once

#include "content/content_operation.hpp"
#include "edit/text_model.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

// Small geometric tests over runs, lines and rectangles, and the shared
// helpers of the text readers and writers.
namespace varnosta::edit {

struct BaselineFrame {
  double cos = 1, sin = 0;
  double start_along = 0, end_along = 0, start_across = 0;
};

// A run as the continuation tests see it.
struct RunReference {
  double cos = 1, sin = 0;
  double start_across = 0;
  double start_along = 0;
  double end_along = 0;
  double size = 1;  // at least 1
  std::uint32_t writing_mode = 0;
  std::uint64_t code_count = 0;
};

BaselineFrame baseline_frame(const TextRun& run);
RunReference run_reference(const TextRun& run);
struct Continuation {
  bool continues = false;
  double gap = 0;
};
Continuation continues_baseline(const RunReference& previous, const TextRun& next, double gap_factor);
// Whether `next` stands just before `previous` on its baseline, wholly to
// its left in the direction of the text and at most `gap_factor` sizes
// away (glyphs set one by one from the right end of their word); the gap
// from its end to where `previous` starts.
Continuation precedes_on_baseline(const RunReference& previous, const TextRun& next, double gap_factor);
std::optional<double> pair_gap(std::span<const TextRun> runs);

std::pair<std::uint64_t, std::uint64_t> line_start_position(const TextLine& line);
std::optional<double> lines_min_left(std::span<const std::uint64_t> indices, std::span<const TextLine> lines);
std::vector<Box> line_page_boxes(std::span<const std::uint64_t> indices, std::span<const TextLine> lines);
std::vector<std::uint64_t> lines_starting_in(std::span<const TextLine> lines,
                                             const std::set<std::uint64_t>& operations);
bool rect_within_quad(const std::array<Point, 4>& quad, const Box& rect);
std::optional<Box> thin_rect_as_rule(const Box& rect);

// Content-stream number text: three decimals at most.
std::string format_content_number(double value);
// Whole values without a fraction, others with four decimals trimmed.
std::string format_number_trimmed(double value);

content::ContentOperation clone_content_operation(const content::ContentOperation& operation);
void extend_operations_cloned(std::vector<content::ContentOperation>& out,
                              std::span<const content::ContentOperation> operations);
std::uint64_t last_operation_index(std::span<const std::uint64_t> indices, std::span<const TextLine> lines,
                                   std::uint64_t start);
std::optional<Box> lines_bounding_box(std::span<const std::uint64_t> indices, std::span<const TextLine> lines);
double line_right_extent(std::span<const std::vector<std::uint64_t>> rows, std::span<const TextLine> lines,
                         double x, double tolerance);
// (left, top), (right, top), (left, bottom), (right, bottom). Horizontal:
// `interval` along x with the font's ascent and descent; vertical: along y
// with the half width.
std::array<Point, 4> run_box_corners(const content::Matrix& trm, double rise, bool vertical,
                                     double font_size, const fonts::PdfFont* font, double half_width,
                                     std::pair<double, double> interval);
void collect_reference_ids(std::vector<pdf::CosObject> objects, std::set<pdf::CosObjectId>& ids);

// Character tests and paragraph measures.
bool is_line_separator(char32_t c);
bool is_break_space(char32_t c);
std::optional<std::pair<double, std::uint64_t>> first_sized_line_gaps(std::span<const std::uint64_t> indices,
                                                                      std::span<const TextLine> lines);
std::uint64_t earliest_operation_index(std::span<const std::uint64_t> indices, std::span<const TextLine> lines,
                                       std::uint64_t start);

}  // namespace varnosta::edit
