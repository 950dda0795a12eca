// The PageLabels number tree of the input: read, each page's label, and a
// relabelling written back.
#include "organize/page_labels.hpp"
#include "organize/page_tree.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>

// Reads the label ranges and the page count separately, so that a failure of one does not stop the
// checks that need only the other. The relabelling goes to a copy and is read back only when the
// write succeeds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  auto ranges = organize::read_page_labels(*document);
  const auto count = organize::page_count(*document);
  // A failed count is passed on as 0 pages.
  if (ranges) {
    (void)organize::check_label_lengths(*ranges, count ? *count : 0);
    for (const organize::PageLabelRange& range : *ranges) {
      (void)organize::label_for_page(range, range.start);
      (void)organize::label_for_page(range, range.start + 7);
      (void)organize::range_labels_fit(range, count ? *count : 0);
    }
  }
  // At least one page keeps *count - 1 from wrapping; 10 pages relabel 3 to 9, one page 0 to 0.
  if (count && *count > 0) {
    pdf::CosDocument copy = *document;
    const auto style = static_cast<organize::PageLabelStyle>(size % 6);
    if (organize::set_page_labels(copy, *count / 3, *count - 1, style, "x-", static_cast<std::uint32_t>(size))) {
      (void)organize::read_page_labels(copy);
    }
  }
  return 0;
}
