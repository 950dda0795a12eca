#pragma once

#include "annot/annotation_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Finding the comment an edit names, the guards every comment edit passes,
// writing a page's list of annotations back, and the edit of a comment's
// author, subject and sticky-note icon.
namespace varnosta::annot {

struct CommentRef {
  pdf::CosObjectId page;
  pdf::CosObjectId comment;
  friend bool operator==(const CommentRef&, const CommentRef&) = default;
};

// The Annots array objects that more than one page lists. Such an array is
// never rewritten for one page: that page gets a direct array of its own.
using SharedAnnotArrays = std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash>;
SharedAnnotArrays shared_annot_arrays(const pdf::CosDocument& document);

// The answer of shared_annot_arrays kept for a run of new comments, one
// after another, that nothing else changes the document between: the page
// tree is walked once for the run, not once a comment (a long document
// whose pages hold their Annots by reference walked it for every mark).
// Each write of a page's list is told to it, and it follows the one change
// such a write makes to the answer: a page that had to take a direct array
// of its own no longer lists the shared one. A write into an array object
// that the walk itself read (a Kids array, say) forgets the answer: it is
// walked again when next asked.
class AnnotArrayOwners {
 public:
  const SharedAnnotArrays& shared(const pdf::CosDocument& document);
  // After write_page_annots or update_page_comments stored the page's list:
  // `before` is the reference the page's Annots held before the write, if
  // any.
  void page_written(const pdf::CosDocument& document, pdf::CosObjectId page,
                    std::optional<pdf::CosObjectId> before);

 private:
  struct Walked {
    SharedAnnotArrays shared;
    std::unordered_map<pdf::CosObjectId, std::size_t, pdf::CosObjectIdHash> listed;
    std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> pages;
    std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> read;
  };
  std::optional<Walked> walked_;
};

// The reference a page's Annots holds; none when it holds a direct array,
// nothing or something else.
std::optional<pdf::CosObjectId> page_annots_reference(const pdf::CosDocument& document, pdf::CosObjectId page);

// Stores the page's new Annots list: into the array object its Annots
// refers to when no other page lists that object, else as a direct array
// (none at all for an empty list).
std::expected<void, AnnotationError> write_page_annots(pdf::CosDocument& document,
                                                       pdf::CosObjectId page,
                                                       std::vector<pdf::CosObject> entries,
                                                       const SharedAnnotArrays& shared);
std::expected<void, AnnotationError> write_page_annots(pdf::CosDocument& document,
                                                       pdf::CosObjectId page,
                                                       std::vector<pdf::CosObject> entries);

// Subtype is a Name that is_markup_subtype accepts.
bool is_markup_dict(const pdf::CosDictionary& dictionary);

// The comment at a page index and Annots position; an inline comment is
// first made an object of its own.
std::expected<CommentRef, AnnotationError> find_comment_for_edit(pdf::CosDocument& document,
                                                                 std::uint64_t page_index,
                                                                 std::uint64_t annotation_index);

// The comment as find_comment_for_edit finds it, made this page's own
// first when another page lists it too (with its pop-up and the answers
// this page lists), so that a change made on one page shows there alone.
// For the edits that change the comment itself.
std::expected<CommentRef, AnnotationError> find_comment_to_change(pdf::CosDocument& document,
                                                                  std::uint64_t page_index,
                                                                  std::uint64_t annotation_index);

// Bit 128 of F.
bool is_locked(const pdf::CosDocument& document, pdf::CosObjectId comment);
// "the comment is locked"
std::expected<void, AnnotationError> check_not_locked(const pdf::CosDocument& document,
                                                      pdf::CosObjectId comment);
// M set to the date's bytes, when there is a date.
void set_modification_date(pdf::CosDictionary& comment, const std::optional<std::string>& date);

// The sticky-note icons 0 to 13; 14 leaves the icon as it is.
inline constexpr std::uint8_t unchanged_icon = 14;
std::string_view icon_name(std::uint8_t icon);

std::expected<void, AnnotationError> change_comment_properties(
    pdf::CosDocument& document, std::uint64_t page_index, std::uint64_t annotation_index,
    const std::optional<std::string>& author, const std::optional<std::string>& subject,
    std::uint8_t icon, const std::optional<std::string>& modification_date);

}  // namespace varnosta::annot
