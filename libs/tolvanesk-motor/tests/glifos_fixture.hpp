#pragma once

// Page images drawn with boxes for the glyph tests: each character at the
// default cells (advance 0.5 em, ink from 0.05 to 0.45 em) of 20 px per em.
#include "funcoes/fonte_do_documento/imagem.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glyph_fixture {

using tolvanesk::motor::PageImage;
using tolvanesk::motor::SampleLine;

struct Canvas {
  std::uint64_t width, height;
  std::vector<std::uint8_t> pixels;
  Canvas(std::uint64_t w, std::uint64_t h, std::uint8_t grey = 255) : width(w), height(h), pixels(w * h * 4, grey) {}
  void fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint8_t grey = 0) {
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c)
          pixels[(static_cast<std::uint64_t>(y) * width + static_cast<std::uint64_t>(x)) * 4 + static_cast<std::uint64_t>(c)] = grey;
  }
  PageImage image() const { return {pixels, width, height}; }
};

inline constexpr double ppem = 20;
inline constexpr std::int64_t base = 30;  // the default baseline row
inline constexpr std::int64_t start = 10;

// Draws the text at 20 px per em with its baseline on row 30 (or `baseline`): x-height
// letters 10 px high, tall ones 14, descenders 4 below, i with a dot and é
// with an accent, "-" a thin dash; with `shapes`, d and D rings, h and H arches, B a tall box.
// `extra` widens the gap after a character index. Returns the line's box.
inline SampleLine draw_line(Canvas& canvas, std::u32string_view text, std::size_t extra_after = SIZE_MAX,
                            std::int64_t extra = 0, std::int64_t x_height = 10, std::int64_t baseline = 30,
                            std::int64_t space = 5, bool shapes = false) {
  std::int64_t pen = start;
  std::string utf8;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char32_t ch = text[k];
    if (ch == U' ') {
      pen += space;
      utf8 += ' ';
      continue;
    }
    const std::int64_t l = pen + 1, r = pen + 9;
    if (ch == U'i') {
      canvas.fill(l, baseline - x_height, r, baseline);
      canvas.fill(pen + 3, baseline - 14, pen + 7, baseline - 12);
    } else if (ch == U'é') {
      canvas.fill(l, baseline - x_height, r, baseline);
      canvas.fill(pen + 2, baseline - 15, pen + 8, baseline - 12);
    } else if (ch == U'-') {
      canvas.fill(pen + 2, baseline - 6, pen + 8, baseline - 5);
    } else if (std::u32string_view(U"gpqy").find(ch) != std::u32string_view::npos) {
      canvas.fill(l, baseline - x_height, r, baseline + 4);
    } else if (shapes && (ch == U'd' || ch == U'D')) {  // a ring
      canvas.fill(l, baseline - 14, r, baseline);
      canvas.fill(l + 2, baseline - 11, r - 2, baseline - 3, 255);
    } else if (shapes && (ch == U'h' || ch == U'H')) {  // an arch of two stems
      canvas.fill(l, baseline - 14, l + 3, baseline);
      canvas.fill(r - 3, baseline - 14, r, baseline);
      canvas.fill(l, baseline - 14, r, baseline - 11);
    } else if (std::u32string_view(U"bdfhklt").find(ch) != std::u32string_view::npos || (shapes && ch == U'B')) {
      canvas.fill(l, baseline - 14, r, baseline);
    } else {
      canvas.fill(l, baseline - x_height, r, baseline);
    }
    if (ch == U'é') utf8 += "\xC3\xA9"; else utf8 += static_cast<char>(ch);
    pen += 10;
    if (k == extra_after) pen += extra;
  }
  return SampleLine{utf8, static_cast<double>(start), static_cast<double>(baseline - 16), static_cast<double>(pen - start),
                    22, ppem, false};
}

}  // namespace glyph_fixture
