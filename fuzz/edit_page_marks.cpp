// Fuzzes the page marks over fuzzed page content in two streams: a
// background that neutralises the page's white fill, a header and footer,
// a watermark and printer marks, then all four removed, must give back the
// page's Contents element for element (the backdrop's own stream again).
#include "edit/page_marks.hpp"
#include "edit/place.hpp"
#include "edit/printer_marks.hpp"
#include "edit_fixture.hpp"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 70000) return 0;
  pdf::CosDocument document = fuzz_edit::two_stream_page(
      fuzz_edit::split_input(data, size), "[4 0 R 5 0 R]",
      "<< /ExtGState << /G0 << /ca 1 >> >> /Font << /VNHelv << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>");
  const pdf::CosObjectId page{3, 0};
  const std::vector<pdf::CosObject> before = edit::page_contents_elements(document, page);
  const std::vector<std::uint64_t> pages = {0};

  // Each may refuse (content nested too deeply, say); a refusal changes
  // nothing that the removal below must undo.
  (void)edit::apply_background(document, pages, {.neutralise_backdrop = true}, false);
  edit::HeaderFooterSettings header;
  header.header = {"<<1>>", "", "x"};
  header.footer = {"", "<<Bates Number#3#7#P#>>", ""};
  header.shrink_content = size > 0 && data[0] == 'S';
  (void)edit::apply_header_footer(document, pages, header, false, {});
  (void)edit::apply_watermark(document, pages, {.text = "W"}, false);
  edit::PrinterMarkSettings printer;
  printer.page_information = true;
  (void)edit::add_printer_marks(document, pages, printer, false);

  for (const edit::MarkKind kind : {edit::MarkKind::Watermark, edit::MarkKind::PrinterMarks, edit::MarkKind::HeaderFooter,
                                    edit::MarkKind::Background}) {
    if (!edit::remove_added_marks(document, pages, kind)) std::abort();
  }
  const std::vector<pdf::CosObject> after = edit::page_contents_elements(document, page);
  fuzz_edit::expect_same_contents(before, after);
  return 0;
}
