// Pages and comments of a fuzzed document imported into a small target:
// the page import with bookmarks, duplicating and replacing pages.
#include "organize/import_pages.hpp"
#include "organize/page_tree.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Opens the input as the source document and runs page import, page replacement and page
// duplication with it, each edit on its own copy so that none sees another's result. The target is
// the text below: one page whose single annotation, object 4, is also the form's only field. It
// has no cross-reference table, so open_document has to locate the objects itself.
const std::string target_text =
    "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [4 0 R] >> endobj\n"
    "4 0 obj << /FT /Tx /T (Name) /Subtype /Widget /Rect [0 0 1 1] >> endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto source = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                   pdf::SecurityCredentials::none(), 1 << 18);
  if (!source) return 0;
  auto count = organize::page_count(*source);
  // An empty source stops here because *count - 1 below needs at least one page.
  if (!count || *count == 0 || *count > 64) return 0;
  auto target = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(target_text.begin(), target_text.end()),
                                   pdf::SecurityCredentials::none());
  if (!target) return 0;
  // Page 0 is listed twice to cover repeated indices; a one-page source gives 0, 0, 0.
  const std::vector<std::uint64_t> pages = {0, *count - 1, 0};
  // The size varies the last two arguments: 6 passes 0 and true, 7 passes 1 and false.
  pdf::CosDocument first = *target;
  (void)organize::import_pages(first, *source, "fuzzed", pages, size % 3, size % 2 == 0);
  pdf::CosDocument second = *target;
  (void)organize::replace_pages(second, std::vector<std::uint64_t>{0}, *source, std::vector<std::uint64_t>{*count - 1});
  pdf::CosDocument self = *source;
  (void)organize::duplicate_pages(self, std::vector<std::uint64_t>{0}, std::nullopt);
  return 0;
}
