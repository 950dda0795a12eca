// Opens the input as a PDF and renders its first page into a 256 × 256
// raster through the page renderer.
#include "tovrin/render.hpp"

#include "tovrin-interpret/settings.hpp"
#include "tovrin-syntax/document.hpp"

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
  interpret::InterpSettings settings = interpret::default_settings();
  settings.image_budget = 64 << 20;
  PageDrawOptions options;
  options.decode_limit = 64 << 20;
  RenderContextParts parts = render_context_parts_new();
  std::vector<std::uint8_t> pixels(256 * 256 * 4);
  // A failure of the rasteriser is an answer, not a fault; a crash is.
  (void)interpret_page_with_annotations(page, parts, settings, options, render, pixels);
  // Premultiplied pixels never exceed their alpha.
  for (std::size_t k = 0; k < pixels.size(); k += 4) {
    if (pixels[k] > pixels[k + 3] || pixels[k + 1] > pixels[k + 3] || pixels[k + 2] > pixels[k + 3]) std::abort();
  }
  return 0;
}
