// The unused Type 3 fonts of a fuzzed file's first page pruned from a copy
// of its resources, against the page's own content.
#include "content/pages.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"
#include "redact/interp.hpp"
#include "redact/sanitize.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  const auto pages = content::list_pages(*document);
  if (pages.empty()) return 0;
  auto budget = pdf::new_decode_budget(1 << 24, 200);
  auto page_content = redact::read_page_content_streams(*document, pages[0].dictionary, 0, budget);
  if (!page_content) return 0;
  pdf::CosDictionary resources;
  if (const pdf::CosObject* r = pages[0].dictionary.get("Resources")) {
    if (auto d = pdf::resolve_dictionary(*document, *r)) resources = *d;
  }
  (void)redact::prune_page_type3_fonts(*document, budget, resources, page_content->bytes,
                                       &pages[0].dictionary);
  return 0;
}
