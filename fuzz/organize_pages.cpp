// The page list of the input and every page edit over it: rebuild, scan,
// move, reverse, rotate, boxes, transitions and deletion, each on a copy.
#include "organize/delete_pages.hpp"
#include "organize/page_boxes.hpp"
#include "organize/page_order.hpp"
#include "organize/page_transitions.hpp"
#include "organize/page_tree.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>

// Runs the read-only queries on the opened document first, then hands each edit a private copy, so
// that one edit cannot influence the next. Results are discarded: a refusal is an ordinary
// outcome, and only a crash or a sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  auto pages = organize::list_page_refs(*document);
  (void)organize::scan_page_objects(*document);
  (void)organize::read_page_boxes(*document);
  // The scan and the box reading come before this check, so they also run on documents whose page
  // list fails.
  if (!pages) return 0;
  {
    // The tree just rebuilt is listed again.
    pdf::CosDocument copy = *document;
    (void)organize::rebuild_page_tree(copy, *pages);
    (void)organize::list_page_refs(copy);
  }
  const std::uint64_t n = pages->size();
  // First, middle and last page: 10 pages give 0, 5, 9, and 2 pages give 0, 1, 1. With no pages
  // the guard avoids wrapping, and the list holds index 0, which no page has.
  const std::vector<std::uint64_t> some = {0, n / 2, n > 0 ? n - 1 : 0};
  for (std::uint64_t i = 0; i < n && i < 8; ++i) (void)organize::effective_page_rotation(*document, i);
  const auto on_copy = [&](auto&& edit) {
    pdf::CosDocument copy = *document;
    (void)edit(copy);
  };
  on_copy([&](pdf::CosDocument& d) { return organize::move_pages(d, some, 1); });
  on_copy([&](pdf::CosDocument& d) { return organize::reverse_pages(d, some); });
  on_copy([&](pdf::CosDocument& d) { return organize::rotate_pages(d, some, -270); });
  on_copy([&](pdf::CosDocument& d) {
    return organize::set_page_boxes(d, some, organize::PageBoxKind::CropBox,
                                    {organize::BoxChange::Kind::Remove, {}});
  });
  on_copy([&](pdf::CosDocument& d) {
    return organize::set_page_boxes(d, some, organize::PageBoxKind::TrimBox,
                                    {organize::BoxChange::Kind::Margins, {1, 2, 3, 4}});
  });
  on_copy([&](pdf::CosDocument& d) {
    organize::PageTransition t;
    t.style = "Fly";
    return organize::set_page_transitions(d, some, t);
  });
  // For a one-page document this asks to delete its only page.
  on_copy([&](pdf::CosDocument& d) { return organize::delete_pages(d, std::vector<std::uint64_t>{0}); });
  return 0;
}
