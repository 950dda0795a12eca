// A comment request drawn from the input's first 32 bytes, made on a
// one-page document built from the rest: the rest is a whole file when it
// begins with %PDF, otherwise the page dictionary's own entries (and an
// annotation list, a parent's rotation or Apple Markup's keys it may name).
// Then the check marks, locks and turns of what was made.
#include "annot/comment_styles.hpp"
#include "annot/create.hpp"
#include "annot/picture_stamp.hpp"
#include "annot/review_marks.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

using namespace varnosta;

namespace {

// Creates one annotation from a request and then runs the follow-up operations on it. At most 32
// leading bytes become the NewAnnotation, and the bytes after them become the document. The
// created annotation's index, or one taken from the input when creation fails, is passed to the
// check mark, rotation and lock calls. These all change the same copy, so each sees what the
// earlier ones left.
constexpr std::size_t request_bytes = 32;

// A reading position over borrowed bytes. Past the end next() gives 0, which coordinate turns into
// NaN, style_number into -0.8 and text into an empty string.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

// A coordinate: mostly on the page, sometimes at the edges of what is
// accepted or past them.
double coordinate(Bytes& in) {
  // The low four bits choose the case. For 0x54 the case is 4 and the high bits give 0.25 * 5 =
  // 1.25; for 100, also case 4, the result is 1.5.
  const std::uint8_t b = in.next();
  switch (b % 16) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return 9999999.5;
    case 3: return -1e7;
    case 4: return 0.25 * (b >> 4);
    default: return static_cast<double>(b) * 3.1 - 100;
  }
}

// Braces evaluate from left to right, so the first coordinate takes the earlier byte.
annot::Point point(Bytes& in) { return {coordinate(in), coordinate(in)}; }

// Runs from -0.8 at 0 to 4.26 at 253, with 1 at 90, so values on both sides of the 0 to 1 range
// occur.
double style_number(Bytes& in) {
  const std::uint8_t b = in.next();
  if (b == 255) return std::numeric_limits<double>::quiet_NaN();
  if (b == 254) return 1e8;
  return (static_cast<double>(b) - 40) / 50;
}

std::string text(Bytes& in) {
  // Whole pieces are joined, so multi-byte UTF-8 characters, line breaks and markup characters mix
  // without a character being cut.
  static constexpr std::array<std::string_view, 8> pieces = {
      "Ab c", "\n", "\xC3\xA9", "\xE4\xB8\xAD", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA", " ", "<&>", "\r\n"};
  std::string out;
  const std::uint8_t n = in.next() % 6;
  for (std::uint8_t i = 0; i < n; ++i) out += pieces[in.next() % pieces.size()];
  return out;
}

// The reads here take at least 31 of the 32 bytes. Extra points, colours or text pieces use up the
// rest, and the fields read last then fall back to what zero bytes give.
annot::NewAnnotation request(Bytes& in) {
  annot::NewAnnotation r;
  r.kind = static_cast<annot::CommentKind>(in.next() % 20);
  // The bits are shared between fields: 0x04 adds a border colour and also counts in the fill-sign
  // mark, so those choices are not independent.
  const std::uint8_t flags = in.next();
  r.page = (flags & 0x80) != 0 ? 1 : 0;
  r.markup_style = static_cast<annot::MarkupStyle>(flags % 4);
  r.fill_sign_mark = static_cast<annot::FillSignMark>((flags >> 2) % 4);
  r.cloud = (flags & 0x10) != 0;
  r.is_image = (flags & 0x20) != 0;
  r.border_shape = in.next() % 4;
  r.rect = {coordinate(in), coordinate(in), coordinate(in), coordinate(in)};
  const std::uint8_t points = in.next() % 5;
  for (std::uint8_t i = 0; i < points; ++i) r.points.push_back(point(in));
  // The second stroke is empty on purpose, so each request carries a stroke without points.
  r.strokes = {{point(in), point(in), point(in)}, {}};
  r.quads.push_back({coordinate(in), 200, coordinate(in), 200, 100, coordinate(in), 150, 150});
  if ((flags & 0x40) != 0) r.colour = annot::Colour{style_number(in), style_number(in), style_number(in)};
  if ((flags & 0x08) != 0) r.fill = annot::Colour{style_number(in), 0.5, 0.5};
  if ((flags & 0x04) != 0) r.border_colour = annot::Colour{0, style_number(in), 0};
  r.opacity = style_number(in);
  if ((flags & 0x02) != 0) r.fill_opacity = style_number(in);
  r.width = style_number(in) * 4;
  r.font_size = style_number(in) * 100;
  const std::uint8_t small = in.next();
  // One byte gives both endings: 25 yields 3 from the remainder and 2 from the quotient. The
  // arrow, the icons and the by-line choice below reuse it.
  r.line_endings = {static_cast<annot::LineEnding>(small % 11), static_cast<annot::LineEnding>(small / 11 % 11)};
  r.arrow_ending = static_cast<annot::LineEnding>(small % 12);
  r.note_icon = static_cast<std::uint8_t>(small % 16);
  r.attachment_icon = static_cast<std::uint8_t>(small % 5);
  r.stamp = static_cast<annot::StampKind>(in.next() % 24);
  r.contents = text(in);
  r.author = text(in);
  r.overlay_text = text(in);
  r.overlay_style.size = style_number(in) * 20;
  r.overlay_style.alignment = in.next() % 4;
  r.overlay_style.font = in.next() % 4;
  r.label = text(in);
  if ((small & 1) != 0) r.by_line = text(in);
  r.picture = {3, 0};
  r.picture_size = {coordinate(in), 50};
  r.file_name = text(in);
  r.file_contents = std::make_shared<const pdf::ByteBuffer>(pdf::ByteBuffer{1, 2, 3});
  return r;
}

// Returns a buffer of its own in both branches, so the document does not depend on the fuzzer's
// memory.
std::shared_ptr<const pdf::ByteBuffer> document_bytes(const std::uint8_t* data, std::size_t size) {
  const std::string_view rest(reinterpret_cast<const char*>(data), size);
  if (rest.starts_with("%PDF")) return std::make_shared<const pdf::ByteBuffer>(data, data + size);
  // A string's place in the list is its object number, which the references rely on. The input is
  // spliced in unescaped, so it can name object 6 as its /Annots or close the page dictionary
  // early.
  const std::string file = fuzz_pdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 /Rotate 90 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + std::string(rest) + " >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /AAPL:AKExtras 1 >>",
      "<< /Type /Annot /Subtype /Popup /Parent 4 0 R >>",
      "[4 0 R 5 0 R]",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots 6 0 R >>",
  });
  return std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  Bytes in{data, size < request_bytes ? size : request_bytes};
  const annot::NewAnnotation r = request(in);
  // Matches the length given to the request, so no byte is used twice by the split. An input of up
  // to 32 bytes leaves the page without extra entries.
  const std::size_t skip = size < request_bytes ? size : request_bytes;
  auto opened = pdf::open_document(document_bytes(data + skip, size - skip), pdf::SecurityCredentials::none());
  if (!opened) return 0;
  pdf::CosDocument copy = *opened;
  // Requests for page 1 carry no date, which covers the optional case.
  const annot::NewAnnotationMeta meta{"0f0e0d0c-0b0a-4908-8706-050403020100",
                                      (r.page & 1) != 0 ? std::optional<std::string>() : "D:20240101000000Z"};
  const auto made = annot::create_annotation(copy, r, meta);
  // If nothing was made, an index from 0 to 3 lets the calls below still try annotations the
  // document already had.
  const std::uint64_t index = made ? *made : (size > 1 ? data[1] % 4 : 0);
  (void)annot::mark_with_checkmark(copy, r.page, index, true, r.author, meta);
  (void)annot::mark_with_checkmark(copy, r.page, index, false, r.author, meta);
  (void)annot::rotate_stamp(copy, r.page, index, 90 * ((size > 0 ? data[0] : 0) % 4));
  (void)annot::set_annotation_lock(copy, r.page, index, (size & 1) != 0);
  (void)annot::stamp_size_with_by_line(r.by_line ? std::optional<std::string_view>(*r.by_line) : std::nullopt,
                                       r.picture_size[0], r.picture_size[1]);
  return 0;
}
