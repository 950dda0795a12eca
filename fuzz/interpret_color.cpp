// Reads the input as a colour-space object (a name or an array, up to the
// first byte 0x00) and converts colours through the space it gives: single
// colours, runs of components and of bytes made from the bytes after the
// 0x00, and the inverse to CMYK.
#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/settings.hpp"
#include "tovrin-syntax/object_reader.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin;
  const std::uint8_t* split = std::find(data, data + size, 0);
  syntax::SyntaxReader reader(syntax::ByteView(data, static_cast<std::size_t>(split - data)));
  auto object = syntax::syntax_read_object(reader, syntax::SyntaxContext());
  if (!object) return 0;
  interpret::InterpObjectCache cache;
  auto space = interpret::new_color_space_lenient(*object, &cache);
  if (!space) return 0;
  (void)interpret::indexed_hival_unusable(*object);
  const syntax::ByteView rest(split == data + size ? split : split + 1, data + size);
  std::vector<float> components;
  for (std::uint8_t b : rest) components.push_back(static_cast<float>(b) / 100.0F - 0.5F);
  const std::size_t n = std::max<std::size_t>(space->component_count(), 1);
  interpret::InterpColor color{space, {}, 1};
  for (std::size_t k = 0; k < std::min(n, components.size()); ++k) color.components.push_back(components[k]);
  interpret::RunLimits limits;
  (void)interpret::color_to_rgba(limits, color);
  (void)interpret::color_to_cmyk(limits, color);
  std::vector<std::uint8_t> out(3 * (components.size() / n + 1));
  (void)interpret::convert_components_to_rgb8(limits, *space, components, out, false);
  (void)interpret::convert_components_to_rgb8(limits, *space, components, out, true);
  (void)interpret::color_convert_row(limits, *space, rest, out);
  std::vector<std::uint8_t> gray(out.size() / 3);
  (void)interpret::color_convert_row_to_gray(limits, *space, rest, gray);
  return 0;
}
