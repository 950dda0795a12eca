/*
 * Walks a PDF's structure tree to find the object references its elements hold, and drops or
 * repoints them. A removal collects the elements that name a removed object, rewrites them, takes
 * their pairs out of the parent tree and last prunes elements left without kids; each step relies
 * on what the one before it wrote. StructureReferenceIndex does the same for a run of removals
 * from positions it has recorded, so it has to keep describing the document between calls. Changes
 * are made on copies and stored with replace_object.
 */
#include "pdf/structure_tree.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace varnosta::pdf {

namespace {

// The longest chain of P entries that page_of_element climbs before it refuses.
constexpr std::size_t max_page_chain = 256;
constexpr std::string_view description_keys[] = {"Alt", "ActualText", "T", "E"};

bool has_description(const CosDictionary& dict) {
  for (auto key : description_keys) {
    // Presence alone counts: an entry with an empty or odd value still makes the element
    // described.
    if (dict.get(key) != nullptr) return true;
  }
  return false;
}

// A value to visit, pointing into a loaded object that `keep` holds.
struct Item {
  const CosObject* value = nullptr;
  // The stack outlives the loop turn that loaded an object, so each item carries its own share of
  // the holder.
  SharedObject keep;
  StructureParentContext parent;
  StructurePageContext page;
};

// Requires a stream or a dictionary, as anything else dereferences null; copy_dictionary_object
// returns nothing but these two.
CosDictionary& dict_of(CosObject& object) {
  if (auto* s = object.as_stream()) return s->dict;
  return *object.as_dictionary();
}

PdfResult<CosObject> copy_dictionary_object(const CosDocument& document, CosObjectId id) {
  SharedObject object = get_object(document, id.number, id.generation);
  if (!object || object->dictionary_or_stream_dict() == nullptr) {
    return std::unexpected(PdfError::not_a_dictionary(id));
  }
  // The caller gets its own copy to edit, and the document changes when that copy is handed to
  // replace_object.
  return *object;
}

std::optional<CosObjectId> structure_tree_root_id(const CosDocument& document) {
  const std::optional<CosObjectId> root = dict_get_reference(document.trailer(), "Root");
  if (!root) return std::nullopt;
  const SharedObject catalog = get_object(document, root->number, root->generation);
  const CosDictionary* c = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  if (c == nullptr) return std::nullopt;
  // Gives nothing when StructTreeRoot is written straight into the catalog, although
  // structure_tree_root reads such a tree. Removals then rewrite elements but leave the parent
  // tree alone, as there is no object to replace.
  return dict_get_reference(*c, "StructTreeRoot");
}

bool element_empty(const CosDocument& document, const CosDictionary& element) {
  SharedObject holder;
  // An absent K and an empty array both count as empty. A single value counts as a kid, whatever
  // it is.
  return structure_element_kids(document, element, holder).empty();
}

using ParentTreeKeys = std::map<std::int64_t, std::vector<CosObjectId>>;

// One parent tree node's Nums without the pairs whose key is one of `keys`
// and whose value is a reference to one of that key's elements; true when
// it changed, with `emptied` telling whether it kept no pair.
bool filter_parent_tree_node(const CosDocument& document, const CosDictionary& node,
                             const ParentTreeKeys& keys, CosDictionary& out, bool& emptied) {
  std::optional<std::vector<CosObject>> nums = parent_tree_node_nums(document, node);
  if (!nums) return false;
  std::vector<CosObject>* array = &*nums;
  std::vector<CosObject> kept;
  kept.reserve(array->size());
  bool dropped = false;
  std::optional<std::int64_t> low;
  std::optional<std::int64_t> high;
  // Nums alternates keys and values. A last key without a value is kept as it stands, and so is a
  // pair whose key isn't an integer.
  for (std::size_t i = 0; i < array->size(); i += 2) {
    const std::optional<std::int64_t> key =
        object_as_integer(*resolve_object(document, (*array)[i]));
    if (i + 1 < array->size() && key) {
      const CosObjectId* value = (*array)[i + 1].as_reference();
      const auto it = keys.find(*key);
      // Key and element must both match, so a pair that maps the same key to another element
      // stays. With `keys` holding 5 for object 12, [4 11 0 R 5 12 0 R] becomes [4 11 0 R].
      if (value != nullptr && it != keys.end() &&
          std::find(it->second.begin(), it->second.end(), *value) != it->second.end()) {
        dropped = true;
        continue;
      }
      // The range is taken from kept pairs alone: after the 5 in [4 .. 5 ..] is dropped, the
      // limits become [4 4].
      low = low ? std::min(*low, *key) : *key;
      high = high ? std::max(*high, *key) : *key;
    }
    // Moving is allowed because parent_tree_node_nums returned a clone; the key was read out
    // above, before its object is emptied.
    kept.push_back(std::move((*array)[i]));
    if (i + 1 < array->size()) kept.push_back(std::move((*array)[i + 1]));
  }
  // Leaves `out` and `emptied` untouched, so callers may look at them only after a true result.
  if (!dropped) return false;
  emptied = kept.empty();
  out = node;
  dict_set(out, "Nums", CosObject::array(std::move(kept)));
  // A leaf's limits follow the keys it still holds.
  if (out.get("Limits") != nullptr && low && high) {
    dict_set(out, "Limits",
             CosObject::array({CosObject::integer(*low), CosObject::integer(*high)}));
  }
  return true;
}

// The nodes of a parent tree held as indirect objects, in the order a walk
// from its top meets them, each with the node that lists it first; a walk
// beyond the visit bound stops there, incomplete. With `keys_of`, each key
// a node pairs with a reference, to the positions of the nodes that hold it.
struct ParentTreeNodes {
  std::vector<CosObjectId> order;
  std::unordered_map<CosObjectId, CosObjectId, CosObjectIdHash> parent_of;
  bool complete = true;
};

ParentTreeNodes read_parent_tree_nodes(
    const CosDocument& document, CosObjectId first,
    std::unordered_map<std::int64_t, std::vector<std::size_t>>* keys_of) {
  ParentTreeNodes nodes;
  std::vector<CosObjectId> stack{first};
  // The top node counts as visited from the start, so a kid that points back to it is neither
  // queued again nor given a parent.
  std::unordered_set<CosObjectId, CosObjectIdHash> visited{first};
  while (!stack.empty()) {
    const CosObjectId id = stack.back();
    stack.pop_back();
    const SharedObject object = get_object(document, id.number, id.generation);
    const CosDictionary* node = object ? object->as_dictionary() : nullptr;
    if (node == nullptr) continue;
    // Objects that aren't dictionaries were skipped above, so the position of the node at hand is
    // order.size() - 1, which the key index below records.
    nodes.order.push_back(id);
    if (keys_of != nullptr) {
      const std::optional<std::vector<CosObject>> nums = parent_tree_node_nums(document, *node);
      const std::vector<CosObject>* array = nums ? &*nums : nullptr;
      for (std::size_t i = 0; array != nullptr && i + 1 < array->size(); i += 2) {
        const std::optional<std::int64_t> key =
            object_as_integer(*resolve_object(document, (*array)[i]));
        if (!key || (*array)[i + 1].as_reference() == nullptr) continue;
        std::vector<std::size_t>& holders = (*keys_of)[*key];
        // A key that a node repeats is recorded once. Comparing with the last holder is enough,
        // since nodes are finished one at a time and positions only grow.
        if (holders.empty() || holders.back() != nodes.order.size() - 1)
          holders.push_back(nodes.order.size() - 1);
      }
    }
    const CosObject* kids = node->get("Kids");
    if (kids == nullptr) continue;
    const SharedObject resolved = resolve_object(document, *kids);
    const CosArray* array = resolved->as_array();
    if (array == nullptr) continue;
    for (const CosObject& kid : *array) {
      const CosObjectId* ref = kid.as_reference();
      // A kid is marked when it is queued, not when it is popped, so the node that lists it first
      // becomes its parent and a second listing is ignored.
      if (ref == nullptr || !visited.insert(*ref).second) continue;
      if (visited.size() > structure_visit_limit) {
        // The nodes popped so far stay in `order`. Callers pass `complete` on as `prune`, so after
        // a cut-off walk no leaf is unlinked from its parent.
        nodes.complete = false;
        return nodes;
      }
      nodes.parent_of.emplace(*ref, id);
      stack.push_back(*ref);
    }
  }
  return nodes;
}

// The given nodes (indirect ones, in the walk's order) rewritten without
// the pairs of `keys`. With `prune`, a leaf left without pairs leaves its
// parent's Kids (whose limits then may be wider than its keys, which
// readers allow), and so on upward; the top node stays.
StructureResult<void> rewrite_parent_tree_nodes(
    CosDocument& document, const std::vector<CosObjectId>& ids,
    const std::unordered_map<CosObjectId, CosObjectId, CosObjectIdHash>& parent_of, bool prune,
    const ParentTreeKeys& keys) {
  std::vector<CosObjectId> emptied_nodes;
  for (const CosObjectId& id : ids) {
    const SharedObject object = get_object(document, id.number, id.generation);
    const CosDictionary* node = object ? object->as_dictionary() : nullptr;
    if (node == nullptr) continue;
    CosDictionary rewritten;
    bool emptied = false;
    if (filter_parent_tree_node(document, *node, keys, rewritten, emptied)) {
      // `object` still holds the old node after the replacement, so `node` can be asked for its
      // Kids below.
      if (auto r = replace_object(document, id.number, id.generation,
                                  CosObject::dictionary(std::move(rewritten)));
          !r) {
        return std::unexpected(StructureTreeError::from_pdf(r.error()));
      }
      // A node that also has Kids still leads to other nodes, so losing its last pair doesn't make
      // it a leaf to unlink.
      if (emptied && node->get("Kids") == nullptr) emptied_nodes.push_back(id);
    }
  }
  if (!prune) return {};
  // Works upward: an emptied leaf is cut from its parent, and a parent left with no kids joins the
  // list in turn.
  while (!emptied_nodes.empty()) {
    const CosObjectId id = emptied_nodes.back();
    emptied_nodes.pop_back();
    const auto parent = parent_of.find(id);
    // The top node has no entry here, which ends the climb and keeps the top in place.
    if (parent == parent_of.end()) continue;
    // The parent is loaded anew each time, because cutting out an earlier sibling may already have
    // replaced it; an older copy would bring that sibling back.
    const SharedObject object = get_object(document, parent->second.number, parent->second.generation);
    const CosDictionary* node = object ? object->as_dictionary() : nullptr;
    const CosObject* kids = node != nullptr ? node->get("Kids") : nullptr;
    if (kids == nullptr) continue;
    const SharedObject resolved = resolve_object(document, *kids);
    const CosArray* array = resolved->as_array();
    if (array == nullptr) continue;
    std::vector<CosObject> kept;
    for (const CosObject& kid : *array) {
      const CosObjectId* ref = kid.as_reference();
      if (ref == nullptr || *ref != id) kept.push_back(kid);
    }
    // Nothing was taken out, so the parent isn't rewritten and can't count as newly emptied.
    if (kept.size() == array->size()) continue;
    const bool none_left = kept.empty();
    CosDictionary copy = *node;
    dict_set(copy, "Kids", CosObject::array(std::move(kept)));
    if (auto r = replace_object(document, parent->second.number, parent->second.generation,
                                CosObject::dictionary(std::move(copy)));
        !r) {
      return std::unexpected(StructureTreeError::from_pdf(r.error()));
    }
    if (none_left) emptied_nodes.push_back(parent->second);
  }
  return {};
}

// The parent tree written into the root, rewritten there; empty when the
// tree is held by reference (its first node, then, with `first`).
StructureResult<void> drop_direct_parent_tree_entries(CosDocument& document, CosObjectId root_id,
                                                      const ParentTreeKeys& keys,
                                                      std::optional<CosObjectId>& first) {
  const SharedObject root = get_object(document, root_id.number, root_id.generation);
  const CosDictionary* root_dict = root ? root->dictionary_or_stream_dict() : nullptr;
  if (root_dict == nullptr) return {};
  const CosObject* tree = root_dict->get("ParentTree");
  if (tree == nullptr) return {};
  if (const CosDictionary* direct = tree->as_dictionary()) {
    CosDictionary node;
    bool emptied = false;
    // A tree written in place is rewritten here when it has no Kids. In either case `first` stays
    // unset, which tells the caller that there are no indirect nodes to go through.
    if (direct->get("Kids") == nullptr &&
        filter_parent_tree_node(document, *direct, keys, node, emptied)) {
      // The node lives inside the root object, so the whole root is copied and replaced in order
      // to change it.
      auto copy = copy_dictionary_object(document, root_id);
      if (!copy) return std::unexpected(StructureTreeError::from_pdf(copy.error()));
      dict_set(dict_of(*copy), "ParentTree", CosObject::dictionary(std::move(node)));
      if (auto r = replace_object(document, root_id.number, root_id.generation, std::move(*copy));
          !r) {
        return std::unexpected(StructureTreeError::from_pdf(r.error()));
      }
    }
    return {};
  }
  if (const CosObjectId* ref = tree->as_reference()) first = *ref;
  return {};
}

// The parent tree without the pairs whose key is one of `keys` and whose
// value is a reference to one of `elements`. Nodes held as indirect objects
// are rewritten; a node written in place inside another node is left as it
// is, and so is a tree beyond the visit bound.
StructureResult<void> drop_parent_tree_entries(CosDocument& document, CosObjectId root_id,
                                               const ParentTreeKeys& keys) {
  if (keys.empty()) return {};
  std::optional<CosObjectId> first;
  // Also ends here after success when `first` is unset: the root has no parent tree, or one
  // written in place that has been dealt with.
  if (auto r = drop_direct_parent_tree_entries(document, root_id, keys, first); !r || !first)
    return r;
  const ParentTreeNodes nodes = read_parent_tree_nodes(document, *first, nullptr);
  return rewrite_parent_tree_nodes(document, nodes.order, nodes.parent_of, nodes.complete, keys);
}

// Takes each element left with no kids out of its parent's K, going up
// while a parent element is left empty in turn. An element whose parent does
// not list it by reference stays where it is.
StructureResult<void> prune_empty_elements(CosDocument& document, std::optional<CosObjectId> root_id,
                                           std::vector<CosObjectId> candidates) {
  // Guards against handling an element twice, and bounds the work through its size.
  std::unordered_set<CosObjectId, CosObjectIdHash> pruned;
  while (!candidates.empty()) {
    const CosObjectId id = candidates.back();
    candidates.pop_back();
    if (pruned.contains(id) || (root_id && id == *root_id)) continue;
    const SharedObject object = get_object(document, id.number, id.generation);
    const CosDictionary* element = object ? object->dictionary_or_stream_dict() : nullptr;
    // Candidates are merely elements that lost a kid or whose kid was pruned, so emptiness is
    // tested on the element as it stands now. The S test keeps dictionaries that aren't elements
    // out.
    if (element == nullptr || element->get("S") == nullptr || !element_empty(document, *element)) continue;
    const std::optional<CosObjectId> parent = dict_get_reference(*element, "P");
    if (!parent) continue;
    auto copy = copy_dictionary_object(document, *parent);
    if (!copy) continue;
    CosDictionary& parent_dict = dict_of(*copy);
    bool was_array = false;
    SharedObject holder;
    std::vector<CosObject> kept;
    bool listed = false;
    for (const CosObject* kid : structure_element_kids(document, parent_dict, holder, &was_array)) {
      // Matches by reference, not by content; all listings of the element in its parent go at
      // once.
      if (const CosObjectId* ref = kid->as_reference(); ref != nullptr && *ref == id) {
        listed = true;
        continue;
      }
      kept.push_back(*kid);
    }
    if (!listed) continue;
    pruned.insert(id);
    if (pruned.size() > structure_visit_limit) return std::unexpected(StructureTreeError::refusal());
    // A parent whose K was an array keeps an empty array, and one with a single kid loses K
    // altogether. element_empty treats both as empty.
    set_structure_element_kids(parent_dict, std::move(kept), was_array);
    if (auto r = replace_object(document, parent->number, parent->generation, std::move(*copy)); !r) {
      return std::unexpected(StructureTreeError::from_pdf(r.error()));
    }
    // The parent is looked at next. If an annotation's element was the only kid of a section, the
    // section is now empty and is cut from its own parent in the same way.
    candidates.push_back(*parent);
  }
  return {};
}

}  // namespace

std::optional<std::vector<CosObject>> parent_tree_node_nums(const CosDocument& document,
                                                            const CosDictionary& node) {
  const CosObject* nums = node.get("Nums");
  if (nums == nullptr) return std::nullopt;
  const SharedObject resolved = resolve_object(document, *nums);
  const CosArray* array = resolved->as_array();
  if (array == nullptr) return std::nullopt;
  // A clone, so callers can move values out of it or edit it without touching the loaded object.
  // An empty array is returned as such; nullopt means that there is no array at all.
  return clone_objects(*array);
}

// Reads on past malformed parts and clears `whole` for them, while a limit or a repeated node sets
// `stopped` and ends the reading. Pairs gathered up to then are returned in both cases, so a
// caller that needs the full tree has to look at both flags.
NumberTreePairs read_number_tree_pairs(const CosDocument& document, const CosObject& tree) {
  NumberTreePairs out;
  std::unordered_set<CosObjectId, CosObjectIdHash> visited;
  std::size_t nodes = 0;
  std::size_t entries = 0;
  // Holds clones with their depth, as the object that listed a kid may be released before the kid
  // is popped.
  std::vector<std::pair<CosObject, int>> stack;
  stack.emplace_back(clone_object(tree), 0);
  while (!stack.empty()) {
    const auto [value, depth] = std::move(stack.back());
    stack.pop_back();
    // A node uses up one entry itself, besides one for each pair: a node with 10 pairs takes 11.
    if (depth > number_tree_depth_limit || ++nodes > number_tree_node_limit ||
        ++entries > number_tree_entry_limit) {
      out.stopped = true;
      break;
    }
    // A reference met a second time ends the reading, even when it is listed twice by different
    // nodes and forms no cycle.
    if (const CosObjectId* id = value.as_reference();
        id != nullptr && !visited.insert(*id).second) {
      out.stopped = true;
      break;
    }
    const SharedObject resolved = resolve_object(document, value);
    const CosDictionary* node = resolved ? resolved->dictionary_or_stream_dict() : nullptr;
    if (node == nullptr) {
      out.whole = false;
      continue;
    }
    if (node->get("Nums") != nullptr) {
      std::optional<std::vector<CosObject>> nums = parent_tree_node_nums(document, *node);
      // An odd count clears `whole`, but the complete pairs before the last key are still read
      // below.
      if (!nums || nums->size() % 2 != 0) out.whole = false;
      // The subtraction can't wrap, since the test at the loop's head has let through at most
      // number_tree_entry_limit entries.
      if (nums && nums->size() / 2 > number_tree_entry_limit - entries) {
        out.stopped = true;
        break;
      }
      if (nums) entries += nums->size() / 2;
      for (std::size_t i = 0; nums && i + 1 < nums->size(); i += 2) {
        const std::optional<std::int64_t> key =
            object_as_integer(*resolve_object(document, (*nums)[i]));
        if (!key) {
          out.whole = false;
          continue;
        }
        out.pairs.emplace_back(*key, std::move((*nums)[i + 1]));
      }
    }
    if (const CosObject* kids = node->get("Kids")) {
      const SharedObject list = resolve_object(document, *kids);
      const CosArray* array = list->as_array();
      if (array == nullptr) {
        out.whole = false;
        continue;
      }
      // Pushed from last to first, so that they are popped in the order listed and the pairs come
      // out in tree order.
      for (auto it = array->rbegin(); it != array->rend(); ++it)
        stack.emplace_back(clone_object(*it), depth + 1);
    }
  }
  return out;
}

std::expected<std::vector<CosObject>, std::string> read_parent_tree_nums(
    const CosDocument& document, CosObjectId parent_tree) {
  const SharedObject tree = get_object(document, parent_tree.number, parent_tree.generation);
  const CosDictionary* dict = tree ? tree->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::unexpected(std::string("the structure parent tree is invalid"));
  // Reads the top node alone, so a tree split up through Kids without Nums at the top is an error.
  // A Nums array held by reference is accepted, because parent_tree_node_nums resolves it.
  if (std::optional<std::vector<CosObject>> nums = parent_tree_node_nums(document, *dict))
    return std::move(*nums);
  return std::unexpected(std::string("the structure parent tree must use a direct Nums array"));
}

PdfResult<void> write_parent_tree_nums(CosDocument& document, CosObjectId parent_tree,
                                       std::vector<CosObject> nums) {
  const SharedObject current = get_object(document, parent_tree.number, parent_tree.generation);
  // A missing object becomes a default-made one, which is neither a dictionary nor a stream and so
  // ends in the error below.
  CosObject copy = current ? clone_object(*current) : CosObject{};
  CosDictionary* dict = copy.as_dictionary();
  if (dict == nullptr) {
    if (CosStream* stream = copy.as_stream()) dict = &stream->dict;
  }
  if (dict == nullptr) return std::unexpected(PdfError::not_a_dictionary(parent_tree));
  // Replaces Nums and nothing else; Limits and Kids stay as they were, so keeping them in step
  // with the new keys is up to the caller.
  dict_set(*dict, "Nums", CosObject::array(std::move(nums)));
  return replace_object(document, parent_tree.number, parent_tree.generation, std::move(copy));
}

std::optional<std::pair<CosDictionary, SharedObject>> structure_tree_root(const CosDocument& document) {
  const CosObject* root = document.trailer().get("Root");
  if (root == nullptr || root->as_reference() == nullptr) return std::nullopt;
  SharedObject catalog = get_object(document, root->as_reference()->number, root->as_reference()->generation);
  const CosDictionary* c = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  if (c == nullptr || c->get("StructTreeRoot") == nullptr) return std::nullopt;
  SharedObject tree = resolve_object(document, *c->get("StructTreeRoot"));
  const CosDictionary* t = tree->as_dictionary();
  if (t == nullptr) return std::nullopt;
  // The pair holds a copy of the dictionary and the object it came from. A walk over the copy
  // points into it, so the caller must keep the pair until the walk ends.
  return std::pair{*t, tree};
}

std::vector<const CosObject*> structure_element_kids(const CosDocument& document, const CosDictionary& element,
                                                     SharedObject& holder, bool* was_array) {
  std::vector<const CosObject*> kids;
  const CosObject* k = element.get("K");
  if (was_array != nullptr) *was_array = false;
  if (k == nullptr) return kids;
  holder = resolve_object(document, *k);
  if (const auto* array = holder->as_array()) {
    if (was_array != nullptr) *was_array = true;
    for (const auto& e : *array) kids.push_back(&e);
  } else {
    // A single kid is handed on unresolved, so callers can still see its reference. It lives in
    // `element` rather than in the resolved object, and the empty holder tells callers so:
    // `element` must then outlive the pointers.
    holder.reset();
    kids.push_back(k);
  }
  return kids;
}

// Keeps the form that K had. `was_array` must come from structure_element_kids for the same
// element, since without it just the first kid is stored; that loses nothing, as a K that was no
// array had a single kid.
void set_structure_element_kids(CosDictionary& element, std::vector<CosObject> kids, bool was_array) {
  if (was_array) {
    dict_set(element, "K", CosObject::array(std::move(kids)));
  } else if (kids.empty()) {
    dict_remove(element, "K");
  } else {
    dict_set(element, "K", std::move(kids.front()));
  }
}

std::optional<CosObjectId> object_reference_target(const CosDocument& document, const CosObject& kid) {
  SharedObject resolved = resolve_object(document, kid);
  const CosDictionary* d = resolved->dictionary_or_stream_dict();
  // The kid may be written in place or held by reference, as it is resolved first. Kids without
  // the type OBJR, such as content numbers and child elements, give nothing.
  if (d == nullptr || !d->get("Type") || !d->get("Type")->is_name("OBJR")) return std::nullopt;
  const CosObject* obj = d->get("Obj");
  if (obj == nullptr || obj->as_reference() == nullptr) return std::nullopt;
  return *obj->as_reference();
}

StructureResult<std::optional<CosObjectId>> StructureWalk::page_of_element(const CosDictionary& element) {
  std::vector<CosObjectId> chain;
  const CosObject* p = element.get("P");
  std::optional<CosObjectId> answer;
  SharedObject holder;
  while (p != nullptr && p->as_reference() != nullptr) {
    // Copied out before `holder` is replaced below, as `p` may point into the object that `holder`
    // releases.
    const CosObjectId id = *p->as_reference();
    if (auto it = page_cache_.find(id); it != page_cache_.end()) {
      // The cached answer may be "no page", which ends the climb just as a page does.
      answer = it->second;
      break;
    }
    // An id already in the chain means that the P entries form a cycle. The refusal returns before
    // anything of this chain is cached.
    if (std::find(chain.begin(), chain.end(), id) != chain.end() || chain.size() >= max_page_chain) {
      return std::unexpected(StructureTreeError::refusal());
    }
    chain.push_back(id);
    holder = get_object(document_, id.number, id.generation);
    const CosDictionary* d = holder ? holder->dictionary_or_stream_dict() : nullptr;
    if (d == nullptr) break;
    if (const CosObject* pg = d->get("Pg"); pg != nullptr && pg->as_reference() != nullptr) {
      answer = *pg->as_reference();
      break;
    }
    p = d->get("P");
  }
  // Each ancestor climbed gets the same answer, so a sibling of the starting element stops at its
  // first step.
  for (const auto& id : chain) page_cache_[id] = answer;
  return answer;
}

StructureResult<StructurePageContext> StructureWalk::element_page(const CosDictionary& element,
                                                                  const StructurePageContext& inherited) {
  if (const CosObject* pg = element.get("Pg"); pg != nullptr && pg->as_reference() != nullptr) {
    return StructurePageContext{true, *pg->as_reference()};
  }
  // An element's own Pg wins, then the page handed down by the walk. The climb through P is left
  // for elements reached without one, for instance through the parent tree.
  if (inherited.has_page) return inherited;
  auto found = page_of_element(element);
  if (!found) return std::unexpected(found.error());
  if (*found) return StructurePageContext{true, **found};
  return StructurePageContext{};
}

StructureResult<void> StructureWalk::walk(const CosDictionary& root, SharedObject root_holder, Order order,
                                          const StructureElementChecker& check) {
  std::vector<Item> stack;
  // The stack pops what was pushed last, so TreesPushedFirst visits K before the two trees and
  // KidsPushedFirst visits K after them. This matters because visited_ lets an indirect element be
  // checked once, with the page of the path that got there first.
  const std::vector<std::string_view> keys = order == Order::TreesPushedFirst
                                                 ? std::vector<std::string_view>{"IDTree", "ParentTree", "K"}
                                                 : std::vector<std::string_view>{"K", "ParentTree", "IDTree"};
  for (auto key : keys) {
    // The values point into `root` itself, so the caller's dictionary must stay alive and
    // unchanged until the walk returns.
    if (const CosObject* v = root.get(key)) stack.push_back({v, root_holder, {}, {}});
  }
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    const CosObject& value = *item.value;
    if (const auto* array = value.as_array()) {
      for (const auto& e : *array) stack.push_back({&e, item.keep, item.parent, item.page});
      continue;
    }
    auto push_tree_nodes = [&](const CosDictionary& d, const SharedObject& keep) {
      // A dictionary without S is taken as a node of a tree. Its pairs are pushed whole, and keys
      // that are plain numbers or strings fall out further down, where a value that is no
      // reference is passed over.
      for (std::string_view key : {"Nums", "Names", "Kids"}) {
        if (const CosObject* v = d.get(key)) stack.push_back({v, keep, item.parent, item.page});
      }
    };
    if (const auto* dict = value.as_dictionary()) {
      if (dict->get("S") == nullptr) {
        push_tree_nodes(*dict, item.keep);
        continue;
      }
      StructurePageContext page;
      if (follow_pages_) {
        auto p = element_page(*dict, item.page);
        if (!p) return std::unexpected(p.error());
        page = *p;
      }
      auto checked = check(*dict, page, true);
      if (!checked) return std::unexpected(checked.error());
      // An element written in place has no id to list in changed_, so a check that wants it
      // changed makes the whole walk refuse.
      if (checked->change) return std::unexpected(StructureTreeError::refusal());
      StructureParentContext parent = item.parent;
      // An element in place doesn't become the parent of what lies below it: the nearest indirect
      // element stays the parent, and the text flag records that a description was passed on the
      // way.
      parent.text = parent.text || has_description(*dict);
      SharedObject kids_holder;
      for (const CosObject* kid : structure_element_kids(document_, *dict, kids_holder)) {
        // Without a holder of its own the kid lives in the element's dictionary, which item.keep
        // keeps alive.
        stack.push_back({kid, kids_holder ? kids_holder : item.keep, parent, page});
      }
      continue;
    }
    const auto* ref = value.as_reference();
    if (ref == nullptr) continue;
    // Recorded before the visited test, so that an object reached from several parents gets a
    // context for each, although its contents are walked once.
    if (item.parent.has_parent || item.parent.text) contexts_[*ref].push_back(item.parent);
    if (!visited_.insert(*ref).second) continue;
    // The bound counts distinct indirect objects, not elements, and going past it fails the walk
    // instead of returning a partial result.
    if (visited_.size() > structure_visit_limit) return std::unexpected(StructureTreeError::refusal());
    SharedObject object = get_object(document_, ref->number, ref->generation);
    if (!object) continue;
    if (const auto* array = object->as_array()) {
      for (const auto& e : *array) stack.push_back({&e, object, item.parent, item.page});
      continue;
    }
    const CosDictionary* d = object->dictionary_or_stream_dict();
    if (d == nullptr) continue;
    if (d->get("S") == nullptr) {
      push_tree_nodes(*d, object);
      continue;
    }
    StructurePageContext page;
    if (follow_pages_) {
      auto p = element_page(*d, item.page);
      if (!p) return std::unexpected(p.error());
      page = *p;
    }
    auto checked = check(*d, page, false);
    if (!checked) return std::unexpected(checked.error());
    // Elements are appended in the order they are checked, which read_tree relies on to pair them
    // with what its check has gathered.
    if (checked->change) changed_.push_back({*ref, checked->flag, page});
    SharedObject kids_holder;
    // An indirect element starts a fresh context for its kids, with the text flag cleared, since
    // that flag covers just the elements in place below it.
    const StructureParentContext parent{true, *ref, false};
    for (const CosObject* kid : structure_element_kids(document_, *d, kids_holder)) {
      stack.push_back({kid, kids_holder ? kids_holder : object, parent, page});
    }
  }
  return {};
}

StructureResult<StructureObjectSet> structure_object_references(const CosDocument& document) {
  StructureObjectSet referenced;
  auto root = structure_tree_root(document);
  if (!root) return referenced;
  StructureWalk walk(document, false);
  auto gather = [&](const CosDictionary& element, const StructurePageContext&,
                    bool) -> StructureResult<StructureElementCheck> {
    SharedObject holder;
    for (const CosObject* kid : structure_element_kids(document, element, holder)) {
      if (const auto id = object_reference_target(document, *kid)) referenced.insert(*id);
    }
    // Asks for no change, so elements written in place are gathered from as well and don't make
    // the walk refuse.
    return StructureElementCheck{};
  };
  if (auto w = walk.walk(root->first, root->second, StructureWalk::Order::KidsPushedFirst, gather); !w) {
    return std::unexpected(w.error());
  }
  return referenced;
}

namespace {

// The kids of the given elements naming one of `removed` are dropped, or,
// with `to`, pointed at that object instead (an OBJR object of its own is
// rewritten in place).
StructureResult<void> rewrite_element_references(CosDocument& document,
                                                 const std::vector<CosObjectId>& elements,
                                                 const StructureObjectSet& removed,
                                                 const std::function<void(CosDictionary&)>& also,
                                                 std::optional<CosObjectId> to,
                                                 ObjectReferenceRemoval& result) {
  auto names_removed = [&](const CosObject& kid) {
    const auto id = object_reference_target(document, kid);
    return id && removed.contains(*id);
  };
  for (const CosObjectId& element : elements) {
    auto object = copy_dictionary_object(document, element);
    if (!object) return std::unexpected(StructureTreeError::from_pdf(object.error()));
    bool was_array = false;
    SharedObject holder;
    std::vector<CosObject> kept;
    for (const CosObject* kid : structure_element_kids(document, dict_of(*object), holder, &was_array)) {
      if (!names_removed(*kid)) {
        kept.push_back(*kid);
        continue;
      }
      // Counts repointed kids as well as dropped ones; retarget_object_references returns this
      // number.
      ++result.dropped;
      // Remembers which element tagged which object, from which parent_tree_keys later finds the
      // pairs to remove.
      result.named.emplace_back(*object_reference_target(document, *kid), element);
      if (!to) continue;
      const CosObject target = CosObject::reference(to->number, to->generation);
      if (const CosObjectId* ref = kid->as_reference()) {
        auto objr = copy_dictionary_object(document, *ref);
        if (!objr) return std::unexpected(StructureTreeError::from_pdf(objr.error()));
        // The OBJR is an object of its own, so it is changed in place and the element keeps the
        // same reference to it.
        dict_set(dict_of(*objr), "Obj", target);
        if (auto r = replace_object(document, ref->number, ref->generation, std::move(*objr)); !r) {
          return std::unexpected(StructureTreeError::from_pdf(r.error()));
        }
        kept.push_back(*kid);
      } else {
        CosObject repointed = *kid;
        if (CosDictionary* d = repointed.as_dictionary()) dict_set(*d, "Obj", target);
        kept.push_back(std::move(repointed));
      }
    }
    // Must wait until the loop is done: the kid pointers may lead into the K that is replaced
    // here.
    set_structure_element_kids(dict_of(*object), std::move(kept), was_array);
    if (also) also(dict_of(*object));
    if (auto r = replace_object(document, element.number, element.generation, std::move(*object));
        !r) {
      return std::unexpected(StructureTreeError::from_pdf(r.error()));
    }
    // Listed after the replacement has succeeded. prune_empty_elements later takes this list as
    // its candidates.
    result.elements.push_back(element);
  }
  return {};
}

// The kids naming one of `removed` are dropped, or, with `to`, pointed at
// that object instead, in every element the walk meets.
StructureResult<ObjectReferenceRemoval> rewrite_object_references(
    CosDocument& document, const StructureObjectSet& removed,
    const std::function<void(CosDictionary&)>& also, std::optional<CosObjectId> to) {
  ObjectReferenceRemoval result;
  if (removed.empty()) return result;
  auto root = structure_tree_root(document);
  if (!root) return result;
  StructureWalk walk(document, false);
  auto check = [&](const CosDictionary& element, const StructurePageContext&,
                   bool) -> StructureResult<StructureElementCheck> {
    SharedObject holder;
    for (const CosObject* kid : structure_element_kids(document, element, holder)) {
      const auto id = object_reference_target(document, *kid);
      // Asks the walk to list the element. For one written in place this becomes a refusal, raised
      // while nothing has been written yet.
      if (id && removed.contains(*id)) return StructureElementCheck{true, true};
    }
    return StructureElementCheck{};
  };
  if (auto w = walk.walk(root->first, root->second, StructureWalk::Order::KidsPushedFirst, check);
      !w) {
    return std::unexpected(w.error());
  }
  // The walk is over before the first write, so its pointers into loaded objects are no longer
  // needed when elements are replaced.
  std::vector<CosObjectId> elements;
  elements.reserve(walk.changed().size());
  for (const auto& element : walk.changed()) elements.push_back(element.id);
  if (auto r = rewrite_element_references(document, elements, removed, also, to, result); !r) {
    return std::unexpected(r.error());
  }
  result.contexts = walk.take_contexts();
  return result;
}

// The parent tree keys of the annotations whose references were dropped
// (each StructParent, with the elements that tagged it).
ParentTreeKeys parent_tree_keys(const CosDocument& document,
                                const ObjectReferenceRemoval& dropped) {
  ParentTreeKeys keys;
  for (const auto& [id, element] : dropped.named) {
    // StructParent is read from the annotation itself, so this has to run while the removed
    // objects can still be loaded. One that is already gone gives no key, and its parent tree pair
    // stays.
    const SharedObject object = get_object(document, id.number, id.generation);
    const CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
    if (dict == nullptr) continue;
    const CosObject* key = dict->get("StructParent");
    if (key == nullptr) continue;
    if (const std::optional<std::int64_t> n = object_as_integer(*resolve_object(document, *key))) {
      keys[*n].push_back(element);
    }
  }
  return keys;
}

}  // namespace

StructureResult<ObjectReferenceRemoval> drop_object_references(CosDocument& document,
                                                               const StructureObjectSet& removed,
                                                               const std::function<void(CosDictionary&)>& also) {
  return rewrite_object_references(document, removed, also, std::nullopt);
}

StructureResult<std::uint64_t> retarget_object_references(CosDocument& document, CosObjectId from, CosObjectId to) {
  auto moved = rewrite_object_references(document, StructureObjectSet{from}, {}, to);
  if (!moved) return std::unexpected(moved.error());
  // The number of kids repointed; 0 means that no element named `from`, or that there is no
  // structure tree.
  return moved->dropped;
}

StructureResult<std::uint64_t> untag_removed_annotations(CosDocument& document, const StructureObjectSet& removed) {
  auto dropped = drop_object_references(document, removed);
  if (!dropped) return std::unexpected(dropped.error());
  // Nothing named the removed objects, so the parent tree and the elements are left unread and
  // unwritten.
  if (dropped->dropped == 0) return std::uint64_t{0};
  const std::optional<CosObjectId> root_id = structure_tree_root_id(document);
  if (root_id) {
    if (auto r = drop_parent_tree_entries(document, *root_id, parent_tree_keys(document, *dropped));
        !r) {
      return std::unexpected(r.error());
    }
  }
  // Comes last because emptiness shows only after the references are gone from the elements.
  // Without a root id the pruning still runs, and elements without S are passed over anyway.
  if (auto r = prune_empty_elements(document, root_id, dropped->elements); !r) return std::unexpected(r.error());
  return dropped->dropped;
}

struct StructureReferenceIndex::Data {
  // Whether the tree was read, and whether the index stands for the walk:
  // a tree beyond the walk's bound, or one whose object references sit in
  // elements only the parent tree or the ID tree reach (which a removal
  // may cut off from the walk), takes the walk at each removal.
  bool walked = false;
  // Kept apart from `exact`, so that a tree which can't be indexed isn't read again at each
  // removal.
  bool read = false;
  bool exact = false;
  // The indirect elements that hold object references, in the walk's
  // order, and each named object to the positions of its holders.
  std::vector<CosObjectId> elements;
  std::unordered_map<CosObjectId, std::vector<std::size_t>, CosObjectIdHash> holders;
  // What elements written in place name: removing one of these refuses.
  StructureObjectSet in_place;
  // The parent tree's nodes held by reference, read at the first removal
  // that drops entries; a parent tree written into the root, or one beyond
  // the bound, is walked each time.
  bool tree_read = false;
  // While this is false, each removal that drops entries reads the nodes from the document again.
  bool tree_exact = false;
  ParentTreeNodes nodes;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> keys_of;

  void read_tree(const CosDocument& document);
  void read_parent_tree(const CosDocument& document, CosObjectId root_id);
};

void StructureReferenceIndex::Data::read_tree(const CosDocument& document) {
  *this = Data{};
  // The reset above cleared both flags. They are set before the reading starts, so an early return
  // leaves an index that counts as read but not as exact.
  walked = true;
  read = true;
  auto root = structure_tree_root(document);
  if (!root) {
    // A document without a structure tree is described exactly by an empty index, so later
    // removals find nothing and return 0.
    exact = true;
    return;
  }
  // What holds object references, met from the root through every way
  // the walk goes, and through K alone.
  struct Holders {
    // `elements` and `targets` run in parallel: the targets at a position belong to the element at
    // the same position.
    std::vector<CosObjectId> elements;
    std::vector<std::vector<CosObjectId>> targets;
    StructureObjectSet in_place;
  };
  auto gather = [&](const CosDictionary& from, Holders& out) {
    StructureWalk walk(document, false);
    auto check = [&](const CosDictionary& element, const StructurePageContext&,
                     bool written_in_place) -> StructureResult<StructureElementCheck> {
      SharedObject holder;
      std::vector<CosObjectId> named;
      for (const CosObject* kid : structure_element_kids(document, element, holder)) {
        if (const auto id = object_reference_target(document, *kid)) named.push_back(*id);
      }
      if (named.empty()) return StructureElementCheck{};
      if (written_in_place) {
        // Asking for a change here would make the walk refuse, so the names are remembered and the
        // refusal is left to a removal that hits one of them.
        out.in_place.insert(named.begin(), named.end());
        return StructureElementCheck{};
      }
      out.targets.push_back(std::move(named));
      // The check isn't told the element's id. Asking for a change makes the walk list the id, in
      // the same order in which `targets` grows.
      return StructureElementCheck{true, false};
    };
    if (!walk.walk(from, root->second, StructureWalk::Order::KidsPushedFirst, check)) return false;
    for (const auto& changed : walk.changed()) out.elements.push_back(changed.id);
    // The pairing by position holds only when both lists are equally long.
    return out.elements.size() == out.targets.size();
  };
  Holders all;
  Holders through_kids;
  CosDictionary kids_only;
  // A root with K alone, to learn which elements are reached without the help of the parent tree
  // or the ID tree.
  if (const CosObject* k = root->first.get("K")) dict_set(kids_only, "K", *k);
  if (!gather(root->first, all) || !gather(kids_only, through_kids)) return;
  if (through_kids.in_place != all.in_place || through_kids.elements.size() != all.elements.size())
    return;
  const StructureObjectSet reached(through_kids.elements.begin(), through_kids.elements.end());
  // A walk lists an indirect element at most once, so equal sizes together with each id found here
  // prove that both walks met the same elements.
  for (const CosObjectId& id : all.elements) {
    if (!reached.contains(id)) return;
  }
  elements = std::move(all.elements);
  for (std::size_t at = 0; at < elements.size(); ++at) {
    for (const CosObjectId& target : all.targets[at]) {
      std::vector<std::size_t>& list = holders[target];
      // An element naming the same object twice is listed once; as `at` only rises, looking at the
      // last position is enough.
      if (list.empty() || list.back() != at) list.push_back(at);
    }
  }
  in_place = std::move(all.in_place);
  exact = true;
}

void StructureReferenceIndex::Data::read_parent_tree(const CosDocument& document,
                                                     CosObjectId root_id) {
  // Set before anything can fail, so a tree that can't be used isn't tried again, and `tree_exact`
  // tells whether the positions may be used.
  tree_read = true;
  tree_exact = false;
  nodes = {};
  keys_of.clear();
  const SharedObject root = get_object(document, root_id.number, root_id.generation);
  const CosDictionary* root_dict = root ? root->dictionary_or_stream_dict() : nullptr;
  const CosObject* tree = root_dict != nullptr ? root_dict->get("ParentTree") : nullptr;
  const CosObjectId* first = tree != nullptr ? tree->as_reference() : nullptr;
  if (first == nullptr) return;
  nodes = read_parent_tree_nodes(document, *first, &keys_of);
  tree_exact = nodes.complete;
}

StructureReferenceIndex::StructureReferenceIndex() : data_(std::make_unique<Data>()) {}
StructureReferenceIndex::StructureReferenceIndex(StructureReferenceIndex&&) noexcept = default;
StructureReferenceIndex& StructureReferenceIndex::operator=(StructureReferenceIndex&&) noexcept =
    default;
// Defined here, where Data is a complete type, because destroying the unique_ptr has to delete it.
StructureReferenceIndex::~StructureReferenceIndex() = default;

StructureResult<std::uint64_t> StructureReferenceIndex::untag_removed_annotations(
    CosDocument& document, const StructureObjectSet& removed) {
  if (removed.empty()) return std::uint64_t{0};
  // Moving from an index leaves it without data; used again, it starts over from nothing.
  if (!data_) data_ = std::make_unique<Data>();
  Data& d = *data_;
  // A single removal is cheaper walked than read into an index: the index
  // is read at the run's second.
  if (!d.walked) {
    auto walked = pdf::untag_removed_annotations(document, removed);
    // Set after success alone, even when no kid was dropped. After an error the next call walks
    // again.
    if (walked) d.walked = true;
    return walked;
  }
  // Reads the document as the earlier removals left it, before this one writes.
  if (!d.read) d.read_tree(document);
  // Run as a lambda so that each of its exits, early ones included, passes through the upkeep of
  // the index below.
  auto untagged = [&]() -> StructureResult<std::uint64_t> {
    if (!d.exact) return pdf::untag_removed_annotations(document, removed);
    std::vector<std::size_t> positions;
    for (const CosObjectId& id : removed) {
      // All removed objects are checked in this loop before anything is written, so this refusal
      // leaves the document as it was.
      if (d.in_place.contains(id)) return std::unexpected(StructureTreeError::refusal());
      if (const auto found = d.holders.find(id); found != d.holders.end()) {
        positions.insert(positions.end(), found->second.begin(), found->second.end());
      }
    }
    if (positions.empty()) return std::uint64_t{0};
    // Two removed objects may share an element: positions 0, 2 and 2 become 0 and 2. Each element
    // is then rewritten once, in the walk's order.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::vector<CosObjectId> elements;
    elements.reserve(positions.size());
    for (const std::size_t at : positions) elements.push_back(d.elements[at]);
    ObjectReferenceRemoval dropped;
    if (auto r = rewrite_element_references(document, elements, removed, {}, std::nullopt, dropped);
        !r) {
      return std::unexpected(r.error());
    }
    if (dropped.dropped == 0) return std::uint64_t{0};
    const std::optional<CosObjectId> root_id = structure_tree_root_id(document);
    if (root_id) {
      const ParentTreeKeys keys = parent_tree_keys(document, dropped);
      // Stays unset when there are no keys or the parent tree is written into the root, and the
      // indirect nodes are then skipped.
      std::optional<CosObjectId> first;
      if (!keys.empty()) {
        if (auto r = drop_direct_parent_tree_entries(document, *root_id, keys, first); !r) {
          return std::unexpected(r.error());
        }
      }
      if (first) {
        if (!d.tree_read) d.read_parent_tree(document, *root_id);
        // Without an exact record the nodes are read again for this removal, and the pruning
        // follows what this reading could complete.
        if (!d.tree_exact) {
          const ParentTreeNodes nodes = read_parent_tree_nodes(document, *first, nullptr);
          if (auto r = rewrite_parent_tree_nodes(document, nodes.order, nodes.parent_of,
                                                 nodes.complete, keys);
              !r) {
            return std::unexpected(r.error());
          }
        } else {
          std::vector<std::size_t> at;
          for (const auto& [key, named] : keys) {
            // Rewrites just the nodes that were recorded with one of the keys. A record may be
            // older than the last removal, but filter_parent_tree_node reads Nums anew and leaves
            // a node unchanged when the pair is already gone.
            if (const auto found = d.keys_of.find(key); found != d.keys_of.end()) {
              at.insert(at.end(), found->second.begin(), found->second.end());
            }
          }
          // Several keys often sit in the same leaf, so the positions are made unique to rewrite
          // that leaf once.
          std::sort(at.begin(), at.end());
          at.erase(std::unique(at.begin(), at.end()), at.end());
          std::vector<CosObjectId> ids;
          ids.reserve(at.size());
          for (const std::size_t n : at) ids.push_back(d.nodes.order[n]);
          // Pruning is allowed because `parent_of` comes from a complete reading; the upward climb
          // needs it for nodes beyond those in `ids`.
          if (auto r = rewrite_parent_tree_nodes(document, ids, d.nodes.parent_of, true, keys);
              !r) {
            return std::unexpected(r.error());
          }
        }
      }
    }
    if (auto r = prune_empty_elements(document, root_id, dropped.elements); !r)
      return std::unexpected(r.error());
    return dropped.dropped;
  }();
  if (!untagged) {
    // A refusal changed nothing; an error may have left the tree half
    // rewritten, which the index no longer describes.
    if (!untagged.error().refused) *data_ = Data{};
    return untagged;
  }
  if (d.exact) {
    // The references to these objects are gone, so a later call with the same id finds no holder
    // and returns 0. The positions of the other objects stay valid, as `elements` is never
    // shortened.
    for (const CosObjectId& id : removed) d.holders.erase(id);
  }
  return untagged;
}

}  // namespace varnosta::pdf
