#pragma once

#include "export/layout.hpp"

#include <string>
#include <vector>

namespace export_test {

using namespace varnosta::exports;

// A run of `size` points whose box is `width` wide and one size high.
inline ExportTextItem run(std::string text, double x0, double y1, double width, double size = 10, bool bold = false) {
  ExportTextItem r;
  r.text = std::move(text);
  r.x0 = x0;
  r.x1 = x0 + width;
  r.y1 = y1;
  r.y0 = y1 - size;
  r.font_size = size;
  r.bold = bold;
  return r;
}

inline RuledLine hrule(double x0, double x1, double y) { return {x0, y - 0.5, x1, y + 0.5}; }
inline RuledLine vrule(double x, double y0, double y1) { return {x - 0.5, y0, x + 0.5, y1}; }

// The texts of the spans of each group joined.
inline std::vector<std::string> group_texts(const std::vector<std::vector<ExportSpan>>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) {
    std::string t;
    for (const ExportSpan& s : g) t += s.text;
    out.push_back(t);
  }
  return out;
}

}  // namespace export_test
