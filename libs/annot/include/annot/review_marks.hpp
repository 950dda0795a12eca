#pragma once

#include "annot/annotation_error.hpp"
#include "annot/comment_record.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

// A reviewer's check mark on a comment, kept as a hidden reply in the state
// model Marked, and the lock that keeps a comment from being edited.
namespace varnosta::annot {

// Adds the reply Marked or Unmarked by the author, chained to the author's
// latest mark on the comment; answers its position in the page's Annots.
std::expected<std::uint64_t, AnnotationError> mark_with_checkmark(pdf::CosDocument& document,
                                                                  std::uint64_t page_index,
                                                                  std::uint64_t annotation_index,
                                                                  bool marked, std::string_view author,
                                                                  const NewAnnotationMeta& meta);

// The author's latest state reply in the model among the replies the
// page lists whose thread leads to the comment; none when there is none.
std::optional<pdf::CosObjectId> latest_state_reply(const pdf::CosDocument& document,
                                                   pdf::CosObjectId page, pdf::CosObjectId comment,
                                                   std::string_view author, std::string_view model);

// Sets or clears the Locked flag (128) of F.
std::expected<void, AnnotationError> set_annotation_lock(pdf::CosDocument& document,
                                                         std::uint64_t page_index,
                                                         std::uint64_t annotation_index, bool locked);

}  // namespace varnosta::annot
