#pragma once

#include "edit/added/added_item.hpp"
#include "edit/edit_error.hpp"
#include "edit/fallback_fonts.hpp"
#include "edit/page_edit_records.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How the text of an added text box becomes lines: which characters can be
// drawn, the breaking into lines inside the box, where each line starts and
// how it is justified, and the height the stored box gets.
namespace varnosta::edit {

// One visual line: its text in logical order, its direction and the
// paragraph (hard line) it belongs to, from 0.
struct BrokenLine {
  std::string text;
  bool right_to_left = false;
  std::size_t paragraph = 0;
  friend bool operator==(const BrokenLine&, const BrokenLine&) = default;
};

// Line pitch and first baseline, in units of the font size.
inline constexpr double added_line_pitch = 1.2;
inline constexpr double added_first_baseline = 0.95;

// U+0600..U+06FF but U+061C, U+0750..U+077F, U+0870..U+08FF, U+FB50..U+FDFF,
// U+FE70..U+FEFC.
bool is_arabic_char(char32_t c);
bool is_added_hebrew_char(char32_t c);
bool is_thai_char(char32_t c);

// "the standard fonts can't draw "x" (U+XXXX); only Western European
// characters can be added as text for now"
std::string undrawable_char_message(char32_t c);

// The character checks of an item's text: none, or the refusal (the Thai
// font message, the Hebrew font message when no Hebrew face can be had, or
// the undrawable-character message).
std::optional<std::string> added_text_refusal(const AddedText& item);

// Whether the text is drawn with shaped-text fonts: it holds Thai, Arabic
// (U+061C included) or Hebrew, or characters that a fallback face draws.
// An item that replaces another takes the same road, so that its words are
// never turned into "?".
bool draws_shaped(std::string_view text);

// The glyphs of the characters that neither a standard font nor a script
// face draws (Greek, Cyrillic, CJK, symbols), each from the first fallback
// face of the item's family and weight that has it: none when the text has
// no such character; the refusal when the build has no fallback faces or
// none draws one of them.
std::expected<std::optional<std::vector<FallbackGlyphPlan>>, std::string> added_fallback_glyphs(
    const AddedText& item);
// The item's style for measuring and drawing, with the advances of its
// fallback glyphs.
AddedTextStyle added_text_style(const AddedText& item, const std::optional<std::vector<FallbackGlyphPlan>>& fallback);
AddedTextStyle added_text_style(const AddedText& item);

// The width of a line as drawn: shaped where it needs it, else in the
// item's standard font; character spacing included.
double added_line_width(const AddedText& item, const BrokenLine& line);

// The item's text broken into lines for the width of its box (at least the
// font size): at white space, and in Thai and CJK paragraphs also between
// words and characters. An empty paragraph gives one empty line.
std::vector<BrokenLine> break_text_lines(const AddedText& item);
std::vector<BrokenLine> break_text_lines(const AddedText& item, const AddedTextStyle& style);

// [left bottom right top]: the requested box's sides, its bottom moved to
// max(1, lines) line pitches below its top.
std::array<double, 4> laid_out_text_rect(const AddedText& item, std::size_t line_count);

struct LinePlacement {
  double x = 0;
  double baseline = 0;
  double word_spacing = 0;
  friend bool operator==(const LinePlacement&, const LinePlacement&) = default;
};

// The start, baseline and word spacing of line i of the laid-out lines in
// the box [left bottom right top], for a line `width` wide.
LinePlacement line_start_and_spacing(const AddedText& item, std::span<const BrokenLine> lines, std::size_t i,
                                     double width, const std::array<double, 4>& box);

}  // namespace varnosta::edit
