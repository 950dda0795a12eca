#pragma once

#include "edit/edit_error.hpp"
#include "edit/styled_request.hpp"
#include "edit/text_model.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

// Styled replacement text: one paragraph of a page replaced by a text with
// formatting of its own.
namespace varnosta::edit {

// The request's style ranges in start order (equal starts in request
// order), each checked: a non-empty stretch on character boundaries with
// finite formatting, a font size in (0, 14400], colour components in
// [0, 1], at most 1024 ranges, none overlapping the next.
std::expected<std::vector<std::reference_wrapper<const StyleRange>>, EditError> checked_style_ranges(
    std::string_view text, const StyledTextRequest& request);

// The request's style sources, checked to cover the text in order on
// character boundaries with the paragraph's own lines; without any, the
// sources of the word difference against the paragraph's text.
std::expected<std::vector<StyleSource>, EditError> checked_style_sources(const TextParagraph& paragraph,
                                                                         std::string_view text,
                                                                         const StyledTextRequest& request);

// The new text cut into pieces of one source line and one style range (or
// none), over a working copy of the page's lines with the restyled copies
// the pieces point to appended.
struct StyledPieces {
  std::vector<StyleSource> pieces;
  std::vector<TextLine> lines;
  std::uint64_t own_line_count = 0;  // the page's lines, before the copies
  std::unordered_map<std::uint64_t, StyleRange> styles;  // by restyled copy
  std::unordered_map<std::uint64_t, bool> underlines;    // by restyled copy, for ranges that set it
};

// A piece gets a restyled copy of its line when a range covers it or the
// request chooses a font (font_choice or bold): the font of the range's
// choice, the request's choice or the request's bold in the line's family
// ("VNRange" and the standard-14 name without hyphens), the range's font
// resource, size, fill colour, character spacing (over the line's scale)
// and horizontal scale (percent, 0.1 to 10 once divided).
StyledPieces styled_text_pieces(std::span<const TextLine> lines, const TextParagraph& paragraph,
                                std::span<const StyleSource> sources,
                                std::span<const std::reference_wrapper<const StyleRange>> ranges,
                                const StyledTextRequest& request);

struct StyledTextFonts {
  pdf::CosDictionary font_entries;  // the page's Font resources with the VNRange fonts set
  std::map<std::string, std::shared_ptr<const fonts::PdfFont>> fonts;
};

// The page's fonts for the styled text: a standard-14 WinAnsi entry for
// every VNRange line, the first 256 entries loaded, then the paragraph's
// own lines' fonts not yet loaded.
StyledTextFonts collect_styled_text_fonts(const pdf::CosDocument& document, const pdf::CosDictionary& resources,
                                          std::span<const std::uint64_t> paragraph_lines,
                                          std::span<const TextLine> working_lines);

struct StyledTextGeometry {
  double dx = 0, dy = 0;
  double width = 0;
};

// The request's offset and the wrap width: the request's width, or the
// paragraph's own (a single row or an invisible layer may grow to 36 pt
// short of the page's right edge, a single row centred in its column, as
// the page's `lines` show it, to the column's width), clamped to 1 to
// 14400.
std::expected<StyledTextGeometry, EditError> resolve_styled_text_geometry(
    const pdf::CosDocument& document, const pdf::CosDictionary& page,
    const TextParagraph& paragraph, const StyledTextRequest& request,
    std::span<const TextLine> lines = {});

// The paragraph's text replaced by the styled text; the substitute face
// the fonts report, if any. A text and request that change nothing write
// nothing and give no name.
std::expected<std::optional<std::string>, EditError> apply_styled_text(pdf::CosDocument& document,
                                                                       std::uint64_t page_index,
                                                                       const TextParagraph& paragraph,
                                                                       std::span<const TextLine> lines,
                                                                       std::string_view text,
                                                                       const StyledTextRequest& request,
                                                                       std::uint64_t fallback_glyphs_per_font);

}  // namespace varnosta::edit
