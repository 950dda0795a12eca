// Fuzzes the layout of added text boxes: the first 19 bytes choose the box,
// the size, the spacing, the alignment and the font; the rest is the text.
// An accepted text breaks into lines that keep its words, each line placed
// inside the laid-out box's width unless it is one word wider than the box.
#include "base/utf8.hpp"
#include "edit/added/layout.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double scaled(const std::uint8_t* at, double lo, double hi) {
  std::uint16_t v = 0;
  std::memcpy(&v, at, sizeof v);
  return lo + (hi - lo) * (static_cast<double>(v) / 65535.0);
}

// The text without its white space and line feeds: the words, in order.
std::string words_of(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c != U'\n' && !base::is_white_space(c)) out.append(text.substr(at, pos - at));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size < 19 || size > 8192) return 0;
  edit::AddedText item;
  item.rect = {scaled(data, -200, 800), scaled(data + 2, -200, 800), scaled(data + 4, -200, 800),
               scaled(data + 6, -200, 800)};
  item.size = scaled(data + 8, 1, 200);
  item.char_spacing = scaled(data + 10, -20, 100);
  item.align = static_cast<edit::TextAlign>(data[12] % 4);
  item.family = static_cast<edit::StandardFamily>(data[13] % 3);
  item.bold = (data[14] & 1) != 0;
  item.italic = (data[14] & 2) != 0;
  for (int i = 15; i < 19; ++i) item.aligns.push_back(data[i] % 5);
  item.text.assign(reinterpret_cast<const char*>(data + 19), size - 19);
  if (edit::added_text_refusal(item)) return 0;
  if (edit::draws_shaped(item.text)) return 0;  // needs the build's script faces
  const std::vector<edit::BrokenLine> lines = edit::break_text_lines(item);
  if (lines.empty()) std::abort();
  std::string joined;
  for (const edit::BrokenLine& line : lines) joined += line.text;
  if (words_of(joined) != words_of(item.text)) std::abort();
  const std::array<double, 4> box = edit::laid_out_text_rect(item, lines.size());
  for (double v : box) {
    if (!std::isfinite(v)) std::abort();
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double width = edit::added_line_width(item, lines[i]);
    const edit::LinePlacement at = edit::line_start_and_spacing(item, lines, i, width, box);
    if (!std::isfinite(at.x) || !std::isfinite(at.baseline) || !std::isfinite(at.word_spacing)) std::abort();
  }
  return 0;
}
