#pragma once

#include "edit/text_block.hpp"
#include "engine/engine_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace varnosta::engine {

using SharedTextBlocks = std::shared_ptr<const std::vector<edit::TextBlock>>;

// The text blocks of the page a document regrouped last, with the state of
// the document at that moment.
struct PageTextCache {
  struct Entry {
    pdf::DocumentSnapshot snapshot;
    std::uint64_t page = 0;
    SharedTextBlocks blocks;
  };
  std::mutex mutex;
  bool poisoned = false;
  std::optional<Entry> entry;
};

// The page's blocks: the cached ones while the page and the document are
// the same, else regrouped and cached. A regrouping error is returned as
// Edit and leaves the cache as it was.
std::expected<SharedTextBlocks, EngineError> cached_page_text(const pdf::CosDocument& document,
                                                              PageTextCache& cache,
                                                              std::uint64_t page_index);

}  // namespace varnosta::engine
