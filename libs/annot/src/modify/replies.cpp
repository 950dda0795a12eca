/*
 * Adds replies to a comment, both plain ones and review statuses, as new Text annotations on the
 * comment's page. set_review_status words the reply and hands over to reply_to_annotation, which
 * builds the dictionary, gives it an empty appearance, stores both as new objects and appends the
 * reply to the page's list. Whether a reply carries a status depends on review_state_name having a
 * name for the state number.
 */
#include "annot/comment_edits.hpp"

#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/create.hpp"
#include "annot/page_comments.hpp"
#include "annot/review_marks.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <array>

namespace varnosta::annot {

// A number past the table gives an empty name, which reply_to_annotation takes to mean a plain
// reply. State 0 is not such a case: its name is None, and it writes a status.
std::string_view review_state_name(std::uint8_t state) {
  static constexpr std::array<std::string_view, 5> names = {"None", "Accepted", "Rejected", "Cancelled",
                                                            "Completed"};
  return state < names.size() ? names[state] : std::string_view();
}

std::expected<std::uint64_t, AnnotationError> reply_to_annotation(
    pdf::CosDocument& document, std::uint64_t page_index, std::uint64_t annotation_index,
    std::string_view contents, std::string_view author, const NewAnnotationMeta& meta,
    std::uint8_t state) {
  const auto found = find_comment_for_edit(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  const pdf::CosDictionary answered =
      load_annotation_dict(document, found->comment.number, found->comment.generation);
  pdf::CosDictionary reply = new_annotation_dict("Text", {0, 0, 0, 0}, contents, author, meta, found->page);
  if (const pdf::CosObject* rect = answered.get("Rect")) pdf::dict_set(reply, "Rect", pdf::clone_object(*rect));
  pdf::CosObjectId irt = found->comment;
  const std::string_view state_name = review_state_name(state);
  if (!state_name.empty()) {
    // A new status hangs on the status reply that latest_state_reply finds for this author, or on
    // the comment itself when it finds none.
    irt = latest_state_reply(document, found->page, found->comment, author, "Review").value_or(irt);
  }
  pdf::dict_set(reply, "IRT", pdf::CosObject::reference(irt.number, irt.generation));
  pdf::dict_set(reply, "F", pdf::CosObject::integer(28));
  pdf::dict_set(reply, "Name", pdf::CosObject::name("Comment"));
  if (const pdf::CosObject* colour = answered.get("C")) pdf::dict_set(reply, "C", pdf::clone_object(*colour));
  if (!state_name.empty()) {
    pdf::dict_set_string(reply, "State", pdf::encode_text_string(state_name));
    pdf::dict_set_string(reply, "StateModel", pdf::encode_text_string("Review"));
    pdf::dict_set_string(reply, "Subj", pdf::encode_text_string("Status"));
    // Replaces the 28 set above: 30 adds the Hidden bit (2), so a status is not drawn on the page.
    pdf::dict_set(reply, "F", pdf::CosObject::integer(30));
  }
  // Replies show in the comment's thread, not on the page: their normal
  // appearance draws nothing.
  pdf::CosDictionary empty;
  pdf::dict_set(empty, "Type", pdf::CosObject::name("XObject"));
  pdf::dict_set(empty, "Subtype", pdf::CosObject::name("Form"));
  pdf::dict_set(empty, "BBox", pdf::CosObject::array(reals_array(std::array<double, 4>{0, 0, 0, 0})));
  // A PDF stream has to be an indirect object, so the form is stored first and AP then refers to
  // it by number.
  const pdf::CosObjectId appearance =
      pdf::add_new_object(document, pdf::CosObject::stream(pdf::CosStream{std::move(empty), {}}));
  pdf::CosDictionary ap;
  pdf::dict_set(ap, "N", pdf::CosObject::reference(appearance.number, appearance.generation));
  pdf::dict_set(reply, "AP", pdf::CosObject::dictionary(std::move(ap)));

  const pdf::CosObjectId id = pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(reply)));
  std::vector<pdf::CosObject> entries = page_annotation_refs(document, found->page);
  // Taken before the push, so it is the new reply's own place: on a page with 3 entries the reply
  // gets index 3.
  const std::uint64_t index = entries.size();
  entries.push_back(pdf::CosObject::reference(id.number, id.generation));
  if (auto written = update_page_comments(document, found->page, std::move(entries)); !written) {
    return std::unexpected(written.error());
  }
  return index;
}

std::expected<std::uint64_t, AnnotationError> set_review_status(
    pdf::CosDocument& document, std::uint64_t page_index, std::uint64_t annotation_index,
    std::uint8_t state, std::string_view author, const NewAnnotationMeta& meta) {
  const std::string_view name = review_state_name(state);
  // Without this check a state of 5 or more would go on to be written as a plain reply.
  if (name.empty()) return std::unexpected(AnnotationError::with_message("a review status is 0 to 4"));
  const std::string text = fmt::format("{} set by {}", name, author.empty() ? "unknown" : author);
  return reply_to_annotation(document, page_index, annotation_index, text, author, meta, state);
}

}  // namespace varnosta::annot
