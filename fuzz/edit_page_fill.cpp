// Fuzzes the leading page fill scan over fuzzed page content with an
// ExtGState and an image among the resources: a fill it reports must lie
// inside the joined text and be a fill operator.
#include "edit/page_fill.hpp"
#include "content/pages.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 70000) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // A separator byte splits the input into two content streams, the first
  // one marked as the engine's own when the input starts with "M".
  const std::size_t cut = input.find('\x01');
  const std::string first = cut == std::string::npos ? input : input.substr(0, cut);
  const std::string second = cut == std::string::npos ? "" : input.substr(cut + 1);
  const std::string mark = !input.empty() && input[0] == 'M' ? "/VNMark /Background" : "";
  const std::string text = fuzz_pdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R 4 0 R] /Resources << "
      "/ExtGState << /G0 << /ca 1 /BM /Normal /SMask /None >> /G1 << /ca 0.5 >> >> /XObject << /Im 6 0 R >> >> >>",
      fuzz_pdf::stream(mark, first),
      fuzz_pdf::stream("", second),
      fuzz_pdf::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x"),
  });
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) std::abort();
  const auto pages = content::list_pages(*document);
  if (pages.empty()) std::abort();
  const auto scan = edit::find_leading_page_fill(*document, pages[0].dictionary);
  if (scan && scan->kind == 0) {
    if (scan->fill_start >= scan->fill_end || scan->fill_end > scan->text.size()) std::abort();
    const char last = scan->text[scan->fill_end - 1];
    if (last != 'f' && last != 'F' && last != '*') std::abort();
    if (scan->text.size() > edit::fill_scan_byte_limit + 8) std::abort();
  }
  return 0;
}
