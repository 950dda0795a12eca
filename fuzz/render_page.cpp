// Opens the input as a PDF and renders its first page into a 256 × 256
// raster through the page renderer.
#include "fixed_page.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  auto doc = syntax::syntax_pdf_open(bytes, {});
  if (!doc || doc->pages.empty()) return 0;
  const syntax::SyntaxPage& page = doc->pages[0];
  const auto [w, h] = syntax::page_render_size(page);
  PageRenderSettings render;
  render.width = 256;
  render.height = 256;
  const float extent = std::max(w, h);
  render.scale_x = render.scale_y = extent > 0.5F && extent < 1e9F ? 256.0F / extent : 1.0F;
  fuzz_page::render_page(page, render);
  return 0;
}
