// Fuzzes the nesting analysis and the placed-content road over fuzzed page
// content in two streams: a header placed on top and a background behind,
// then both removed, must give back the page's Contents element for
// element.
#include "content/pages.hpp"
#include "edit/place.hpp"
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
  const std::size_t cut = input.find('\x01');
  const std::string first = cut == std::string::npos ? input : input.substr(0, cut);
  const std::string second = cut == std::string::npos ? "" : input.substr(cut + 1);
  const std::string text = fuzz_pdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] >>",
      fuzz_pdf::stream("", first),
      fuzz_pdf::stream("", second),
  });
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) std::abort();
  const pdf::CosObjectId page{3, 0};
  const std::vector<pdf::CosObject> before = edit::page_contents_elements(*document, page);
  const edit::ContentNesting nesting = edit::analyse_content_nesting(*document, before);
  for (const edit::WrapPair& pair : nesting.wrap_pairs) {
    if (pair.opening >= before.size() || pair.closing >= before.size() || pair.opening >= pair.closing) std::abort();
  }
  const std::string mark = "q\nEMC\nQ\n";
  auto placed = edit::wrap_placed_content(*document, page, "HeaderFooter", pdf::ByteBuffer(mark.begin(), mark.end()),
                                          false);
  if (!placed && nesting.kind != edit::NestingKind::TooDeep) std::abort();
  if (!edit::wrap_placed_content(*document, page, "Background", pdf::ByteBuffer{'n'}, true)) std::abort();
  const std::vector<std::uint64_t> pages = {0};
  if (!edit::remove_added_marks(*document, pages, edit::MarkKind::HeaderFooter)) std::abort();
  if (!edit::remove_added_marks(*document, pages, edit::MarkKind::Background)) std::abort();
  const std::vector<pdf::CosObject> after = edit::page_contents_elements(*document, page);
  if (after.size() != before.size()) std::abort();
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i].as_reference() == nullptr || before[i].as_reference() == nullptr ||
        *after[i].as_reference() != *before[i].as_reference()) {
      std::abort();
    }
  }
  return 0;
}
