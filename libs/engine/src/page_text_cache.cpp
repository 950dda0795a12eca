/*
 * Hands out a page's text blocks from a cache of one entry, regrouping the text when the entry is
 * for another page or another state of the document. The mutex guards the lookup and the store but
 * not the slow regrouping between them, so two threads may do the same work and the later store
 * stays.
 */
#include "engine/page_text_cache.hpp"

#include "edit/paragraphs.hpp"

namespace varnosta::engine {

std::expected<SharedTextBlocks, EngineError> cached_page_text(const pdf::CosDocument& document,
                                                              PageTextCache& cache,
                                                              std::uint64_t page_index) {
  {
    std::lock_guard lock(cache.mutex);
    if (!cache.poisoned && cache.entry && cache.entry->page == page_index &&
        pdf::snapshot_matches(cache.entry->snapshot, document)) {
      return cache.entry->blocks;
    }
  }
  auto paragraphs = edit::regroup_page_text(document, page_index);
  if (!paragraphs) return std::unexpected(EngineError::edit(std::move(paragraphs.error())));
  std::vector<edit::TextBlock> blocks;
  blocks.reserve(paragraphs->size());
  for (const edit::TextParagraph& paragraph : *paragraphs) blocks.push_back(edit::text_block_of(paragraph));
  SharedTextBlocks shared = std::make_shared<const std::vector<edit::TextBlock>>(std::move(blocks));
  {
    std::lock_guard lock(cache.mutex);
    // A poisoned cache is neither read nor filled; the caller still gets its blocks.
    if (!cache.poisoned) {
      cache.entry = PageTextCache::Entry{pdf::take_snapshot(document), page_index, shared};
    }
  }
  return shared;
}

}  // namespace varnosta::engine
