#pragma once

#include "content/content_operation.hpp"
#include "edit/edit_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

// One line of page text retyped in place: the new words stand where the
// line's first text operation stood, in the line's own font where it can
// show them, else in a standard font (mixed word by word with the own font)
// or in Type 3 fallback fonts. Mixed text is wrapped in a VNEdLine span so
// that a later edit of the same line takes the whole earlier edit away.
namespace varnosta::edit {

// The name of the font the edit added to the page (a standard font's base
// name, or the fallback face's name and " Type3"); none when the line's own
// font showed the text. The page's unused fallback fonts are tidied after.
std::expected<std::optional<std::string>, EditError> edit_text_line(pdf::CosDocument& document,
                                                                    std::uint64_t page_index,
                                                                    std::uint64_t line_index, std::string_view text);
// The same without the tidy.
std::expected<std::optional<std::string>, EditError> rewrite_text_line(pdf::CosDocument& document,
                                                                       std::uint64_t page_index,
                                                                       std::uint64_t line_index, std::string_view text);

// Equal once white space is trimmed from both ends.
bool texts_equal_trimmed(std::string_view a, std::string_view b);

// Every line-break character one space; CR LF two.
std::string normalize_line_text(std::string_view text);

// Words of a text grouped by whether the font encodes them; each word after
// the first keeps the space before it.
struct FontWordRun {
  bool in_font = false;
  std::string text;
  friend bool operator==(const FontWordRun&, const FontWordRun&) = default;
};
std::vector<FontWordRun> split_words_by_font(const fonts::PdfFont& font, std::string_view text);

// The marked-content span opened at `begin`: its first and last operation
// indices; none when no EMC closes it.
std::optional<std::pair<std::uint64_t, std::uint64_t>> edited_line_span(
    std::span<const content::ContentOperation> operations, std::uint64_t begin);

}  // namespace varnosta::edit
