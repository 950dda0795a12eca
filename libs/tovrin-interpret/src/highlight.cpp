/*
 * Turns a highlight annotation's dictionary into a fill: each group of eight numbers becomes a
 * closed four-sided subpath, the length of the colour array picks the device space, and bad quads
 * or colours give no fill at all.
 */
#include "tovrin-interpret/highlight.hpp"

#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
#include <cmath>

namespace tovrin::interpret {

std::optional<std::vector<float>> read_number_array(const syntax::SyntaxDict& dict, std::string_view key) {
  auto array = syntax::syntax_dict_get_typed<syntax::SyntaxArray>(dict, key);
  if (!array) return std::nullopt;
  std::vector<float> out;
  syntax::SyntaxArrayIter iter(*array);
  while (!iter.at_end()) {
    auto v = syntax::syntax_array_next_typed<double>(iter);
    if (!v) return std::nullopt;
    out.push_back(static_cast<float>(*v));
  }
  return out;
}

std::optional<HighlightFill> highlight_fill(const syntax::SyntaxDict& annotation) {
  const auto quads = read_number_array(annotation, "QuadPoints");
  if (!quads || quads->empty() || quads->size() % 8 != 0) return std::nullopt;
  auto c = read_number_array(annotation, "C");
  if (!c) return std::nullopt;
  HighlightFill fill;
  if (c->size() == 1) {
    fill.space = new_device_gray();
  } else if (c->size() == 3) {
    fill.space = new_device_rgb();
  } else if (c->size() == 4) {
    fill.space = new_device_cmyk();
  } else {
    return std::nullopt;
  }
  fill.color = std::move(*c);
  const std::vector<float>& q = *quads;
  // Points are joined in the order 1, 2, 4, 3. For corners stored row by row, as in (0,1) (1,1)
  // (0,0) (1,0), that walks round the rectangle, where the stored order would cross itself.
  for (std::size_t k = 0; k < q.size(); k += 8) {
    fill.path.move_to({q[k], q[k + 1]});
    fill.path.line_to({q[k + 2], q[k + 3]});
    fill.path.line_to({q[k + 6], q[k + 7]});
    fill.path.line_to({q[k + 4], q[k + 5]});
    fill.path.close();
  }
  const double ca = syntax::syntax_dict_get_typed<double>(annotation, "CA").value_or(1.0);
  // A non-finite opacity counts as opaque, as clamp would pass a NaN through.
  fill.alpha = static_cast<float>(std::isfinite(ca) ? std::clamp(ca, 0.0, 1.0) : 1.0);
  return fill;
}

}  // namespace tovrin::interpret
