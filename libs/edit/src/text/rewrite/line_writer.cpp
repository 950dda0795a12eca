/*
 * Lays out already wrapped lines as PDF content operations: each line gets an alignment, a start
 * offset and, when justified, extra word space, then is drawn through the fallback font or the
 * encoder. The caller's state carries the current font, start offset and word spacing from line to
 * line, so Tf and Tw are written only on a change and Td moves by a difference. Operations are
 * appended as the lines are walked, so a failure part way leaves both the list and the state
 * partly advanced. Two helpers pick out the text operations in an index range and turn encoded
 * groups into pieces with named fonts.
 */
#include "edit/line_writer.hpp"

#include "base/utf8.hpp"
#include "content/operands.hpp"
#include "edit/logical_order.hpp"
#include "fonts/pdf_font.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::edit {
namespace {

using content::ContentOperation;
using content::new_content_operation;
using content::number_operand;

pdf::CosObject name(std::string_view n) { return pdf::CosObject::name(std::string(n)); }

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view drop_trailing_spaces(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

pdf::CosObject string_operand(std::string bytes) {
  return pdf::CosObject::string(std::move(bytes), false);
}

// Writes Tf only when the resource name changes. The size isn't compared, so one state must be
// used with a single size; the calls here pass the layout's font size.
void select_font(std::vector<ContentOperation>& ops, LineWriterState& state, const std::string& font, double size) {
  if (state.font == font) return;
  ops.push_back(new_content_operation("Tf", {name(font), number_operand(size)}));
  state.font = font;
}

// Each space closes its own piece, so a caller can add an adjustment after every space: "a  b"
// gives "a ", " " and "b".
std::vector<std::string> split_after_spaces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') {
      out.emplace_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  // Text that ends in a space has no tail left, so no empty piece is added.
  if (start < text.size()) out.emplace_back(text.substr(start));
  return out;
}

// Maximal runs of characters that are or are not in the set.
std::vector<std::pair<std::string, bool>> membership_runs(std::string_view text, const std::set<char32_t>& set) {
  // Joined in order, the runs give the text back. With only b in the set, "abba" gives "a"
  // (false), "bb" (true) and "a" (false).
  std::vector<std::pair<std::string, bool>> runs;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // Decoding moves pos past the character, which is what advances the loop; start keeps where
    // its bytes begin.
    const bool member = set.contains(base::decode_utf8_lossy(text, pos));
    if (runs.empty() || runs.back().second != member) runs.emplace_back(std::string(), member);
    runs.back().first.append(text.substr(start, pos - start));
  }
  return runs;
}

}  // namespace

// Returns one box per line, in order. hard_index is read and advanced, so it can carry on into a
// later call, and total_lines tells which line is the last one for justification.
std::expected<std::vector<LineBox>, EditError> write_marked_text_spans(std::span<const WrappedLine> lines,
                                                                       const ParagraphLayout& layout,
                                                                       LineWriterState& state,
                                                                       std::uint64_t total_lines,
                                                                       std::uint64_t& hard_index,
                                                                       std::vector<ContentOperation>& ops) {
  std::vector<LineBox> boxes;
  const auto measure = [&](std::string_view text) { return measure_text_width(layout.measurer, text); };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const WrappedLine& line = lines[i];
    // 1.
    if (i > 0 && !line.soft && hard_index < std::numeric_limits<std::uint64_t>::max()) ++hard_index;
    LineAlign align = layout.default_align;
    if (hard_index < layout.aligns.size() && layout.aligns[hard_index] != align_natural) {
      align = layout.aligns[hard_index];
    }
    // 2.
    const std::string_view trimmed = trim_spaces(line.text);
    // Counted after trimming, so spaces at either end take no share of the justification.
    const auto spaces = static_cast<std::uint64_t>(std::count(trimmed.begin(), trimmed.end(), ' '));
    // A hanging indent moves a wrapped line's start and narrows it.
    const double indent = line.soft ? layout.soft_indent : 0;
    // indent is in text units and line_width in measured units; width_unit converts between them.
    const double available = layout.line_width - indent * layout.width_unit;
    // 3.
    double extra = 0;
    bool justified = false;
    std::string text;
    double width = 0, offset = 0;
    if (align == align_justify && i + 1 != total_lines && spaces >= 1 && std::abs(layout.horizontal_scale) > 1e-6) {
      const double trimmed_width = measure(trimmed);
      // Word spacing is itself scaled horizontally, hence the division by the scale. With 200
      // available, a width of 180, a unit of 1 and 4 spaces, extra is 5 at scale 1 and 10 at scale
      // 0.5.
      extra = std::max(available - trimmed_width, 0.0) / layout.width_unit / layout.horizontal_scale /
              static_cast<double>(spaces);
      // A full line or a negative scale gives no positive extra, so the line falls through to the
      // unjustified layout below.
      if (std::isfinite(extra) && extra > 0) {
        justified = true;
        text = std::string(trimmed);
        width = trimmed_width;
      } else {
        extra = 0;
      }
    }
    // 4.
    if (!justified) {
      text = line.text;
      // Mostly right-to-left lines are measured with their trailing spaces; for others those
      // spaces are left out, so that right-aligned text ends at its last letter.
      width = text_is_mostly_rtl(line.text) ? measure(line.text) : measure(drop_trailing_spaces(line.text));
      const double slack = std::max(available - width, 0.0) / layout.width_unit;
      switch (align) {
        case align_centre:
          offset = slack * 0.5;
          break;
        case align_right:
          // A fixed right edge sets the start directly and may give a negative offset: edge 300
          // and width 120 at unit 1 give 180. Without it the clamped slack is used.
          offset = layout.use_right_edge ? (layout.right_edge - width) / layout.width_unit : slack;
          break;
        case align_justify:
          // Reached by a justified line that can't be stretched, such as the last one or one
          // without spaces; it rests on the side where its direction starts.
          offset = layout.rtl ? slack : 0;
          break;
        default:
          offset = 0;
      }
    }
    // Slack came from the narrowed width, so the indent is still to be added: in a 200 wide line
    // with indent 20, centred text of width 100 starts at 40 + 20 = 60. A fixed right edge already
    // gives the final position.
    if (!(align == align_right && layout.use_right_edge)) offset += indent;
    // 5.
    if (i > 0) {
      if (line.soft) {
        pdf::CosDictionary props;
        // Capped at the largest signed 64-bit value, so the cast below can't turn negative.
        const std::uint64_t capped = std::min<std::uint64_t>(line.removed_spaces, 9223372036854775807ull);
        pdf::dict_set(props, "N", pdf::CosObject::integer(static_cast<std::int64_t>(capped)));
        ops.push_back(new_content_operation("BDC", {name("VNSoft"), pdf::CosObject::dictionary(std::move(props))}));
      } else {
        ops.push_back(new_content_operation("BMC", {name("VNHard")}));
      }
      // The pair encloses no drawing, so it records the kind of break without painting anything.
      ops.push_back(new_content_operation("EMC", {}));
    }
    // 6.
    if (i > 0) {
      // Td counts from the start of the previous line, so only the difference is written: going
      // from offset 10 to 25 moves by 15.
      ops.push_back(new_content_operation("Td", {number_operand(offset - state.x_offset), number_operand(-layout.leading)}));
    } else if (offset != 0) {
      ops.push_back(new_content_operation("Td", {number_operand(offset - state.x_offset), number_operand(0)}));
    }
    state.x_offset = offset;
    // 7.
    const double tw = layout.tw_applies ? extra : 0;
    // The extra space goes either into Tw or into TJ adjustments after each space; at most one of
    // tw and manual is nonzero, or spaces would widen twice.
    const double manual = layout.tw_applies ? 0 : extra;
    // Tw stays in force across lines, so an unjustified line after a justified one must set it
    // back to 0.
    if (tw != state.word_spacing || std::isnan(tw) || std::isnan(state.word_spacing)) {
      ops.push_back(new_content_operation("Tw", {number_operand(tw)}));
      state.word_spacing = tw;
    }
    // 8.
    const std::string display =
        layout.kept_direction ? bidi_reorder_line(text, layout.rtl) : bidi_reorder_line(text);
    // A reader takes a line's direction from its letters: a line laid out
    // in the direction kept, that would read back in another order, is
    // marked with its direction.
    if (layout.kept_direction && logical_text_from_visual(display) != text) {
      ops.push_back(new_content_operation("BMC", {name(layout.rtl ? "VNRtl" : "VNLtr")}));
      ops.push_back(new_content_operation("EMC", {}));
    }
    const auto cannot_show = [&] {
      return std::unexpected(EditError::with_message(fmt::format("\"{}\" can't be shown", line.text)));
    };
    // 9.
    bool whole_line_done = false;
    if (layout.fallback_font && !layout.fallback_set) {
      const fonts::PdfFont& font = *layout.fallback_font->font;
      // A font that can't encode a space gets the whole line in one call, with all the extra
      // spacing passed along, instead of the split after spaces used below.
      if (!fonts::encode_text_for_font(font, " ")) {
        const std::string visual = font.is_legacy_indic ? indic_logical_to_visual(display) : display;
        auto written = write_fallback_glyphs(font, visual, layout.font_size, layout.space_advance, layout.char_spacing,
                                             manual + tw);
        if (!written) return std::unexpected(std::move(written.error()));
        for (auto& op : *written) ops.push_back(std::move(op));
        whole_line_done = true;
      }
    }
    // 10 and 11.
    if (!whole_line_done) {
      // Manual spacing needs a stop after each space; otherwise the line stays in one segment.
      const std::vector<std::string> segments =
          manual > 0 ? split_after_spaces(display) : std::vector<std::string>{display};
      for (const std::string& segment : segments) {
        std::vector<std::pair<std::string, bool>> runs;
        if (layout.fallback_set) {
          runs = membership_runs(segment, *layout.fallback_set);
        } else {
          runs.emplace_back(segment, true);
        }
        for (auto& [run, member] : runs) {
          if (run.empty()) continue;
          // Without a set the fallback font takes everything; with one it takes only the runs
          // whose characters are in the set, and the encoder draws the rest.
          const bool to_fallback = layout.fallback_font && (!layout.fallback_set || member);
          if (to_fallback) {
            const fonts::PdfFont& font = *layout.fallback_font->font;
            select_font(ops, state, layout.fallback_font->resource, layout.font_size);
            const std::string visual = font.is_legacy_indic ? indic_logical_to_visual(run) : run;
            auto written =
                write_fallback_glyphs(font, visual, layout.font_size, layout.space_advance, layout.char_spacing, tw);
            if (!written) return std::unexpected(std::move(written.error()));
            for (auto& op : *written) ops.push_back(std::move(op));
            continue;
          }
          if (layout.encoder == nullptr) return cannot_show();
          auto pieces = layout.encoder->encode_pieces(run);
          if (!pieces) return cannot_show();
          for (EncodedPiece& piece : *pieces) {
            select_font(ops, state, piece.font, layout.font_size);
            if (piece.own_spacing) {
              ops.push_back(new_content_operation("Tc", {number_operand(piece.spacing)}));
              ops.push_back(new_content_operation("Tj", {string_operand(std::move(piece.bytes))}));
              // Tc outlasts the string, so the layout's spacing is restored or later pieces would
              // inherit this one's.
              ops.push_back(new_content_operation("Tc", {number_operand(layout.char_spacing)}));
            } else {
              ops.push_back(new_content_operation("Tj", {string_operand(std::move(piece.bytes))}));
            }
          }
        }
        if (manual > 0 && !segment.empty() && segment.back() == ' ') {
          std::vector<pdf::CosObject> adjust;
          // TJ numbers are thousandths of the font size and are subtracted from the position, so a
          // negative one moves right: manual 2 at size 10 gives -200, a shift of 2.
          adjust.push_back(number_operand(manual * -1000 / layout.font_size));
          ops.push_back(new_content_operation("TJ", {pdf::CosObject::array(std::move(adjust))}));
        }
      }
    }
    // 12.
    LineBox box;
    box.start_x = offset;
    // The stretched spaces are added to the measured width: width 180 with 4 spaces of 5 at scale
    // and unit 1 ends 200 past the offset.
    box.end_x = offset + (width + static_cast<double>(spaces) * (manual + tw) * layout.horizontal_scale *
                                      layout.width_unit) /
                             layout.width_unit;
    // Relative to the first baseline, with 0.12 of the size for descenders: size 10, leading 12
    // and i = 2 give -1.2 - 24 = -25.2.
    box.bottom = -0.12 * layout.font_size - static_cast<double>(i) * layout.leading;
    boxes.push_back(box);
  }
  return boxes;
}

// Adds the indices of marking, font and showing operations from first to last, both included.
// Positioning and spacing operations such as Td, Tw and Tc are not collected.
void collect_marked_text_ops(std::span<const ContentOperation> operations, std::uint64_t first, std::uint64_t last,
                             std::unordered_set<std::uint64_t>& out) {
  for (std::uint64_t i = first; i <= last && i < operations.size(); ++i) {
    const std::string& op = operations[i].op;
    if (op == "BMC" || op == "BDC" || op == "EMC" || op == "Tf" || op == "Tj" || op == "TJ") out.insert(i);
    if (i == std::numeric_limits<std::uint64_t>::max()) break;
  }
}

// A group's font is an index into fonts. An index out of range sets failed and returns the pieces
// made so far; failed is not cleared here, so the caller must start it at false.
std::vector<EncodedPiece> encoded_pieces(std::span<const EncodedGroup> groups, std::span<const std::string> fonts,
                                         bool& failed) {
  std::vector<EncodedPiece> out;
  for (const EncodedGroup& g : groups) {
    if (g.font >= fonts.size()) {
      failed = true;
      break;
    }
    out.push_back(EncodedPiece{g.own_spacing, g.spacing, fonts[g.font], g.bytes});
  }
  return out;
}

}  // namespace varnosta::edit
