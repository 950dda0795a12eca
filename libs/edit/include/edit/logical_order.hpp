#pragma once

#include "content/content_operation.hpp"
#include "edit/edit_error.hpp"
#include "edit/text_model.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

// Text drawn in visual order turned back into logical order (right-to-left
// scripts, pre-base Indic vowel signs), and text drawn word by word in a
// font without a space.
namespace varnosta::edit {

bool is_rtl_char(char32_t c);
bool is_combining_mark(char32_t c);
// 0 right-to-left, 1 letter, 2 digit, 3 other.
std::uint8_t char_direction_class(char32_t c);
char32_t mirror_bracket(char32_t c);
bool text_is_mostly_rtl(std::string_view text);
bool brackets_balanced(std::string_view text);

struct Cluster {
  std::string text;
  std::uint8_t cls = 3;
};
std::vector<Cluster> split_clusters(std::string_view text);
std::string mirror_cluster(std::string_view cluster);
void reverse_clusters(std::vector<Cluster>& clusters, std::size_t begin, std::size_t end);
std::string logical_candidate(std::vector<Cluster> clusters, bool rtl_paragraph, bool variant);
bool reorders_to(std::string_view candidate, std::string_view visual,
                 std::optional<bool> right_to_left = std::nullopt);

// The display order of one line by the Unicode bidirectional algorithm,
// explicit directional marks removed, at the paragraph direction given
// (else the one most of its letters read in).
std::string bidi_reorder_line(std::string_view text,
                              std::optional<bool> right_to_left = std::nullopt);
// Whether an edited paragraph reads right to left: one whose new text
// mixes both directions keeps the direction its old text read in (a word
// replaced by a shorter one of the other script must not turn the line
// around); else the new text's letters decide.
bool edited_text_is_rtl(std::string_view old_text, std::string_view new_text);
// The order, left to right, of the runs of a line that reads right to
// left, each run drawn in its own direction: a run with right-to-left
// letters stands at level 1, one with letters or digits of other scripts
// at level 2, one of neither between two runs of one level at theirs and
// else at 1; then the runs are reordered by level as the bidirectional
// algorithm reorders characters.
std::vector<std::size_t> right_to_left_run_order(std::span<const std::string> runs);
// `glyphs` are the places of the text's glyphs that give more than one
// character, in order: each such glyph's characters stay in the order it
// gives them (a glyph of right-to-left letters gives them in reading order,
// not in the order they show).
// The paragraph direction is the one given, else the one most of its
// letters read in.
std::string logical_text_from_visual(std::string_view text, std::span<const GlyphText> glyphs = {},
                                     std::optional<bool> right_to_left = std::nullopt);
std::string indic_visual_to_logical(std::string_view text);
std::string indic_logical_to_visual(std::string_view text);

// The text in the font: one Tj when it encodes whole (unless the spaces
// must be gaps of the space advance: `spaces_as_gaps`); otherwise word by
// word with the space advance as TJ adjustments, each word in a Span
// whose ActualText holds it (the whole text in one Span when drawn in
// visual order).
std::expected<std::vector<content::ContentOperation>, EditError> write_fallback_glyphs(
    const fonts::PdfFont& font, std::string_view text, double font_size, double space_advance,
    double char_spacing, double word_spacing, bool spaces_as_gaps = false);

}  // namespace varnosta::edit
