#pragma once

#include "render/extracted_page_text.hpp"

#include "base/utf8.hpp"

#include <string_view>

// A page with one glyph per character: "\n" starts a new line, a space sets
// the next glyph's space-before flag. Glyphs sit on a 10 × 20 grid.
inline varnosta::render::ExtractedPageText page_of(std::string_view text) {
  varnosta::render::ExtractedPageText p;
  std::uint32_t line = 0;
  float x = 0;
  bool space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c == '\n') {
      ++line;
      x = 0;
      space = false;
      continue;
    }
    if (c == ' ') {
      space = true;
      x += 10;
      continue;
    }
    varnosta::render::TextSpan s;
    s.text = std::string(text.substr(at, pos - at));
    const float y = static_cast<float>(line) * 20;
    s.box = {x, y, x + 10, y + 12};
    s.quad = {x, y, x + 10, y, x + 10, y + 12, x, y + 12};
    p.spans.push_back(s);
    p.line_ids.push_back(line);
    p.space_before.push_back(space ? 1 : 0);
    space = false;
    x += 10;
  }
  return p;
}
