#pragma once

#include "content/content_operation.hpp"
#include "edit/edit_error.hpp"
#include "edit/text_measure.hpp"
#include "edit/text_piece_encoder.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

// The writer of a rewritten paragraph's lines inside one text object:
// placement, justification, the private break marks that tell a later
// reading soft wraps from hard breaks, and the switch between the
// paragraph's own font and the encoder's fonts run by run.
namespace varnosta::edit {

struct WrappedLine {
  std::string text;
  bool soft = false;  // continues the previous line after an automatic wrap
  std::uint64_t removed_spaces = 0;
  friend bool operator==(const WrappedLine&, const WrappedLine&) = default;
};

// A rewritten row's alignment: 0 left, 1 centre, 2 right, 3 justify, 4 natural.
using LineAlign = std::uint8_t;
inline constexpr LineAlign align_left = 0, align_centre = 1, align_right = 2, align_justify = 3, align_natural = 4;

struct ParagraphFallbackFont {
  std::shared_ptr<const fonts::PdfFont> font;
  std::string resource;
};

struct ParagraphLayout {
  std::vector<LineAlign> aligns;  // one per hard paragraph; 4 takes the default
  LineAlign default_align = align_left;
  std::optional<ParagraphFallbackFont> fallback_font;
  std::optional<std::set<char32_t>> fallback_set;
  double line_width = 0;  // measurement units
  // A line that continues after a wrap starts this far right (text-space
  // units) and has that much less width: a hanging indent kept.
  double soft_indent = 0;
  double width_unit = 1;
  double horizontal_scale = 1;
  double font_size = 0;
  double char_spacing = 0;
  double leading = 0;
  double space_advance = 0;
  TextMeasure measurer;
  const TextPieceEncoder* encoder = nullptr;
  double right_edge = 0;
  bool use_right_edge = false;
  bool rtl = false;
  // Set when the paragraph keeps a direction its letters alone would not
  // give it: every line is laid out in it, and a line that would read back
  // in another order is marked with it (VNLtr or VNRtl, an empty span the
  // page reader takes as the direction of the run drawn next).
  bool kept_direction = false;
  bool tw_applies = false;
};

struct LineWriterState {
  std::string font;
  double x_offset = 0;
  double word_spacing = 0;
};

struct LineBox {
  double start_x = 0;
  double end_x = 0;
  double bottom = 0;
  friend bool operator==(const LineBox&, const LineBox&) = default;
};

// The lines written in order into `operations`; one box per line. The caller
// has opened the text object and closes it.
std::expected<std::vector<LineBox>, EditError> write_marked_text_spans(std::span<const WrappedLine> lines,
                                                                       const ParagraphLayout& layout,
                                                                       LineWriterState& state,
                                                                       std::uint64_t total_lines,
                                                                       std::uint64_t& hard_index,
                                                                       std::vector<content::ContentOperation>& operations);

// The indices from first to last (inclusive, within the list) of the font,
// text-showing and marked-content operations.
void collect_marked_text_ops(std::span<const content::ContentOperation> operations, std::uint64_t first,
                             std::uint64_t last, std::unordered_set<std::uint64_t>& out);

// Encoded groups of an encoder: bytes, font index, own spacing, spacing.
struct EncodedGroup {
  std::string bytes;
  std::size_t font = 0;
  bool own_spacing = false;
  double spacing = 0;
};
// Each group as a piece in the font it names; a font index outside the list
// sets `failed` and ends the pieces.
std::vector<EncodedPiece> encoded_pieces(std::span<const EncodedGroup> groups, std::span<const std::string> fonts,
                                         bool& failed);

}  // namespace varnosta::edit
