#pragma once

// The page-content fuzz targets' common ground: fuzzed text is the content
// of a one-page document whose other objects are fixed, rendered into a
// 256 × 256 raster by the page renderer.

#include "tovrin/render.hpp"

#include "tovrin-interpret/settings.hpp"
#include "tovrin-syntax/document.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fuzz_page {

inline std::string stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// A PDF file of the numbered objects (1 the catalog, numbered without gaps)
// with its cross-reference table.
inline std::string pdf_file(const std::map<int, std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets(objects.size() + 1, 0);
  for (const auto& [number, body] : objects) {
    offsets.at(static_cast<std::size_t>(number)) = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
  for (std::size_t k = 1; k < offsets.size(); ++k) {
    std::string n = std::to_string(offsets[k]);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The catalog (1), the page tree (2) and a 100 × 100 page (3) with the
// content (4) and its resources in object 5; the caller adds 5 on.
inline std::map<int, std::string> page_objects(const std::string& content) {
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /MediaBox [0 0 100 100] /Resources 5 0 R /Contents 4 0 R >>"},
      {4, stream("", content)},
  };
}

// Renders the page under the fuzz targets' budgets into 256 × 256 pixels.
inline void render_page(const tovrin::syntax::SyntaxPage& page,
                        const tovrin::PageRenderSettings& render) {
  using namespace tovrin;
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
    if (pixels[k] > pixels[k + 3] || pixels[k + 1] > pixels[k + 3] || pixels[k + 2] > pixels[k + 3])
      std::abort();
  }
}

// Renders the only page of `file`, 100 × 100 units, at 256 × 256. The fixed
// objects must always open: a document that does not is a fault of the
// target.
inline void render(const std::string& file) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(file.begin(), file.end());
  auto doc = tovrin::syntax::syntax_pdf_open(bytes, {});
  if (!doc || doc->pages.empty()) std::abort();
  tovrin::PageRenderSettings render;
  render.scale_x = render.scale_y = 2.56F;
  render_page(doc->pages[0], render);
}

}  // namespace fuzz_page
