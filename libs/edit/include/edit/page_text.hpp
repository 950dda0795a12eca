#pragma once

#include "edit/edit_error.hpp"
#include "edit/text_geometry.hpp"
#include "edit/text_model.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

// A page's text lines: its runs merged along one baseline in one style.
namespace varnosta::edit {

// The page found by its index (from 0), read with its properties and
// without splitting invisible runs.
std::expected<std::vector<TextLine>, EditError> page_text_blocks(const pdf::CosDocument& document,
                                                                 std::uint64_t page_index);
std::expected<std::vector<TextLine>, EditError> build_page_text_blocks(const pdf::CosDocument& document,
                                                                       const pdf::CosDictionary& page,
                                                                       bool use_properties, bool split_invisible);

// The last run placed, which the next one may continue.
struct LineAnchor {
  RunReference reference;
  std::uint64_t ordinal = 0;
  std::uint64_t content_part = 0;
};
// The merging rule of page text: the run (from content stream `part`) is
// appended to the last line when it continues it, with a space between
// when the gap calls for one; otherwise it starts a new line. Runs of
// different parts never merge. A run that stands before the line goes in
// front of it; the lines read whole once finish_text_lines has joined them.
void add_run_to_lines(std::vector<TextLine>& lines, std::optional<LineAnchor>& anchor, TextRun& run,
                      std::uint64_t part, bool split_invisible);
// Visual-order text put back in logical order; blank lines dropped.
void finish_text_lines(std::vector<TextLine>& lines);

// The merge tests.
bool same_text_style(const TextLine& line, const TextRun& run);
bool same_font_or_edit_line(const TextLine& line, const TextRun& run);
bool same_stroke_state(const TextLine& line, const TextRun& run);
bool compatible_font(std::string_view resource_a, std::string_view base_a,
                     const std::optional<std::string>& fallback_a, std::string_view resource_b,
                     std::string_view base_b, const std::optional<std::string>& fallback_b);
bool same_base_font(std::string_view a, std::string_view b);
std::string_view strip_subset_tag(std::string_view name);
std::array<double, 3> fill_colour_rgb(const Operations& operations);
void adopt_source_font(TextLine& line, const TextRun& run);

}  // namespace varnosta::edit
