/*
 * Deletes pages and then clears away what still refers to them: form widgets, named destinations,
 * bookmarks, links, actions, structure tags, article threads and layers. delete_pages drives the
 * work and fixes its order. The Deletion value carries the deleted page ids, the names of the
 * removed destinations and the removed fields from step to step, so the steps that fill these sets
 * must run before those that read them. StructurePrune and LayerListPrune do the same kind of work
 * for the tag tree and the layer lists. The page objects themselves are deleted near the end,
 * because the cleanup still loads them.
 */
#include "organize/delete_pages.hpp"

#include "organize/outline.hpp"
#include "organize/page_labels.hpp"
#include "organize/page_tree.hpp"
#include "organize/xmp.hpp"

#include "cos_access.hpp"

#include "forms/object_writers.hpp"
#include "pdf/structure_tree.hpp"

#include <algorithm>
#include <unordered_set>

namespace varnosta::organize {
namespace {

using namespace detail;

OrganizeError organize_pdf(pdf::PdfError error) { return OrganizeError::from_pdf(std::move(error)); }

OrganizeResult<void> from_pdf(pdf::PdfResult<void> result) {
  if (!result) return std::unexpected(organize_pdf(std::move(result.error())));
  return {};
}

// Drops every occurrence of the reference, not just the first. Direct items are kept, so an empty
// result means the array held nothing else.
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

// A direct item gives false whatever its Subtype is; page_annotations relies on this when it takes
// the item's id.
bool has_subtype(const pdf::CosDocument& document, const CosObject& item, std::string_view subtype) {
  const CosObjectId* id = item.as_reference();
  if (id == nullptr) return false;
  const SharedObject object = load(document, *id);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return false;
  const CosObject* s = dict->get("Subtype");
  return s != nullptr && s->is_name(subtype);
}

// The references among a page's resolved Annots whose Subtype is `subtype`,
// or all of them when `subtype` is empty.
std::vector<CosObjectId> page_annotations(const pdf::CosDocument& document, CosObjectId page,
                                          std::string_view subtype) {
  std::vector<CosObjectId> found;
  const SharedObject object = load(document, page);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return found;
  // The page object is passed as owner because Annots may be a direct array inside it.
  const Held annots = resolve_entry(document, *dict, "Annots", object);
  const CosArray* items = annots.array();
  if (items == nullptr) return found;
  for (const CosObject& item : *items) {
    // Both branches are true for references alone, so the dereference below has an id to read.
    if (subtype.empty() ? item.as_reference() != nullptr : has_subtype(document, item, subtype)) {
      found.push_back(*item.as_reference());
    }
  }
  return found;
}

using NameSet = std::unordered_set<std::string, base::SipHasher>;

// Actions followed down one Next chain at most this deep.
constexpr int action_chain_depth_limit = 256;
// Field dictionaries one walk of the form lists at most.
constexpr std::size_t form_field_limit = 1000000;

// What one deletion knows while it cleans up.
struct Deletion {
  pdf::CosDocument& document;
  // Ids of the page objects that go. delete_pages fills the set before it calls any method that
  // tests against it.
  IdSet deleted;
  // Names of destinations that led to a deleted page. prune_old_dests and prune_name_tree add them
  // and is_dead looks them up. The hash is keyed because the names come from the file.
  NameSet removed_names{0, base::SipHasher{base::random_sip_key()}};
  IdSet removed_fields;  // left their parent's Kids or the form's Fields

  // Takes an explicit destination, either as an array or as a dictionary that holds the array
  // under D. With page 12 deleted, an array that starts with a reference to 12 gives true. An
  // array that starts with a page number, or an empty one, gives false.
  bool targets_deleted_page(const CosObject& value) const {
    Held resolved = resolve_held(document, &value);
    if (const CosDictionary* dict = resolved.dict()) {
      const CosObject* d = dict->get("D");
      if (d == nullptr) return false;
      // A direct D lives inside the object that `resolved` holds, so that holder is handed on
      // before `resolved` is overwritten.
      resolved = resolve_held(document, d, resolved.holder);
    }
    const CosArray* array = resolved.array();
    if (array == nullptr || array->empty()) return false;
    const CosObjectId* page = (*array)[0].as_reference();
    return page != nullptr && deleted.contains(*page);
  }

  // Tells whether a destination leads to a deleted page, by name or directly. A name counts as
  // dead only once the pruning of the destination tables has recorded it, so asking earlier would
  // miss named destinations. An absent value is not dead.
  bool is_dead(const CosObject* value) const {
    if (value == nullptr) return false;
    const Held resolved = resolve_held(document, value);
    if (const pdf::CosString* s = resolved->as_string()) return removed_names.contains(s->bytes);
    if (const pdf::CosName* n = resolved->as_name()) return removed_names.contains(n->bytes);
    return targets_deleted_page(*resolved);
  }

  // Keys are collected first and removed afterwards, because removing an entry would disturb the
  // loop over the entries.
  bool prune_dests_dictionary(CosDictionary& dict) {
    std::vector<std::string> keys;
    for (const pdf::DictEntry& entry : dict.entries()) {
      if (targets_deleted_page(entry.value)) keys.push_back(entry.key);
    }
    for (std::string& key : keys) {
      pdf::dict_remove(dict, key);
      // The key is moved away only after dict_remove has used it. The vector keeps its size, so
      // the test for emptiness below still tells whether anything was removed.
      removed_names.insert(std::move(key));
    }
    return !keys.empty();
  }

  // One name tree node less the pairs `dead` names; its kids join the
  // worklist.
  template <typename Dead>
  bool prune_name_tree_node(CosDictionary& node, std::vector<CosObjectId>& worklist,
                            const Dead& dead) {
    bool changed = false;
    const Held names = resolve_entry(document, node, "Names");
    if (const CosArray* pairs = names.array()) {
      CosArray kept;
      std::size_t i = 0;
      // Names holds keys and values in turn, so the loop steps by pairs: with the second value
      // dead, [a x b y] becomes [a x]. An odd last item is carried over below and does not count
      // as a change.
      for (; i + 1 < pairs->size(); i += 2) {
        if (dead((*pairs)[i], (*pairs)[i + 1], names.holder)) continue;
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
      // Pushed in reverse, so that the worklist, which is popped from its end, yields the kids in
      // their listed order.
      for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if (const CosObjectId* id = it->as_reference()) worklist.push_back(*id);
      }
    }
    return changed;
  }

  // The changed direct root, when the root is direct and changed; nodes
  // reached by reference are rewritten in place.
  template <typename Dead>
  OrganizeResult<std::optional<CosDictionary>> prune_name_tree_from(const CosObject& root,
                                                                    const Dead& dead) {
    // A direct root has no id under which it could be written, so its changed copy goes back to
    // the caller, who must store it in the object that contains it. An empty result means there is
    // nothing left for the caller to write.
    std::optional<CosDictionary> changed_root;
    std::vector<CosObjectId> worklist;
    if (const CosDictionary* dict = root.as_dictionary()) {
      CosDictionary copy = *dict;
      if (prune_name_tree_node(copy, worklist, dead)) changed_root = std::move(copy);
    } else if (const CosObjectId* id = root.as_reference()) {
      worklist.push_back(*id);
    }
    IdSet visited;
    while (!worklist.empty()) {
      const CosObjectId id = worklist.back();
      worklist.pop_back();
      // A node reached twice, through a loop or a shared kid, is handled once, so the walk ends.
      if (already_visited(visited, id)) continue;
      const SharedObject object = load(document, id);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr) continue;
      // Loaded objects are shared and read-only here, so the pruning works on a copy that is
      // written only when something changed.
      CosDictionary copy = *dict;
      if (!prune_name_tree_node(copy, worklist, dead)) continue;
      if (auto written = forms::write_object_dictionary(document, id, std::move(copy)); !written) {
        return std::unexpected(organize_pdf(std::move(written.error())));
      }
    }
    return changed_root;
  }

  // The predicate also records: each key whose destination is dead goes into removed_names before
  // its pair is dropped. Links and bookmarks that use the name can then be recognised by is_dead.
  OrganizeResult<std::optional<CosDictionary>> prune_dests_name_tree(const CosObject& root) {
    return prune_name_tree_from(
        root, [&](const CosObject& key, const CosObject& value, const SharedObject& holder) {
          if (!targets_deleted_page(value)) return false;
          const Held name = resolve_held(document, &key, holder);
          if (const pdf::CosString* s = name->as_string()) removed_names.insert(s->bytes);
          return true;
        });
  }

  // The structure tree's ID tree names no element the deletion removed.
  OrganizeResult<void> prune_id_tree(const IdSet& removed_elements) {
    // Needs the result of a finished StructurePrune run. Values are matched by reference, so an
    // entry whose value is a direct dictionary stays.
    if (removed_elements.empty()) return {};
    const std::optional<Catalog> catalog = find_catalog(document);
    if (!catalog) return {};
    const std::optional<CosObjectId> root =
        pdf::dict_get_reference(*catalog->dict, "StructTreeRoot");
    if (!root) return {};
    const SharedObject object = load(document, *root);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    const CosObject* tree = dict != nullptr ? dict->get("IDTree") : nullptr;
    if (tree == nullptr) return {};
    auto changed = prune_name_tree_from(
        *tree, [&](const CosObject&, const CosObject& value, const SharedObject&) {
          const CosObjectId* element = value.as_reference();
          return element != nullptr && removed_elements.contains(*element);
        });
    if (!changed) return std::unexpected(std::move(changed.error()));
    // Empty when nothing changed and also when the changed nodes were stored under their own ids;
    // the root needs no rewrite in either case.
    if (!*changed) return {};
    return from_pdf(
        rewrite_key(document, *root, "IDTree", CosObject::dictionary(std::move(**changed))));
  }

  // The widgets of the deleted pages leave their fields, except those a
  // kept page lists too (pages that share one Annots array, or a widget
  // listed twice): they still show there, and their field with them.
  OrganizeResult<void> unlink_widgets(std::span<const CosObjectId> pages,
                                      std::span<const PageEntry> kept) {
    // Collected from all kept pages before any widget is unlinked, since one listing on a kept
    // page is enough to keep a widget.
    IdSet still_shown;
    for (const PageEntry& page : kept) {
      for (const CosObjectId& widget : page_annotations(document, page.id, "Widget"))
        still_shown.insert(widget);
    }
    std::vector<CosObjectId> worklist;
    for (const CosObjectId& page : pages) {
      for (const CosObjectId& widget : page_annotations(document, page, "Widget")) {
        if (!still_shown.contains(widget)) worklist.push_back(widget);
      }
    }
    // Works upwards through the field tree. If field 20 has the kids 31 and 32, both on deleted
    // pages, 32 goes first and leaves [31]. Then 31 goes, the list is empty and 20 joins the
    // worklist. Without a Parent, 20 is then taken out of the form's Fields.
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
        // A parent that does not list the widget is left alone. This also covers a widget queued
        // twice: the second time its parent no longer names it.
        if (list == nullptr || list->empty() || !holds_reference(*list, w)) continue;
        CosArray rest = array_without_reference(*list, w);
        if (rest.empty()) worklist.push_back(*parent);
        if (auto written = rewrite_key(document, *parent, "Kids", CosObject::array(std::move(rest)));
            !written) {
          return std::unexpected(organize_pdf(std::move(written.error())));
        }
        removed_fields.insert(w);
        continue;
      }
      // Without a Parent reference this is a top-level field, or a widget that no field lists; in
      // the latter case nothing is removed.
      if (auto removed = remove_from_acroform(w); !removed) return removed;
    }
    return {};
  }

  // The form's array under `key` less the references `gone` names;
  // whether anything went.
  template <typename Gone>
  OrganizeResult<bool> prune_acroform_array(std::string_view key, const Gone& gone) {
    const std::optional<Catalog> catalog = find_catalog(document);
    if (!catalog) return false;
    const CosObject* acroform = catalog->dict->get("AcroForm");
    if (acroform == nullptr) return false;
    const CosObjectId* id = acroform->as_reference();
    // The form can be stored apart or directly in the catalog. `id` and `object` are set in the
    // first case and null in the second, and the later branches depend on that.
    const SharedObject object = id != nullptr ? load(document, *id) : nullptr;
    const CosDictionary* form =
        id != nullptr ? object->dictionary_or_stream_dict() : acroform->as_dictionary();
    if (form == nullptr) return false;
    const Held listed =
        resolve_entry(document, *form, key, id != nullptr ? object : catalog->object);
    const CosArray* list = listed.array();
    if (list == nullptr) return false;
    CosArray kept;
    for (const CosObject& item : *list) {
      const CosObjectId* ref = item.as_reference();
      if (ref == nullptr || !gone(*ref)) kept.push_back(item);
    }
    // Items are only ever left out, so an equal size means nothing matched and no write is needed.
    if (kept.size() == list->size()) return false;
    if (id != nullptr) {
      if (auto written =
              rewrite_key(document, *id, std::string(key), CosObject::array(std::move(kept)));
          !written) {
        return std::unexpected(organize_pdf(std::move(written.error())));
      }
      return true;
    }
    // A direct form has no id, so a copy of the whole form with the shorter array goes back into
    // the catalog.
    CosDictionary copy = *form;
    pdf::dict_set(copy, std::string(key), CosObject::array(std::move(kept)));
    if (auto written = forms::set_catalog_acroform(document, catalog->id, std::move(copy));
        !written) {
      return std::unexpected(organize_pdf(std::move(written.error())));
    }
    return true;
  }

  // The field counts as removed only if Fields really listed it.
  OrganizeResult<void> remove_from_acroform(CosObjectId field) {
    auto removed = prune_acroform_array("Fields", [&](CosObjectId ref) { return ref == field; });
    if (!removed) return std::unexpected(std::move(removed.error()));
    if (*removed) removed_fields.insert(field);
    return {};
  }

  // The calculation order names no field the deletion removed.
  OrganizeResult<void> prune_calculation_order() {
    // Depends on removed_fields, so it must run after unlink_widgets.
    if (removed_fields.empty()) return {};
    auto pruned =
        prune_acroform_array("CO", [&](CosObjectId ref) { return removed_fields.contains(ref); });
    if (!pruned) return std::unexpected(std::move(pruned.error()));
    return {};
  }

  // Handles the destinations that the catalog keeps in a plain dictionary under Dests. A direct
  // dictionary is written back into the catalog, one stored apart is rewritten under its own id.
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

  // Reaches the destination tree through the catalog's Names. Names and the Dests below it can
  // each be direct or a reference, and a changed direct root is stored in whichever object
  // contains it.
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
    // Gathers the objects that may carry a destination or an action, without testing them.
    // delete_pages decides which keys go.
    std::vector<CosObjectId> holders;
    ObjectIdSet visited;
    std::vector<CosObjectId> stack;
    if (const std::optional<CosObjectId> root = outline_root_id(document)) {
      stack.push_back(*root);
    } else if (const std::optional<Catalog> catalog = find_catalog(document)) {
      // A direct outline root: its bookmarks show all the same.
      const CosObject* outlines = catalog->dict->get("Outlines");
      if (const CosDictionary* direct = outlines != nullptr ? outlines->as_dictionary() : nullptr) {
        for (const CosObjectId& child : list_outline_children(document, *direct, visited)) {
          holders.push_back(child);
          stack.push_back(child);
        }
      }
    }
    // Walks the outline with an explicit stack, so deeply nested bookmarks do not deepen the call
    // stack. One visited set serves all levels.
    while (!stack.empty()) {
      const CosObjectId node = stack.back();
      stack.pop_back();
      for (const CosObjectId& child : list_outline_children(document, node, visited)) {
        holders.push_back(child);
        stack.push_back(child);
      }
    }
    // Links carry a Dest or an action; a button, a screen or any other
    // annotation can carry a GoTo action too.
    for (const PageEntry& page : kept) {
      // The empty subtype selects all annotations stored as references. Those written directly
      // into the array have no id and are left to prune_direct_annotations.
      for (const CosObjectId& annotation : page_annotations(document, page.id, "")) {
        holders.push_back(annotation);
      }
    }
    return holders;
  }

  // Only GoTo actions are judged. Another kind of action is not dead, even if it has a D entry.
  bool dead_go_to_action(const CosDictionary& action) const {
    const CosObject* s = action.get("S");
    return s != nullptr && s->is_name("GoTo") && is_dead(action.get("D"));
  }

  bool dead_go_to(const CosDictionary& dict, std::string_view key) const {
    const Held action = resolve_entry(document, dict, key);
    const CosDictionary* a = action ? action->as_dictionary() : nullptr;
    return a != nullptr && dead_go_to_action(*a);
  }

  // What stands in a Next chain for one action once GoTo actions to
  // deleted pages leave it: the action itself (rebuilt when direct and its
  // chain changed; an indirect one is rewritten in place), or, when it is
  // such a GoTo, what its own Next leaves.
  struct ChainPart {
    std::vector<CosObject> actions;
    // Tells the holder of the value that it must store something new. It stays false when an
    // indirect action was rewritten under its own id, because the reference to it is still right.
    bool changed = false;
  };

  // Removes dead GoTo actions from one action and all that follows it. In a chain A, B, C with B
  // dead, B is replaced by what its own Next leaves, here C, so the Next of A becomes C. The tail
  // is pruned before the action itself is judged.
  OrganizeResult<ChainPart> prune_chain(const CosObject& value, IdSet& visited, int depth) {
    ChainPart out;
    const CosObjectId* id = value.as_reference();
    // An action met again, or one beyond the depth limit, is passed on as written, which ends
    // loops in the chain.
    if (depth > action_chain_depth_limit || (id != nullptr && already_visited(visited, *id))) {
      out.actions.push_back(value);
      return out;
    }
    const Held action = resolve_held(document, &value);
    const CosDictionary* dict = action.dict();
    if (dict == nullptr) {
      out.actions.push_back(value);
      return out;
    }
    auto next = prune_next(*dict, action.holder, visited, depth);
    if (!next) return std::unexpected(std::move(next.error()));
    if (dead_go_to_action(*dict)) {
      out.changed = true;
      out.actions = std::move(next->actions);
      return out;
    }
    if (!next->changed) {
      out.actions.push_back(value);
      return out;
    }
    // Empty when no action is left behind this one; the Next key is then removed instead of being
    // set.
    std::optional<CosObject> rest = next_value(std::move(next->actions));
    if (id != nullptr) {
      if (auto written = rewrite_key(document, *id, "Next", std::move(rest)); !written) {
        return std::unexpected(organize_pdf(std::move(written.error())));
      }
      out.actions.push_back(value);
      return out;
    }
    // A direct action cannot be rewritten in place, so a changed copy is returned and the holder
    // is told to store it.
    CosDictionary copy = *dict;
    if (rest) {
      pdf::dict_set(copy, "Next", std::move(*rest));
    } else {
      pdf::dict_remove(copy, "Next");
    }
    out.actions.push_back(CosObject::dictionary(std::move(copy)));
    out.changed = true;
    return out;
  }

  // The actions that the Next of `action` leaves.
  OrganizeResult<ChainPart> prune_next(const CosDictionary& action, const SharedObject& holder,
                                       IdSet& visited, int depth) {
    ChainPart out;
    const CosObject* raw = action.get("Next");
    if (raw == nullptr) return out;
    const Held next = resolve_held(document, raw, holder);
    // A copy of the original items, which can be handed back whole when nothing changed.
    std::vector<CosObject> listed;
    if (const CosArray* array = next.array()) {
      listed.assign(array->begin(), array->end());
    } else {
      // The unresolved value is listed, so that a reference stays a reference and prune_chain can
      // rewrite the object under its id.
      listed.push_back(*raw);
    }
    for (const CosObject& item : listed) {
      auto part = prune_chain(item, visited, depth + 1);
      if (!part) return std::unexpected(std::move(part.error()));
      out.changed = out.changed || part->changed;
      // One item can yield none, one or several actions, because a dead one is replaced by its
      // followers. The results are strung together in their order.
      for (CosObject& kept : part->actions) out.actions.push_back(std::move(kept));
    }
    if (!out.changed) out.actions = std::move(listed);
    return out;
  }

  // Gives Next the form it needs: nothing for an empty list, the action itself for one, and an
  // array for more.
  static std::optional<CosObject> next_value(std::vector<CosObject> actions) {
    if (actions.empty()) return std::nullopt;
    if (actions.size() == 1) return std::move(actions.front());
    CosArray array;
    for (CosObject& action : actions) array.push_back(std::move(action));
    return CosObject::array(std::move(array));
  }

  // The action under `key` of the holder keeps its place; GoTo actions to
  // deleted pages further down its chain leave the chain.
  OrganizeResult<void> prune_action_chain(CosObjectId holder, std::string key) {
    // delete_pages calls this for an action that is not itself dead and removes the key otherwise.
    const SharedObject object = load(document, holder);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) return {};
    const CosObject* value = dict->get(key);
    if (value == nullptr) return {};
    IdSet visited;
    auto part = prune_chain(*value, visited, 0);
    if (!part) return std::unexpected(std::move(part.error()));
    // Also the case when indirect actions were pruned under their own ids; the holder's value then
    // still names the right object.
    if (!part->changed) return {};
    std::optional<CosObject> action = one_action(std::move(part->actions));
    if (!action) return {};
    return from_pdf(rewrite_key(document, holder, std::move(key), std::move(*action)));
  }

  // One action that runs what `actions` ran, in their order: a copy of the
  // first (another chain may share it) whose Next runs, after its own, the
  // others; none when none is left. What is no action dictionary goes.
  std::optional<CosObject> one_action(std::vector<CosObject> actions) const {
    std::size_t first = 0;
    Held head;
    // Looks for the first item that is a dictionary, since a Next can be attached to nothing else.
    // It stops while one item is left, which is then returned as it is.
    while (actions.size() - first > 1) {
      head = resolve_held(document, &actions[first]);
      if (head && head->as_dictionary() != nullptr) break;
      ++first;
    }
    if (actions.size() - first <= 1) {
      actions.erase(actions.begin(), actions.begin() + static_cast<std::ptrdiff_t>(first));
      return next_value(std::move(actions));
    }
    // `head` keeps the loaded action alive while its dictionary is read below.
    const CosDictionary& dict = *head->as_dictionary();
    std::vector<CosObject> next;
    if (const CosObject* raw = dict.get("Next")) {
      const Held listed = resolve_held(document, raw, head.holder);
      if (const CosArray* array = listed.array()) {
        next.assign(array->begin(), array->end());
      } else {
        next.push_back(*raw);
      }
    }
    // For the actions A and B, where A already has C as its Next, the result is a copy of A whose
    // Next is [C B].
    for (std::size_t i = first + 1; i < actions.size(); ++i) next.push_back(std::move(actions[i]));
    CosDictionary copy = dict;
    // At least one action follows the first, so the list is not empty and next_value returns a
    // value.
    pdf::dict_set(copy, "Next", *next_value(std::move(next)));
    return CosObject::dictionary(std::move(copy));
  }

  // The actions on events (AA) of `dict` lose their GoTo actions to deleted
  // pages, down each chain: an event left with no action goes, and an AA
  // stored in place that is left with no event. An AA stored apart is
  // rewritten there; whether `dict` itself changed.
  OrganizeResult<bool> prune_events_in(CosDictionary& dict, const SharedObject& holder) {
    const CosObject* raw = dict.get("AA");
    if (raw == nullptr) return false;
    const Held events = resolve_held(document, raw, holder);
    if (events.dict() == nullptr) return false;
    // The entries are read from the original while this copy is edited, so removals do not disturb
    // the loop.
    CosDictionary copy = *events.dict();
    bool changed = false;
    for (const pdf::DictEntry& entry : events.dict()->entries()) {
      // Each event starts with a fresh set. An action shared by two events must be examined for
      // both, not taken as already handled.
      IdSet visited;
      auto part = prune_chain(entry.value, visited, 0);
      if (!part) return std::unexpected(std::move(part.error()));
      if (!part->changed) continue;
      if (std::optional<CosObject> action = one_action(std::move(part->actions))) {
        pdf::dict_set(copy, entry.key, std::move(*action));
      } else {
        pdf::dict_remove(copy, entry.key);
      }
      changed = true;
    }
    if (!changed) return false;
    // An AA stored apart is written under its own id. The reference in `dict` stays valid, so the
    // answer is that `dict` did not change.
    if (const CosObjectId* id = raw->as_reference()) {
      if (auto written = forms::write_object_dictionary(document, *id, std::move(copy)); !written) {
        return std::unexpected(organize_pdf(std::move(written.error())));
      }
      return false;
    }
    if (copy.empty()) {
      pdf::dict_remove(dict, "AA");
    } else {
      pdf::dict_set(dict, "AA", CosObject::dictionary(std::move(copy)));
    }
    return true;
  }

  OrganizeResult<void> prune_event_actions(CosObjectId holder) {
    const SharedObject object = load(document, holder);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr || dict->get("AA") == nullptr) return {};
    // prune_events_in edits this copy, but only the AA entry is written back to the holder.
    CosDictionary copy = *dict;
    auto changed = prune_events_in(copy, object);
    if (!changed) return std::unexpected(std::move(changed.error()));
    if (!*changed) return {};
    // A missing AA here means no event was left; passing no value makes rewrite_key remove the
    // key.
    const CosObject* events = copy.get("AA");
    return from_pdf(rewrite_key(document, holder, "AA",
                                events != nullptr ? std::optional<CosObject>(*events) : std::nullopt));
  }

  // The field dictionaries of the form, down the Fields tree: a field apart
  // from its widgets holds actions on events of its own.
  std::vector<CosObjectId> form_fields() const {
    std::vector<CosObjectId> found;
    const std::optional<Catalog> catalog = find_catalog(document);
    if (!catalog) return found;
    const Held form = resolve_entry(document, *catalog->dict, "AcroForm", catalog->object);
    if (form.dict() == nullptr) return found;
    std::vector<Held> lists{resolve_entry(document, *form.dict(), "Fields", form.holder)};
    IdSet visited;
    while (!lists.empty() && found.size() < form_field_limit) {
      // Moved out of the vector before the loop, because pushing further lists can reallocate it
      // while this one is still being read.
      const Held list = std::move(lists.back());
      lists.pop_back();
      const CosArray* items = list.array();
      if (items == nullptr) continue;
      for (const CosObject& item : *items) {
        const CosObjectId* id = item.as_reference();
        if (id == nullptr || already_visited(visited, *id)) continue;
        // Kids of a field can be fields or widgets, and both are listed. delete_pages skips the
        // ones it has already reached as annotations.
        found.push_back(*id);
        const SharedObject object = load(document, *id);
        const CosDictionary* dict = object->dictionary_or_stream_dict();
        if (dict != nullptr) lists.push_back(resolve_entry(document, *dict, "Kids", object));
      }
    }
    return found;
  }

  // Annotations stored in a kept page's Annots array itself, not apart:
  // their Dest, action and actions on events lose the deleted pages as the
  // others do, and the array is rewritten where it is stored.
  OrganizeResult<void> prune_direct_annotations(std::span<const PageEntry> kept) {
    // Pages can share one Annots array stored apart; it is pruned once, for the first page that
    // names it.
    IdSet arrays;
    for (const PageEntry& page : kept) {
      const SharedObject object = load(document, page.id);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      const CosObject* raw = dict != nullptr ? dict->get("Annots") : nullptr;
      if (raw == nullptr) continue;
      const CosObjectId* array_id = raw->as_reference();
      if (array_id != nullptr && already_visited(arrays, *array_id)) continue;
      const Held annots = resolve_held(document, raw, object);
      const CosArray* items = annots.array();
      if (items == nullptr) continue;
      CosArray out;
      bool changed = false;
      for (const CosObject& item : *items) {
        const CosDictionary* annotation = item.as_dictionary();
        if (annotation == nullptr) {
          out.push_back(item);
          continue;
        }
        CosDictionary copy = *annotation;
        auto pruned = prune_annotation(copy, annots.holder);
        if (!pruned) return std::unexpected(std::move(pruned.error()));
        changed = changed || *pruned;
        // Unchanged annotations are passed on as they were, and the array is written only when at
        // least one of them changed.
        out.push_back(*pruned ? CosObject::dictionary(std::move(copy)) : item);
      }
      if (!changed) continue;
      // An array stored apart is replaced under its id, which serves every page that shares it. A
      // direct one is written back into the page.
      if (array_id != nullptr) {
        if (auto stored = store(document, *array_id, CosObject::array(std::move(out))); !stored) {
          return std::unexpected(organize_pdf(std::move(stored.error())));
        }
      } else if (auto written = rewrite_key(document, page.id, "Annots", CosObject::array(std::move(out)));
                 !written) {
        return std::unexpected(organize_pdf(std::move(written.error())));
      }
    }
    return {};
  }

  // One annotation held in place; whether it changed.
  OrganizeResult<bool> prune_annotation(CosDictionary& annotation, const SharedObject& holder) {
    // Clears the three places where an annotation can lead to a page: Dest, A and AA. A dead A
    // goes whole; a live one has its chain pruned. The copy passed in is edited, and the caller
    // stores it if the result is true.
    bool changed = false;
    if (is_dead(annotation.get("Dest"))) {
      pdf::dict_remove(annotation, "Dest");
      changed = true;
    }
    if (dead_go_to(annotation, "A")) {
      pdf::dict_remove(annotation, "A");
      changed = true;
    } else if (const CosObject* action = annotation.get("A")) {
      IdSet visited;
      auto part = prune_chain(*action, visited, 0);
      if (!part) return std::unexpected(std::move(part.error()));
      if (part->changed) {
        if (std::optional<CosObject> kept = one_action(std::move(part->actions))) {
          pdf::dict_set(annotation, "A", std::move(*kept));
          changed = true;
        }
      }
    }
    auto events = prune_events_in(annotation, holder);
    if (!events) return std::unexpected(std::move(events.error()));
    return changed || *events;
  }
};

// Structure elements walked at most this deep when the tags of deleted
// pages go; a deeper branch is left as it is.
constexpr int structure_depth_limit = 256;

// The tags of deleted pages leave the structure tree: marked content and
// object references on those pages go, an element left with nothing it
// marked goes with them, an element that named a deleted page as its page
// keeps its other kids (which name their own), and the parent tree loses
// the deleted pages' keys. An element that marked nothing before stays.
class StructurePrune {
 public:
  // The set of deleted pages is kept by reference and must outlive this object.
  StructurePrune(pdf::CosDocument& document, const IdSet& deleted)
      : document_(document), deleted_(deleted) {}

  // The elements that left the tree, less those it still lists elsewhere.
  IdSet removed_elements() const {
    // An element listed in two places can be removed at the first and left alone at the second. It
    // is then still in the tree, so its ID must stay. The result is meaningful only after run().
    IdSet out;
    for (const CosObjectId& id : removed_) {
      if (!listed_again_.contains(id)) out.insert(id);
    }
    return out;
  }

  OrganizeResult<void> run(std::span<const CosObjectId> deleted_pages,
                           std::span<const PageEntry> kept) {
    const std::optional<Catalog> catalog = find_catalog(document_);
    if (!catalog) return {};
    const std::optional<CosObjectId> root =
        pdf::dict_get_reference(*catalog->dict, "StructTreeRoot");
    if (!root) return {};
    const SharedObject object = load(document_, *root);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) return {};
    // The root counts as visited, so a kid that refers back to it is not walked as an element.
    visited_.insert(*root);
    auto kids = kids_of(*dict, std::nullopt, 0);
    if (!kids) return std::unexpected(std::move(kids.error()));
    if (kids->changed) {
      if (auto written =
              rewrite_key(document_, *root, "K", CosObject::array(std::move(kids->items)));
          !written) {
        return std::unexpected(organize_pdf(std::move(written.error())));
      }
    }
    // Runs even when no kid changed, because a deleted page can have keys in the parent tree
    // without any tag that goes.
    return prune_parent_tree(*dict, deleted_pages, kept);
  }

 private:
  struct Item {
    std::optional<CosObject> value;  // none: the item goes
    bool changed = false;
  };
  struct Kids {
    CosArray items;
    bool changed = false;
    bool emptied = false;  // it listed something, and nothing is left
  };

  bool on_deleted_page(std::optional<CosObjectId> page) const {
    return page && deleted_.contains(*page);
  }

  // An element's own Pg wins over the page inherited from its ancestors; without either there is
  // no page, and the content is kept.
  std::optional<CosObjectId> page_of(const CosDictionary& dict,
                                     std::optional<CosObjectId> inherited) const {
    if (const std::optional<CosObjectId> own = pdf::dict_get_reference(dict, "Pg")) return own;
    return inherited;
  }

  // MCR marks content on a page and OBJR refers to an object such as an annotation. Both are
  // leaves and are judged by their page, not walked like elements.
  static bool is_content_reference(const CosDictionary& dict) {
    const CosObject* type = dict.get("Type");
    return type != nullptr && (type->is_name("MCR") || type->is_name("OBJR"));
  }

  OrganizeResult<Kids> kids_of(const CosDictionary& dict, std::optional<CosObjectId> page,
                               int depth) {
    Kids out;
    const CosObject* raw = dict.get("K");
    if (raw == nullptr) return out;
    // A single kid stays as it is written: a reference names an element.
    const Held k = resolve_held(document_, raw);
    CosArray listed;
    if (const CosArray* array = k.array()) {
      listed = *array;
    } else {
      listed.push_back(*raw);
    }
    // An empty list returns before `emptied` is set, so an element that held nothing from the
    // start is not removed.
    if (listed.empty()) return out;
    for (const CosObject& kid : listed) {
      auto item = item_of(kid, page, depth);
      if (!item) return std::unexpected(std::move(item.error()));
      if (item->changed || !item->value) out.changed = true;
      if (item->value) out.items.push_back(std::move(*item->value));
    }
    out.emptied = out.items.empty();
    return out;
  }

  // The element's dictionary with its kids pruned; none when it is left
  // marking nothing.
  OrganizeResult<std::optional<CosDictionary>> element(const CosDictionary& dict,
                                                       std::optional<CosObjectId> inherited,
                                                       int depth, bool& changed) {
    // The dictionary comes back unchanged and `changed` is not touched, so nothing below this
    // depth is rewritten.
    if (depth > structure_depth_limit) return std::optional<CosDictionary>(dict);
    const std::optional<CosObjectId> page = page_of(dict, inherited);
    auto kids = kids_of(dict, page, depth + 1);
    if (!kids) return std::unexpected(std::move(kids.error()));
    // Removal climbs the tree: when the two kids of a paragraph are marked content on a deleted
    // page, the paragraph goes. A section that held only this paragraph is then emptied in turn.
    if (kids->emptied) {
      changed = true;
      return std::optional<CosDictionary>();
    }
    CosDictionary out = dict;
    if (kids->changed) {
      pdf::dict_set(out, "K", CosObject::array(std::move(kids->items)));
      changed = true;
    }
    // Tests the element's own Pg, not an inherited one. Bare content numbers that relied on it
    // have just been removed, so no remaining number loses its page.
    if (on_deleted_page(pdf::dict_get_reference(dict, "Pg"))) {
      pdf::dict_remove(out, "Pg");
      changed = true;
    }
    return std::optional<CosDictionary>(std::move(out));
  }

  OrganizeResult<Item> item_of(const CosObject& kid, std::optional<CosObjectId> page, int depth) {
    // A bare integer is the number of a piece of marked content on the element's page, so it lives
    // or goes with that page.
    if (kid.as_integer() != nullptr) {
      if (on_deleted_page(page)) return Item{std::nullopt, true};
      return Item{kid, false};
    }
    const CosObjectId* id = kid.as_reference();
    const SharedObject object = id != nullptr ? load(document_, *id) : nullptr;
    const CosDictionary* dict =
        id != nullptr ? object->dictionary_or_stream_dict() : kid.as_dictionary();
    if (dict == nullptr) return Item{kid, false};
    if (is_content_reference(*dict)) {
      // The reference's own Pg comes first and the element's page is the fallback.
      if (on_deleted_page(page_of(*dict, page))) return Item{std::nullopt, true};
      return Item{kid, false};
    }
    // An element met again (a loop, or one listed twice) is left as it is.
    if (id != nullptr && already_visited(visited_, *id)) {
      listed_again_.insert(*id);
      return Item{kid, false};
    }
    bool changed = false;
    auto pruned = element(*dict, page, depth, changed);
    if (!pruned) return std::unexpected(std::move(pruned.error()));
    if (!*pruned) {
      if (id != nullptr) removed_.insert(*id);
      return Item{std::nullopt, true};
    }
    if (!changed) return Item{kid, false};
    // A changed direct element is handed up and embedded in its parent's kids.
    if (id == nullptr) return Item{CosObject::dictionary(std::move(**pruned)), true};
    if (auto written = forms::write_object_dictionary(document_, *id, std::move(**pruned));
        !written) {
      return std::unexpected(organize_pdf(std::move(written.error())));
    }
    // The element was rewritten under its own id, so the parent's reference still holds and the
    // parent need not change.
    return Item{kid, false};
  }

  // The keys the deleted pages and their annotations gave the parent tree,
  // less those that a kept page or annotation still gives.
  std::unordered_set<std::int64_t> deleted_keys(std::span<const CosObjectId> deleted_pages,
                                                std::span<const PageEntry> kept) const {
    auto keys_of = [&](CosObjectId page, std::unordered_set<std::int64_t>& keys) {
      const SharedObject object = load(document_, page);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr) return;
      // The temporary that holds the resolved value lives to the end of this initialisation, and
      // the integer is copied out before that.
      if (const auto key = integer_of(resolve_entry(document_, *dict, "StructParents").value))
        keys.insert(*key);
      const Held annots = resolve_entry(document_, *dict, "Annots", object);
      const CosArray* items = annots.array();
      if (items == nullptr) return;
      for (const CosObject& item : *items) {
        const Held annotation = resolve_held(document_, &item, annots.holder);
        const CosDictionary* a = annotation.dict();
        if (a == nullptr) continue;
        if (const auto key = integer_of(resolve_entry(document_, *a, "StructParent").value))
          keys.insert(*key);
      }
    };
    std::unordered_set<std::int64_t> gone;
    std::unordered_set<std::int64_t> used;
    for (const CosObjectId& page : deleted_pages) keys_of(page, gone);
    for (const PageEntry& page : kept) keys_of(page.id, used);
    // Keys still in use are taken out: if the deleted pages gave 4 and 5 and a kept page also
    // gives 5, only 4 is removed from the tree.
    for (const std::int64_t key : used) gone.erase(key);
    return gone;
  }

  OrganizeResult<void> prune_parent_tree(const CosDictionary& root,
                                         std::span<const CosObjectId> deleted_pages,
                                         std::span<const PageEntry> kept) {
    const std::unordered_set<std::int64_t> gone = deleted_keys(deleted_pages, kept);
    if (gone.empty()) return {};
    // The node's pairs without the gone keys, when any went; its kids are
    // put on `pending`.
    auto prune_node = [&](const CosDictionary& node,
                          std::vector<std::pair<CosObjectId, int>>& pending,
                          int depth) -> std::optional<std::vector<CosObject>> {
      std::optional<std::vector<CosObject>> out;
      if (const std::optional<std::vector<CosObject>> pairs =
              pdf::parent_tree_node_nums(document_, node)) {
        std::vector<CosObject> kept_pairs;
        std::size_t i = 0;
        // Nums holds keys and values in turn. With key 1 gone, [0 a 1 b 2 c] becomes [0 a 2 c]. A
        // key that is no integer cannot match and keeps its pair.
        for (; i + 1 < pairs->size(); i += 2) {
          const std::optional<std::int64_t> key = integer_of(&(*pairs)[i]);
          if (key && gone.contains(*key)) continue;
          kept_pairs.push_back((*pairs)[i]);
          kept_pairs.push_back((*pairs)[i + 1]);
        }
        if (i < pairs->size()) kept_pairs.push_back((*pairs)[i]);
        if (kept_pairs.size() < pairs->size()) out = std::move(kept_pairs);
      }
      const Held kids = resolve_entry(document_, node, "Kids");
      if (const CosArray* list = kids.array()) {
        for (const CosObject& kid : *list) {
          // Kids are queued whether or not the node itself changed, since the gone keys can sit in
          // any branch.
          if (const CosObjectId* id = kid.as_reference()) pending.emplace_back(*id, depth + 1);
        }
      }
      return out;
    };
    const CosObject* tree = root.get("ParentTree");
    if (tree == nullptr) return {};
    std::vector<std::pair<CosObjectId, int>> pending;
    if (const CosDictionary* direct = tree->as_dictionary()) {
      if (std::optional<std::vector<CosObject>> kept_pairs = prune_node(*direct, pending, 0)) {
        CosDictionary copy = *direct;
        pdf::dict_set(copy, "Nums", CosObject::array(std::move(*kept_pairs)));
        // A direct tree has no id, so it is stored back under ParentTree of the structure root,
        // whose own id is looked up again here.
        const std::optional<Catalog> catalog = find_catalog(document_);
        const std::optional<CosObjectId> root_id =
            catalog ? pdf::dict_get_reference(*catalog->dict, "StructTreeRoot") : std::nullopt;
        if (root_id) {
          if (auto written = rewrite_key(document_, *root_id, "ParentTree",
                                         CosObject::dictionary(std::move(copy)));
              !written) {
            return std::unexpected(organize_pdf(std::move(written.error())));
          }
        }
      }
    } else if (const CosObjectId* id = tree->as_reference()) {
      pending.emplace_back(*id, 0);
    }
    IdSet seen;
    while (!pending.empty()) {
      const auto [id, depth] = pending.back();
      pending.pop_back();
      // The depth limit bounds long branches, and the set of seen ids ends loops.
      if (depth > structure_depth_limit || already_visited(seen, id)) continue;
      const SharedObject object = load(document_, id);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr) continue;
      std::optional<std::vector<CosObject>> kept_pairs = prune_node(*dict, pending, depth);
      if (!kept_pairs) continue;
      if (auto written = pdf::write_parent_tree_nums(document_, id, std::move(*kept_pairs));
          !written) {
        return std::unexpected(organize_pdf(std::move(written.error())));
      }
    }
    return {};
  }

  pdf::CosDocument& document_;
  const IdSet& deleted_;
  // Elements entered so far, shared by the whole walk so that each one is pruned once.
  IdSet visited_;
  IdSet removed_;
  IdSet listed_again_;
};

// Beads followed along one article thread at most.
constexpr std::size_t thread_bead_limit = 100000;

// The article threads lose their beads on deleted pages: the beads left
// are linked in a ring again, the thread starts at the first of them, and
// a thread left with none leaves the catalog's Threads.
OrganizeResult<void> prune_threads(pdf::CosDocument& document, const IdSet& deleted) {
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return {};
  const CosObject* threads_value = catalog->dict->get("Threads");
  if (threads_value == nullptr) return {};
  const Held threads = resolve_held(document, threads_value, catalog->object);
  const CosArray* list = threads.array();
  if (list == nullptr) return {};
  CosArray kept_threads;
  bool threads_changed = false;
  for (const CosObject& item : *list) {
    const CosObjectId* thread = item.as_reference();
    const SharedObject thread_object = thread != nullptr ? load(document, *thread) : nullptr;
    const CosDictionary* thread_dict =
        thread_object ? thread_object->dictionary_or_stream_dict() : nullptr;
    const std::optional<CosObjectId> first =
        thread_dict != nullptr ? pdf::dict_get_reference(*thread_dict, "F") : std::nullopt;
    // An item that is no reference, or a thread without a first bead, is kept as it is.
    if (!first) {
      kept_threads.push_back(item);
      continue;
    }
    std::vector<CosObjectId> beads;
    bool any_deleted = false;
    std::vector<CosObjectId> kept;
    IdSet seen;
    // Follows N from bead to bead. In a complete ring the walk ends when it meets the first bead
    // again; a missing N or a broken bead ends it sooner.
    for (std::optional<CosObjectId> bead = first; bead && beads.size() < thread_bead_limit;) {
      if (already_visited(seen, *bead)) break;
      const SharedObject object = load(document, *bead);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr) break;
      beads.push_back(*bead);
      const std::optional<CosObjectId> page = pdf::dict_get_reference(*dict, "P");
      // A bead without a page reference counts as kept.
      if (page && deleted.contains(*page)) {
        any_deleted = true;
      } else {
        kept.push_back(*bead);
      }
      bead = pdf::dict_get_reference(*dict, "N");
    }
    if (!any_deleted) {
      kept_threads.push_back(item);
      continue;
    }
    // The list of threads changes only when a thread drops out. A thread that merely loses beads
    // keeps its reference and is rewritten in place.
    threads_changed = threads_changed || kept.empty();
    if (kept.empty()) continue;
    kept_threads.push_back(item);
    const auto to = [](CosObjectId id) { return CosObject::reference(id.number, id.generation); };
    for (std::size_t i = 0; i < kept.size(); ++i) {
      auto owned = owned_dictionary_object(document, kept[i]);
      if (!owned) return std::unexpected(organize_pdf(std::move(owned.error())));
      // The modulo closes the ring. With three beads left, the first one gets the second as N and,
      // by (0 + 3 - 1) % 3 = 2, the third as V. A single bead points to itself both ways.
      pdf::dict_set(*owned->dict(), "N", to(kept[(i + 1) % kept.size()]));
      pdf::dict_set(*owned->dict(), "V", to(kept[(i + kept.size() - 1) % kept.size()]));
      // The first bead has to name its thread, and after a deletion another bead may have become
      // the first.
      if (i == 0) pdf::dict_set(*owned->dict(), "T", to(*thread));
      if (auto stored = store(document, kept[i], std::move(owned->object)); !stored) {
        return std::unexpected(organize_pdf(std::move(stored.error())));
      }
    }
    if (kept.front() != *first) {
      if (auto written = rewrite_key(document, *thread, "F", to(kept.front())); !written) {
        return std::unexpected(organize_pdf(std::move(written.error())));
      }
    }
  }
  if (!threads_changed) return {};
  if (const CosObjectId* id = threads_value->as_reference()) {
    if (auto written = store(document, *id, CosObject::array(std::move(kept_threads))); !written) {
      return std::unexpected(organize_pdf(std::move(written.error())));
    }
    return {};
  }
  return from_pdf(
      rewrite_key(document, catalog->id, "Threads", CosObject::array(std::move(kept_threads))));
}

OrganizeResult<void> shift_labels(pdf::CosDocument& document, std::span<const std::uint64_t> deleted) {
  auto old = read_page_labels(document);
  if (!old) return {};
  std::vector<PageLabelRange> shifted;
  for (const PageLabelRange& range : *old) {
    // Counts the deleted pages before the start of the range, which needs `deleted` sorted and
    // without duplicates. With pages 1 and 2 deleted, a range that starts at 4 moves to 2.
    const auto below = static_cast<std::uint64_t>(
        std::lower_bound(deleted.begin(), deleted.end(), range.start) - deleted.begin());
    PageLabelRange moved = range;
    moved.start -= below;
    // Two ranges meet when all pages of the earlier one are gone. With pages 1 and 2 deleted, the
    // ranges starting at 1 and 3 both land on 1; the later one describes the page now there, so
    // its style, prefix and first number win.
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

// Objects one walk for the layers in use loads at most; past that no layer
// is pruned.
constexpr std::size_t layer_walk_limit = 2000000;

bool is_layer(const CosDictionary& dict) {
  const CosObject* type = dict.get("Type");
  return type != nullptr && type->is_name("OCG");
}

// The layers (optional content groups) that the values reach through their
// references, `fenced` objects not entered; none when the walk passes its
// bound. The catalog's OCProperties lists layers without using them: its
// entry is not followed when `catalog` is given.
std::optional<IdSet> layers_reached(const pdf::CosDocument& document, std::vector<Held> values,
                                    const IdSet& fenced,
                                    std::optional<CosObjectId> catalog = std::nullopt) {
  IdSet layers;
  IdSet visited;
  std::size_t loaded = 0;
  // An explicit stack replaces recursion, so deep nesting in the document cannot exhaust the call
  // stack. Each entry brings its holder along, which keeps the value it points to alive.
  while (!values.empty()) {
    Held current = std::move(values.back());
    values.pop_back();
    if (!current) continue;
    if (const CosObjectId* id = current->as_reference()) {
      if (fenced.contains(*id) || already_visited(visited, *id)) continue;
      // Returns nothing rather than the layers found so far: a partial set would make layers look
      // unused that are in use.
      if (++loaded > layer_walk_limit) return std::nullopt;
      SharedObject object = load(document, *id);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict != nullptr && is_layer(*dict)) {
        layers.insert(*id);
        continue;
      }
      if (catalog && *id == *catalog && dict != nullptr) {
        for (const pdf::DictEntry& entry : dict->entries()) {
          if (entry.key != "OCProperties") values.push_back(Held{object, &entry.value});
        }
        continue;
      }
      // The pointer is read before the move on the next line. Inside the braces, which are
      // evaluated from left to right, `object` would already be empty.
      const CosObject* raw = object.get();
      values.push_back(Held{std::move(object), raw});
      continue;
    }
    if (const CosArray* array = current.array()) {
      for (const CosObject& item : *array) values.push_back(Held{current.holder, &item});
    } else if (const CosDictionary* dict = current.dict()) {
      for (const pdf::DictEntry& entry : dict->entries())
        values.push_back(Held{current.holder, &entry.value});
    }
  }
  return layers;
}

// A value without the references to the layers that go: arrays lose them
// (and the nested arrays they leave empty, as in Order and RBGroups),
// dictionaries the keys that held them. Arrays and dictionaries it refers
// to are pruned where they are stored; layers themselves are not entered.
class LayerListPrune {
 public:
  LayerListPrune(pdf::CosDocument& document, const IdSet& gone)
      : document_(document), gone_(gone) {}

  // The pruned value when it changed; `removed` when the value itself goes.
  OrganizeResult<std::optional<CosObject>> prune(const CosObject& value, bool& removed,
                                                 int depth = 0) {
    // There are three outcomes: `removed` is set when the value itself goes, a value is returned
    // when it changed, and an empty result without `removed` means it can stay as written.
    removed = false;
    if (depth > depth_limit) return std::optional<CosObject>();
    if (const CosObjectId* id = value.as_reference()) {
      if (gone_.contains(*id)) {
        removed = true;
        return std::optional<CosObject>();
      }
      if (already_visited(visited_, *id)) return std::optional<CosObject>();
      const SharedObject object = load(document_, *id);
      const CosDictionary* dict = object->as_dictionary();
      // Streams, scalars and layers are not entered; only arrays and dictionaries can be lists of
      // layers.
      if ((object->as_array() == nullptr && dict == nullptr) ||
          (dict != nullptr && is_layer(*dict))) {
        return std::optional<CosObject>();
      }
      // Stays false, because only a reference can be removed as a whole and the object here is an
      // array or a dictionary.
      bool inner_removed = false;
      auto pruned = prune(*object, inner_removed, depth + 1);
      if (!pruned) return pruned;
      if (*pruned) {
        if (auto stored = store(document_, *id, std::move(**pruned)); !stored) {
          return std::unexpected(organize_pdf(std::move(stored.error())));
        }
      }
      // The referenced object was pruned where it is stored, so the reference itself stays
      // unchanged.
      return std::optional<CosObject>();
    }
    if (const CosArray* array = value.as_array()) {
      CosArray out;
      bool changed = false;
      for (const CosObject& item : *array) {
        bool item_removed = false;
        auto pruned = prune(item, item_removed, depth + 1);
        if (!pruned) return pruned;
        if (item_removed) {
          changed = true;
          continue;
        }
        if (!*pruned) {
          out.push_back(item);
          continue;
        }
        changed = true;
        const CosArray* left = (*pruned)->as_array();
        // Drops a nested array that the pruning emptied: with layer 6 gone, [5 [6] 7] becomes [5
        // 7]. An array that was empty before comes back as unchanged and is kept.
        if (left != nullptr && left->empty()) continue;
        out.push_back(std::move(**pruned));
      }
      if (!changed) return std::optional<CosObject>();
      return std::optional<CosObject>(CosObject::array(std::move(out)));
    }
    if (const CosDictionary* dict = value.as_dictionary()) {
      CosDictionary out = *dict;
      bool changed = false;
      for (const pdf::DictEntry& entry : dict->entries()) {
        bool entry_removed = false;
        auto pruned = prune(entry.value, entry_removed, depth + 1);
        if (!pruned) return pruned;
        if (entry_removed) {
          pdf::dict_remove(out, entry.key);
          changed = true;
        } else if (*pruned) {
          pdf::dict_set(out, entry.key, std::move(**pruned));
          changed = true;
        }
      }
      if (!changed) return std::optional<CosObject>();
      return std::optional<CosObject>(CosObject::dictionary(std::move(out)));
    }
    return std::optional<CosObject>();
  }

 private:
  // Counts nested values and followed references alike; anything deeper is left as it is.
  static constexpr int depth_limit = 64;
  pdf::CosDocument& document_;
  const IdSet& gone_;
  // Objects already entered, remembered for the life of this instance; a second reference to one
  // of them is kept without another walk.
  IdSet visited_;
};

// The layers the pages use (their content, resources, annotations and what
// these reach, other pages not entered), read before they go.
IdSet layers_of_pages(const pdf::CosDocument& document, std::span<const CosObjectId> pages,
                      const IdSet& other_pages) {
  // A document without a list of layers has none to prune.
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog || catalog->dict->get("OCProperties") == nullptr) return {};
  std::vector<Held> values;
  for (const CosObjectId& page : pages) {
    const SharedObject object = load(document, page);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    for (const pdf::DictEntry& entry : dict->entries()) {
      // Parent leads up into the page tree and from there towards the rest of the document, so
      // following it would credit these pages with layers they do not use.
      if (entry.key != "Parent") values.push_back(Held{object, &entry.value});
    }
  }
  std::optional<IdSet> reached = layers_reached(document, std::move(values), other_pages);
  // When the walk passes its bound the set is empty, and prune_layers then has no candidates and
  // changes nothing.
  return reached ? std::move(*reached) : IdSet{};
}

// The layers that deleted pages used leave the catalog's list of layers and
// its configurations (the order shown, the states on and off, the locked
// ones, the radio-button groups and the usage that sets them) where nothing
// left in the document names them: kept pages, their content, annotations
// and pictures, forms, actions and bookmarks all count.
OrganizeResult<void> prune_layers(pdf::CosDocument& document, const IdSet& candidates,
                                  const IdSet& deleted) {
  if (candidates.empty()) return {};
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return {};
  const CosObject* properties = catalog->dict->get("OCProperties");
  if (properties == nullptr) return {};
  // A copy, so the value does not depend on the catalog while objects are being rewritten.
  const CosObject listed = *properties;
  std::vector<Held> from_trailer;
  // The walk needs a holder for each value, so the trailer is wrapped as a shared object for its
  // entries to point into.
  const SharedObject trailer = pdf::share_object(CosObject::dictionary(document.trailer()));
  for (const pdf::DictEntry& entry : trailer->as_dictionary()->entries()) {
    from_trailer.push_back(Held{trailer, &entry.value});
  }
  // The deleted pages are still stored in the document at this point. They are fenced off so that
  // a leftover reference to one does not count as use of its layers.
  const std::optional<IdSet> in_use =
      layers_reached(document, std::move(from_trailer), deleted, catalog->id);
  if (!in_use) return {};
  IdSet gone;
  for (const CosObjectId& layer : candidates) {
    if (!in_use->contains(layer)) gone.insert(layer);
  }
  if (gone.empty()) return {};
  LayerListPrune prune(document, gone);
  bool removed = false;
  auto pruned = prune.prune(listed, removed);
  if (!pruned) return std::unexpected(std::move(pruned.error()));
  // Empty when OCProperties is a reference, since its object was already stored under its own id;
  // the catalog needs a rewrite only for a direct value.
  if (*pruned) {
    if (auto written = rewrite_key(document, catalog->id, "OCProperties", std::move(**pruned));
        !written) {
      return std::unexpected(organize_pdf(std::move(written.error())));
    }
  }
  return {};
}

}  // namespace

// Takes zero-based positions in the page list, in any order and with repeats allowed. The indices
// are checked and at least one page must remain before the first write, so a refused request
// leaves the document as it was.
OrganizeResult<void> delete_pages(pdf::CosDocument& document, std::span<const std::uint64_t> pages) {
  auto entries = list_page_refs(document);
  if (!entries) return std::unexpected(std::move(entries.error()));
  if (auto checked = check_page_indices(pages, entries->size()); !checked) return checked;
  // The search below and shift_labels both need the indices sorted, and a repeated index would be
  // counted twice when the labels move.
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
  // One page object can be listed at several positions. If object 12 stands at positions 0 and 3
  // and only 3 is deleted, 12 is still in use, so neither the object nor the links to it may go.
  IdSet kept_ids;
  for (const PageEntry& entry : kept) kept_ids.insert(entry.id);
  std::vector<CosObjectId> deleted_ids;
  for (const PageEntry& entry : *entries) {
    if (!kept_ids.contains(entry.id)) {
      deleted_ids.push_back(entry.id);
      deletion.deleted.insert(entry.id);
    }
  }
  // Read before the steps below take annotations, names and actions apart.
  const IdSet deleted_layers = layers_of_pages(document, deleted_ids, kept_ids);
  if (auto unlinked = deletion.unlink_widgets(deleted_ids, kept); !unlinked) return unlinked;
  if (auto pruned = deletion.prune_calculation_order(); !pruned) return pruned;
  // This and the next step record the removed destination names, so both must come before the
  // first question to is_dead further down.
  if (auto pruned = deletion.prune_old_dests(); !pruned) return pruned;
  if (auto pruned = deletion.prune_name_tree(); !pruned) return pruned;

  // Removals and chains are collected first and written afterwards. Each holder is thus judged
  // while the actions are still as stored; a shared action that is rewritten early could otherwise
  // change the answer for another holder.
  struct Removal {
    CosObjectId holder;
    std::string key;
  };
  std::vector<Removal> removals;
  std::vector<Removal> chains;
  for (const CosObjectId& holder : deletion.destination_holders(kept)) {
    const SharedObject object = load(document, holder);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    if (deletion.is_dead(dict->get("Dest"))) removals.push_back({holder, "Dest"});
    // A dead action is removed together with its key; for a live one only the later actions in its
    // chain are examined.
    if (deletion.dead_go_to(*dict, "A")) {
      removals.push_back({holder, "A"});
    } else if (dict->get("A") != nullptr) {
      chains.push_back({holder, "A"});
    }
  }
  if (const std::optional<Catalog> catalog = find_catalog(document)) {
    // OpenAction can be an action dictionary or a destination itself, so the two forms are tested
    // in different ways.
    const Held open = resolve_entry(document, *catalog->dict, "OpenAction", catalog->object);
    bool dead = false;
    if (const CosDictionary* action = open ? open->as_dictionary() : nullptr) {
      const CosObject* s = action->get("S");
      dead = s != nullptr && s->is_name("GoTo") && deletion.is_dead(action->get("D"));
    } else if (open) {
      dead = deletion.is_dead(open.value);
    }
    if (dead) {
      removals.push_back({catalog->id, "OpenAction"});
    } else if (open && open->as_dictionary() != nullptr) {
      chains.push_back({catalog->id, "OpenAction"});
    }
  }
  for (Removal& removal : removals) {
    if (auto removed = rewrite_key(document, removal.holder, std::move(removal.key), std::nullopt); !removed) {
      return std::unexpected(organize_pdf(std::move(removed.error())));
    }
  }
  for (const Removal& chain : chains) {
    if (auto pruned = deletion.prune_action_chain(chain.holder, chain.key); !pruned) return pruned;
  }
  // Actions on events: the document's, the kept pages' and their
  // annotations', and the form's fields' (a field's widget may hold its
  // field's, or the field its own).
  std::vector<CosObjectId> with_events;
  if (const std::optional<Catalog> catalog = find_catalog(document))
    with_events.push_back(catalog->id);
  for (const PageEntry& page : kept) {
    with_events.push_back(page.id);
    for (const CosObjectId& annotation : page_annotations(document, page.id, "")) {
      with_events.push_back(annotation);
    }
  }
  for (const CosObjectId& field : deletion.form_fields()) with_events.push_back(field);
  IdSet pruned_events;
  for (const CosObjectId& holder : with_events) {
    // A field that is also its own widget turns up both as an annotation and as a form field; it
    // is handled once.
    if (already_visited(pruned_events, holder)) continue;
    if (auto pruned = deletion.prune_event_actions(holder); !pruned) return pruned;
  }
  if (auto pruned = deletion.prune_direct_annotations(kept); !pruned) return pruned;
  StructurePrune structure(document, deletion.deleted);
  if (auto pruned = structure.run(deleted_ids, kept); !pruned) return pruned;
  // Comes after the structure run, which finds out which elements left the tree.
  if (auto pruned = deletion.prune_id_tree(structure.removed_elements()); !pruned) return pruned;
  if (auto pruned = prune_threads(document, deletion.deleted); !pruned) return pruned;
  if (auto pruned = prune_layers(document, deleted_layers, deletion.deleted); !pruned)
    return pruned;
  // The steps above load these objects for their annotations, widgets and parent tree keys, so
  // deleting them earlier would leave those steps with nothing to read.
  for (const CosObjectId& id : deleted_ids) pdf::delete_object(document, id.number, id.generation);
  return restate_page_count(document);
}

}  // namespace varnosta::organize
