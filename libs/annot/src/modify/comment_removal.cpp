#include "annot/comment_edits.hpp"

#include "annot/annotation_deletions.hpp"

#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/draw.hpp"
#include "annot/info.hpp"
#include "annot/page_comments.hpp"
#include "deletion_index.hpp"
#include "hide_targets.hpp"
#include "removed_tags.hpp"
#include "stored_comment.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace varnosta::annot {
namespace {

constexpr std::string_view form_node_refusal =
    "the comment is also a form field, which deleting it would break";

bool is_popup(const pdf::CosDictionary& dict) { return pdf::dict_get_name(dict, "Subtype") == "Popup"; }

// An entry's own id when it is a reference; for a comment written into
// Annots, the id its Popup refers to, when that is a pop-up (a Popup entry
// naming a widget or a link doesn't make them the comment).
std::optional<pdf::CosObjectId> representative_id(const pdf::CosDocument& document, const pdf::CosObject& entry) {
  if (const pdf::CosObjectId* ref = entry.as_reference()) return *ref;
  const pdf::CosDictionary* dict = entry.dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  const auto popup = pdf::dict_get_reference(*dict, "Popup");
  if (!popup) return std::nullopt;
  const pdf::SharedObject object = pdf::get_object(document, popup->number, popup->generation);
  const pdf::CosDictionary* target = object->dictionary_or_stream_dict();
  if (target == nullptr || !is_popup(*target)) return std::nullopt;
  return popup;
}

bool names_deleted(const pdf::CosDictionary& dict, std::string_view key, const ObjectIdSet& deleted) {
  const auto ref = pdf::dict_get_reference(dict, key);
  return ref && deleted.contains(*ref);
}

// The entries of a kept annotation that name a deleted one and would keep
// it, with its text, in the saved file: the IRT of a group member or of an
// annotation that is no comment (a link, a widget), and a Popup entry
// naming a pop-up that goes. A widget's Parent is its field's and stays.
std::vector<std::string_view> ties_to_deleted(const pdf::CosDictionary& dict, const ObjectIdSet& deleted) {
  std::vector<std::string_view> keys;
  const bool comment = is_markup_dict(dict) || is_popup(dict);
  if ((is_group_member(dict) || !comment) && names_deleted(dict, "IRT", deleted)) keys.push_back("IRT");
  if (names_deleted(dict, "Popup", deleted)) keys.push_back("Popup");
  return keys;
}

// The ids reached from the seeds through `children` (the comments and
// pop-ups whose counted IRT or Parent names an id) and every reached
// object's own pop-up.
template <typename Children>
ObjectIdSet closure_of(const pdf::CosDocument& document, std::span<const pdf::CosObjectId> seeds,
                       Children&& children) {
  ObjectIdSet result;
  std::vector<pdf::CosObjectId> stack(seeds.begin(), seeds.end());
  while (!stack.empty()) {
    const pdf::CosObjectId id = stack.back();
    stack.pop_back();
    if (!result.insert(id).second) continue;
    children(id, stack);
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    // Its own pop-up only: a Popup entry naming another comment, a widget,
    // a link or another comment's pop-up takes none of them along.
    if (const pdf::CosDictionary* dict = object->as_dictionary()) {
      if (const auto popup = find_popup(document, id, *dict)) stack.push_back(*popup);
    }
  }
  return result;
}

// The comment and pop-up ties of one entry: (the id its counted IRT or its
// Parent names, its representative id).
void entry_ties(const pdf::CosDocument& document, const pdf::CosObject& entry,
                std::vector<std::pair<pdf::CosObjectId, pdf::CosObjectId>>& ties) {
  const auto id = representative_id(document, entry);
  if (!id) return;
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict =
      followed_object(document, entry, holder).dictionary_or_stream_dict();
  // Only comments and pop-ups belong to a comment: a form field's widget
  // or a link that names one in its Parent or IRT stays.
  if (dict == nullptr || !(is_markup_dict(*dict) || is_popup(*dict))) return;
  const ReplyLinks links = find_reply_group(document, *dict);
  if (links.counted)
    ties.emplace_back(pdf::CosObjectId{links.irt_number, links.irt_generation}, *id);
  if (links.parent_present)
    ties.emplace_back(pdf::CosObjectId{links.parent_number, links.parent_generation}, *id);
}

}  // namespace

std::vector<pdf::CosObjectId> deletion_seed_ids(const pdf::CosDocument& document,
                                                const pdf::CosObject& entry) {
  std::vector<pdf::CosObjectId> seeds;
  if (const auto id = representative_id(document, entry)) seeds.push_back(*id);
  if (const auto caret = replace_text_caret(document, entry)) seeds.push_back(*caret);
  return seeds;
}

ObjectIdSet deletion_closure(const pdf::CosDocument& document, std::span<const pdf::CosObject> entries,
                             std::span<const pdf::CosObjectId> seeds) {
  std::vector<std::pair<pdf::CosObjectId, pdf::CosObjectId>> ties;
  for (const pdf::CosObject& entry : entries) entry_ties(document, entry, ties);
  std::unordered_map<pdf::CosObjectId, std::vector<pdf::CosObjectId>, pdf::CosObjectIdHash> children;
  for (const auto& [owner, id] : ties) children[owner].push_back(id);
  return closure_of(document, seeds,
                    [&](pdf::CosObjectId id, std::vector<pdf::CosObjectId>& stack) {
                      if (const auto found = children.find(id); found != children.end()) {
                        stack.insert(stack.end(), found->second.begin(), found->second.end());
                      }
                    });
}

std::expected<bool, AnnotationError> detach_group_members(pdf::CosDocument& document,
                                                          std::vector<pdf::CosObject>& entries,
                                                          const ObjectIdSet& deleted) {
  HideCleaning cleaning{deleted, {}, {}};
  bool list_changed = false;
  for (pdf::CosObject& entry : entries) {
    if (const pdf::CosObjectId* ref = entry.as_reference()) {
      const pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
      const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr) continue;
      auto cleaned = without_hidden_targets(document, *dict, cleaning);
      if (!cleaned) return std::unexpected(cleaned.error());
      const std::vector<std::string_view> keys = ties_to_deleted(*dict, deleted);
      if (keys.empty() && !*cleaned) continue;
      const auto stored = change_stored_comment(document, *ref, [&](pdf::CosDictionary& d) {
        if (*cleaned) d = std::move(**cleaned);
        for (std::string_view key : keys) pdf::dict_remove(d, key);
      });
      if (!stored) return std::unexpected(stored.error());
      continue;
    }
    pdf::CosDictionary* dict = entry.as_stream() != nullptr ? &entry.as_stream()->dict : entry.as_dictionary();
    if (dict == nullptr) continue;
    auto cleaned = without_hidden_targets(document, *dict, cleaning);
    if (!cleaned) return std::unexpected(cleaned.error());
    if (*cleaned) *dict = std::move(**cleaned);
    const std::vector<std::string_view> keys = ties_to_deleted(*dict, deleted);
    for (std::string_view key : keys) pdf::dict_remove(*dict, key);
    list_changed = list_changed || *cleaned || !keys.empty();
  }
  return list_changed;
}

namespace {

template <typename Counts>
void add(Counts& counts, pdf::CosObjectId id) {
  ++counts[id];
}

template <typename Counts>
void take(Counts& counts, pdf::CosObjectId id) {
  const auto found = counts.find(id);
  if (found != counts.end() && --found->second == 0) counts.erase(found);
}

}  // namespace

std::size_t AnnotationDeletions::State::slot(pdf::CosDocument& document, pdf::CosObjectId page) {
  if (const auto found = slot_of.find(page); found != slot_of.end()) return found->second;
  const std::size_t at = pages.size();
  slot_of.emplace(page, at);
  pages.push_back(PageTies{page, {}, {}, {}, {}});
  read_page(document, at);
  return at;
}

void AnnotationDeletions::State::read_page(pdf::CosDocument& document, std::size_t at) {
  PageTies& ties = pages[at];
  const pdf::SharedObject page = pdf::get_object(document, ties.page.number, ties.page.generation);
  const pdf::CosDictionary* page_dict = page->dictionary_or_stream_dict();
  const pdf::CosObject* annots = page_dict != nullptr ? page_dict->get("Annots") : nullptr;
  if (const pdf::CosObjectId* array = annots != nullptr ? annots->as_reference() : nullptr) {
    ties.array = *array;
    std::vector<std::size_t>& holders = array_pages[*array];
    holders.push_back(at);
    if (holders.size() > 1) shared.insert(*array);
  }
  const ObjectIdSet none;
  for (const pdf::CosObject& entry : page_annotation_refs(document, ties.page)) {
    if (const pdf::CosObjectId* ref = entry.as_reference()) {
      ties.listed.push_back(*ref);
      ties.named.push_back(*ref);
    }
    pdf::SharedObject holder;
    const pdf::CosDictionary* dict =
        followed_object(document, entry, holder).dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    for (std::string_view key : {"IRT", "Parent", "Popup"}) {
      if (const auto named = pdf::dict_get_reference(*dict, key)) ties.named.push_back(*named);
    }
    // What its Hide actions name: a walk with nothing gone changes
    // nothing.
    ObjectIdSet weighed;
    HideCleaning cleaning{none, {}, {}, &weighed};
    (void)without_hidden_targets(document, *dict, cleaning);
    ties.named.insert(ties.named.end(), weighed.begin(), weighed.end());
    entry_ties(document, entry, ties.ties);
  }
  for (const pdf::CosObjectId& id : ties.listed) add(listed, id);
  for (const pdf::CosObjectId& id : ties.named) ++named_by[id][at];
  for (const auto& [owner, id] : ties.ties) add(children[owner], id);
}

void AnnotationDeletions::State::forget_page(std::size_t at) {
  PageTies& ties = pages[at];
  if (ties.array) {
    std::vector<std::size_t>& holders = array_pages[*ties.array];
    std::erase(holders, at);
    if (holders.size() < 2) shared.erase(*ties.array);
  }
  for (const pdf::CosObjectId& id : ties.listed) take(listed, id);
  for (const pdf::CosObjectId& id : ties.named) {
    const auto found = named_by.find(id);
    if (found == named_by.end()) continue;
    const auto count = found->second.find(at);
    if (count != found->second.end() && --count->second == 0) found->second.erase(count);
    if (found->second.empty()) named_by.erase(found);
  }
  for (const auto& [owner, id] : ties.ties) {
    const auto found = children.find(owner);
    if (found == children.end()) continue;
    take(found->second, id);
    if (found->second.empty()) children.erase(found);
  }
  ties = PageTies{ties.page, {}, {}, {}, {}};
}

AnnotationDeletions::AnnotationDeletions(pdf::CosDocument& document)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.numbered = list_pages_as_numbered(document);
  s.ordered = list_pages_in_order(document);
  if (!s.ordered) return;
  for (const pdf::CosObjectId& page : *s.ordered) (void)s.slot(document, page);
  const ObjectIdSet none;
  HideCleaning cleaning{none, {}, {}, &s.document_named};
  (void)drop_hidden_targets_from_document(document, *s.ordered, cleaning);
}

AnnotationDeletions::AnnotationDeletions(AnnotationDeletions&&) noexcept = default;
AnnotationDeletions& AnnotationDeletions::operator=(AnnotationDeletions&&) noexcept = default;
AnnotationDeletions::~AnnotationDeletions() = default;

std::expected<void, AnnotationError> AnnotationDeletions::delete_annotation(
    pdf::CosDocument& document, std::uint64_t page_index, std::uint64_t annotation_index) {
  State& s = *state_;
  if (!s.numbered) return std::unexpected(s.numbered.error());
  if (page_index >= s.numbered->size())
    return std::unexpected(AnnotationError::no_such_page(page_index));
  const pdf::CosObjectId page = (*s.numbered)[page_index];
  const std::vector<pdf::CosObject> entries = page_annotation_refs(document, page);
  const auto no_comment = [&] {
    return std::unexpected(AnnotationError::no_such_comment(page_index, annotation_index));
  };
  if (annotation_index >= entries.size()) return no_comment();
  const pdf::CosObject& given = entries[annotation_index];
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = nullptr;
  if (const pdf::CosObjectId* ref = given.as_reference()) {
    const pdf::CosObjectId end = resolve_reference_chain(document, *ref);
    holder = pdf::get_object(document, end.number, end.generation);
    dict = holder->dictionary_or_stream_dict();
  } else {
    dict = given.dictionary_or_stream_dict();
  }
  if (dict == nullptr || !is_markup_dict(*dict)) return no_comment();
  if ((read_annotation_flags(document, *dict) & 128) != 0) {
    return std::unexpected(AnnotationError::with_message("the comment is locked"));
  }
  if (!s.ordered) return std::unexpected(s.ordered.error());

  // The struck-out half of a replace-text pair is deleted as its caret.
  std::size_t primary = annotation_index;
  if (is_group_member(*dict) && !is_plain_group_member(document, *dict)) {
    const pdf::CosObjectId head = *pdf::dict_get_reference(*dict, "IRT");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const pdf::CosObjectId* ref = entries[i].as_reference();
      if (ref != nullptr && *ref == head) {
        primary = i;
        break;
      }
    }
  }
  const bool redirected = primary != annotation_index;

  // Replies may sit on other pages than their comment: the set is found
  // over every page's annotations, and every page that lists one of its
  // members loses it.
  const std::vector<pdf::CosObjectId> seeds = deletion_seed_ids(document, entries[primary]);
  const ObjectIdSet deleted =
      closure_of(document, seeds, [&](pdf::CosObjectId id, std::vector<pdf::CosObjectId>& stack) {
        if (const auto found = s.children.find(id); found != s.children.end()) {
          for (const auto& [child, count] : found->second) stack.push_back(child);
        }
      });
  ObjectIdSet untagged = deleted;
  if (const pdf::CosObjectId* ref = entries[primary].as_reference()) untagged.insert(*ref);
  // A widget's Parent is its form field, and a field's Kids are the fields
  // and widgets under it: a comment that a widget names so, or that holds
  // Kids, is a node of the form, which deleting the comment would cut
  // apart or keep, with the comment's text, in the file.
  const auto form_node = [] {
    return std::unexpected(AnnotationError::with_message(std::string(form_node_refusal)));
  };
  for (const pdf::CosObjectId& id : untagged) {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosDictionary* member = object->dictionary_or_stream_dict();
    if (member != nullptr && member->get("Kids") != nullptr) return form_node();
  }

  // The pages that list or name what goes, the comment's first, then the
  // others in the document's order; the pages that share an Annots array
  // with one of them are read again with it. No other page changes.
  const std::size_t first = s.slot(document, page);
  std::vector<std::size_t> touched;
  {
    std::unordered_set<std::size_t> slots;
    for (const pdf::CosObjectId& id : untagged) {
      if (const auto found = s.named_by.find(id); found != s.named_by.end()) {
        for (const auto& [at, count] : found->second) slots.insert(at);
      }
    }
    for (const std::size_t at : std::vector<std::size_t>(slots.begin(), slots.end())) {
      if (const auto& array = s.pages[at].array) {
        for (const std::size_t sharing : s.array_pages[*array]) slots.insert(sharing);
      }
    }
    slots.erase(first);
    touched.assign(slots.begin(), slots.end());
    std::sort(touched.begin(), touched.end());
    touched.insert(touched.begin(), first);
  }
  std::vector<std::vector<pdf::CosObject>> listed_entries;
  listed_entries.reserve(touched.size());
  for (const std::size_t at : touched) {
    listed_entries.push_back(at == first ? entries
                                         : page_annotation_refs(document, s.pages[at].page));
  }

  for (std::size_t p = 0; p < touched.size(); ++p) {
    const std::vector<pdf::CosObject>& listed = listed_entries[p];
    for (std::size_t i = 0; i < listed.size(); ++i) {
      pdf::SharedObject member_holder;
      const pdf::CosDictionary* member =
          followed_object(document, listed[i], member_holder).dictionary_or_stream_dict();
      if (!annotation_in_id_set(document, listed[i], deleted)) {
        const auto parent = member != nullptr && pdf::dict_get_name(*member, "Subtype") == "Widget"
                                ? pdf::dict_get_reference(*member, "Parent")
                                : std::nullopt;
        if (parent && untagged.contains(*parent)) return form_node();
        continue;
      }
      if (p == 0 && i == annotation_index && !redirected) continue;
      if (member == nullptr || is_popup(*member)) continue;
      if ((read_annotation_flags(document, *member) & 128) == 0) continue;
      const bool in_group = is_group_member(*member) || (redirected && p == 0 && i == primary);
      return std::unexpected(AnnotationError::with_message(in_group ? "a comment in its group is locked"
                                                                    : "a reply to it is locked"));
    }
  }

  // The referenced entries as the pages list them before the deletion:
  // the form's field tree was cleaned with them.
  ObjectIdSet listed_before;
  const bool document_names =
      std::any_of(untagged.begin(), untagged.end(),
                  [&](const pdf::CosObjectId& id) { return s.document_named.contains(id); });
  if (document_names) {
    for (const auto& [id, count] : s.listed) listed_before.insert(id);
  }

  if (auto cleaned = untag_annotations(document, untagged, "comment", &s.tags); !cleaned) {
    return std::unexpected(cleaned.error());
  }

  for (std::size_t p = 0; p < touched.size(); ++p) {
    const pdf::CosObjectId at_page = s.pages[touched[p]].page;
    const std::vector<pdf::CosObject> current = page_annotation_refs(document, at_page);
    std::vector<pdf::CosObject> kept;
    bool changed = p == 0;
    for (std::size_t i = 0; i < current.size(); ++i) {
      if ((p == 0 && i == primary) || annotation_in_id_set(document, current[i], deleted)) {
        changed = true;
        continue;
      }
      kept.push_back(current[i]);
    }
    auto detached = detach_group_members(document, kept, deleted);
    if (!detached) return std::unexpected(detached.error());
    // A page whose list stays as it was keeps its bytes.
    if (changed || *detached) {
      if (auto written = update_page_comments(document, at_page, std::move(kept), s.shared);
          !written)
        return written;
    }
    // Read again at once: a page that held a shared array holds one of its
    // own now, and the array may be left to one page.
    s.reread_page(document, touched[p]);
  }
  // Hide actions elsewhere (the catalog's, the pages', the bookmarks', the
  // document scripts') stop naming what went: a reference there would keep
  // the comment, with its text, in the saved file. Only a walk that could
  // name one of them goes over them.
  if (document_names) {
    HideCleaning cleaning{untagged, {}, std::move(listed_before)};
    if (auto dropped = drop_hidden_targets_from_document(document, *s.ordered, cleaning); !dropped)
      return dropped;
  }
  return {};
}

std::expected<void, AnnotationError> delete_annotation(pdf::CosDocument& document,
                                                       std::uint64_t page_index,
                                                       std::uint64_t annotation_index) {
  return AnnotationDeletions(document).delete_annotation(document, page_index, annotation_index);
}

}  // namespace varnosta::annot
