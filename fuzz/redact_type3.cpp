// The unused Type 3 fonts of a fuzzed file's first page pruned from a copy
// of its resources, against the page's own content; then the document-wide
// Type 3 cleanup and form-resources pass, taking the page's XObjects as
// removed.
#include "content/pages.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"
#include "redact/cleanup.hpp"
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
  std::vector<pdf::CosObjectId> removed;
  pdf::CosDictionary xobjects;
  if (const pdf::CosObject* x = resources.get("XObject")) {
    if (auto d = pdf::resolve_dictionary(*document, *x)) xobjects = *d;
  }
  for (const auto& entry : xobjects.entries()) {
    if (const auto* ref = entry.value.as_reference()) removed.push_back(*ref);
  }
  (void)redact::inspect_form_resources(*document, removed, {});
  return 0;
}
