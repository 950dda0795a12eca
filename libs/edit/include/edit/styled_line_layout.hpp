#pragma once

#include "edit/edit_error.hpp"
#include "edit/line_breaks.hpp"
#include "edit/styled_layout.hpp"
#include "edit/styled_request.hpp"
#include "edit/styled_splice.hpp"
#include "edit/text_model.hpp"
#include "edit/thai_rows.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <unordered_map>
#include <vector>

// The line layout of styled replacement text: the width fit of lines that
// keep their own font, the paragraph's indent, the greedy line breaker and
// the widths of the lines it makes.
namespace varnosta::edit {

// By line index: the factor that turns a line's natural width into the
// width it takes on the page.
using FitScales = std::unordered_map<std::uint64_t, double>;

// Lines whose font is among the page fonts: box width over natural width
// in page space, 0.5 to 2; 1 where the request names the whole text's font
// resource or the line's range chooses a font or a resource.
FitScales fit_scale_by_line(std::span<const TextLine> lines, const PageFonts& fonts, const StyledTextRequest& request,
                            const std::unordered_map<std::uint64_t, StyleRange>& styles, SpaceAdvanceCache& spaces);

// For an invisible text layer, the factors carried over to the paragraph's
// font size.
void apply_fit_scale_to_sizes(FitScales& scales, std::span<const TextLine> lines, bool invisible,
                              double paragraph_size);

// The rows' common indent from the paragraph's left edge (a first row that
// is centred set aside), when consistent and at most a third of the width.
ParagraphIndent detect_paragraph_indent(const TextParagraph& paragraph, std::span<const TextLine> lines, double width);

struct StyledLine {
  std::vector<StyledChar> chars;
  std::size_t start = 0, end = 0;  // character indices of the input, end exclusive
  std::size_t dropped = 0;         // white space dropped at the wrap
  bool soft = false;               // began after a wrap
  std::uint64_t hard = 0;          // line breaks before it
};
using StyledLines = std::vector<StyledLine>;

// Greedy breaking at white space and Unicode break opportunities: a word
// moves to a new line when it passes the room by more than 0.5 pt; the
// first line of the text is narrowed by `first_indent`, the first after
// each line break by `break_indent`. Code 10 ends a line, code 13 is passed
// over. A word of `hyphenation` that passes the room is cut at one of its
// cuts instead when its head and a hyphen fit: the row ends with the head
// and a "-" of the head's last character's source and font.
std::expected<StyledLines, EditError> break_styled_lines(std::span<const StyledChar> chars, double first_indent,
                                                         double break_indent, const StyledCharsMeasure& measure,
                                                         double width, const WriterHyphenation* hyphenation = nullptr);

std::expected<std::vector<double>, EditError> measure_styled_lines(const StyledLines& lines,
                                                                   const StyledCharsMeasure& measure);

}  // namespace varnosta::edit
