// Fuzzes the nesting analysis and the placed-content road over fuzzed page
// content in two streams: a header placed on top and a background behind,
// then both removed, must give back the page's Contents element for
// element.
#include "content/pages.hpp"
#include "edit/place.hpp"
#include "edit_fixture.hpp"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 70000) return 0;
  pdf::CosDocument document = fuzz_edit::two_stream_page(fuzz_edit::split_input(data, size));
  const pdf::CosObjectId page{3, 0};
  const std::vector<pdf::CosObject> before = edit::page_contents_elements(document, page);
  const edit::ContentNesting nesting = edit::analyse_content_nesting(document, before);
  for (const edit::WrapPair& pair : nesting.wrap_pairs) {
    if (pair.opening >= before.size() || pair.closing >= before.size() || pair.opening >= pair.closing) std::abort();
  }
  const std::string mark = "q\nEMC\nQ\n";
  auto placed = edit::wrap_placed_content(document, page, "HeaderFooter", pdf::ByteBuffer(mark.begin(), mark.end()),
                                          false);
  if (!placed && nesting.kind != edit::NestingKind::TooDeep) std::abort();
  if (!edit::wrap_placed_content(document, page, "Background", pdf::ByteBuffer{'n'}, true)) std::abort();
  const std::vector<std::uint64_t> pages = {0};
  if (!edit::remove_added_marks(document, pages, edit::MarkKind::HeaderFooter)) std::abort();
  if (!edit::remove_added_marks(document, pages, edit::MarkKind::Background)) std::abort();
  const std::vector<pdf::CosObject> after = edit::page_contents_elements(document, page);
  fuzz_edit::expect_same_contents(before, after);
  return 0;
}
