// Opens the input on the render side and walks what the open lists: every
// page's geometry and resources, and the first bytes of its content.
#include "tovrin-syntax/content_source.hpp"
#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin::syntax;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  auto doc = syntax_pdf_open(bytes, {});
  if (!doc) return 0;
  std::size_t pages = 0;
  for (const SyntaxPage& page : doc->pages) {
    if (++pages > 64) break;
    (void)page_render_size(page);
    (void)page_initial_transform(page);
    const SyntaxName font{SyntaxBytes::owned(as_bytes("F1"))};
    (void)resources_find_in_chain_b(page.resources, font);
    PageContentSource source = page_contents_bytes(page);
    std::vector<std::uint8_t> out;
    while (out.size() < (1 << 20) && inflate_stream_items(source, out, 65536) > 0) {
    }
  }
  return 0;
}
