// A fuzzed file's structure tree cleaned for its first page, as if marked
// content 0 and 1 changed and 1 went, then for a form copy; and for a
// removed object. Refusals are fine; nothing may crash or run away.
#include "content/pages.hpp"
#include "pdf/open_document.hpp"
#include "redact/structure.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  const auto pages = content::list_page_ids(*document);
  const pdf::CosObjectId page = pages.empty() ? pdf::CosObjectId{3, 0} : pages.front();
  {
    pdf::CosDocument copy = *document;
    (void)redact::clean_structure_for_marked_content(copy, page, {}, {0, 1}, {1});
  }
  {
    pdf::CosDocument copy = *document;
    (void)redact::clean_structure_for_marked_content(copy, page, {true, {5, 0}, {900, 0}}, {0}, {2});
  }
  {
    pdf::CosDocument copy = *document;
    redact::ObjectIdSet removed;
    removed.insert({4, 0});
    removed.insert({6, 0});
    (void)redact::clean_structure_for_removed_objects(copy, removed);
  }
  return 0;
}
