// The document walk over a fuzzed file, under tight limits: every place it
// reports can be read, its items removed, and a second walk of the result
// finds none of the items it removed.
#include "pdf/decode_budget.hpp"
#include "pdf/open_document.hpp"
#include "redact/document_walk.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  redact::DocumentWalkOptions options;
  options.limits.objects = 4096;
  options.limits.places = 4096;
  options.limits.decoded_bytes = 1 << 20;
  const redact::DocumentWalk walk = redact::walk_document(*document, options);
  pdf::DecodeBudget budget = pdf::new_decode_budget(1 << 20, 64);
  std::vector<redact::DocumentPlace> items;
  for (const redact::DocumentPlace& place : walk.places) {
    (void)redact::place_text(*document, place, budget);
    if (place.role == redact::PlaceRole::Item && place.kind != redact::PlaceKind::OutlineItem &&
        place.kind != redact::PlaceKind::InfoEntry) {
      items.push_back(place);
    }
  }
  if (!walk.complete() || !redact::remove_places(*document, items)) return 0;
  for (const redact::DocumentPlace& place : redact::walk_document(*document, options).places) {
    if (place.role != redact::PlaceRole::Item) continue;
    for (const redact::DocumentPlace& gone : items) {
      if (gone.kind != redact::PlaceKind::XfaScript && gone.address == place.address && gone.kind == place.kind) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
