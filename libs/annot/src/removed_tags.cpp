/*
 * Takes annotations about to be removed out of the structure tree, through the caller's index if
 * there is one, and words the failure for the user.
 */
#include "removed_tags.hpp"

#include <fmt/format.h>

namespace varnosta::annot {

std::expected<void, AnnotationError> untag_annotations(pdf::CosDocument& document,
                                                       const ObjectIdSet& removed,
                                                       std::string_view what,
                                                       pdf::StructureReferenceIndex* index) {
  if (removed.empty()) return {};
  const pdf::StructureObjectSet ids(removed.begin(), removed.end());
  auto untagged = index != nullptr ? index->untag_removed_annotations(document, ids)
                                   : pdf::untag_removed_annotations(document, ids);
  if (untagged) return {};
  // An error not marked as refused passes on the underlying PDF error; a refusal by the tree gets
  // the sentence below, with `what` filled in.
  if (!untagged.error().refused) return std::unexpected(AnnotationError::from_pdf(std::move(untagged.error().pdf)));
  return std::unexpected(AnnotationError::with_message(fmt::format(
      "the document's tags hold the {} in a way that can't be cleaned (an element written in place, or a "
      "structure tree too large or too deep to follow); nothing was removed",
      what)));
}

}  // namespace varnosta::annot
