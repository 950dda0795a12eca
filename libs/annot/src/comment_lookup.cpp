/*
 * Finds the comment that a page index and an annotation index point to, makes it an object this
 * page alone lists, and changes its properties. An edit runs through find_comment_to_change:
 * find_comment_for_edit gives an inline dictionary an object number, then own_comment_of_page
 * copies a comment another page lists too. Lists are stored by write_page_annots, which has to
 * know which Annots arrays several pages refer to. That set comes from a fresh walk of the page
 * tree or from AnnotArrayOwners, which keeps one walk's result and corrects or drops it as pages
 * are written.
 */
#include "annot/comment_lookup.hpp"

#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "annot/info.hpp"
#include "annot/redraw.hpp"
#include "pdf/text_string.hpp"

#include <array>
#include <functional>
#include <unordered_map>

namespace varnosta::annot {
namespace {

// The object has to be a dictionary or a stream, because the result of as_dictionary is
// dereferenced untested. Callers establish this first with dictionary_or_stream_dict.
pdf::CosDictionary& dictionary_of(pdf::CosObject& object) {
  if (pdf::CosStream* stream = object.as_stream()) return stream->dict;
  return *object.as_dictionary();
}

// The walk of the page tree: how many pages list each Annots array held by
// reference, and every object the walk read on its way.
void walk_annot_arrays(const pdf::CosDocument& document,
                       std::unordered_map<pdf::CosObjectId, std::size_t, pdf::CosObjectIdHash>& listed,
                       PageTreeWalk& walk) {
  while (auto page = next_page_ref(walk)) {
    const pdf::SharedObject object = pdf::get_object(document, page->number, page->generation);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    const pdf::CosObject* annots = dict != nullptr ? dict->get("Annots") : nullptr;
    // A direct array belongs to its page object and cannot be shared by reference, so it is not
    // counted.
    if (annots != nullptr && annots->as_reference() != nullptr) ++listed[*annots->as_reference()];
  }
}

SharedAnnotArrays listed_more_than_once(
    const std::unordered_map<pdf::CosObjectId, std::size_t, pdf::CosObjectIdHash>& listed) {
  SharedAnnotArrays shared;
  for (const auto& [id, count] : listed) {
    // With three pages on array 12 and one on array 15 the counts are {12: 3, 15: 1}, and just 12
    // goes into the set.
    if (count > 1) shared.insert(id);
  }
  return shared;
}

}  // namespace

// Walks the page tree anew on each call, so the answer fits the document as it is now.
// AnnotArrayOwners does the same work once for a series of writes.
SharedAnnotArrays shared_annot_arrays(const pdf::CosDocument& document) {
  std::unordered_map<pdf::CosObjectId, std::size_t, pdf::CosObjectIdHash> listed;
  PageTreeWalk walk(document);
  walk_annot_arrays(document, listed, walk);
  return listed_more_than_once(listed);
}

// The first call walks the tree and later calls return the stored set until page_written drops it.
// The reference points into that stored state, so don't hold it across a call to page_written,
// which can erase from the set or reset it.
const SharedAnnotArrays& AnnotArrayOwners::shared(const pdf::CosDocument& document) {
  if (!walked_) {
    // The result is built in a local and moved in at the end, so an exception during the walk
    // leaves walked_ empty rather than half filled.
    Walked walked;
    PageTreeWalk walk(document);
    walk_annot_arrays(document, walked.listed, walk);
    walked.shared = listed_more_than_once(walked.listed);
    // The page ids and the ids read are kept for page_written, which judges by them whether a
    // write can have made the walk stale.
    walked.pages = walk.walker.pages();
    walked.read = walk.walker.read_ids();
    walked_ = std::move(walked);
  }
  return walked_->shared;
}

// Call this after the page's list is written, with the Annots reference the page had before the
// write: the new one is read from the document here. With no walk stored, or no earlier reference,
// it returns at once.
void AnnotArrayOwners::page_written(const pdf::CosDocument& document, pdf::CosObjectId page,
                                    std::optional<pdf::CosObjectId> before) {
  if (!walked_ || !before) return;
  const std::optional<pdf::CosObjectId> after = page_annots_reference(document, page);
  // The page still refers to the same array, so the counts hold. The walk is stale only if it read
  // that very object on its way through the tree.
  if (after == before) {
    // The list went into the array object itself.
    if (walked_->read.contains(*before)) walked_.reset();
    return;
  }
  // A different reference, or a page the walk did not meet, can't be settled by lowering one
  // count. The stored walk is dropped and the next call of shared makes a new one.
  if (after || !walked_->pages.contains(page)) {
    walked_.reset();
    return;
  }
  // The page took a direct array: one page fewer lists the old one.
  const auto it = walked_->listed.find(*before);
  // The count is unsigned, so lowering it from 0 would wrap to a huge number and make the array
  // look shared.
  if (it == walked_->listed.end() || it->second == 0) {
    walked_.reset();
    return;
  }
  // From 3 to 2 the array stays shared. From 2 to 1 it leaves the set, and the last page that
  // refers to it can be written in place again.
  if (--it->second < 2) walked_->shared.erase(*before);
}

// Gives nullopt alike for an object that is no dictionary, a page without Annots and a page with a
// direct array.
std::optional<pdf::CosObjectId> page_annots_reference(const pdf::CosDocument& document, pdf::CosObjectId page) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  const pdf::CosObject* annots = dict != nullptr ? dict->get("Annots") : nullptr;
  const pdf::CosObjectId* ref = annots != nullptr ? annots->as_reference() : nullptr;
  if (ref == nullptr) return std::nullopt;
  return *ref;
}

// Stores the list in one of two places: in the array object the page refers to, or as a direct
// array in the page object itself. The set passed in has to match the document's present state,
// since it decides whether writing in place would change other pages too.
std::expected<void, AnnotationError> write_page_annots(pdf::CosDocument& document,
                                                       pdf::CosObjectId page,
                                                       std::vector<pdf::CosObject> entries,
                                                       const SharedAnnotArrays& shared) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict != nullptr) {
    const pdf::CosObject* annots = dict->get("Annots");
    const pdf::CosObjectId* ref = annots != nullptr ? annots->as_reference() : nullptr;
    // Writing in place needs a reference that is not shared and that leads to an array. A shared
    // array, or a reference to something else, falls through to the rewrite of the page object.
    if (ref != nullptr && !shared.contains(*ref) &&
        pdf::get_object(document, ref->number, ref->generation)->as_array() != nullptr) {
      // The page object stays untouched here. An empty list is stored as an empty array, whereas
      // the path below removes the key.
      pdf::set_object(document, ref->number, ref->generation,
                      pdf::CosObject::array(std::move(entries)));
      return {};
    }
  }
  if (dict == nullptr) {
    return std::unexpected(AnnotationError::from_pdf(pdf::PdfError::not_a_dictionary(page)));
  }
  // The edit is made on a copy, and the document changes only when replace_object stores it.
  pdf::CosObject copy = *object;
  pdf::CosDictionary& out = dictionary_of(copy);
  if (entries.empty()) {
    pdf::dict_remove(out, "Annots");
  } else {
    pdf::dict_set(out, "Annots", pdf::CosObject::array(std::move(entries)));
  }
  if (auto replaced = pdf::replace_object(document, page.number, page.generation, std::move(copy));
      !replaced) {
    return std::unexpected(AnnotationError::from_pdf(std::move(replaced.error())));
  }
  return {};
}

// Suits a single write. Where many pages are written, pass a set to the other overload, because
// this one can walk the whole tree on each call.
std::expected<void, AnnotationError> write_page_annots(pdf::CosDocument& document,
                                                       pdf::CosObjectId page,
                                                       std::vector<pdf::CosObject> entries) {
  // Only an Annots array held by reference can be listed by other pages:
  // the walk of the page tree that finds out is left to those.
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  const pdf::CosObject* annots = dict != nullptr ? dict->get("Annots") : nullptr;
  if (annots == nullptr || annots->as_reference() == nullptr) {
    // An empty set is right here: without a reference the other overload does not look into it.
    return write_page_annots(document, page, std::move(entries), SharedAnnotArrays{});
  }
  return write_page_annots(document, page, std::move(entries), shared_annot_arrays(document));
}

bool is_markup_dict(const pdf::CosDictionary& dictionary) {
  const auto subtype = pdf::dict_get_name(dictionary, "Subtype");
  return subtype && is_markup_subtype(*subtype);
}

// The annotation index counts entries of the page's list, which can hold annotations that are no
// comments. Such an entry gives the same error as an index past the end.
std::expected<CommentRef, AnnotationError> find_comment_for_edit(pdf::CosDocument& document,
                                                                 std::uint64_t page_index,
                                                                 std::uint64_t annotation_index) {
  const auto page = page_id_by_index(document, page_index);
  if (!page) return std::unexpected(page.error());
  std::vector<pdf::CosObject> entries = page_annotation_refs(document, *page);
  const auto missing = AnnotationError::no_such_comment(page_index, annotation_index);
  if (annotation_index >= entries.size()) return std::unexpected(missing);
  pdf::CosObject& entry = entries[annotation_index];
  if (const pdf::CosObjectId* ref = entry.as_reference()) {
    const pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    // A comment that is already an object of its own is returned without a write to the document.
    if (dict != nullptr && is_markup_dict(*dict)) return CommentRef{*page, *ref};
    return std::unexpected(missing);
  }
  const pdf::CosDictionary* inline_dict = entry.as_dictionary();
  if (inline_dict == nullptr || !is_markup_dict(*inline_dict)) return std::unexpected(missing);
  // An inline dictionary has no id to return, so it is added as a new object and its place in the
  // list becomes a reference. The assignment below ends the life of what inline_dict points to, so
  // don't use that pointer after it.
  const pdf::CosObjectId id = pdf::add_new_object(document, entry);
  entry = pdf::CosObject::reference(id.number, id.generation);
  if (auto written = write_page_annots(document, *page, std::move(entries)); !written) {
    return std::unexpected(written.error());
  }
  return CommentRef{*page, id};
}

namespace {

pdf::CosObject reference_to(pdf::CosObjectId id) {
  return pdf::CosObject::reference(id.number, id.generation);
}

// Whether the Annots of a page object other than `page` lists `id`.
bool listed_by_another_page(const pdf::CosDocument& document,
                            const std::vector<pdf::CosObjectId>& pages, pdf::CosObjectId page,
                            pdf::CosObjectId id) {
  for (const pdf::CosObjectId& other : pages) {
    // A page object that stands in the order more than once is skipped each time, so its repeats
    // do not count as another page.
    if (other == page) continue;
    for (const pdf::CosObject& entry : page_annotation_refs(document, other)) {
      const pdf::CosObjectId* ref = entry.as_reference();
      if (ref != nullptr && *ref == id) return true;
    }
  }
  return false;
}

// An annotation object with `edit` applied to its dictionary (a stream
// stays a stream).
std::expected<pdf::CosObject, AnnotationError> changed_annotation(
    const pdf::CosDocument& document, pdf::CosObjectId id,
    const std::function<void(pdf::CosDictionary&)>& edit) {
  // The edit works on a copy, so the stored object keeps its content until the caller writes the
  // result back or adds it as a new object.
  pdf::CosObject copy = *pdf::get_object(document, id.number, id.generation);
  if (copy.dictionary_or_stream_dict() == nullptr) {
    return std::unexpected(AnnotationError::from_pdf(pdf::PdfError::not_a_dictionary(id)));
  }
  edit(dictionary_of(copy));
  return copy;
}

// The original keeps its number and content. The edited copy gets a new number, which is returned.
std::expected<pdf::CosObjectId, AnnotationError> add_changed_copy(
    pdf::CosDocument& document, pdf::CosObjectId id,
    const std::function<void(pdf::CosDictionary&)>& edit) {
  auto copy = changed_annotation(document, id, edit);
  if (!copy) return std::unexpected(copy.error());
  return pdf::add_new_object(document, std::move(*copy));
}

// The pointer leads into the dictionary, which has to outlive it. A missing key and a direct value
// both give null.
const pdf::CosObjectId* reference_entry(const pdf::CosDictionary& dict, std::string_view key) {
  const pdf::CosObject* v = dict.get(key);
  return v != nullptr ? v->as_reference() : nullptr;
}

// A comment another page object lists too becomes a comment of this page
// alone before it changes, so the other page keeps it as it was: the copy
// names this page (P), takes a pop-up of its own (whose Parent is the copy)
// and the answers this page lists: an answer listed only here now answers
// the copy, one the other page lists too is copied for this page as well.
// The copy leaves the structure tree's entry (StructParent) to the comment
// the other page keeps: one parent-tree key stands for one object. The
// page's list names the copies where it named the originals.
std::expected<pdf::CosObjectId, AnnotationError> own_comment_of_page(pdf::CosDocument& document,
                                                                     pdf::CosObjectId page,
                                                                     pdf::CosObjectId comment) {
  const auto pages = list_pages_in_order(document);
  if (!pages) return std::unexpected(pages.error());
  // An unshared comment keeps its id and nothing is written.
  if (!listed_by_another_page(document, *pages, page, comment)) return comment;
  std::vector<pdf::CosObject> entries = page_annotation_refs(document, page);
  // The originals of the thread and the objects that stand for them here.
  std::unordered_map<pdf::CosObjectId, pdf::CosObjectId, pdf::CosObjectIdHash> own;
  // Copies one annotation for this page and records it in own under the original's id. That record
  // is how later answers, the pop-up step and the list rewrite find the copy.
  const auto copy_for_page =
      [&](pdf::CosObjectId original,
          std::optional<pdf::CosObjectId> answers) -> std::expected<void, AnnotationError> {
    auto copied = add_changed_copy(document, original, [&](pdf::CosDictionary& d) {
      pdf::dict_set(d, "P", reference_to(page));
      pdf::dict_remove(d, "StructParent");
      if (answers) pdf::dict_set(d, "IRT", reference_to(*answers));
    });
    if (!copied) return std::unexpected(copied.error());
    own.emplace(original, *copied);
    return {};
  };
  // With nullopt the comment's own IRT stays, so a comment that is itself an answer still names
  // the same parent.
  if (auto copied = copy_for_page(comment, std::nullopt); !copied)
    return std::unexpected(copied.error());
  // The answers on this page, and theirs in turn.
  for (bool more = true; more;) {
    // Repeats until a pass adds nothing, because an answer may stand before its parent in the
    // list. For [C, B, A] with A copied, B answering A and C answering B, the first pass takes B,
    // the second C, and the third ends the loop.
    more = false;
    for (const pdf::CosObject& entry : entries) {
      const pdf::CosObjectId* ref = entry.as_reference();
      // Skipping what is already in own also makes the loop end when answers refer to each other
      // in a circle.
      if (ref == nullptr || own.contains(*ref)) continue;
      const pdf::CosDictionary answer =
          load_annotation_dict(document, ref->number, ref->generation);
      const pdf::CosObjectId* parent = reference_entry(answer, "IRT");
      // The answer's IRT still names the original, which is the key in own. The value found is the
      // object it has to answer on this page.
      const auto mine = parent != nullptr ? own.find(*parent) : own.end();
      if (mine == own.end()) continue;
      more = true;
      if (listed_by_another_page(document, *pages, page, *ref)) {
        if (auto copied = copy_for_page(*ref, mine->second); !copied)
          return std::unexpected(copied.error());
        continue;
      }
      // An answer listed here alone stays the object it was, answering the copy.
      const pdf::CosObjectId answered = mine->second;
      auto moved = changed_annotation(document, *ref, [&](pdf::CosDictionary& d) {
        pdf::dict_set(d, "IRT", reference_to(answered));
      });
      if (!moved) return std::unexpected(moved.error());
      if (auto replaced =
              pdf::replace_object(document, ref->number, ref->generation, std::move(*moved));
          !replaced) {
        return std::unexpected(AnnotationError::from_pdf(std::move(replaced.error())));
      }
      // Mapped to itself, the answer counts as handled and its own answers can find it, while the
      // steps below leave its pop-up and its list entry as they are.
      own.emplace(*ref, *ref);
    }
  }
  // Every copy gets a pop-up of its own.
  std::unordered_map<pdf::CosObjectId, pdf::CosObjectId, pdf::CosObjectIdHash> popups;
  for (const auto& [original, mine] : own) {
    if (original == mine) continue;
    const pdf::CosDictionary copied = load_annotation_dict(document, mine.number, mine.generation);
    const pdf::CosObjectId* popup = reference_entry(copied, "Popup");
    if (popup == nullptr) continue;
    // The copied comment still names the original's pop-up. The pop-up is copied first, as its new
    // id has to go into the comment.
    auto popup_copy = add_changed_copy(document, *popup, [&](pdf::CosDictionary& d) {
      pdf::dict_set(d, "P", reference_to(page));
      pdf::dict_set(d, "Parent", reference_to(mine));
    });
    if (!popup_copy) return std::unexpected(popup_copy.error());
    popups.emplace(*popup, *popup_copy);
    pdf::CosObject with_popup = *pdf::get_object(document, mine.number, mine.generation);
    pdf::dict_set(dictionary_of(with_popup), "Popup", reference_to(*popup_copy));
    pdf::set_object(document, mine.number, mine.generation, std::move(with_popup));
  }
  // Entries are exchanged in place, so the order stays and the caller's annotation index still
  // leads to the same comment.
  for (pdf::CosObject& entry : entries) {
    const pdf::CosObjectId* ref = entry.as_reference();
    if (ref == nullptr) continue;
    if (const auto mine = own.find(*ref); mine != own.end()) {
      entry = reference_to(mine->second);
    } else if (const auto popup = popups.find(*ref); popup != popups.end()) {
      entry = reference_to(popup->second);
    }
  }
  // If the pages share one Annots array by reference, this gives the page a direct array, and the
  // other pages' list goes on naming the originals.
  if (auto written = write_page_annots(document, page, std::move(entries)); !written)
    return std::unexpected(written.error());
  // The comment was the first entry put into own, so at() finds it.
  return own.at(comment);
}

}  // namespace

// Both steps can write to the document, so this is for callers that mean to change the comment;
// the returned id may differ from the one the list held before.
std::expected<CommentRef, AnnotationError> find_comment_to_change(pdf::CosDocument& document,
                                                                  std::uint64_t page_index,
                                                                  std::uint64_t annotation_index) {
  auto found = find_comment_for_edit(document, page_index, annotation_index);
  if (!found) return found;
  auto own = own_comment_of_page(document, found->page, found->comment);
  if (!own) return std::unexpected(own.error());
  return CommentRef{found->page, *own};
}

bool is_locked(const pdf::CosDocument& document, pdf::CosObjectId comment) {
  const pdf::SharedObject object = pdf::get_object(document, comment.number, comment.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  // 128 is the Locked bit of the PDF annotation flags: flags of 132 (128 + 4) are locked, flags of
  // 4 are not. An object that is no dictionary counts as unlocked.
  return dict != nullptr && (read_annotation_flags(document, *dict) & 128) != 0;
}

std::expected<void, AnnotationError> check_not_locked(const pdf::CosDocument& document,
                                                      pdf::CosObjectId comment) {
  if (is_locked(document, comment)) {
    return std::unexpected(AnnotationError::with_message("the comment is locked"));
  }
  return {};
}

// The date goes in exactly as given, with no check or conversion. Without one, an existing M
// stays.
void set_modification_date(pdf::CosDictionary& comment, const std::optional<std::string>& date) {
  if (date) pdf::dict_set(comment, "M", pdf::CosObject::string(*date));
}

std::string_view icon_name(std::uint8_t icon) {
  static constexpr std::array<std::string_view, 14> names = {
      "Comment", "Note",  "Help",   "Insert", "Key",        "NewParagraph", "Paragraph",
      "Check",   "Circle", "Cross", "CrossHairs", "Star", "RightArrow",   "UpArrow"};
  // Numbers 0 to 13 pick a name; from 14 on the view is empty instead of reading past the table.
  return icon < names.size() ? names[icon] : std::string_view();
}

// A text that is nullopt leaves its entry as it is, while an empty string is written. The checks
// come before the first edit, so a locked comment or a wrong subtype leaves the properties
// unchanged.
std::expected<void, AnnotationError> change_comment_properties(
    pdf::CosDocument& document, std::uint64_t page_index, std::uint64_t annotation_index,
    const std::optional<std::string>& author, const std::optional<std::string>& subject,
    std::uint8_t icon, const std::optional<std::string>& modification_date) {
  // Icon numbers above the table leave the icon as it is.
  const bool change_icon = icon < unchanged_icon;
  const auto found = find_comment_to_change(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  // The lock is tested on the id the lookup returned, which may be a copy made for this page. The
  // copy carries the original's flags.
  if (auto unlocked = check_not_locked(document, found->comment); !unlocked) return unlocked;
  const pdf::CosObjectId id = found->comment;
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) {
    return std::unexpected(AnnotationError::from_pdf(pdf::PdfError::not_a_dictionary(id)));
  }
  // Tested before author and subject are set, so a refused icon does not leave half of the request
  // applied.
  if (change_icon && pdf::dict_get_name(*dict, "Subtype") != "Text") {
    return std::unexpected(AnnotationError::with_message("only sticky notes have an icon"));
  }
  pdf::CosObject copy = *object;
  pdf::CosDictionary& out = dictionary_of(copy);
  if (author) pdf::dict_set_string(out, "T", pdf::encode_text_string(*author));
  if (subject) pdf::dict_set_string(out, "Subj", pdf::encode_text_string(*subject));
  if (change_icon) pdf::dict_set(out, "Name", pdf::CosObject::name(std::string(icon_name(icon))));
  set_modification_date(out, modification_date);
  if (auto replaced = pdf::replace_object(document, id.number, id.generation, std::move(copy));
      !replaced) {
    return std::unexpected(AnnotationError::from_pdf(std::move(replaced.error())));
  }
  // The redraw is given just the object's number, so the new Name has to be stored first. Author
  // and subject changes alone skip it.
  if (change_icon) return redraw_annotation_appearance(document, id.number, id.generation);
  return {};
}

}  // namespace varnosta::annot
