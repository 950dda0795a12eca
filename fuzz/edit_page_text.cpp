// Fuzzes the page text readers: the input is the content of a page that
// has a simple font (F1), a composite font (F2) and a Type 3 font (F3);
// every line and paragraph index the readers give must lie in range.
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using fuzz_pdf::make_pdf;
using fuzz_pdf::stream;

// Builds a new document for each input, reads the first page's lines and groups them into
// paragraphs twice, once per flag value. Only the grouping made with true has its rows and spans
// checked; the other need only finish.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const std::string content(reinterpret_cast<const char*>(data), size);
  // Code 0041 lies in the range that maps to itself and also has its own entry to U+05D0, a Hebrew
  // letter, so F2 can bring right-to-left text and an overlapping mapping.
  const std::string tounicode = "1 begincodespacerange <0000> <FFFF> endcodespacerange "
                                "1 beginbfrange <0020> <007E> <0020> endbfrange "
                                "1 beginbfchar <0041> <05D0> endbfchar";
  // Bodies are numbered from 1 by position, so inserting one shifts every reference after it. In
  // F2's widths, 32 is 250, 33 is 300, 65 to 70 are 700 and the rest 600.
  const std::string text = make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
      "/F2 6 0 R /F3 9 0 R >> /Properties << /P0 << /ActualText (x y) >> >> /ExtGState << /G0 << /ca 0.5 "
      "/SMask /None >> >> >> >>",
      stream("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Demo /Encoding /Identity-H /DescendantFonts [7 0 R] "
      "/ToUnicode 8 0 R >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Demo /DW 600 /W [32 [250 300] 65 70 700] "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>",
      stream("", tounicode),
      "<< /Type /Font /Subtype /Type3 /Name /VNLatin /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/FirstChar 65 /LastChar 66 /Widths [500 600] /Encoding << /Differences [65 /A /B] >> "
      "/CharProcs << /A 10 0 R /B 10 0 R >> >>",
      stream("", "500 0 d0"),
  });
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  // The input only fills a stream, so a failure to open counts as a finding, while a refusal to
  // read the text below ends the run quietly.
  if (!document) std::abort();
  const auto lines = edit::page_text_blocks(*document, 0);
  if (!lines) return 0;
  const auto paragraphs = edit::group_text_runs(*lines, true);
  for (const auto& p : paragraphs) {
    if (p.rows.empty()) std::abort();
    for (const auto& row : p.rows) {
      if (row.empty()) std::abort();
    }
    for (const auto& span : p.line_spans) {
      // A span's line indexes the list given to the grouping, and its offsets index the
      // paragraph's own text. The end may equal the text size: in 5 bytes, 0 to 5 passes and 0 to
      // 6 aborts.
      if (span.line >= lines->size() || span.start > span.end || span.end > p.text.size()) std::abort();
    }
  }
  (void)edit::group_text_runs(*lines, false);
  return 0;
}
