#pragma once

// The plain road of the paragraph rewrite: the new text laid out in the
// style of the paragraph's last line and written where the old text was.
#include "content/pages.hpp"
#include "edit/paragraph_rewrite.hpp"

#include <span>
#include <string_view>
#include <unordered_set>

namespace varnosta::edit {

struct PlainRoadInput {
  const RewriteContext* context = nullptr;
  std::span<const std::uint64_t> source;  // the source lines, indices into the context's lines
  const std::unordered_set<std::uint64_t>* operation_set = nullptr;
  const content::PageEntry* page = nullptr;
  const pdf::CosDictionary* resources = nullptr;  // the page's, resolved
  const pdf::CosDictionary* fonts = nullptr;      // its Font entry, resolved
  bool all_horizontal = true;
  std::string_view text;
  const StyledTextRequest* request = nullptr;
};

std::expected<std::optional<std::string>, EditError> rewrite_plain(pdf::CosDocument& document,
                                                                   const PlainRoadInput& input);

}  // namespace varnosta::edit
