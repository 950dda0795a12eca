#include "organize/destinations.hpp"

#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include <algorithm>

namespace varnosta::organize {
namespace {

using namespace detail;

// The at most nine names and dictionaries a destination may pass through.
constexpr std::uint64_t destination_chain_limit = 9;

std::optional<std::string_view> key_bytes(const CosObject& key, bool names_too) {
  if (const pdf::CosString* s = key.as_string()) return std::string_view(s->bytes);
  if (names_too) {
    if (const pdf::CosName* n = key.as_name()) return std::string_view(n->bytes);
  }
  return std::nullopt;
}

// The Names array of a name-tree node, resolved.
Held node_names(const pdf::CosDocument& document, const Held& node) {
  const CosDictionary* dict = node.dict();
  if (dict == nullptr) return {};
  return resolve_entry(document, *dict, "Names", node.holder);
}

// The catalog's Names dictionary's Dests value, kept alive.
Held dests_tree_root(const pdf::CosDocument& document) {
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return {};
  const Held names = resolve_entry(document, *catalog->dict, "Names", catalog->object);
  const CosDictionary* dict = names.dict();
  if (dict == nullptr) return {};
  const CosObject* dests = dict->get("Dests");
  if (dests == nullptr) return {};
  return Held{names.holder, dests};
}

// The catalog's Dests dictionary (or stream dictionary), resolved.
Held dests_dictionary(const pdf::CosDocument& document) {
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return {};
  Held dests = resolve_entry(document, *catalog->dict, "Dests", catalog->object);
  if (dests.dict() == nullptr) return {};
  return dests;
}

// Builds the index of a name tree by one depth-first walk: a node deeper
// than 32 or a reference met before is skipped; `kids_in_order` visits kids
// first to last (else last to first); `names_too` accepts Name keys as well
// as Strings. The first occurrence of a name keeps its place.
NameIndex index_name_tree(const pdf::CosDocument& document, const Held& root, bool kids_in_order,
                          bool names_too) {
  NameIndex index;
  if (!root) return index;
  struct Pending {
    Held node;
    std::uint64_t depth;
  };
  std::vector<Pending> stack{{root, 0}};
  IdSet visited;
  while (!stack.empty()) {
    Pending pending = std::move(stack.back());
    stack.pop_back();
    if (pending.depth > name_tree_depth_limit) continue;
    const CosObjectId* id = pending.node->as_reference();
    if (id != nullptr && already_visited(visited, *id)) continue;
    const Held node = resolve_held(document, pending.node.value, pending.node.holder);
    const CosDictionary* dict = node.dict();
    if (dict == nullptr) continue;
    const Held names = node_names(document, node);
    if (const CosArray* pairs = names.array(); pairs != nullptr && pairs->size() >= 2) {
      const std::uint32_t at =
          id != nullptr ? index.add_node(*id) : index.add_direct_node(node.holder, node.value);
      for (std::size_t i = 0; i + 1 < pairs->size(); i += 2) {
        const Held key = resolve_held(document, &(*pairs)[i], names.holder);
        if (const auto bytes = key_bytes(*key, names_too)) {
          index.add_name(std::string(*bytes),
                         NameIndex::Place{at, static_cast<std::uint32_t>(i / 2)});
        }
      }
    }
    const Held kids = resolve_entry(document, *dict, "Kids", node.holder);
    const CosArray* list = kids.array();
    if (list == nullptr) continue;
    const std::size_t first = stack.size();
    for (const CosObject& kid : *list) {
      stack.push_back(Pending{Held{kids.holder, &kid}, pending.depth + 1});
    }
    // The stack hands out its last entry first.
    if (kids_in_order) std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
  return index;
}

}  // namespace

NameIndex::NameIndex() : names_(0, Hash{base::SipHasher{base::random_sip_key()}}) {}

bool NameIndex::contains(std::string_view name) const { return names_.find(name) != names_.end(); }

std::uint32_t NameIndex::add_node(CosObjectId id) {
  nodes_.push_back(Node{id, nullptr, nullptr});
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

std::uint32_t NameIndex::add_direct_node(SharedObject holder, const CosObject* node) {
  nodes_.push_back(Node{std::nullopt, std::move(holder), node});
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

void NameIndex::add_name(std::string name, Place place) { names_.try_emplace(std::move(name), place); }

std::optional<CosObject> NameIndex::value(const pdf::CosDocument& document, std::string_view name,
                                          bool resolved) const {
  const auto found = names_.find(name);
  if (found == names_.end()) return std::nullopt;
  const Node& node = nodes_[found->second.node];
  const Held held = node.id ? Held{load(document, *node.id), nullptr} : Held{node.holder, node.direct};
  const Held names = node_names(document, node.id ? Held{held.holder, held.holder.get()} : held);
  const CosArray* pairs = names.array();
  const std::size_t at = std::size_t{found->second.pair} * 2 + 1;
  if (pairs == nullptr || at >= pairs->size()) return std::nullopt;
  if (!resolved) return (*pairs)[at];
  return *pdf::resolve_object(document, (*pairs)[at]);
}

DestinationLookup destination_lookup_with_pages(const pdf::CosDocument& document) {
  DestinationLookup lookup;
  if (auto pages = list_page_refs(document)) {
    for (std::uint64_t i = 0; i < pages->size(); ++i) lookup.page_index[(*pages)[i].id] = i;
  }
  return lookup;
}

std::optional<CosObject> lookup_named_destination(DestinationLookup& lookup,
                                                  const pdf::CosDocument& document,
                                                  std::string_view name) {
  if (!lookup.names) {
    lookup.names = index_name_tree(document, dests_tree_root(document), false, true);
  }
  if (auto found = lookup.names->value(document, name, false)) return found;
  const Held dests = dests_dictionary(document);
  if (!dests) return std::nullopt;
  if (const CosObject* value = dests.dict()->get(name)) return *value;
  return std::nullopt;
}

std::optional<CosObject> search_dests_name_tree(const pdf::CosDocument& document,
                                                const CosObject& node, std::string_view name,
                                                std::uint64_t depth, IdSet& visited) {
  if (depth > name_tree_depth_limit) return std::nullopt;
  if (const CosObjectId* id = node.as_reference(); id != nullptr && already_visited(visited, *id)) {
    return std::nullopt;
  }
  const Held resolved = resolve_held(document, &node);
  const CosDictionary* dict = resolved.dict();
  if (dict == nullptr) return std::nullopt;
  const Held names = node_names(document, resolved);
  if (const CosArray* pairs = names.array()) {
    for (std::size_t i = 0; i + 1 < pairs->size(); i += 2) {
      const Held key = resolve_held(document, &(*pairs)[i], names.holder);
      const pdf::CosString* s = key->as_string();
      if (s != nullptr && s->bytes == name) return *pdf::resolve_object(document, (*pairs)[i + 1]);
    }
  }
  const Held kids = resolve_entry(document, *dict, "Kids", resolved.holder);
  if (const CosArray* list = kids.array()) {
    for (const CosObject& kid : *list) {
      if (auto found = search_dests_name_tree(document, kid, name, depth + 1, visited)) return found;
    }
  }
  return std::nullopt;
}

std::optional<CosObject> find_named_destination(const pdf::CosDocument& document,
                                                std::string_view name) {
  if (!find_catalog(document)) return std::nullopt;
  if (const Held dests = dests_dictionary(document)) {
    if (const CosObject* value = dests.dict()->get(name)) return *pdf::resolve_object(document, *value);
  }
  const Held root = dests_tree_root(document);
  if (!root) return std::nullopt;
  IdSet visited;
  return search_dests_name_tree(document, *root, name, 0, visited);
}

NamedDestinations::NamedDestinations(const pdf::CosDocument& document)
    : document_(&document) {
  if (const Held dests = dests_dictionary(document)) {
    dests_ = dests.holder;
    dests_dict_ = dests.dict();
  }
  if (find_catalog(document)) tree_ = index_name_tree(document, dests_tree_root(document), true, false);
}

std::optional<CosObject> NamedDestinations::find(std::string_view name) const {
  if (dests_dict_ != nullptr) {
    if (const CosObject* value = dests_dict_->get(name)) {
      return *pdf::resolve_object(*document_, *value);
    }
  }
  if (!tree_) return std::nullopt;
  return tree_->value(*document_, name, true);
}

std::optional<std::vector<CosObject>> resolve_destination_array(DestinationLookup& lookup,
                                                                const pdf::CosDocument& document,
                                                                const CosObject& value,
                                                                std::uint64_t depth) {
  if (depth >= destination_chain_limit) return std::nullopt;
  const Held resolved = resolve_held(document, &value);
  if (const CosArray* array = resolved.array()) return *array;
  std::optional<std::string_view> name;
  if (const pdf::CosString* s = resolved->as_string()) name = s->bytes;
  if (const pdf::CosName* n = resolved->as_name()) name = n->bytes;
  if (name) {
    const std::optional<CosObject> found = lookup_named_destination(lookup, document, *name);
    if (!found) return std::nullopt;
    return resolve_destination_array(lookup, document, *found, depth + 1);
  }
  if (const CosDictionary* dict = resolved->as_dictionary()) {
    if (const CosObject* d = dict->get("D")) {
      return resolve_destination_array(lookup, document, *d, depth + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> destination_page_index(const DestinationLookup& lookup,
                                                    std::span<const CosObject> elements) {
  if (elements.empty()) return std::nullopt;
  if (const CosObjectId* id = elements[0].as_reference()) {
    const auto found = lookup.page_index.find(*id);
    if (found == lookup.page_index.end()) return std::nullopt;
    return found->second;
  }
  if (const std::int64_t* n = elements[0].as_integer()) {
    if (*n >= 0 && static_cast<std::uint64_t>(*n) < lookup.page_index.size()) {
      return static_cast<std::uint64_t>(*n);
    }
  }
  return std::nullopt;
}

}  // namespace varnosta::organize
