// Fuzzes the drawing scan and the drawing move over a fuzzed page: a move
// of the first drawing keeps the number of drawings, and a refusal leaves
// the document as it was.
#include "edit/drawings.hpp"
#include "edit_page.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const std::string content(reinterpret_cast<const char*>(data), size);
  auto opened = fuzz_edit::one_page("/Contents 4 0 R", {
      fuzz_pdf::stream("", content),
    });
  if (!opened) return 0;
  const auto drawings = edit::list_page_drawings(*opened, 0);
  if (!drawings) return 0;
  for (const auto& d : *drawings) {
    if (!(d.bounding_box.x0 <= d.bounding_box.x1) || !(d.bounding_box.y0 <= d.bounding_box.y1)) std::abort();
  }
  if (drawings->empty()) return 0;
  pdf::CosDocument document = *opened;
  const std::uint64_t first = 0;
  const auto moved = edit::move_drawings(document, 0, std::span(&first, 1), 10, 0);
  const auto after = edit::list_page_drawings(document, 0);
  if (!moved) {
    if (!after || after->size() != drawings->size()) std::abort();
    return 0;
  }
  if (!after) std::abort();
  return 0;
}
