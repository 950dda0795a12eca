// Edits drawn from the input's first 24 bytes on the comments of a fuzzed
// document (see annot_edit_input.hpp): moves, resizes, reshapes, text,
// font sizes, pop-ups, colours, borders, opacities and restyles.
#include "annot/comment_edits.hpp"
#include "annot_edit_input.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace varnosta;

namespace {

// Applies three edits in turn to one fuzzed document, so later rounds work on what earlier ones
// changed. The first 24 bytes at most choose the operations and their arguments, and the rest goes
// to open_fuzzed. Failed edits are accepted and the rounds go on.
constexpr std::size_t edit_bytes = 24;

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  // Uses up one byte per number; at the end of the bytes that byte is 0, which becomes NaN.
  double number() { return annot_fuzz::coordinate(next()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const std::size_t head = size < edit_bytes ? size : edit_bytes;
  Bytes in{data, head};
  auto opened = annot_fuzz::open_fuzzed(data + head, size - head);
  if (!opened) return 0;
  pdf::CosDocument d = std::move(*opened);
  const annot::NewAnnotationMeta meta{"0f0e0d0c-0b0a-4908-8706-050403020100", "D:20240101000000Z"};
  // A round reads 12 bytes, so a full head feeds two rounds. The third reads zeros and moves
  // annotation 0 of page 0 with NaN coordinates.
  for (int round = 0; round < 3; ++round) {
    const std::uint8_t op = in.next();
    const std::uint64_t page = (op >> 7) & 1;
    // The built document's second page lists seven annotations, so nine values also cover an index
    // that names none.
    const std::uint64_t index = in.next() % 9;
    // The arguments are drawn before the switch, whether or not the operation uses them. This
    // keeps each round at the same byte count.
    const annot::Rect rect{in.number(), in.number(), in.number(), in.number()};
    const std::vector<annot::Point> points{{in.number(), in.number()}, {in.number(), in.number()}};
    // Takes none, one or both points: an op of 38 selects case 2 and, as 38 >> 4 is 2, reshapes
    // with both.
    const std::vector<annot::Point> some(points.begin(), points.begin() + (op >> 4) % 3);
    const annot::Colour colour{in.number() / 100, 0.5, in.number() / 100};
    switch (op % 12) {
      case 0: (void)annot::move_annotation(d, page, index, rect[0], rect[1], meta); break;
      case 1: (void)annot::resize_annotation(d, page, index, rect, meta); break;
      case 2: (void)annot::reshape_annotation(d, page, index, some, meta.date); break;
      case 3: (void)annot::edit_annotation_text(d, page, index, (op & 16) != 0 ? "Ab c\nd\xE4\xB8\xAD" : "", meta.date); break;
      case 4: (void)annot::set_annotation_font_size(d, page, index, meta.date, rect[2]); break;
      case 5: (void)annot::set_popup_rect(d, page, index, (op & 16) != 0 ? std::optional<annot::Rect>(rect) : std::nullopt, op % 3); break;
      case 6: (void)annot::set_annotation_fill(d, page, index, (op & 16) != 0 ? std::optional<annot::Colour>(colour) : std::nullopt, meta); break;
      case 7: (void)annot::set_annotation_border_colour(d, page, index, colour, meta); break;
      case 8: (void)annot::set_annotation_border_shape(d, page, index, op % 4, meta); break;
      case 9: (void)annot::set_annotation_opacity(d, page, index, rect[0] / 100, rect[1] / 100, meta); break;
      case 10: {
        annot::CommentStyle style;
        // Each part is set by its own bit of op, so a style may carry some parts and leave the
        // others unset.
        if ((op & 16) != 0) style.colour = colour;
        if ((op & 32) != 0) style.opacity = rect[0] / 100;
        if ((op & 64) != 0) style.width = rect[1] / 50;
        if ((op & 8) != 0) style.endings = std::vector<annot::LineEnding>(1 + op % 2, static_cast<annot::LineEnding>(index));
        (void)annot::set_comment_style(d, page, index, style, meta);
        break;
      }
      default: {
        annot::ReplaceTextRequest request;
        request.page = page;
        // The rectangle's four numbers become corner pairs: both corners at rect[1] first, then
        // both at rect[3]. They are not sorted, so the quad may be inverted.
        request.quads = {{rect[0], rect[1], rect[2], rect[1], rect[0], rect[3], rect[2], rect[3]}};
        request.text = "x";
        request.strike_out_meta = meta;
        request.caret_meta = meta;
        (void)annot::replace_text_annotation(d, request);
        break;
      }
    }
  }
  return 0;
}
