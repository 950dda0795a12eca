// Fuzzes the leading page fill scan over fuzzed page content with an
// ExtGState and an image among the resources: a fill it reports must lie
// inside the joined text and be a fill operator.
#include "edit/page_fill.hpp"
#include "content/pages.hpp"
#include "edit_fixture.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 70000) return 0;
  // A separator byte splits the input into two content streams, the first
  // one marked as the engine's own when the input starts with "M".
  const std::string mark = size > 0 && data[0] == 'M' ? "/VNMark /Background" : "";
  pdf::CosDocument document = fuzz_edit::two_stream_page(
      fuzz_edit::split_input(data, size), "[4 0 R 5 0 R 4 0 R]",
      "<< /ExtGState << /G0 << /ca 1 /BM /Normal /SMask /None >> /G1 << /ca 0.5 >> >> /XObject << /Im 6 0 R >> >>", mark,
      {fuzz_pdf::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                        "x")});
  const auto pages = content::list_pages(document);
  if (pages.empty()) std::abort();
  const auto scan = edit::find_leading_page_fill(document, pages[0].dictionary);
  if (scan && scan->kind == 0) {
    if (scan->fill_start >= scan->fill_end || scan->fill_end > scan->text.size()) std::abort();
    const char last = scan->text[scan->fill_end - 1];
    if (last != 'f' && last != 'F' && last != '*') std::abort();
    if (scan->text.size() > edit::fill_scan_byte_limit + 8) std::abort();
  }
  return 0;
}
