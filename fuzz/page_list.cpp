// Fuzzes the page list and page geometry over a document opened from the
// input, and the audit's content walk over its first pages.
#include "content/content_walk.hpp"
#include "content/pages.hpp"
#include "pdf/open_document.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Checks the geometry of every listed page against fixed ranges and aborts when one is broken,
// while the costlier content walk stops after four pages.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto bytes = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  const auto pages = content::list_pages(*document);
  std::size_t walked = 0;
  for (const auto& page : pages) {
    const int rotation = content::page_rotation(page.dictionary, *document);
    // The remainder alone would let -90 and 360 through, hence the two bounds.
    if (rotation % 90 != 0 || rotation < 0 || rotation > 270) std::abort();
    const content::Rect box = content::page_box(page.dictionary, *document);
    if (!(box.x0 <= box.x1 && box.y0 <= box.y1)) std::abort();
    const double unit = content::page_user_unit(page.dictionary, *document);
    // Negating the whole range test makes a NaN abort too, since its comparisons are false.
    if (!(unit >= 1 && unit <= 75000)) std::abort();
    (void)content::page_matrix(page.dictionary, *document);
    if (walked++ < 4) {
      // Each walked page gets a new budget, so one page cannot use up the next one's.
      auto budget = pdf::new_decode_budget(1 << 22, 64);
      (void)content::page_covers(*document, page.dictionary, budget);
    }
  }
  return 0;
}
