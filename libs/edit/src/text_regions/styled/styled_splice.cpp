/*
 * Writes rewritten text back into a page's content and works out the state and geometry the new
 * rows need. paragraph_mark_span picks where a paragraph's marked content begins and ends, as
 * operation indices, and splice_styled_text turns those indices, the new operations and the
 * removed set into byte replacements. Indices refer to the operation list as it was before the
 * edit, so all changes are gathered first and applied in one go. The remaining functions place
 * rows, choose sizes and count the spaces that can be stretched.
 */
#include "edit/styled_splice.hpp"

#include "base/utf8.hpp"
#include "content/operands.hpp"
#include "edit/content_core.hpp"
#include "edit/duplicate_lines.hpp"
#include "edit/thai_rows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::edit {
namespace {

using content::ContentOperation;
using content::new_content_operation;

bool is_content_white(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r'; }

// Includes the no-break spaces U+00A0 and U+202F, so these count as stretch points too. The
// zero-width space U+200B is not in the list.
bool is_unicode_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A soft mask is fixed in the coordinates in effect when gs runs, so the matrix matters only for
// states that have one. Without a mask, two states of the same name are equal under any matrix.
std::optional<content::Matrix> recorded_matrix(const AppliedGraphicsState& s) {
  if (!s.has_soft_mask) return std::nullopt;
  return s.ctm;
}

bool same_applied(const AppliedGraphicsState& a, const AppliedGraphicsState& b) {
  return a.name == b.name && recorded_matrix(a) == recorded_matrix(b);
}

}  // namespace

// PDF wants BMC and EMC either both inside one text object or both outside it. The mark goes
// around the whole text object where the paragraph has it to itself, and inside it where other
// lines share it. An empty result means that no mark should be written.
std::optional<ParagraphMarkPlacement> paragraph_mark_span(std::span<const std::uint64_t> paragraph_lines,
                                                          std::span<const TextLine> lines,
                                                          std::span<const ContentOperation> operations) {
  std::vector<bool> own(lines.size(), false);
  std::vector<const TextLine*> mine;
  // The own flags also drop a repeated index, so each line is looked at once.
  for (std::uint64_t i : paragraph_lines) {
    if (i < lines.size() && !own[i]) {
      own[i] = true;
      mine.push_back(&lines[i]);
    }
  }
  if (mine.empty()) return std::nullopt;
  std::uint64_t first = std::numeric_limits<std::uint64_t>::max(), last = 0;
  std::optional<std::uint64_t> own_first;
  for (const TextLine* l : mine) {
    first = std::min(first, l->text_object_operation);
    last = std::max(last, l->text_object_operation);
    for (std::uint64_t op : l->operations) {
      last = std::max(last, op);
      if (!own_first || op < *own_first) own_first = op;
    }
  }
  // For lines outside the paragraph, next is the nearest text object after it and foreign the
  // nearest operation after it.
  std::optional<std::uint64_t> next, foreign;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (own[i]) continue;
    const TextLine& l = lines[i];
    if (l.text_object_operation > last && (!next || l.text_object_operation < *next)) next = l.text_object_operation;
    for (std::uint64_t op : l.operations) {
      if (op > last && (!foreign || op < *foreign)) foreign = op;
    }
  }
  const std::optional<std::uint64_t> parent = mine.front()->structure_parent;
  const bool shared_parent = std::all_of(mine.begin(), mine.end(), [&](const TextLine* l) {
    return l->structure_parent == parent;
  });
  // A mark is given up when the paragraph has a single structure parent but a line in the next
  // text object has a different one.
  if (shared_parent && next) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!own[i] && lines[i].text_object_operation == *next && lines[i].structure_parent != parent) {
        return std::nullopt;
      }
    }
  }
  std::uint64_t close = operations.size();
  for (std::uint64_t i = last + 1; i < operations.size(); ++i) {
    if (operations[i].op == "ET") {
      // One past ET, so a mark ending here closes after the text object. With no ET left, close
      // stays at the operation count and the EMC goes to the tail in splice_styled_text.
      close = i + 1;
      break;
    }
  }
  if (!own_first) return std::nullopt;
  const std::uint64_t own_op = *own_first;
  // Another line follows before the text object closes. The mark then begins at the paragraph's
  // own first operation and ends just before that line's.
  if (foreign && *foreign < close && first < own_op) return ParagraphMarkPlacement{own_op, *foreign, false};
  bool between = false;
  for (std::size_t i = 0; i < lines.size() && !between; ++i) {
    if (own[i]) continue;
    for (std::uint64_t op : lines[i].operations) {
      if (op > first && op < own_op) {
        between = true;
        break;
      }
    }
  }
  // Other text comes first in the same text object. With BT at 10, a foreign operation at 12, the
  // paragraph's own at 15 and ET at 18, the mark runs from 15 to 18, so its EMC is written ahead
  // of ET.
  if (between) {
    if (close >= 1 && close - 1 < operations.size() && operations[close - 1].op == "ET" && close - 1 > own_op) {
      return ParagraphMarkPlacement{own_op, close - 1, true};
    }
    return std::nullopt;
  }
  return ParagraphMarkPlacement{first, close, false};
}

// Walks the operations once and collects what is written in front of, or in place of, each one.
// Operations that are neither removed nor replaced keep their bytes, as their splice is empty in
// length and only inserts.
std::vector<pdf::ByteBuffer> splice_styled_text(const content::JoinedContent& content,
                                                std::span<const ContentOperation> operations,
                                                const std::optional<ParagraphMarkPlacement>& mark,
                                                std::uint64_t insertion, std::vector<ContentOperation> new_operations,
                                                const std::unordered_set<std::uint64_t>& removed,
                                                std::optional<std::uint64_t> anchor,
                                                std::map<std::uint64_t, ContentOperation> replacements) {
  std::vector<ContentReplacement> splices;
  const auto bytes_with_break = [&](std::uint64_t at, std::span<const ContentOperation> list) {
    pdf::ByteBuffer out;
    // Without white space in between, the new bytes would join the token before them, turning "Tj"
    // and "BMC" into "TjBMC".
    if (at > 0 && at <= content.bytes.size() && !is_content_white(content.bytes[at - 1])) out.push_back('\n');
    const pdf::ByteBuffer written = content::write_content(list);
    out.insert(out.end(), written.begin(), written.end());
    return out;
  };
  bool inserted = false;
  for (std::uint64_t i = 0; i < operations.size(); ++i) {
    std::vector<ContentOperation> list;
    if (mark) {
      // The order in which the list is filled is the order on the page. A mark that starts at the
      // insertion index opens before the new operations and so holds them, while one that ends
      // there closes before them.
      if (i == mark->start) list.push_back(new_content_operation("BMC", {pdf::CosObject::name("P")}));
      if (i == mark->end) list.push_back(new_content_operation("EMC", {}));
    }
    if (i == insertion && !inserted) {
      for (auto& op : new_operations) list.push_back(std::move(op));
      inserted = true;
    }
    const bool is_removed = removed.contains(i);
    // A removed quote operator leaves its state changes behind, since later text may rely on them.
    // The anchor operation is exempt, and an empty anchor differs from every i, so then no
    // operation is.
    if (is_removed && anchor != i) {
      for (auto& op : quote_operator_state_ops(operations[i])) list.push_back(std::move(op));
    }
    // A replacement takes the operation's place, whether or not it was
    // removed.
    bool replaced = false;
    if (auto found = replacements.find(i); found != replacements.end()) {
      list.push_back(std::move(found->second));
      replacements.erase(found);
      replaced = true;
    }
    if (list.empty() && !is_removed) continue;
    const ContentOperation& op = operations[i];
    splices.push_back({op.start, is_removed || replaced ? op.end : op.start, bytes_with_break(op.start, list)});
  }
  // What goes after the last operation: the new operations when their
  // index lies past it, and the mark's EMC.
  std::vector<ContentOperation> tail;
  if (!inserted) {
    for (auto& op : new_operations) tail.push_back(std::move(op));
  }
  // The loop never reaches an end equal to the operation count. With 20 operations and an end of
  // 20, the EMC has to be added here or the mark would stay open.
  if (mark && mark->end >= operations.size()) tail.push_back(new_content_operation("EMC", {}));
  // The tail goes at the end of the last content part, so there must be at least one for size() -
  // 1 to be an index.
  if (!tail.empty() && !content.part_ends.empty()) {
    const auto [start, end] = content::content_part_span(content, content.part_ends.size() - 1);
    (void)start;
    splices.push_back({end, end, bytes_with_break(end, tail)});
  }
  return apply_content_replacements(content, std::move(splices));
}

void push_paragraph_mark(std::vector<ContentOperation>& operations, bool flag, std::string_view op) {
  if (!flag) return;
  if (op == "BMC") {
    operations.push_back(new_content_operation("BMC", {pdf::CosObject::name("P")}));
  } else {
    operations.push_back(new_content_operation(op, {}));
  }
}

// Lists the operators that lead from the current stroke state to the target. Applied states with a
// common beginning are skipped and the rest replayed in order, since a later gs can override an
// earlier one. The result may hold cm, which PDF does not allow between BT and ET, so it belongs
// outside a text object.
std::vector<ContentOperation> write_stroke_state_change(const TextStateSummary& target,
                                                        const TextStateSummary& current,
                                                        const content::Matrix& matrix) {
  std::vector<ContentOperation> ops;
  std::size_t shared = 0;
  while (shared < target.applied_states.size() && shared < current.applied_states.size() &&
         same_applied(target.applied_states[shared], current.applied_states[shared])) {
    ++shared;
  }
  for (std::size_t k = shared; k < target.applied_states.size(); ++k) {
    const AppliedGraphicsState& s = target.applied_states[k];
    const ContentOperation gs = new_content_operation("gs", {pdf::CosObject::name(s.name)});
    const std::optional<content::Matrix> recorded = recorded_matrix(s);
    std::optional<content::Matrix> into, back;
    // The mask must be set again under its recorded matrix, so cm switches to that matrix, gs
    // runs, and a second cm switches back. With a scale of 2 in effect and 1 recorded, into scales
    // by 0.5 and back by 2. If either matrix cannot be inverted, gs is written alone.
    if (recorded && *recorded != matrix) {
      if (auto inverse_in_effect = content::invert_matrix(matrix); inverse_in_effect && content::invert_matrix(*recorded)) {
        into = content::concat_matrix(*recorded, *inverse_in_effect);
        back = content::invert_matrix(*into);
      }
    }
    const auto cm = [](const content::Matrix& m) {
      return new_content_operation("cm", {content::number_operand(m.a), content::number_operand(m.b),
                                          content::number_operand(m.c), content::number_operand(m.d),
                                          content::number_operand(m.e), content::number_operand(m.f)});
    };
    if (into && back) {
      ops.push_back(cm(*into));
      ops.push_back(gs);
      ops.push_back(cm(*back));
    } else {
      ops.push_back(gs);
    }
  }
  if (!same_operations(target.stroke_ops, current.stroke_ops)) {
    if (target.stroke_ops && !target.stroke_ops->empty()) {
      for (const ContentOperation& op : *target.stroke_ops) ops.push_back(new_content_operation(op.op, pdf::clone_objects(op.operands)));
    } else {
      // A target without stroke colour operations means the initial PDF stroke colour, which is
      // black in gray.
      ops.push_back(new_content_operation("G", {pdf::CosObject::integer(0)}));
    }
  }
  const double width = target.line_width.value_or(1);
  const double current_width = current.line_width.value_or(1);
  // A gs or the operators above may have touched the line width, so it is written again after them
  // even when the two summaries agree. An unset width counts as 1, the PDF default.
  if (!ops.empty() || width != current_width) ops.push_back(new_content_operation("w", {content::number_operand(width)}));
  const std::int32_t mode = target.render_mode;
  // Only modes 0 to 2, which fill, stroke or do both, are written. An invisible or clipping target
  // mode gets no Tr from here.
  if (mode >= 0 && mode <= 2 && mode != current.render_mode) {
    ops.push_back(new_content_operation("Tr", {pdf::CosObject::integer(mode)}));
  }
  return ops;
}

std::expected<void, EditError> set_page_contents_and_resources(pdf::CosDocument& document, pdf::CosObjectId page,
                                                               pdf::CosObject contents,
                                                               const pdf::CosDictionary& resources) {
  return clone_resolved_object(document, page, std::move(contents), &resources);
}

// Applies the indent to a row that starts a hard paragraph, never to a wrapped one. The width
// shrinks by what the start gains, so the right edge stays put: start 50 and width 300 with an
// indent of 18 become 68 and 282, still ending at 350.
void indent_line_box(std::size_t row, std::span<const bool> in_later_hard_paragraph, std::span<const bool> after_wrap,
                     const ParagraphIndent& indent, RowPlacement& placement) {
  const bool wrapped = row < after_wrap.size() && after_wrap[row];
  const bool later = row < in_later_hard_paragraph.size() && in_later_hard_paragraph[row];
  if (!wrapped && (later || indent.first_line_indented) && indent.amount > 0) {
    placement.start_x += indent.amount;
    placement.width -= indent.amount;
  }
  if (!later && indent.first_line_centred) {
    const bool next_wraps = row + 1 < after_wrap.size() && after_wrap[row + 1];
    if (row + 1 >= after_wrap.size() || !next_wraps) placement.centred = true;
  }
}

// Counts the white space a justified row can widen. A shaped run is one unit and gives a point
// only when it ends in white space, whereas a plain run gives one for each. "ab cd " counts 1 if
// shaped and 2 if not. The callback receives the run's first index, cut the same way as the run
// keys in measure_and_shape_runs.
std::uint64_t count_stretch_points(std::span<const StyledChar> chars,
                                   const std::function<bool(std::size_t first)>& shaped_run) {
  std::uint64_t count = 0;
  for (std::size_t start = 0; start < chars.size();) {
    const std::size_t end = std::max(styled_char_run_end(chars, chars.size(), start), start + 1);
    if (shaped_run && shaped_run(start)) {
      if (is_unicode_white(chars[end - 1].code)) ++count;
    } else {
      for (std::size_t k = start; k < end; ++k) count += is_unicode_white(chars[k].code) ? 1 : 0;
    }
    start = end;
  }
  return count;
}

std::string styled_chars_text(std::span<const StyledChar> chars) {
  std::string out;
  for (const StyledChar& c : chars) base::append_utf8(out, c.code);
  return out;
}

// Takes the first size available from the override, the request, an invisible paragraph's size and
// the line itself. These are page sizes, so the line's scale is divided out: 12 at a scale of 2
// returns 6. The lower bounds keep the size above zero and the division finite.
double line_font_size(const TextLine& line, std::optional<double> size_override, const StyledTextRequest& request,
                      const TextParagraph& paragraph) {
  std::optional<double> size = size_override;
  if (!size) size = request.font_size;
  if (!size && paragraph.all_invisible && std::isfinite(paragraph.font_size) && paragraph.font_size > 0) {
    size = paragraph.font_size;
  }
  const double chosen = size ? std::max(*size, 0.1) : std::max(line.font_size, 0.1);
  return chosen / std::max(line.scale, 1e-6);
}

// Searches from the last pair of rows upwards and returns the first gap that is not zero. Starts
// at 700, 686 and 686 give 14, because the lower pair shares one height and is passed over. Pairs
// with an empty row or an index out of range are skipped too.
std::optional<double> rows_start_at_different_y(std::span<const std::vector<std::uint64_t>> rows,
                                                std::span<const TextLine> lines) {
  const auto first_line = [&](const std::vector<std::uint64_t>& row) -> const TextLine* {
    if (row.empty() || row.front() >= lines.size()) return nullptr;
    return &lines[row.front()];
  };
  for (std::size_t k = rows.size(); k >= 2; --k) {
    const TextLine* a = first_line(rows[k - 2]);
    const TextLine* b = first_line(rows[k - 1]);
    if (a == nullptr || b == nullptr || a->start_y == b->start_y) continue;
    return std::abs(a->start_y - b->start_y);
  }
  return std::nullopt;
}

std::expected<std::shared_ptr<const fonts::PdfFont>, EditError> paragraph_font_or_refuse(
    std::shared_ptr<const fonts::PdfFont> font) {
  if (!font) return std::unexpected(EditError::with_message("the paragraph font is missing"));
  return font;
}

std::expected<content::Matrix, EditError> paragraph_matrix_or_refuse(const std::optional<content::Matrix>& matrix) {
  if (!matrix) return std::unexpected(EditError::with_message("the paragraph has a singular transform"));
  return *matrix;
}

}  // namespace varnosta::edit
