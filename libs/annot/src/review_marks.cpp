/*
 * Marks comments with a checkmark and locks or unlocks them. A mark is never edited or removed:
 * each change adds a hidden state reply to the page, tied by IRT to the same author's latest one,
 * so the newest reply in that chain holds the current state. The lock is a single bit in the
 * comment's own flags.
 */
#include "annot/review_marks.hpp"

#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/create.hpp"
#include "annot/draw.hpp"
#include "annot/info.hpp"
#include "annot/page_comments.hpp"
#include "base/utf8.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

namespace varnosta::annot {
namespace {

using IdSet = std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash>;

// Any State text is enough. Without one, only the models Marked and Review make a state reply.
bool is_state_reply(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  if (read_annotation_text(document, dict, "State")) return true;
  const auto model = read_annotation_text(document, dict, "StateModel");
  return model == "Marked" || model == "Review";
}

// The first object up a reply's IRT chain that is not itself a state
// reply; none for a broken chain or a loop. Every object walked through is
// remembered with the root it leads to.
class ThreadRoots {
 public:
  explicit ThreadRoots(const pdf::CosDocument& document) : document_(document) {}

  // For state replies C to B to comment A, root(C) walks C and B and finds A, then stores A for
  // both, so a later root(B) is a single lookup. The starting object itself is not tested for
  // being a state reply.
  std::optional<pdf::CosObjectId> root(pdf::CosObjectId reply) {
    std::vector<pdf::CosObjectId> path;
    IdSet visited{reply};
    pdf::CosObjectId current = reply;
    std::optional<pdf::CosObjectId> found;
    while (true) {
      // The stored root can be none, which spares walking a broken chain twice.
      if (const auto known = roots_.find(current); known != roots_.end()) {
        found = known->second;
        break;
      }
      path.push_back(current);
      const pdf::CosDictionary dict = load_annotation_dict(document_, current.number, current.generation);
      const auto irt = pdf::dict_get_reference(dict, "IRT");
      // Ends with no root when the chain breaks off or comes back to an object already visited.
      if (!irt || !visited.insert(*irt).second) break;
      const pdf::CosDictionary next = load_annotation_dict(document_, irt->number, irt->generation);
      if (!is_state_reply(document_, next)) {
        found = *irt;
        break;
      }
      current = *irt;
    }
    for (const pdf::CosObjectId& id : path) roots_.emplace(id, found);
    return found;
  }

 private:
  // Held by reference, and stored roots are not refreshed, so an instance must not outlive the
  // document or be kept across changes to IRT.
  const pdf::CosDocument& document_;
  std::unordered_map<pdf::CosObjectId, std::optional<pdf::CosObjectId>, pdf::CosObjectIdHash> roots_;
};

bool is_popup_entry(const pdf::CosDocument& document, pdf::CosObjectId page, std::uint64_t index) {
  const std::vector<pdf::CosObject> entries = page_annotation_refs(document, page);
  // An index past the end is not a pop-up; mark_with_checkmark leaves it to the lookup that
  // follows.
  if (index >= entries.size()) return false;
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, &entries[index], holder);
  return dict != nullptr && pdf::dict_get_name(*dict, "Subtype") == "Popup";
}

}  // namespace

// Finds the end of one author's chain of state replies to a comment, within one model and one
// page. None means that no reply matched.
std::optional<pdf::CosObjectId> latest_state_reply(const pdf::CosDocument& document,
                                                   pdf::CosObjectId page, pdf::CosObjectId comment,
                                                   std::string_view author, std::string_view model) {
  const std::string_view who = base::trim_white_space(author);
  ThreadRoots roots(document);
  struct Candidate {
    pdf::CosObjectId id;
    std::optional<pdf::CosObjectId> target;
  };
  std::vector<Candidate> candidates;
  for (const pdf::CosObject& entry : page_annotation_refs(document, page)) {
    const pdf::CosObjectId* ref = entry.as_reference();
    if (ref == nullptr || *ref == comment) continue;
    const pdf::CosDictionary dict = load_annotation_dict(document, ref->number, ref->generation);
    if (read_annotation_text(document, dict, "StateModel") != model) continue;
    // A reply without T counts as having an empty author, so an empty `author` finds it.
    if (read_annotation_text(document, dict, "T").value_or(std::string()) != who) continue;
    if (roots.root(*ref) != comment) continue;
    candidates.push_back({*ref, pdf::dict_get_reference(dict, "IRT")});
  }
  // A reply that another candidate answers is not the latest. If R1 answers the comment and R2
  // answers R1, the targets are the comment and R1, which leaves R2.
  IdSet targets;
  for (const Candidate& c : candidates) {
    if (c.target) targets.insert(*c.target);
  }
  // Searched from the end, so that of several unanswered replies the one listed last on the page
  // is taken.
  for (auto c = candidates.rbegin(); c != candidates.rend(); ++c) {
    if (!targets.contains(c->id)) return c->id;
  }
  return std::nullopt;
}

// Returns the new reply's index in the page's list. Clearing a mark also adds a reply, with the
// state Unmarked.
std::expected<std::uint64_t, AnnotationError> mark_with_checkmark(pdf::CosDocument& document,
                                                                  std::uint64_t page_index,
                                                                  std::uint64_t annotation_index,
                                                                  bool marked, std::string_view author,
                                                                  const NewAnnotationMeta& meta) {
  // A pop-up is not a comment, so the lookup would only say that there is
  // none: it is named for what it is first.
  const auto page = page_id_by_index(document, page_index);
  if (!page) return std::unexpected(page.error());
  if (is_popup_entry(document, *page, annotation_index)) {
    return std::unexpected(AnnotationError::with_message("pop-ups can't be marked"));
  }
  const auto found = find_comment_for_edit(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  const std::string_view state = marked ? "Marked" : "Unmarked";
  // The word "unknown" appears in the text only; the reply's author stays empty.
  const std::string contents = fmt::format("{} set by {}", state, author.empty() ? "unknown" : author);
  pdf::CosDictionary reply = new_annotation_dict("Text", {0, 0, 0, 0}, contents, author, meta, found->page);
  const pdf::CosDictionary comment =
      load_annotation_dict(document, found->comment.number, found->comment.generation);
  // The reply takes the place of its comment; the zero rectangle remains only if the comment has
  // no Rect.
  if (const pdf::CosObject* rect = comment.get("Rect")) pdf::dict_set(reply, "Rect", pdf::clone_object(*rect));
  // The first mark answers the comment itself; unmarking it afterwards answers that first reply.
  // The model is "Marked" for both states, so the two form one chain.
  const pdf::CosObjectId irt =
      latest_state_reply(document, found->page, found->comment, author, "Marked").value_or(found->comment);
  pdf::dict_set(reply, "IRT", pdf::CosObject::reference(irt.number, irt.generation));
  // 30 is 2 + 4 + 8 + 16: Hidden, Print, NoZoom and NoRotate.
  pdf::dict_set(reply, "F", pdf::CosObject::integer(30));
  pdf::dict_set_string(reply, "State", pdf::encode_text_string(state));
  pdf::dict_set_string(reply, "StateModel", pdf::encode_text_string("Marked"));
  const pdf::CosObjectId id = pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(reply)));
  std::vector<pdf::CosObject> entries = page_annotation_refs(document, found->page);
  // Taken before the push: with three entries in the list, the new reply gets index 3.
  const std::uint64_t index = entries.size();
  entries.push_back(pdf::CosObject::reference(id.number, id.generation));
  if (auto written = update_page_comments(document, found->page, std::move(entries)); !written) {
    return std::unexpected(written.error());
  }
  return index;
}

// Changes only the Locked flag and stores the comment under its own id. Locking a locked comment
// gives the same flags again.
std::expected<void, AnnotationError> set_annotation_lock(pdf::CosDocument& document,
                                                         std::uint64_t page_index,
                                                         std::uint64_t annotation_index, bool locked) {
  const auto found = find_comment_to_change(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  const pdf::CosObjectId id = found->comment;
  pdf::CosObject copy = *pdf::get_object(document, id.number, id.generation);
  pdf::CosDictionary* dict = copy.as_stream() != nullptr ? &copy.as_stream()->dict : copy.as_dictionary();
  if (dict == nullptr) return std::unexpected(AnnotationError::from_pdf(pdf::PdfError::not_a_dictionary(id)));
  const std::int64_t flags = read_annotation_flags(document, *dict);
  // The bit is cleared first and then added if wanted, so it can't be added twice: 4 becomes 132
  // when locked, 132 stays 132, and unlocking gives 4 again. The 64-bit mask keeps the other flags
  // as they were.
  pdf::dict_set(*dict, "F", pdf::CosObject::integer((flags & ~std::int64_t{128}) + (locked ? 128 : 0)));
  if (auto replaced = pdf::replace_object(document, id.number, id.generation, std::move(copy)); !replaced) {
    return std::unexpected(AnnotationError::from_pdf(std::move(replaced.error())));
  }
  return {};
}

}  // namespace varnosta::annot
