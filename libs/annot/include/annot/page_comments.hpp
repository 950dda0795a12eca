#pragma once

#include "annot/annotation_error.hpp"
#include "annot/comment_lookup.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <expected>
#include <string_view>
#include <unordered_map>
#include <vector>

// Writing a page's new comment list, which drops the private copy of the
// page's comments that Apple Markup keeps: once another program changed
// them that copy is stale.
namespace varnosta::annot {

inline constexpr std::string_view apple_markup_notice =
    "dropped Apple Markup's private copy of a page's annotations after the page changed; iOS "
    "draws them from their appearance instead of as editable ink";

std::expected<void, AnnotationError> update_page_comments(pdf::CosDocument& document,
                                                          pdf::CosObjectId page,
                                                          std::vector<pdf::CosObject> entries);
// The same, the Annots arrays that more than one page lists given.
std::expected<void, AnnotationError> update_page_comments(pdf::CosDocument& document,
                                                          pdf::CosObjectId page,
                                                          std::vector<pdf::CosObject> entries,
                                                          const SharedAnnotArrays& shared);

// What a run of new comments, one after another with nothing else changing
// the document between them, keeps from one comment to the next: which
// pages list each Annots array, and each page's list as the run last wrote
// it, whose comments were found without Apple Markup's copy then (nothing
// a new comment writes puts one back): while the page's list still begins
// with it, they are not read again. A page of many new marks read all of
// its comments again for each one.
struct NewCommentRun {
  AnnotArrayOwners owners;
  std::unordered_map<pdf::CosObjectId, std::vector<pdf::CosObject>, pdf::CosObjectIdHash> written;
  // Each page's rotation, read for its first comment of the run: a comment
  // changes neither a page's Rotate nor its place in the tree.
  std::unordered_map<pdf::CosObjectId, int, pdf::CosObjectIdHash> rotations;
};

// The page's list written for a comment of the run: as update_page_comments
// writes it.
std::expected<void, AnnotationError> update_page_comments(pdf::CosDocument& document,
                                                          pdf::CosObjectId page,
                                                          std::vector<pdf::CosObject> entries,
                                                          NewCommentRun& run);

}  // namespace varnosta::annot
