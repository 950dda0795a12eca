// The outline of the input: its walk, the bookmark edits on copies, and the
// carry-over of every bookmark into a new document.
#include "organize/import_bookmarks.hpp"
#include "organize/outline.hpp"
#include "organize/page_tree.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>

// Looks up a few fixed bookmark paths, then runs each edit on a fresh copy, so the order of the
// edits does not matter and the input document stays as it was opened. The last part reads the
// outline into a list of carried bookmarks and writes that list into a new document.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  const organize::BookmarkPath paths[] = {{0}, {0, 0}, {1}, {0, 1, 0}};
  for (const auto& path : paths) (void)organize::find_bookmark(*document, path);
  // The edit's result is dropped, so the recount also runs over a document whose edit was refused.
  const auto on_copy = [&](auto&& edit) {
    pdf::CosDocument copy = *document;
    (void)edit(copy);
    (void)organize::recount_outline(copy);
  };
  on_copy([](pdf::CosDocument& d) { return organize::add_bookmark(d, {0}, 1, "t", 0, 1.0, std::nullopt); });
  on_copy([](pdf::CosDocument& d) { return organize::move_bookmark(d, {0}, {1}, 0); });
  on_copy([](pdf::CosDocument& d) { return organize::delete_bookmark(d, {0, 0}); });
  on_copy([](pdf::CosDocument& d) {
    return organize::set_bookmark_style(d, {0}, organize::StyleChange::On, organize::StyleChange::Off);
  });
  on_copy([](pdf::CosDocument& d) {
    // The last numbers go from 2 down to 1, and only the second heading has a leading value, so
    // both forms of that field are covered.
    const std::vector<organize::BookmarkHeading> headings = {{std::nullopt, "a", 0, std::nullopt, 2},
                                                             {1.0, "b", 0, std::nullopt, 1}};
    return organize::bookmarks_from_document(d, headings);
  });
  // Every page imported under the same ids.
  organize::ObjectIdMap pages;
  // If the pages cannot be listed, the map stays empty and the outline is still read with it.
  if (auto entries = organize::list_page_refs(*document)) {
    for (const organize::PageEntry& e : *entries) pages[e.id] = e.id;
  }
  const std::vector<organize::CarriedBookmark> carried = organize::read_carried_outline(*document, pages);
  pdf::CosDocument target = pdf::new_document();
  (void)organize::write_carried_outline(target, {1, 0}, carried);
  return 0;
}
