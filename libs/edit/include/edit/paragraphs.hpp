#pragma once

#include "edit/edit_error.hpp"
#include "edit/page_background.hpp"
#include "edit/text_block.hpp"
#include "edit/text_model.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// Text lines grouped into rows and rows into paragraphs.
namespace varnosta::edit {

// With mixed styles (editing) lines of different fonts and styles may share
// a row and a paragraph; without (export) they never do.
std::vector<TextParagraph> group_text_runs(std::span<const TextLine> lines, bool mixed_styles);

// The same, a paragraph also ending where a drawing parts two of its rows:
// a rule (a table's border) or the edge of a filled box wider than the
// text it holds (a shaded cell) between the rows, under most of both.
std::vector<TextParagraph> group_text_runs(std::span<const TextLine> lines, bool mixed_styles,
                                           const PageRulings& rulings);

// The page's rulings as the paragraphs read them: none when its content
// does not read completely, so that no partial drawing splits its text.
PageRulings paragraph_rulings(const pdf::CosDocument& document, std::uint64_t page_index);

// The page's lines grouped for editing.
std::expected<std::vector<TextParagraph>, EditError> regroup_page_text(const pdf::CosDocument& document,
                                                                       std::uint64_t page_index);

// The engine's text block of a paragraph: its text, and its page box when
// finite.
TextBlock text_block_of(const TextParagraph& paragraph);

std::pair<double, double> line_direction(const TextLine& line);
std::optional<Box> union_frame_box(std::span<const std::uint64_t> indices, std::span<const TextLine> lines);
bool starts_with_list_marker(std::string_view text);
bool same_line_context(const TextLine& p, const TextLine& c);
bool same_font_style_size(const TextLine& p, const TextLine& c);

}  // namespace varnosta::edit
