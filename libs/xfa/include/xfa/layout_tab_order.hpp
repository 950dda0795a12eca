#pragma once

#include "xfa/layout_state.hpp"
#include "xfa/template_model.hpp"
#include "xfa/xml.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The order in which a user tabs through the widgets of each laid-out
// page: a depth-first walk of the template as the data instantiates it,
// positioned containers top to bottom then left to right, flowing ones in
// document order, redirected by `traverse` references; widgets the walk
// does not reach follow in document order. Nothing moves between pages.
namespace varnosta::xfa {

inline constexpr std::uint64_t traversal_node_limit = 200'000;

enum class TraversalKind : std::uint8_t { Subform = 0, Area = 1, ExclGroup = 2, Field = 3, Draw = 4 };

struct TraversalNode {
  std::optional<std::uint64_t> parent;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> widget;  // (page, item)
  std::vector<std::uint64_t> children;  // document order
  std::vector<std::uint64_t> ordered;   // sorted by (top, left) in positioned containers
  const std::optional<std::string>* name = nullptr;
  std::uint64_t position = 0;  // among the parent's ordered children
  double top = 0, left = 0;
  const std::optional<std::string>* first = nullptr;
  const std::optional<std::string>* next = nullptr;
  bool visible = true;
  bool subform_set = false;
  TraversalKind kind = TraversalKind::Subform;
};

// Where the widgets of each SOM path lie, latest first (taken from the end).
using WidgetPlaces =
    std::unordered_map<std::string, std::vector<std::pair<std::uint64_t, std::uint64_t>>, base::SipHasher>;

struct TraversalTree {
  const XfaForm* form = nullptr;
  const XfaDataNode* data = nullptr;
  const SomNameIndexes* indexes = nullptr;
  std::vector<TraversalNode> nodes;
  bool limit_hit = false;
  WidgetPlaces places;
};

// Fills the tree from the items (their SOM indexes given one per item).
void build_traversal_tree(TraversalTree& tree, const std::vector<TemplateItem>& items,
                          const std::vector<std::uint64_t>& som_indexes, std::optional<std::uint64_t> parent,
                          const std::string& parent_path, bool visible, std::uint32_t depth);
// The node named by a traverse reference from `node`; none when nothing
// (or an invisible container) answers it.
std::optional<std::uint64_t> resolve_traverse_ref(const TraversalTree& tree, std::uint64_t node,
                                                  std::string_view reference);
// Walks from `start`, appending each widget met to `tabs`.
void walk_traversal(const TraversalTree& tree, std::uint64_t start, std::vector<std::uint8_t>& visited,
                    std::vector<std::pair<std::uint64_t, std::uint64_t>>& tabs);

// Reorders the widget items of every page into tab order; the root item is
// the laid-out copy of the root subform. Past 200,000 traversal nodes the
// pages keep their layout order. `indexes` are those of the root's lists.
void apply_tab_order(const XfaForm& form, const XfaDataNode* data, const TemplateItem& root,
                     const SomNameIndexes* indexes, std::vector<LaidOutPage>& pages);

}  // namespace varnosta::xfa
