#pragma once

#include "export/layout.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Text and colour helpers every export writer shares.
namespace varnosta::exports {

// The text without the characters XML 1.0 forbids and U+007F, U+FFFE,
// U+FFFF; tab, line feed and carriage return stay. Ill-formed UTF-8 reads
// as U+FFFD.
std::string xml_safe_text(std::string_view text);

// xml_safe_text, then & < > and the double quote as entities.
std::string escape_html_text(std::string_view text);

// Each span's run and escaped text, spans that escape to nothing skipped.
std::vector<std::pair<const ExportTextItem*, std::string>> escaped_spans(std::span<const ExportPageObject> pages,
                                                                         const ExportBlock& block);

// One stretch of a span's text in one style: its run's own, or one of the
// styles the run's text holds (an italic word, a raised mark).
struct StyledText {
  std::string_view text;
  double font_size = 0;
  bool bold = false;
  bool italic = false;
  std::int8_t position = 0;  // 1 raised, -1 lowered, 0 on the line
};

// The span's text (its run's text, perhaps with one space added) in the
// run's styles, in order, empty stretches left out; the added space takes
// the last style. A span whose text is not its run's is one stretch in the
// run's own style.
std::vector<StyledText> styled_pieces(const ExportTextItem& run, std::string_view span_text);

// The room a reader keeps inside a table cell beside its text, both sides
// together, in points: Word's and RTF's cells keep 108 twips a side,
// PowerPoint's 0.1 inch.
inline constexpr double word_cell_padding = 10.8;
inline constexpr double slide_cell_padding = 14.4;

// The right boundary a writer gives a table's last column. The table's x1
// lies only 4 points past the column's widest text, so that text would not
// fit its cell beside the cell's margins (`padding`), and a reader's
// substitute font may set it wider than the PDF's: it would be broken
// between its letters. The boundary is x1 widened by the padding and by a
// quarter of the column's text.
double last_column_right(const ExportTable& table, double padding);

// Red, green, blue bytes; a component that is not finite gives 0.
std::array<std::uint8_t, 3> hex_colour(const std::array<double, 3>& colour);

// Six upper-case hex digits, none for black.
std::optional<std::string> colour_hex_unless_black(const std::array<double, 3>& colour);

}  // namespace varnosta::exports
