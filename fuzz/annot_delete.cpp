// Deleting comments of a fuzzed document whose replies, pop-ups, groups and
// replace-text pairs the input may link in any way (see
// annot_edit_input.hpp), and the deletion sets on their own.
#include "annot/comment_access.hpp"
#include "annot/comment_edits.hpp"
#include "annot/draw.hpp"
#include "annot_edit_input.hpp"

#include <cstddef>
#include <cstdint>

using namespace varnosta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  constexpr std::size_t head_bytes = 4;
  const std::size_t head = size < head_bytes ? size : head_bytes;
  auto opened = annot_fuzz::open_fuzzed(data + head, size - head);
  if (!opened) return 0;
  pdf::CosDocument d = std::move(*opened);
  for (std::size_t i = 0; i < head; ++i) {
    const std::uint64_t page = (data[i] >> 7) & 1;
    const std::uint64_t index = data[i] % 9;
    const auto pages = annot::list_pages_in_order(d);
    if (pages && page < pages->size()) {
      const auto entries = annot::page_annotation_refs(d, (*pages)[page]);
      if (index < entries.size()) {
        const auto seeds = annot::deletion_seed_ids(d, entries[index]);
        (void)annot::deletion_closure(d, entries, seeds);
      }
    }
    (void)annot::delete_annotation(d, page, index);
  }
  return 0;
}
