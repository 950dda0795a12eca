#pragma once

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "content/matrix.hpp"
#include "edit/edit_error.hpp"
#include "edit/styled_layout.hpp"
#include "edit/styled_request.hpp"
#include "edit/text_model.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

// Rewritten text put into a page's content in place of the old: the
// paragraph mark around it, byte splices that leave everything else as it
// was, the stroke state the new text needs, and the page's write-back.
namespace varnosta::edit {

// `/P BMC` before the start operation and `EMC` before the end operation
// (after the last operation when the end lies past it).
struct ParagraphMarkPlacement {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // Placed before a text object's ET (the second form); otherwise after it.
  bool before_close = false;
  friend bool operator==(const ParagraphMarkPlacement&, const ParagraphMarkPlacement&) = default;
};

std::optional<ParagraphMarkPlacement> paragraph_mark_span(std::span<const std::uint64_t> paragraph_lines,
                                                          std::span<const TextLine> lines,
                                                          std::span<const content::ContentOperation> operations);

// The new bytes of each content stream: the new operations at the insertion
// index (after the last operation when it lies past it), the removed
// operations cut (keeping what a removed quote operator did to the text
// state, except at the anchor), replacements in place of their operations.
std::vector<pdf::ByteBuffer> splice_styled_text(const content::JoinedContent& content,
                                                std::span<const content::ContentOperation> operations,
                                                const std::optional<ParagraphMarkPlacement>& mark,
                                                std::uint64_t insertion,
                                                std::vector<content::ContentOperation> new_operations,
                                                const std::unordered_set<std::uint64_t>& removed,
                                                std::optional<std::uint64_t> anchor,
                                                std::map<std::uint64_t, content::ContentOperation> replacements);

// `/P BMC`, or the operator alone, when the flag is set.
void push_paragraph_mark(std::vector<content::ContentOperation>& operations, bool flag, std::string_view op);

// The operations that take the stroke-related state from `current` to
// `target` under the matrix in effect.
std::vector<content::ContentOperation> write_stroke_state_change(const TextStateSummary& target,
                                                                 const TextStateSummary& current,
                                                                 const content::Matrix& matrix);

// The page object with Contents and Resources set (keys keep their place).
std::expected<void, EditError> set_page_contents_and_resources(pdf::CosDocument& document, pdf::CosObjectId page,
                                                               pdf::CosObject contents,
                                                               const pdf::CosDictionary& resources);

// The indent of a row of styled text.
struct ParagraphIndent {
  double amount = 0;
  bool first_line_indented = false;
  bool first_line_centred = false;
  friend bool operator==(const ParagraphIndent&, const ParagraphIndent&) = default;
};
struct RowPlacement {
  double start_x = 0;
  bool centred = false;
  double width = 0;
};
void indent_line_box(std::size_t row, std::span<const bool> in_later_hard_paragraph,
                     std::span<const bool> after_wrap, const ParagraphIndent& indent, RowPlacement& placement);

// The places where justification stretches a line of styled characters: a
// shaped run counts once when it ends in white space, other runs each of
// their white-space characters.
std::uint64_t count_stretch_points(std::span<const StyledChar> chars,
                                   const std::function<bool(std::size_t first)>& shaped_run);
std::string styled_chars_text(std::span<const StyledChar> chars);
// The text-space font size of a style source line.
double line_font_size(const TextLine& line, std::optional<double> size_override, const StyledTextRequest& request,
                      const TextParagraph& paragraph);
std::optional<double> rows_start_at_different_y(std::span<const std::vector<std::uint64_t>> rows,
                                                std::span<const TextLine> lines);
std::expected<std::shared_ptr<const fonts::PdfFont>, EditError> paragraph_font_or_refuse(
    std::shared_ptr<const fonts::PdfFont> font);
std::expected<content::Matrix, EditError> paragraph_matrix_or_refuse(const std::optional<content::Matrix>& matrix);

}  // namespace varnosta::edit
