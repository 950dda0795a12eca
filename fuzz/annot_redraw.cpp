// A fuzzed file whose every comment is redrawn through the guard, on a
// copy of the document.
#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "annot/redraw.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace varnosta;

// Pages are walked in order and each annotation held by reference is redrawn in place, so later
// redraws meet a document that earlier ones have changed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                   pdf::SecurityCredentials::none());
  if (!opened) return 0;
  pdf::CosDocument copy = *opened;
  const auto pages = annot::list_pages_in_order(copy);
  if (!pages) return 0;
  std::size_t redrawn = 0;
  for (const pdf::CosObjectId& page : *pages) {
    for (const pdf::CosObject& entry : annot::page_annotation_refs(copy, page)) {
      const pdf::CosObjectId* ref = entry.as_reference();
      // A direct entry has no object number to pass. The null test comes first, so only references
      // count towards the 64; past that the walk goes on without redrawing.
      if (ref == nullptr || ++redrawn > 64) continue;
      (void)annot::redraw_annotation_appearance(copy, ref->number, ref->generation);
    }
  }
  return 0;
}
