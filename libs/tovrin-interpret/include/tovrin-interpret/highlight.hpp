#pragma once

#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/device.hpp"
#include "tovrin-interpret/painting.hpp"
#include "tovrin-interpret/path.hpp"

#include "tovrin-syntax/syntax_object.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// A Highlight annotation without a usable appearance: its quadrilaterals
// filled in its colour, on whatever device the page runs with.
namespace tovrin::interpret {

// The entry as numbers; none when it is absent, is not an array or holds
// something that is not a number (an empty array gives an empty list).
std::optional<std::vector<float>> read_number_array(const syntax::SyntaxDict& dict, std::string_view key);

// What the annotation fills: the quadrilaterals of QuadPoints (groups of
// eight numbers, corners taken 1, 2, 4, 3) in the colour of C (1, 3 or 4
// numbers: gray, RGB, CMYK) at the opacity CA (clamped to 0..1; 1 when
// absent). None when either entry is missing or malformed.
struct HighlightFill {
  InterpPath path;
  ColorSpaceHandle space;
  std::vector<float> color;
  float alpha = 1;
};
std::optional<HighlightFill> highlight_fill(const syntax::SyntaxDict& annotation);

// Fills the annotation's quadrilaterals through the interpreter's paint
// operation in a saved state (no pattern, no soft mask); `blend` replaces
// the state's blend mode when given.
template <InterpDevice D>
void draw_highlight_quads(const syntax::SyntaxDict& annotation, InterpContext& context, D& device,
                          std::optional<InterpBlendMode> blend = std::nullopt) {
  std::optional<HighlightFill> fill = highlight_fill(annotation);
  if (!fill) return;
  context.save();
  InterpGraphicsState& gs = context.state();
  gs.fill_space = std::move(fill->space);
  gs.fill_color.clear();
  for (float v : fill->color) gs.fill_color.push_back(v);
  gs.fill_pattern = nullptr;
  gs.fill_alpha = fill->alpha;
  gs.soft_mask = nullptr;
  if (blend) gs.blend_mode = *blend;
  fill_path(context, device, fill->path, FillRule::NonZero);
  context.restore(device);
}

}  // namespace tovrin::interpret
