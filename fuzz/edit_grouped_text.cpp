// Fuzzes the preparation of grouped text: the input is the page content,
// then after a NUL byte the content of a form it may draw as /Fm0 (which
// may draw itself and a second form /Fm1 with text), then after another the
// ToUnicode map of a THSarabunPSK font. A success must save and open again;
// a report without changes and a refusal must leave the document as it was.
#include "edit/grouped_text.hpp"
#include "edit/page_text.hpp"
#include "edit_page.hpp"
#include "edit_saved.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto [page, form, map] = fuzz_edit::split_at_nuls(input, "BT /F1 12 Tf (a) Tj ET");
  auto opened = fuzz_edit::one_page(
      "/Contents 4 0 R /Resources << /XObject << /Fm0 5 0 R /Fm1 6 0 R >> /Font << /F1 7 0 R /TH 8 0 R >> >>",
      {fuzz_pdf::stream("", page),
       fuzz_pdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Fm0 5 0 R "
                        "/Fm1 6 0 R >> /Font << /F1 7 0 R >> >>",
                        form),
       fuzz_pdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /StructParents 0 /Matrix [2 0 0 2 5 5]",
                        "BT /F1 9 Tf (b) Tj ET"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /Font /Subtype /Type0 /BaseFont /AAAAAA+THSarabunPSK /Encoding /Identity-H /DescendantFonts [9 0 R] "
       "/ToUnicode 10 0 R >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /AAAAAA+THSarabunPSK /CIDToGIDMap /Identity >>",
       fuzz_pdf::stream("", map)});
  if (!opened) return 0;
  pdf::CosDocument document = *opened;
  const pdf::DocumentSnapshot before = pdf::take_snapshot(document);
  auto report = edit::prepare_grouped_text(document, 0);
  if (!report || (report->prepared == 0 && report->repaired_fonts == 0)) {
    if (!pdf::snapshot_matches(before, document)) std::abort();
    return 0;
  }
  fuzz_edit::expect_saves_and_reads(document);
  return 0;
}
