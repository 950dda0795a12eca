#pragma once

#include "funcoes/fonte_do_documento/truetype.hpp"

#include "fonts/pdf_font.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

// Small tests on characters, fonts, page items and glyph contours that the
// text block operations and the document-font analysis share: whether a
// font can draw a character, walks over ranges of characters that pass such
// a test, matching drawings and items by their boxes, and picking contours
// by where they lie.
namespace tolvanesk::motor {

// The one character code the PDF font gives the character, when it gives it
// exactly one.
std::optional<std::uint32_t> single_code_of_char(const varnosta::fonts::PdfFont& font, char32_t c);

// A PDF font with the character map of its program: `glyph` answers the
// glyph the map gives a code point, none when the map has no entry for it;
// an empty `glyph` is a font without a character map.
struct FontWithCharacterMap {
  const varnosta::fonts::PdfFont* font = nullptr;
  std::function<std::optional<std::uint32_t>(std::uint32_t)> glyph;
};

// The glyph the font's program draws the character with: the map's entry
// for it; else, for the one code the PDF font gives it, the symbol area's
// 0xF000 + code, then the code itself. None without a map or an entry.
std::optional<std::uint32_t> drawable_glyph(const FontWithCharacterMap& font, char32_t c);

// Whether that glyph is there and is not glyph 0, which draws nothing.
bool font_can_draw_char(const FontWithCharacterMap& font, char32_t c);

// Up to three inclusive ranges of code points walked in order, each
// ascending, surrogates stepped over; once ended it stays ended.
struct ChainedCharRanges {
  std::array<std::optional<std::pair<char32_t, char32_t>>, 3> ranges;
  std::size_t range = 0;
  std::optional<char32_t> at;  // the next code point to test
  bool ended = false;

  // The next code point of the walk, none at its end.
  std::optional<char32_t> step();
};

// The next character of the ranges that the font can draw.
std::optional<char32_t> next_drawable_char(ChainedCharRanges& ranges, const FontWithCharacterMap& font);

// Whether the character's glyph name (A–Z and a–z themselves, the digits'
// "zero" to "nine") is in the set; characters without one never are.
bool char_name_in_set(const std::unordered_set<std::string>& names, char32_t c);

// The next character of the ranges whose glyph name is in the set.
std::optional<char32_t> next_named_char(ChainedCharRanges& ranges, const std::unordered_set<std::string>& names);

// What a text block knows of a font: the code points it covers, and the font.
struct FontSummary {
  std::set<char32_t> covered;
  const varnosta::fonts::PdfFont* font = nullptr;
};

// Covered when listed, else when the PDF font encodes the one-character text.
bool font_covers_char(const FontSummary& summary, char32_t c);

// A box x0, y0, x1, y1.
using ItemBox = std::array<double, 4>;

// A page item of text block editing: its box and kind (3 a drawing or clip).
struct TextBlockItem {
  ItemBox box{};
  std::uint8_t kind = 0;
};

// A drawing of text block editing, moved out whole when matched.
struct TextBlockDrawing {
  std::string text;
  std::uint8_t kind = 0;
  ItemBox box{};
};

// Walks the drawings from `consumed` on, consuming them: the first present
// one of the kind whose every box number is less than 1 from the box's is
// moved out and answered; those walked past are released, those after it
// stay.
std::optional<TextBlockDrawing> find_matching_drawing(std::vector<std::optional<TextBlockDrawing>>& drawings,
                                                      std::size_t& consumed, std::uint8_t kind, const ItemBox& box);

// Item `index` (below the number of items) is not a drawing (kind 3), not
// excluded, and flagged.
bool is_candidate_item(std::span<const TextBlockItem> items, std::span<const std::size_t> excluded,
                       std::span<const std::uint8_t> flags, std::size_t index);

// The indexes of [first, last) that are candidates, in order.
std::vector<std::size_t> collect_candidate_indexes(std::span<const TextBlockItem> items,
                                                   std::span<const std::size_t> excluded,
                                                   std::span<const std::uint8_t> flags, std::size_t first,
                                                   std::size_t last);

// Item `index` (below the number of items) is a drawing or clip (kind 3)
// that holds the box within 2 across and 1 up and down, and does not start
// more than 1 below the reference item.
bool covers_box_within_tolerance(std::span<const TextBlockItem> items, std::size_t index, const ItemBox& box,
                                 const TextBlockItem& reference);

// The box of the points, each coordinate rounded halves up (toward zero,
// plus 1 from .5); none for no points; a NaN coordinate makes its extremes NaN.
std::optional<ItemBox> points_bounding_box(std::span<const OutlinePoint> points);

// The tests of the contour pickers, on one contour against a reference height.
bool contour_below(const GlyphContour& contour, double reference);
// Mode 1: a box whose top is at most 30 (a cedilla under the baseline).
// Otherwise: a bottom (0 without box) at least 0.8 of the reference (a mark
// over the letter).
bool contour_matching(const GlyphContour& contour, double reference, int mode);

// Copies of the first contour that passes (or, for the last, fails) the test.
std::optional<GlyphContour> first_contour_below(std::span<const GlyphContour> contours, double reference);
std::optional<GlyphContour> first_contour_matching(std::span<const GlyphContour> contours, double reference, int mode);
std::optional<GlyphContour> first_contour_not_matching(std::span<const GlyphContour> contours, double reference,
                                                       int mode);

}  // namespace tolvanesk::motor
