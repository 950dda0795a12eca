// Copies every page of the input, with its annotations, into a new
// document through the object copier, and re-aims what was copied.
#include "organize/object_remap.hpp"
#include "organize/page_tree.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto source = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                   pdf::SecurityCredentials::none(), 1 << 18);
  if (!source) return 0;
  auto pages = organize::list_page_refs(*source);
  if (!pages) return 0;
  pdf::CosDocument target = pdf::new_document();
  organize::ObjectIdMap page_map;
  for (const organize::PageEntry& page : *pages) {
    page_map[page.id] = {organize::insert_new_object(target, pdf::CosObject::null()), 0};
  }
  // Half of the runs keep only the objects of the first page's Parent chain.
  std::shared_ptr<const organize::ObjectIdSet> kept;
  if (size % 2 == 1 && !pages->empty()) kept = std::make_shared<organize::ObjectIdSet>(organize::ObjectIdSet{(*pages)[0].id});
  organize::ObjectRemap remap(*source, page_map, kept);
  organize::ObjectIdMap annotation_pages;
  for (const organize::PageEntry& page : *pages) {
    const pdf::SharedObject object = pdf::get_object(*source, page.id.number, page.id.generation);
    auto copied = organize::copy_page_objects(remap, target, *object);
    if (!copied) return 0;
    for (const pdf::CosObjectId& annotation : remap.copied_annotations) annotation_pages[annotation] = page_map[page.id];
  }
  (void)organize::fix_copied_annotations(remap, target, annotation_pages);
  return 0;
}
