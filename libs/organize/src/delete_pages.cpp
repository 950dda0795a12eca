#include "organize/delete_pages.hpp"

#include "organize/outline.hpp"
#include "organize/page_labels.hpp"
#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include "forms/object_writers.hpp"

#include <algorithm>

namespace varnosta::organize {
namespace {

using namespace detail;

OrganizeError organize_pdf(pdf::PdfError error) { return OrganizeError::from_pdf(std::move(error)); }

OrganizeResult<void> from_pdf(pdf::PdfResult<void> result) {
  if (!result) return std::unexpected(organize_pdf(std::move(result.error())));
  return {};
}

CosArray array_without_reference(const CosArray& array, CosObjectId id) {
  CosArray out;
  for (const CosObject& item : array) {
    const CosObjectId* ref = item.as_reference();
    if (ref != nullptr && *ref == id) continue;
    out.push_back(item);
  }
  return out;
}

bool holds_reference(const CosArray& array, CosObjectId id) {
  return std::any_of(array.begin(), array.end(), [&](const CosObject& item) {
    const CosObjectId* ref = item.as_reference();
    return ref != nullptr && *ref == id;
  });
}

bool has_subtype(const pdf::CosDocument& document, const CosObject& item, std::string_view subtype) {
  const CosObjectId* id = item.as_reference();
  if (id == nullptr) return false;
  const SharedObject object = load(document, *id);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return false;
  const CosObject* s = dict->get("Subtype");
  return s != nullptr && s->is_name(subtype);
}

// The references among a page's resolved Annots whose Subtype is `subtype`.
std::vector<CosObjectId> page_annotations(const pdf::CosDocument& document, CosObjectId page,
                                          std::string_view subtype) {
  std::vector<CosObjectId> found;
  const SharedObject object = load(document, page);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return found;
  const Held annots = resolve_entry(document, *dict, "Annots", object);
  const CosArray* items = annots.array();
  if (items == nullptr) return found;
  for (const CosObject& item : *items) {
    if (has_subtype(document, item, subtype)) found.push_back(*item.as_reference());
  }
  return found;
}

using NameSet = std::unordered_set<std::string, base::SipHasher>;

// What one deletion knows while it cleans up.
struct Deletion {
  pdf::CosDocument& document;
  IdSet deleted;
  NameSet removed_names{0, base::SipHasher{base::random_sip_key()}};

  bool targets_deleted_page(const CosObject& value) const {
    Held resolved = resolve_held(document, &value);
    if (const CosDictionary* dict = resolved.dict()) {
      const CosObject* d = dict->get("D");
      if (d == nullptr) return false;
      resolved = resolve_held(document, d, resolved.holder);
    }
    const CosArray* array = resolved.array();
    if (array == nullptr || array->empty()) return false;
    const CosObjectId* page = (*array)[0].as_reference();
    return page != nullptr && deleted.contains(*page);
  }

  bool is_dead(const CosObject* value) const {
    if (value == nullptr) return false;
    const Held resolved = resolve_held(document, value);
    if (const pdf::CosString* s = resolved->as_string()) return removed_names.contains(s->bytes);
    if (const pdf::CosName* n = resolved->as_name()) return removed_names.contains(n->bytes);
    return targets_deleted_page(*resolved);
  }

  bool prune_dests_dictionary(CosDictionary& dict) {
    std::vector<std::string> keys;
    for (const pdf::DictEntry& entry : dict.entries()) {
      if (targets_deleted_page(entry.value)) keys.push_back(entry.key);
    }
    for (std::string& key : keys) {
      pdf::dict_remove(dict, key);
      removed_names.insert(std::move(key));
    }
    return !keys.empty();
  }

  bool prune_name_tree_node(CosDictionary& node, std::vector<CosObjectId>& worklist) {
    bool changed = false;
    const Held names = resolve_entry(document, node, "Names");
    if (const CosArray* pairs = names.array()) {
      CosArray kept;
      std::size_t i = 0;
      for (; i + 1 < pairs->size(); i += 2) {
        if (targets_deleted_page((*pairs)[i + 1])) {
          const Held key = resolve_held(document, &(*pairs)[i], names.holder);
          if (const pdf::CosString* s = key->as_string()) removed_names.insert(s->bytes);
          continue;
        }
        kept.push_back((*pairs)[i]);
        kept.push_back((*pairs)[i + 1]);
      }
      if (i < pairs->size()) kept.push_back((*pairs)[i]);
      if (kept.size() < pairs->size()) {
        pdf::dict_set(node, "Names", CosObject::array(std::move(kept)));
        changed = true;
      }
    }
    const Held kids = resolve_entry(document, node, "Kids");
    if (const CosArray* list = kids.array()) {
      for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if (const CosObjectId* id = it->as_reference()) worklist.push_back(*id);
      }
    }
    return changed;
  }

  // The changed direct root, when the root is direct and changed; nodes
  // reached by reference are rewritten in place.
  OrganizeResult<std::optional<CosDictionary>> prune_dests_name_tree(const CosObject& root) {
    std::optional<CosDictionary> changed_root;
    std::vector<CosObjectId> worklist;
    if (const CosDictionary* dict = root.as_dictionary()) {
      CosDictionary copy = *dict;
      if (prune_name_tree_node(copy, worklist)) changed_root = std::move(copy);
    } else if (const CosObjectId* id = root.as_reference()) {
      worklist.push_back(*id);
    }
    IdSet visited;
    while (!worklist.empty()) {
      const CosObjectId id = worklist.back();
      worklist.pop_back();
      if (already_visited(visited, id)) continue;
      const SharedObject object = load(document, id);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr) continue;
      CosDictionary copy = *dict;
      if (!prune_name_tree_node(copy, worklist)) continue;
      if (auto written = forms::write_object_dictionary(document, id, std::move(copy)); !written) {
        return std::unexpected(organize_pdf(std::move(written.error())));
      }
    }
    return changed_root;
  }

  // The widgets of the deleted pages leave their fields, except those a
  // kept page lists too (pages that share one Annots array, or a widget
  // listed twice): they still show there, and their field with them.
  OrganizeResult<void> unlink_widgets(std::span<const CosObjectId> pages, std::span<const PageEntry> kept) {
    IdSet still_shown;
    for (const PageEntry& page : kept) {
      for (const CosObjectId& widget : page_annotations(document, page.id, "Widget")) still_shown.insert(widget);
    }
    std::vector<CosObjectId> worklist;
    for (const CosObjectId& page : pages) {
      for (const CosObjectId& widget : page_annotations(document, page, "Widget")) {
        if (!still_shown.contains(widget)) worklist.push_back(widget);
      }
    }
    while (!worklist.empty()) {
      const CosObjectId w = worklist.back();
      worklist.pop_back();
      const SharedObject object = load(document, w);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      const std::optional<CosObjectId> parent =
          dict == nullptr ? std::nullopt : pdf::dict_get_reference(*dict, "Parent");
      if (parent) {
        const SharedObject parent_object = load(document, *parent);
        const CosDictionary* parent_dict = parent_object->dictionary_or_stream_dict();
        if (parent_dict == nullptr) continue;
        const Held kids = resolve_entry(document, *parent_dict, "Kids", parent_object);
        const CosArray* list = kids.array();
        if (list == nullptr || list->empty() || !holds_reference(*list, w)) continue;
        CosArray rest = array_without_reference(*list, w);
        if (rest.empty()) worklist.push_back(*parent);
        if (auto written = rewrite_key(document, *parent, "Kids", CosObject::array(std::move(rest)));
            !written) {
          return std::unexpected(organize_pdf(std::move(written.error())));
        }
        continue;
      }
      if (auto removed = remove_from_acroform(w); !removed) return removed;
    }
    return {};
  }

  OrganizeResult<void> remove_from_acroform(CosObjectId field) {
    const std::optional<Catalog> catalog = find_catalog(document);
    if (!catalog) return {};
    const CosObject* acroform = catalog->dict->get("AcroForm");
    if (acroform == nullptr) return {};
    if (const CosDictionary* form = acroform->as_dictionary()) {
      const Held fields = resolve_entry(document, *form, "Fields", catalog->object);
      const CosArray* list = fields.array();
      if (list == nullptr || !holds_reference(*list, field)) return {};
      CosDictionary copy = *form;
      pdf::dict_set(copy, "Fields", CosObject::array(array_without_reference(*list, field)));
      return from_pdf(forms::set_catalog_acroform(document, catalog->id, std::move(copy)));
    }
    const CosObjectId* id = acroform->as_reference();
    if (id == nullptr) return {};
    const SharedObject object = load(document, *id);
    const CosDictionary* form = object->dictionary_or_stream_dict();
    if (form == nullptr) return {};
    const Held fields = resolve_entry(document, *form, "Fields", object);
    const CosArray* list = fields.array();
    if (list == nullptr || !holds_reference(*list, field)) return {};
    return from_pdf(rewrite_key(document, *id, "Fields", CosObject::array(array_without_reference(*list, field))));
  }

  OrganizeResult<void> prune_old_dests() {
    const std::optional<Catalog> catalog = find_catalog(document);
    if (!catalog) return {};
    const CosObject* dests = catalog->dict->get("Dests");
    if (dests == nullptr) return {};
    if (const CosDictionary* dict = dests->as_dictionary()) {
      CosDictionary copy = *dict;
      if (!prune_dests_dictionary(copy)) return {};
      return from_pdf(rewrite_key(document, catalog->id, "Dests", CosObject::dictionary(std::move(copy))));
    }
    const CosObjectId* id = dests->as_reference();
    if (id == nullptr) return {};
    const SharedObject object = load(document, *id);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) return {};
    CosDictionary copy = *dict;
    if (!prune_dests_dictionary(copy)) return {};
    return from_pdf(forms::write_object_dictionary(document, *id, std::move(copy)));
  }

  OrganizeResult<void> prune_name_tree() {
    const std::optional<Catalog> catalog = find_catalog(document);
    if (!catalog) return {};
    const CosObject* names = catalog->dict->get("Names");
    if (names == nullptr) return {};
    if (const CosDictionary* dict = names->as_dictionary()) {
      const CosObject* dests = dict->get("Dests");
      if (dests == nullptr) return {};
      auto root = prune_dests_name_tree(*dests);
      if (!root) return std::unexpected(std::move(root.error()));
      if (!*root) return {};
      CosDictionary copy = *dict;
      pdf::dict_set(copy, "Dests", CosObject::dictionary(std::move(**root)));
      return from_pdf(rewrite_key(document, catalog->id, "Names", CosObject::dictionary(std::move(copy))));
    }
    const CosObjectId* id = names->as_reference();
    if (id == nullptr) return {};
    const SharedObject object = load(document, *id);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) return {};
    const CosObject* dests = dict->get("Dests");
    if (dests == nullptr) return {};
    auto root = prune_dests_name_tree(*dests);
    if (!root) return std::unexpected(std::move(root.error()));
    if (!*root) return {};
    return from_pdf(rewrite_key(document, *id, "Dests", CosObject::dictionary(std::move(**root))));
  }

  // Outline items first, then the links of the kept pages.
  std::vector<CosObjectId> destination_holders(std::span<const PageEntry> kept) const {
    std::vector<CosObjectId> holders;
    if (const std::optional<CosObjectId> root = outline_root_id(document)) {
      ObjectIdSet visited;
      std::vector<CosObjectId> stack{*root};
      while (!stack.empty()) {
        const CosObjectId node = stack.back();
        stack.pop_back();
        for (const CosObjectId& child : list_outline_children(document, node, visited)) {
          holders.push_back(child);
          stack.push_back(child);
        }
      }
    }
    for (const PageEntry& page : kept) {
      for (const CosObjectId& link : page_annotations(document, page.id, "Link")) holders.push_back(link);
    }
    return holders;
  }

  bool dead_go_to(const CosDictionary& dict, std::string_view key) const {
    const Held action = resolve_entry(document, dict, key);
    const CosDictionary* a = action ? action->as_dictionary() : nullptr;
    if (a == nullptr) return false;
    const CosObject* s = a->get("S");
    return s != nullptr && s->is_name("GoTo") && is_dead(a->get("D"));
  }
};

OrganizeResult<void> shift_labels(pdf::CosDocument& document, std::span<const std::uint64_t> deleted) {
  auto old = read_page_labels(document);
  if (!old) return {};
  std::vector<PageLabelRange> shifted;
  for (const PageLabelRange& range : *old) {
    const auto below = static_cast<std::uint64_t>(
        std::lower_bound(deleted.begin(), deleted.end(), range.start) - deleted.begin());
    PageLabelRange moved = range;
    moved.start -= below;
    if (!shifted.empty() && shifted.back().start == moved.start) {
      shifted.back().style = moved.style;
      shifted.back().prefix = std::move(moved.prefix);
      shifted.back().first = moved.first;
    } else {
      shifted.push_back(std::move(moved));
    }
  }
  if (shifted == *old) return {};
  return write_page_labels(document, shifted);
}

}  // namespace

OrganizeResult<void> delete_pages(pdf::CosDocument& document, std::span<const std::uint64_t> pages) {
  auto entries = list_page_refs(document);
  if (!entries) return std::unexpected(std::move(entries.error()));
  if (auto checked = check_page_indices(pages, entries->size()); !checked) return checked;
  std::vector<std::uint64_t> indices(pages.begin(), pages.end());
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  std::vector<PageEntry> kept;
  for (std::uint64_t i = 0; i < entries->size(); ++i) {
    if (!std::binary_search(indices.begin(), indices.end(), i)) kept.push_back((*entries)[i]);
  }
  if (kept.empty()) return std::unexpected(OrganizeError::last_page());
  if (auto rebuilt = rebuild_page_tree(document, kept); !rebuilt) return rebuilt;
  if (auto labels = shift_labels(document, indices); !labels) return labels;

  Deletion deletion{document, {}};
  IdSet kept_ids;
  for (const PageEntry& entry : kept) kept_ids.insert(entry.id);
  std::vector<CosObjectId> deleted_ids;
  for (const PageEntry& entry : *entries) {
    if (!kept_ids.contains(entry.id)) {
      deleted_ids.push_back(entry.id);
      deletion.deleted.insert(entry.id);
    }
  }
  if (auto unlinked = deletion.unlink_widgets(deleted_ids, kept); !unlinked) return unlinked;
  if (auto pruned = deletion.prune_old_dests(); !pruned) return pruned;
  if (auto pruned = deletion.prune_name_tree(); !pruned) return pruned;

  struct Removal {
    CosObjectId holder;
    std::string key;
  };
  std::vector<Removal> removals;
  for (const CosObjectId& holder : deletion.destination_holders(kept)) {
    const SharedObject object = load(document, holder);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    if (deletion.is_dead(dict->get("Dest"))) removals.push_back({holder, "Dest"});
    if (deletion.dead_go_to(*dict, "A")) removals.push_back({holder, "A"});
  }
  if (const std::optional<Catalog> catalog = find_catalog(document)) {
    const Held open = resolve_entry(document, *catalog->dict, "OpenAction", catalog->object);
    bool dead = false;
    if (const CosDictionary* action = open ? open->as_dictionary() : nullptr) {
      const CosObject* s = action->get("S");
      dead = s != nullptr && s->is_name("GoTo") && deletion.is_dead(action->get("D"));
    } else if (open) {
      dead = deletion.is_dead(open.value);
    }
    if (dead) removals.push_back({catalog->id, "OpenAction"});
  }
  for (Removal& removal : removals) {
    if (auto removed = rewrite_key(document, removal.holder, std::move(removal.key), std::nullopt); !removed) {
      return std::unexpected(organize_pdf(std::move(removed.error())));
    }
  }
  for (const CosObjectId& id : deleted_ids) pdf::delete_object(document, id.number, id.generation);
  return {};
}

}  // namespace varnosta::organize
