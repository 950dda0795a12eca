#pragma once

#include "annot/annotation_error.hpp"
#include "annot/comment_record.hpp"
#include "annot/comment_ties.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

// Edits of existing comments: deleting a comment with what belongs to it,
// replies and review states, and moving a comment with its pop-up. Every
// edit names its comment by page index and position in the page's Annots.
namespace varnosta::annot {

// The ids deleting one Annots entry starts from: the entry's own id (for a
// comment written into Annots, its Popup reference), then the Caret of a
// replace-text StrikeOut.
std::vector<pdf::CosObjectId> deletion_seed_ids(const pdf::CosDocument& document,
                                                const pdf::CosObject& entry);
// The ids reached from the seeds through the page's replies, replace-text
// partners (IRT, not counting plain group members), Parent links and
// every reached object's Popup.
ObjectIdSet deletion_closure(const pdf::CosDocument& document, std::span<const pdf::CosObject> entries,
                             std::span<const pdf::CosObjectId> seeds);
// The entries with every group member (RT Group) whose IRT is deleted
// freed of its IRT: in the list for a direct member, stored again for a
// referenced one.
std::expected<std::vector<pdf::CosObject>, AnnotationError> detach_group_members(
    pdf::CosDocument& document, std::vector<pdf::CosObject> entries, const ObjectIdSet& deleted);

// Removes the comment from its page's Annots with its pop-up, its replies
// and a replace-text partner; refuses when one of them is locked.
std::expected<void, AnnotationError> delete_annotation(pdf::CosDocument& document,
                                                       std::uint64_t page_index,
                                                       std::uint64_t annotation_index);

// A plain reply has no review state.
inline constexpr std::uint8_t plain_reply = 5;
// A Text comment answering the comment (IRT), appended to the page's
// Annots; answers its position. States 0 to 4 (None, Accepted, Rejected,
// Cancelled, Completed) make a hidden review-state reply chained to the
// author's latest one on the comment.
std::expected<std::uint64_t, AnnotationError> reply_to_annotation(
    pdf::CosDocument& document, std::uint64_t page_index, std::uint64_t annotation_index,
    std::string_view contents, std::string_view author, const NewAnnotationMeta& meta,
    std::uint8_t state = plain_reply);
// The review-state reply "{state} set by {author}".
std::expected<std::uint64_t, AnnotationError> set_review_status(
    pdf::CosDocument& document, std::uint64_t page_index, std::uint64_t annotation_index,
    std::uint8_t state, std::string_view author, const NewAnnotationMeta& meta);
// "None", "Accepted", "Rejected", "Cancelled", "Completed"; empty past 4.
std::string_view review_state_name(std::uint8_t state);

// Moves the comment's coordinates (Rect, QuadPoints, L, CL, Vertices,
// InkList) and its pop-up's Rect by the offset; the appearance stays.
std::expected<void, AnnotationError> move_annotation(pdf::CosDocument& document,
                                                     std::uint64_t page_index,
                                                     std::uint64_t annotation_index, double dx,
                                                     double dy, const NewAnnotationMeta& meta);

}  // namespace varnosta::annot
