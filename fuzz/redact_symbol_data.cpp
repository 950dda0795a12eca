// A fuzzed file loses the XObjects of its first page, then the JBIG2 pass
// runs over what left the file: either it refuses, or no symbol data that a
// removed image named directly is reachable any more.
#include "content/pages.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "redact/symbol_data.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  auto before = pdf::reachable_object_set(*document);
  if (!before) return 0;
  const std::vector<content::PageEntry> pages = content::list_pages(*document);
  if (pages.empty()) return 0;
  const pdf::SharedObject page = pdf::get_object(*document, pages[0].id.number, pages[0].id.generation);
  if (!page || page->as_dictionary() == nullptr) return 0;
  pdf::CosDictionary resources;
  if (const pdf::CosObject* r = pages[0].dictionary.get("Resources")) {
    pdf::SharedObject holder;
    if (const pdf::CosDictionary* d = pdf::resolve_to_dictionary(*document, r, holder)) resources = *d;
  }
  pdf::dict_remove(resources, "XObject");
  pdf::CosObject changed = *page;
  pdf::dict_set(*changed.as_dictionary(), "Resources", pdf::CosObject::dictionary(std::move(resources)));
  if (!pdf::replace_object(*document, pages[0].id.number, pages[0].id.generation, std::move(changed))) return 0;
  auto after = pdf::reachable_object_set(*document);
  if (!after) return 0;
  // The globals that removed images name through a direct parameter
  // dictionary.
  std::vector<std::uint32_t> globals;
  for (const std::uint32_t n : *before) {
    if (after->contains(n)) continue;
    const pdf::SharedObject object = pdf::get_object(*document, n, pdf::object_generation(*document, n));
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    const pdf::CosObject* parms = stream != nullptr ? stream->dict.get("DecodeParms") : nullptr;
    if (parms == nullptr || parms->as_dictionary() == nullptr) continue;
    if (auto g = pdf::dict_get_reference(*parms->as_dictionary(), "JBIG2Globals")) globals.push_back(g->number);
  }
  pdf::ImageDecodeBudget budget{std::uint64_t{1} << 26, 0};
  auto stored = redact::detach_removed_jbig2_globals(*document, *before, budget);
  if (!stored) return 0;
  auto last = pdf::reachable_object_set(*document);
  if (!last) return 0;
  for (const std::uint32_t g : globals) {
    if (last->contains(g)) __builtin_trap();
  }
  return 0;
}
