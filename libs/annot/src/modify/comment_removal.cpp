#include "annot/comment_edits.hpp"

#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/draw.hpp"
#include "annot/info.hpp"
#include "annot/page_comments.hpp"
#include "removed_tags.hpp"
#include "hide_targets.hpp"
#include "stored_comment.hpp"

#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnosta::annot {
namespace {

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

struct PageEntries {
  pdf::CosObjectId page;
  std::vector<pdf::CosObject> entries;
};

// Every page but `skipped` with annotations, each page object once however
// often the page tree lists it.
std::vector<PageEntries> other_pages_entries(const pdf::CosDocument& document, pdf::CosObjectId skipped) {
  std::vector<PageEntries> out;
  const auto listed = list_pages_in_order(document);
  if (!listed) return out;
  ObjectIdSet seen{skipped};
  for (const pdf::CosObjectId& page : *listed) {
    if (!seen.insert(page).second) continue;
    std::vector<pdf::CosObject> entries = page_annotation_refs(document, page);
    if (!entries.empty()) out.push_back(PageEntries{page, std::move(entries)});
  }
  return out;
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
  std::unordered_map<pdf::CosObjectId, std::vector<pdf::CosObjectId>, pdf::CosObjectIdHash> children;
  for (const pdf::CosObject& entry : entries) {
    const auto id = representative_id(document, entry);
    if (!id) continue;
    pdf::SharedObject holder;
    const pdf::CosDictionary* dict = followed_object(document, entry, holder).dictionary_or_stream_dict();
    // Only comments and pop-ups belong to a comment: a form field's widget
    // or a link that names one in its Parent or IRT stays.
    if (dict == nullptr || !(is_markup_dict(*dict) || is_popup(*dict))) continue;
    const ReplyLinks links = find_reply_group(document, *dict);
    if (links.counted) children[{links.irt_number, links.irt_generation}].push_back(*id);
    if (links.parent_present) children[{links.parent_number, links.parent_generation}].push_back(*id);
  }
  ObjectIdSet result;
  std::vector<pdf::CosObjectId> stack(seeds.begin(), seeds.end());
  while (!stack.empty()) {
    const pdf::CosObjectId id = stack.back();
    stack.pop_back();
    if (!result.insert(id).second) continue;
    if (const auto found = children.find(id); found != children.end()) {
      stack.insert(stack.end(), found->second.begin(), found->second.end());
    }
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    // Its own pop-up only: a Popup entry naming another comment, a widget,
    // a link or another comment's pop-up takes none of them along.
    if (const pdf::CosDictionary* dict = object->as_dictionary()) {
      if (const auto popup = find_popup(document, id, *dict)) stack.push_back(*popup);
    }
  }
  return result;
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

std::expected<void, AnnotationError> delete_annotation(pdf::CosDocument& document,
                                                       std::uint64_t page_index,
                                                       std::uint64_t annotation_index) {
  const auto page = page_id_by_index(document, page_index);
  if (!page) return std::unexpected(page.error());
  const std::vector<pdf::CosObject> entries = page_annotation_refs(document, *page);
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
  std::vector<PageEntries> pages = other_pages_entries(document, *page);
  pages.insert(pages.begin(), PageEntries{*page, entries});
  std::vector<pdf::CosObject> every_entry;
  for (const PageEntries& listed : pages) {
    every_entry.insert(every_entry.end(), listed.entries.begin(), listed.entries.end());
  }
  const std::vector<pdf::CosObjectId> seeds = deletion_seed_ids(document, entries[primary]);
  // The objects the entries refer to are read at every step below: held
  // meanwhile, a document with more annotations than the object cache keeps
  // parses each once, not once a step.
  std::vector<pdf::SharedObject> held;
  for (const pdf::CosObject& entry : every_entry) {
    if (const pdf::CosObjectId* ref = entry.as_reference()) held.push_back(pdf::get_object(document, ref->number, ref->generation));
  }
  const ObjectIdSet deleted = deletion_closure(document, every_entry, seeds);

  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::vector<pdf::CosObject>& listed = pages[p].entries;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (!annotation_in_id_set(document, listed[i], deleted)) continue;
      if (p == 0 && i == annotation_index && !redirected) continue;
      pdf::SharedObject member_holder;
      const pdf::CosDictionary* member =
          followed_object(document, listed[i], member_holder).dictionary_or_stream_dict();
      if (member == nullptr || is_popup(*member)) continue;
      if ((read_annotation_flags(document, *member) & 128) == 0) continue;
      const bool in_group = is_group_member(*member) || (redirected && p == 0 && i == primary);
      return std::unexpected(AnnotationError::with_message(in_group ? "a comment in its group is locked"
                                                                    : "a reply to it is locked"));
    }
  }

  ObjectIdSet untagged = deleted;
  if (const pdf::CosObjectId* ref = entries[primary].as_reference()) untagged.insert(*ref);
  if (auto cleaned = untag_annotations(document, untagged, "comment"); !cleaned) {
    return std::unexpected(cleaned.error());
  }

  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::vector<pdf::CosObject> current = page_annotation_refs(document, pages[p].page);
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
    if (!changed && !*detached) continue;
    if (auto written = update_page_comments(document, pages[p].page, std::move(kept)); !written) {
      return written;
    }
  }
  // Hide actions elsewhere (the catalog's, the pages', the bookmarks', the
  // document scripts') stop naming what went: a reference there would keep
  // the comment, with its text, in the saved file.
  const auto listed = list_pages_in_order(document);
  if (!listed) return std::unexpected(listed.error());
  HideCleaning cleaning{untagged, {}, {}};
  for (const pdf::CosObject& entry : every_entry) {
    if (const pdf::CosObjectId* ref = entry.as_reference()) cleaning.annotations.insert(*ref);
  }
  return drop_hidden_targets_from_document(document, *listed, cleaning);
}

}  // namespace varnosta::annot
