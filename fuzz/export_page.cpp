// Fuzzes the exports of one page of fuzzed content (turned a quarter, with
// an image drawn directly and through a form): the page records feed every
// writer, which must write its file.
#include "edit/export_objects.hpp"
#include "export_page_fixture.hpp"
#include "export/text_outputs.hpp"
#include "export/writers.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 65536) return 0;
  const fuzz_edit::SplitInput input = fuzz_edit::split_input(data, size);
  auto document = fuzz_edit::export_page(input, "Helvetica-Bold");
  if (!document) return 0;
  const std::vector<content::PageViewMapping> mappings = {{0, 0, 612, 792, 792, 612, 90}};
  const edit::CollectedPageObjects out = edit::collect_page_objects(*document, mappings, true, 1 << 20);
  const auto docx = exports::write_docx(out.pages, "T", std::nullopt);
  const auto pptx = exports::write_pptx(out.pages, "T");
  const auto html = exports::write_html(out.pages, "T", 1, std::nullopt);
  if (!docx || docx->empty() || !pptx || pptx->empty() || !html) std::abort();
  if (!exports::write_markdown(out.pages).ends_with('\n') || !exports::write_rtf(out.pages).ends_with('}')) std::abort();
  return 0;
}
