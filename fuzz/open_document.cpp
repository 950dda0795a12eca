// Opens the input as a PDF, loads every object the document lists and
// decodes every stream, under a small decode limit, and looks for what of
// its page tree could not be read.
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"
#include "pdf/page_tree_walk.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::pdf;
  auto bytes = std::make_shared<const ByteBuffer>(data, data + size);
  auto document = open_document(bytes, SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  ObjectIterator it = iter_all_objects(*document);
  std::size_t loaded = 0;
  while (auto n = it.next()) {
    if (++loaded > 4096) break;
    SharedObject object = get_object(it.fork(), *n, object_generation(it.fork().document(), *n));
    if (const CosStream* s = object->as_stream()) (void)decode_stream(*s, 1 << 18);
  }
  // Resolving the catalog's page tree touches the repaired structure.
  if (const CosObject* root = document->trailer().get("Root")) {
    SharedObject catalog = resolve_object(*document, *root);
    if (const CosDictionary* dict = catalog->as_dictionary()) {
      if (const CosObject* pages = dict->get("Pages")) (void)resolve_object(*document, *pages);
    }
  }
  // What of the page tree could not be read, as a refusal tells it.
  (void)unread_page_tree_object(*document);
  return 0;
}
