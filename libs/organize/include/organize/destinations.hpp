#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include "base/siphash.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Named destinations (the catalog's Dests dictionary and the Dests name
// tree of its Names) and the resolution of any destination to an explicit
// one and to a page index. Reading only; nothing here fails.
namespace varnosta::organize {

// Both name-tree walks stop below this depth.
inline constexpr std::uint64_t name_tree_depth_limit = 32;

// The names of a Dests name tree and where each one's pair is stored: the
// node (reloaded when a value is asked for) and the pair's place in its
// Names array. Only the places are kept, so that a tree of a million names
// costs little more than its keys.
class NameIndex {
 public:
  NameIndex();

  // Where the tree stores the pair of one name.
  struct Place {
    std::uint32_t node = 0;  // into the index's nodes
    std::uint32_t pair = 0;  // the pair's position in the node's Names
  };

  std::size_t size() const { return names_.size(); }
  bool contains(std::string_view name) const;
  // The second element of the name's pair, resolved or as it stands.
  std::optional<pdf::CosObject> value(const pdf::CosDocument& document, std::string_view name,
                                      bool resolved) const;

  // Building: a node (by id, or a direct one with the object that keeps it
  // alive) and the names of its Names pairs; a name already in the index
  // keeps its first place.
  std::uint32_t add_node(pdf::CosObjectId id);
  std::uint32_t add_direct_node(pdf::SharedObject holder, const pdf::CosObject* node);
  void add_name(std::string name, Place place);

 private:
  struct Node {
    std::optional<pdf::CosObjectId> id;
    pdf::SharedObject holder;
    const pdf::CosObject* direct = nullptr;
  };
  struct Hash {
    using is_transparent = void;
    base::SipHasher hasher;
    std::size_t operator()(std::string_view bytes) const { return hasher(bytes); }
  };
  std::vector<Node> nodes_;
  std::unordered_map<std::string, Place, Hash, std::equal_to<>> names_;
};

// The lookup of one document's destinations during one operation.
struct DestinationLookup {
  // Page id to its position in the page list (a page listed twice keeps
  // the later position); empty when no page indices are wanted.
  std::unordered_map<pdf::CosObjectId, std::uint64_t, pdf::CosObjectIdHash> page_index;
  // Every name of the Dests name tree (Name or String keys, Kids last to
  // first, first occurrence kept), built at the first named lookup and not
  // rebuilt for the rest of the operation.
  std::optional<NameIndex> names;
};

// A lookup with the page index map filled from the document's page list.
DestinationLookup destination_lookup_with_pages(const pdf::CosDocument& document);

// The value stored for the name: the name tree's first (Name or String
// keys; Kids visited last to first), else the catalog's Dests dictionary's;
// not resolved.
std::optional<pdf::CosObject> lookup_named_destination(DestinationLookup& lookup,
                                                       const pdf::CosDocument& document,
                                                       std::string_view name);

// The value resolved: the catalog's Dests dictionary first, then the name
// tree (String keys only, Kids in order). Searches every time.
std::optional<pdf::CosObject> find_named_destination(const pdf::CosDocument& document,
                                                     std::string_view name);

// The recursive step of find_named_destination (depth and visited set start
// at 0 and empty).
std::optional<pdf::CosObject> search_dests_name_tree(
    const pdf::CosDocument& document, const pdf::CosObject& node, std::string_view name,
    std::uint64_t depth,
    std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash>& visited);

// find_named_destination over an index built in one pass in that search's
// order (the tree depth first with its limits, String keys, first
// occurrence kept), for callers that look up many names: the same answers
// without walking the tree once per name.
class NamedDestinations {
 public:
  explicit NamedDestinations(const pdf::CosDocument& document);
  std::optional<pdf::CosObject> find(std::string_view name) const;

 private:
  const pdf::CosDocument* document_;
  // The catalog's Dests dictionary, which is asked first, and the object
  // that keeps it alive.
  pdf::SharedObject dests_;
  const pdf::CosDictionary* dests_dict_ = nullptr;
  std::optional<NameIndex> tree_;
};

// The elements of the explicit destination a value comes to, following at
// most nine names and dictionaries (depth starts at 0).
std::optional<std::vector<pdf::CosObject>> resolve_destination_array(
    DestinationLookup& lookup, const pdf::CosDocument& document, const pdf::CosObject& value,
    std::uint64_t depth = 0);

// The 0-based page index an explicit destination names: its first element
// a reference to a page of the map, or an integer below the map's size.
std::optional<std::uint64_t> destination_page_index(const DestinationLookup& lookup,
                                                    std::span<const pdf::CosObject> elements);

}  // namespace varnosta::organize
