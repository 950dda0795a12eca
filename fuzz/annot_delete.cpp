// Deleting comments of a fuzzed document whose replies, pop-ups, groups and
// replace-text pairs the input may link in any way (see
// annot_edit_input.hpp), and the deletion sets on their own; the same
// deletions run again through one index, as a batch runs them, must answer
// alike.
#include "annot/annotation_deletions.hpp"
#include "annot/comment_access.hpp"
#include "annot/comment_edits.hpp"
#include "annot/draw.hpp"
#include "annot_edit_input.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

using namespace varnosta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  constexpr std::size_t head_bytes = 4;
  const std::size_t head = size < head_bytes ? size : head_bytes;
  auto opened = annot_fuzz::open_fuzzed(data + head, size - head);
  if (!opened) return 0;
  pdf::CosDocument d = std::move(*opened);
  pdf::CosDocument run = d;
  std::vector<bool> answers;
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
    answers.push_back(annot::delete_annotation(d, page, index).has_value());
  }
  std::optional<annot::AnnotationDeletions> index;
  for (std::size_t i = 0; i < head; ++i) {
    if (!index) index.emplace(run);
    const bool done = index->delete_annotation(run, (data[i] >> 7) & 1, data[i] % 9).has_value();
    if (done != answers[i]) __builtin_trap();
    if (!done) index.reset();
  }
  return 0;
}
