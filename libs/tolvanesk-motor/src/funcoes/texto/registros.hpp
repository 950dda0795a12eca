#pragma once

#include "edit/text_model.hpp"

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

// The records through which the text block operations see a page's text.
// A block is the engine's `edit::TextParagraph` (`reflowed_text` its running
// text, `text` the editor's one line a row, `lines` its member lines, `rows`
// its rows, `line_spans` the pieces of `text` each line gave); its members
// are the page's `edit::TextLine`s.
namespace tolvanesk::motor {

using TextBlock = varnosta::edit::TextParagraph;
using PageLine = varnosta::edit::TextLine;

// The key by which the motor compares fonts: the name without its subset
// tag, its ASCII letters and digits lower-cased.
std::string block_font_key(std::string_view font_name);

// Adds the font key of each listed page line's font to the set; numbers past
// the list are skipped.
void collect_block_font_keys(std::span<const std::uint64_t> members, std::span<const PageLine> lines,
                             std::set<std::string>& keys);

// One font of the page's visible blocks with the characters it draws there
// (white space left out).
struct FontUse {
  std::string name;  // without its subset tag, as the first line that brought the key in gives it
  std::set<char32_t> code_points;
};

// Where a block starts on the left and where one of its rows (all but the
// last) ends on the right.
struct LineExtent {
  std::uint64_t block = 0;
  double left = 0;
  double right = 0;
  friend bool operator==(const LineExtent&, const LineExtent&) = default;
};

}  // namespace tolvanesk::motor
