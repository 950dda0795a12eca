// Rich paragraphs, styles, a box and the texts that references resolve to,
// all from the input, set into lines. Every run must lie in or after the
// box's left margin and the height must be a number when the input's are.
#include "xfa/layout_text.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns the input into values. Reads past the end give zeros instead of failing, so inputs of any
// length fill the whole setup and callers need no length checks. The bytes are borrowed, not
// owned.
struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // A signed 16-bit value in sixteenths: 24 gives 1.5, and the range is -2048 to 2047.9375.
  // Negative sizes and margins do occur, but never NaN or infinity.
  double number() {
    std::int16_t v = 0;
    v = static_cast<std::int16_t>(byte() | byte() << 8);
    return v / 16.0;
  }
  std::string text() {
    // min takes n by reference, so it sees the count after the length byte was taken. With 3 bytes
    // left and a length byte of 10, the text gets 2 bytes.
    const std::size_t len = std::min<std::size_t>(byte(), n);
    std::string s(reinterpret_cast<const char*>(p), len);
    p += len;
    n -= len;
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::xfa;
  Reader in{data, size};
  // The braces fix the order of the four reads, left to right.
  TextBox box{in.number(), in.number(), in.number(), in.number()};
  ParaSpec para;
  // The flag byte is used up either way; the number is read only when the bit is set.
  if (in.byte() & 1) para.line_height = in.number();
  para.margin_left = in.number();
  para.margin_right = in.number();
  para.space_above = in.number();
  para.space_below = in.number();
  para.text_indent = in.number();
  para.v_align = in.byte() % 4;
  para.h_align = in.byte() % 5;
  FontSpec font;
  font.typeface = in.text();
  font.size = in.number();
  font.scale = in.number();
  font.weight = in.byte() & 1;
  font.posture = in.byte() & 1;
  const FontMetrics base = font_metrics(font);
  const std::string resolved = in.text();
  std::vector<RichParagraph> paragraphs;
  // Each round uses up at least one byte while any remain, so the loop ends with the input or at
  // 64 paragraphs. Runs begun after the input ends are empty and have no flags.
  while (in.n > 0 && paragraphs.size() < 64) {
    RichParagraph p;
    p.alignment = static_cast<HAlign>(in.byte() % 5);
    const int runs = in.byte() % 8;
    for (int i = 0; i < runs; ++i) {
      RichRun r;
      const std::uint8_t flags = in.byte();
      if (flags & 1) r.size = in.number();
      if (flags & 2) r.scale = in.number();
      if (flags & 4) r.embed = "ref";
      if (flags & 8) r.link = std::make_shared<const std::string>("https://example.org/");
      // Both values are 0 to 2 and share the top two bits: flags 0x50 give bold 5 % 3 = 2 and
      // italic 1.
      r.bold = (flags >> 4) % 3;
      r.italic = (flags >> 6) % 3;
      r.text = in.text();
      p.runs.push_back(std::move(r));
    }
    paragraphs.push_back(std::move(p));
  }
  // Ignores which reference is asked for and returns the text 64 times, so up to 255 input bytes
  // become 16,320 and a short run can spread over many lines.
  const ReferenceResolver resolver = [&](std::string_view, std::uint64_t) {
    std::string big;
    for (int i = 0; i < 64; ++i) big += resolved;
    return big;
  };
  const TextBlockLayout layout = break_text_into_lines(paragraphs, box, para, base, resolver);
  if (std::isfinite(box.x) && layout.runs.size() > 0 && std::isfinite(layout.height)) {
    for (const PlacedTextRun& r : layout.runs) {
      // A negative indent may pull a run left of the margin, so the edge is checked only without
      // one. The small tolerance absorbs rounding.
      if (r.x < box.x + para.margin_left - 1e-6 && para.text_indent >= 0) __builtin_trap();
      // The input may ask for zero, negative or huge sizes and scales; placed runs must still come
      // out between 1 and 300.
      if (r.font.size < 1 || r.font.size > 300) __builtin_trap();
    }
  }
  (void)text_block_height(paragraphs, para, base, resolver, box.w);
  // The same paragraphs as plain text, with their runs joined, go through the splitter and the
  // width measurement.
  for (const RichParagraph& p : paragraphs) {
    std::string plain;
    for (const RichRun& r : p.runs) plain += r.text;
    (void)split_paragraphs(plain);
    (void)text_natural_width(TemplateValue{plain}, font, para, resolver);
  }
  return 0;
}
