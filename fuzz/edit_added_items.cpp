// Fuzzes the added-item reader: the input is the VNAdded dictionary of a
// page's second content stream, beside an image XObject and a page with
// UserUnit and a crop box. Reading never fails; every item it gives lies
// on the page, and listing the document again gives the same records.
#include "edit/added/store.hpp"
#include "edit_page.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 16384) return 0;
  const std::string added(reinterpret_cast<const char*>(data), size);
  auto opened = fuzz_edit::one_page(
      "/CropBox [10 10 600 780] /UserUnit 2 /Contents [4 0 R 5 0 R] /Resources << /XObject << /VNAi0 6 0 R >> >>",
      {
          fuzz_pdf::stream("", "0 0 m 10 10 l S"),
          fuzz_pdf::stream("/VNAdded " + added, "q 1 0 0 1 0 0 cm /VNAi0 Do Q"),
          fuzz_pdf::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8",
                           "x"),
      });
  if (!opened) return 0;
  const edit::AddedItemsRead read = edit::read_added_items(*opened);
  for (const edit::AddedItem& item : read.items) {
    if (item.page_index != 0) std::abort();
    const std::array<double, 4>& rect = item.is_image() ? item.image()->rect : item.text()->rect;
    for (double v : rect) {
      if (!std::isfinite(v)) std::abort();
    }
    if (const edit::AddedImage* image = item.image()) {
      (void)edit::added_image_matrix(*image);
      if (image->quarter_turns > 3) std::abort();
    }
  }
  if (edit::list_added_items(*opened) != read.items) std::abort();
  return 0;
}
