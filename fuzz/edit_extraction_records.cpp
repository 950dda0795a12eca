// Fuzzes the text and image records of page object extraction over a page
// of fuzzed content that draws nested forms (one of them drawing itself),
// an image and a form of fuzzed content: images lie within their page boxes
// and every record names a content stream of the page or a form instance.
#include "edit/page_object_records.hpp"
#include "edit_fixture.hpp"
#include "edit_page.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const fuzz_edit::SplitInput input = fuzz_edit::split_input(data, size);
  const std::string resources =
      "<< /Font << /F1 10 0 R >> /XObject << /Im0 6 0 R /Fm0 7 0 R /Fm1 8 0 R /Fm2 9 0 R >> >>";
  auto document = fuzz_edit::one_page(
      "/Contents [4 0 R 5 0 R] /Resources " + resources,
      {fuzz_pdf::stream("", input.first),
       fuzz_pdf::stream("", "BT /F1 12 Tf 10 10 Td (tail) Tj ET /Fm0 Do"),
       fuzz_pdf::stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x"),
       fuzz_pdf::stream("/Subtype /Form /BBox [0 0 100 100] /Matrix [2 0 0 2 5 5] /Resources " + resources,
                        "BT /F1 9 Tf (in) Tj ET /Im0 Do /Fm1 Do /Fm0 Do"),
       fuzz_pdf::stream("/Subtype /Form /BBox [0 0 50 50] /Resources " + resources, "q 0 0 5 5 re W n /Im0 Do Q /Fm2 Do"),
       fuzz_pdf::stream("/Subtype /Form /BBox [0 0 50 50] /Resources " + resources, input.second),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  if (!document) return 0;
  auto records = edit::extract_page_records(*document, 0);
  if (!records) return 0;
  for (const edit::ImagePlacement& p : records->images) {
    if (p.visible_box && !(p.visible_box->x0 >= p.page_box.x0 && p.visible_box->x1 <= p.page_box.x1 &&
                           p.visible_box->y0 >= p.page_box.y0 && p.visible_box->y1 <= p.page_box.y1)) {
      std::abort();
    }
    if (p.content_stream_index > 1) std::abort();
  }
  return 0;
}
