#pragma once

#include "tovrin-syntax/syntax_object.hpp"

#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Pages with their geometry and resource chains.
namespace tovrin::syntax {

// One level of a resource chain: the seven categories of a Resources
// dictionary and the level above. Levels are shared, never copied.
struct SyntaxResourceLevel {
  SyntaxContext context;
  SyntaxDict ext_g_states;
  SyntaxDict fonts;
  SyntaxDict color_spaces;
  SyntaxDict x_objects;
  SyntaxDict patterns;
  SyntaxDict shadings;
  SyntaxDict properties;
  SyntaxDict inherited_properties;
  std::shared_ptr<const SyntaxResourceLevel> parent;
};

class SyntaxResources {
 public:
  SyntaxResources() = default;
  explicit SyntaxResources(std::shared_ptr<const SyntaxResourceLevel> level) : level_(std::move(level)) {}
  const SyntaxResourceLevel* level() const { return level_.get(); }
  const std::shared_ptr<const SyntaxResourceLevel>& handle() const { return level_; }
  SyntaxResources parent() const { return SyntaxResources(level_ ? level_->parent : nullptr); }
  // The number of levels up to the root.
  std::size_t depth() const;

 private:
  std::shared_ptr<const SyntaxResourceLevel> level_;
};

// What a page takes from the Pages nodes above it, as written.
struct PageInheritance {
  std::optional<SyntaxRect> media_box;
  std::optional<SyntaxRect> crop_box;
  std::optional<std::int32_t> rotate;
};

struct SyntaxPage {
  SyntaxDict dict;
  SyntaxRect media_box;
  SyntaxRect crop_box;
  std::uint8_t rotation = 0;  // quarter turns clockwise, 0 to 3
  float user_unit = 1;
  SyntaxResources resources;
  SyntaxContext context;
};

// The limits of one walk of a page tree.
struct PageTreeWalk {
  // Both tables are looked up once for every Kids entry, which a hostile
  // tree repeats up to the examined bound: hashed, they cost the same
  // however many nodes the walk has met.
  std::unordered_set<ObjectId, ObjectIdHash> visited_nodes;
  std::uint64_t kids_examined = 0;
  std::size_t max_pages = 1000000;
  std::uint64_t max_kids = 4194304;
  bool exceeded = false;  // a limit was passed; the list is not to be used
  // The pages already read under one node, by the page's identifier: a
  // page listed again there is the same record, so a tree that lists one
  // page a million times holds one parsed page.
  using ListedKey = std::pair<ObjectId, const SyntaxResourceLevel*>;
  struct ListedKeyHash {
    std::size_t operator()(const ListedKey& key) const;
  };
  std::unordered_map<ListedKey, std::size_t, ListedKeyHash> listed;
  // One element of a Kids array as the walk met it: where the walk stood,
  // where the element starts past white space, the reference read there and
  // where it ends. A node once walked stays walked, so the entry remembers it.
  struct KidsEntry {
    std::size_t from = 0;
    std::size_t start = 0;
    bool at_end = false;
    std::optional<ObjectId> reference;
    std::size_t after_reference = 0;
    bool walked = false;
  };
  struct KidsArray {
    SyntaxArray array;
    std::vector<KidsEntry> entries;
  };
  // Kids arrays read by reference, so that nodes sharing one array read it
  // once and its elements' references are read once; the examined count then
  // bounds the walk.
  std::map<ObjectId, KidsArray> kids_arrays;
};

inline constexpr std::uint32_t max_page_tree_depth = 256;

bool read_page_tree(const SyntaxDict& node, std::vector<SyntaxPage>& pages, PageInheritance inherited,
                    SyntaxResources parent, PageTreeWalk& walk, std::uint32_t depth);
std::optional<SyntaxPage> read_page(const SyntaxDict& dict, const PageInheritance& inherited,
                                    SyntaxResources parent, bool require_contents);

SyntaxResources read_resources(const std::optional<SyntaxDict>& dict, SyntaxResources parent,
                               const SyntaxContext& context);
SyntaxResources resources_with_parent(const std::optional<SyntaxDict>& dict, SyntaxResources parent);
SyntaxResources resources_for_node(bool has_resources, const std::optional<SyntaxDict>& dict,
                                   SyntaxResources parent);
SyntaxResources resources_lookup_properties(bool has_resources, const std::optional<SyntaxDict>& dict,
                                            SyntaxResources parent);

std::optional<SyntaxDict> resources_find_in_chain_a(const SyntaxResources& level, const SyntaxName& name);
std::optional<SyntaxDict> resources_find_in_chain_b(const SyntaxResources& level, const SyntaxName& name);
std::optional<SyntaxObject> resources_get_typed_c(const SyntaxResources& level, const SyntaxName& name);
std::optional<SyntaxStream> resources_find_stream(const SyntaxResources& level, const SyntaxName& name);
std::optional<SyntaxObject> resources_get_typed_a(const SyntaxResources& level, const SyntaxName& name);
std::optional<SyntaxObject> resources_get_typed_b(const SyntaxResources& level, const SyntaxName& name);
std::optional<SyntaxObject> resources_level_lookup(const SyntaxDict& category, const SyntaxName& name);
std::optional<SyntaxDict> resources_level_lookup_dict(const SyntaxDict& category, const SyntaxName& name);

bool box_is_usable(double x0, double y0, double x1, double y1);
std::pair<float, float> page_base_size(const SyntaxPage& page);
std::pair<float, float> page_render_size(const SyntaxPage& page);
std::array<double, 6> page_initial_transform(const SyntaxPage& page);

}  // namespace tovrin::syntax
