#pragma once

#include "content/pages.hpp"
#include "edit/edit_error.hpp"
#include "mark_pages.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

// The page's own backdrop fill under a background: replaced by `n` in a
// copy of its content stream that records under VNBackdrop what changed,
// and put back when the background goes.
namespace varnosta::edit::detail {

// One rewrite of a page's joined decoded content.
struct ContentReplacement {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive
  std::string bytes;
};

// The new data of every stream of a joined content: each stream owns the
// range from its start to the next one's (the last to the end).
std::vector<std::string> splice_content_replacement(std::string_view joined,
                                                    std::span<const std::uint64_t> part_starts,
                                                    const ContentReplacement& replacement);

// Neutralises the page's backdrop fill; a page without one, or whose fill
// does not fit what is expected, is left as it is. True when it changed.
std::expected<bool, EditError> neutralise_backdrop_fill(pdf::CosDocument& document, const MarkPage& page);

// Puts back the fills that backgrounds neutralised on the page.
std::expected<void, EditError> restore_backdrop_fills(pdf::CosDocument& document, const MarkPage& page);

}  // namespace varnosta::edit::detail
