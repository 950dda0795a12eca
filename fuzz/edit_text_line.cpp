// Fuzzes retyping one line: the input is the page content, then after a NUL
// byte the new text, then after another the line's index (one byte). A
// success must save and open again with the page's text readable; a refusal
// must leave the document as it was.
#include "edit/edited_line.hpp"
#include "edit_page.hpp"
#include "edit_saved.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto [content, text, tail] = fuzz_edit::split_at_nuls(input, "New text");
  const std::uint64_t line = tail.empty() ? 0 : static_cast<std::uint8_t>(tail[0]) % 8;
  // F1 encodes all of WinAnsi; F2 only a and b, so most words need the
  // standard font beside it.
  auto opened = fuzz_edit::one_page(
      "/Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >>",
      {fuzz_pdf::stream("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       "<< /Type /Font /Subtype /Type3 /BaseFont /TimesNewRoman /FontBBox [0 0 1000 1000] "
       "/FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97 /LastChar 98 /Widths [500 500] "
       "/Encoding << /Type /Encoding /Differences [97 /a /b] >> /CharProcs << /a 7 0 R /b 7 0 R >> "
       "/Resources << >> >>",
       fuzz_pdf::stream("", "500 0 d0")});
  if (!opened) return 0;
  pdf::CosDocument document = *opened;
  const pdf::DocumentSnapshot before = pdf::take_snapshot(document);
  auto written = edit::edit_text_line(document, 0, line, text);
  if (!written) {
    if (!pdf::snapshot_matches(before, document)) std::abort();
    return 0;
  }
  fuzz_edit::expect_saves_and_reads(document);
  return 0;
}
