// Comments of a fuzzed document imported into a small commented target, the
// fuzzed document as the target of a small commented source, and the
// fuzzed document into a copy of itself.
#include "organize/comments.hpp"
#include "organize/page_tree.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace {

// Two pages: a named note with a pop-up, a reply, a locked note, a direct
// square, and a widget on the second page.
const std::string commented_text =
    "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [5 0 R 6 0 R 7 0 R 8 0 R "
    "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>] >> endobj\n"
    "4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots 9 0 R >> endobj\n"
    "5 0 obj << /Type /Annot /Subtype /Text /Rect [0 0 1 1] /NM (a) /Popup 6 0 R >> endobj\n"
    "6 0 obj << /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 5 0 R >> endobj\n"
    "7 0 obj << /Type /Annot /Subtype /Text /Rect [0 0 1 1] /NM (b) /IRT 5 0 R >> endobj\n"
    "8 0 obj << /Type /Annot /Subtype /Text /Rect [0 0 1 1] /NM (c) /F 128 >> endobj\n"
    "9 0 obj [10 0 R] endobj\n"
    "10 0 obj << /Type /Annot /Subtype /Widget /FT /Tx /T (f) /NM (a) /Rect [0 0 1 1] >> endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";

std::expected<varnosta::pdf::CosDocument, varnosta::pdf::PdfError> open(const std::uint8_t* data,
                                                                        std::size_t size) {
  using namespace varnosta;
  return pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                            pdf::SecurityCredentials::none(), 1 << 18);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto fuzzed = open(data, size);
  if (!fuzzed) return 0;
  auto count = organize::page_count(*fuzzed);
  if (!count || *count > 64) return 0;
  const auto* text = reinterpret_cast<const std::uint8_t*>(commented_text.data());
  auto commented = open(text, commented_text.size());
  if (!commented) __builtin_trap();
  pdf::CosDocument into_commented = *commented;
  (void)organize::import_comments(into_commented, *fuzzed);
  pdf::CosDocument into_fuzzed = *fuzzed;
  (void)organize::import_comments(into_fuzzed, *commented);
  pdf::CosDocument self = *fuzzed;
  (void)organize::import_comments(self, *fuzzed);
  return 0;
}
