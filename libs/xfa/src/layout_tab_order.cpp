/*
 * Reorders the widgets on each laid-out page to follow the tab sequence the template describes.
 * Widgets are first indexed by path, then a flat vector of nodes is built from the template, with
 * parents and children linked by index, and each field node claims its widget from that index. A
 * walk over the nodes yields the tab sequence, and only then are page items moved. Child ordering
 * has to run after a node's children are built and before the walk, which relies on the ordered
 * lists and positions.
 */
#include "xfa/layout_tab_order.hpp"

#include "xfa/layout_common.hpp"
#include "xfa/layout_lookup.hpp"
#include "xfa/layout_text.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <map>

namespace varnosta::xfa {
namespace {

constexpr std::uint32_t traversal_depth_limit = 64;
constexpr std::size_t reference_piece_limit = 64;
constexpr int next_move_limit = 65;

// Depends on the declaration order of TraversalKind: a kind declared up to and including ExclGroup
// counts as a container.
bool is_container(const TraversalNode& node) { return node.kind <= TraversalKind::ExclGroup; }

std::optional<std::uint64_t> push_traversal_node(TraversalTree& tree, TraversalKind kind,
                                                 const NodeProperties& properties,
                                                 std::optional<std::uint64_t> parent, bool visible) {
  // The flag stays set once a node has been refused. It stops the rest of the build and makes
  // apply_tab_order leave the pages as they are.
  if (tree.nodes.size() >= traversal_node_limit) {
    tree.limit_hit = true;
    return std::nullopt;
  }
  TraversalNode node;
  node.parent = parent;
  node.kind = kind;
  // These point into the template's own properties instead of copying them, so the template must
  // outlive the tree.
  node.name = &properties.name;
  node.first = &properties.traverse_first;
  node.next = &properties.traverse_next;
  // Turns the anchor point into the top-left corner used for sorting. With y = 100, h = 20 and
  // anchor_y = 0.5 the top is 90.
  node.top = properties.y.value_or(0) - properties.anchor_y * properties.h.value_or(0);
  node.left = properties.x.value_or(0) - properties.anchor_x * properties.w.value_or(0);
  node.visible = visible;
  const std::uint64_t index = tree.nodes.size();
  tree.nodes.push_back(std::move(node));
  // Children are recorded in document order. Links are indexes, not pointers, because the vector
  // may reallocate as it grows.
  if (parent) tree.nodes[*parent].children.push_back(index);
  return index;
}

void add_field_traversal_node(TraversalTree& tree, const FieldNode& field, std::uint64_t parent,
                              const std::string& parent_path, std::uint64_t som_index, bool visible) {
  const bool own = visible && field.properties.presence == PresenceKind::Visible;
  const std::optional<std::uint64_t> index =
      push_traversal_node(tree, TraversalKind::Field, field.properties, parent, own);
  // A field that is not visible keeps its node but claims no widget, so it can be passed through
  // without producing a tab stop.
  if (!index || !own) return;
  // A field with no name is looked up under the name "field".
  const std::optional<std::string> unnamed = std::string("field");
  const std::string path =
      build_som_path(parent_path, field.properties.name ? field.properties.name : unnamed, som_index);
  auto found = tree.places.find(path);
  if (found == tree.places.end() || found->second.empty()) return;
  // The lists were reversed beforehand, so the back entry is the earliest remaining place on the
  // pages. Fields that share a path therefore receive their widgets in page order.
  const auto place = found->second.back();
  found->second.pop_back();
  // The place is consumed even for a protected field; otherwise the next field with the same path
  // would be given this one's widget.
  if (field.access != AccessKind::Protected) tree.nodes[*index].widget = place;
}

// Fixes the visiting order of a node's children and stores each child's index in that order as its
// position, which next_in_traversal uses to find the following sibling.
void order_traversal_children(TraversalTree& tree, std::uint64_t node, bool sort) {
  std::vector<std::uint64_t> ordered = tree.nodes[node].children;
  if (sort) {
    auto corner = [&](std::uint64_t i) {
      return i < tree.nodes.size() ? std::pair(tree.nodes[i].top, tree.nodes[i].left) : std::pair(0.0, 0.0);
    };
    // Compares top first and left second, so a child at (10, 50) precedes one at (20, 0). The sort
    // is stable, which keeps children with equal corners in document order.
    std::ranges::stable_sort(ordered, [&](std::uint64_t a, std::uint64_t b) { return corner(a) < corner(b); });
  }
  for (std::uint64_t p = 0; p < ordered.size(); ++p) tree.nodes[ordered[p]].position = p;
  tree.nodes[node].ordered = std::move(ordered);
}

std::optional<std::uint64_t> first_traversable_child(const TraversalTree& tree, std::uint64_t node,
                                                     std::uint64_t from) {
  const std::vector<std::uint64_t>& ordered = tree.nodes[node].ordered;
  for (std::uint64_t p = from; p < ordered.size(); ++p) {
    const TraversalNode& child = tree.nodes[ordered[p]];
    // Only invisible containers are skipped. An invisible field is still returned, and the walk
    // passes through it because it holds no widget.
    if (!(is_container(child) && !child.visible)) return ordered[p];
  }
  return std::nullopt;
}

// Tries the node's own `next` reference, then its following sibling, then repeats both from the
// parent. A reference that does not resolve falls through to the sibling instead of ending the
// walk. Each round climbs one level, so the loop limit also caps how far up it looks.
std::optional<std::uint64_t> next_in_traversal(const TraversalTree& tree, std::uint64_t node) {
  for (int i = 0; i < next_move_limit; ++i) {
    const TraversalNode& n = tree.nodes[node];
    if (*n.next) {
      if (auto target = resolve_traverse_ref(tree, node, **n.next)) return target;
    }
    if (!n.parent) return std::nullopt;
    if (auto sibling = first_traversable_child(tree, *n.parent, n.position + 1)) return sibling;
    node = *n.parent;
  }
  return std::nullopt;
}

// The candidates of a step: named descendants and unnamed fields and draws,
// depth-first in document order, descending through unnamed containers only.
void step_candidates(const TraversalTree& tree, std::uint64_t node, std::vector<std::uint64_t>& out,
                     std::uint32_t depth) {
  if (depth > traversal_depth_limit) return;
  for (std::uint64_t child : tree.nodes[node].children) {
    const TraversalNode& c = tree.nodes[child];
    // A named container is itself a candidate and is not entered, so its contents can only be
    // reached by a further piece of the reference.
    if (*c.name) {
      out.push_back(child);
    } else if (c.kind == TraversalKind::Field || c.kind == TraversalKind::Draw) {
      out.push_back(child);
    } else {
      step_candidates(tree, child, out, depth + 1);
    }
  }
}

// Resolves one piece of a reference, such as "total[2]" or "#field[1]", among the candidates below
// the node. The index is zero-based and defaults to 0. A malformed index or an unknown class
// yields no result.
std::optional<std::uint64_t> find_traverse_step(const TraversalTree& tree, std::uint64_t node,
                                                std::string_view piece) {
  std::uint64_t index = 0;
  if (const std::size_t open = piece.find('['); open != std::string_view::npos) {
    if (piece.back() != ']') return std::nullopt;
    // For "item[3]" the bracket is at 4 and the size is 7, so the length is 7 - 4 - 2 = 1 and the
    // digits are "3".
    std::string_view digits = piece.substr(open + 1, piece.size() - open - 2);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Rejects "[]", "[*]" and "[-1]"; a number too large for 64 bits is caught by the from_chars
    // check below.
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    if (std::from_chars(digits.data(), digits.data() + digits.size(), index).ec != std::errc()) return std::nullopt;
    piece = piece.substr(0, open);
  }
  std::optional<TraversalKind> kind;
  // Both "#subform" and "#subformSet" map to the Subform kind, and this flag tells them apart when
  // matching.
  bool subform_set = false;
  const bool by_class = !piece.empty() && piece.front() == '#';
  if (by_class) {
    const std::string_view cls = piece.substr(1);
    if (cls == "subform") kind = TraversalKind::Subform;
    else if (cls == "subformSet") kind = TraversalKind::Subform, subform_set = true;
    else if (cls == "area") kind = TraversalKind::Area;
    else if (cls == "exclGroup") kind = TraversalKind::ExclGroup;
    else if (cls == "field") kind = TraversalKind::Field;
    else if (cls == "draw") kind = TraversalKind::Draw;
    else return std::nullopt;
  }
  std::vector<std::uint64_t> candidates;
  step_candidates(tree, node, candidates, 0);
  for (std::uint64_t c : candidates) {
    const TraversalNode& n = tree.nodes[c];
    const bool match = by_class ? (n.kind == *kind && (n.kind != TraversalKind::Subform || n.subform_set == subform_set))
                                : (*n.name && **n.name == piece);
    if (!match) continue;
    // Counts down over matches only, so "[2]" passes two matching candidates and returns the
    // third.
    if (index == 0) return c;
    --index;
  }
  return std::nullopt;
}

// One item of a list and what lies below it; false once the node limit
// refuses a node.
bool build_traversal_item(TraversalTree& tree, const TemplateItem& item, std::uint64_t som_index,
                          std::optional<std::uint64_t> parent, const std::string& parent_path, bool visible,
                          std::uint32_t depth) {
  {
    // Visibility is inherited: anything under an item that is not visible is treated as not
    // visible too.
    const bool own = visible && item.properties().presence == PresenceKind::Visible;
    if (const ContainerNode* subform = item.subform()) {
      // Repeats are counted from the data only for a visible subform with a form at hand;
      // otherwise a single instance stands in the tree.
      const std::uint64_t instances =
          own && tree.form != nullptr ? data_instance_count(*tree.form, tree.data, *subform, parent_path) : 1;
      const std::vector<std::uint64_t> child_indexes = som_occurrence_indexes(tree.indexes, subform->children);
      for (std::uint64_t k = 0; k < instances; ++k) {
        // Instances take consecutive indexes, so a subform at index 2 with three instances gets 2,
        // 3 and 4. The index sticks at the maximum instead of wrapping to 0.
        const std::uint64_t index = som_index > UINT64_MAX - k ? UINT64_MAX : som_index + k;
        const std::string path = build_som_path(parent_path, subform->properties.name, index);
        const auto node = push_traversal_node(tree, TraversalKind::Subform, subform->properties, parent, own);
        if (!node) return false;
        tree.nodes[*node].subform_set = subform->is_subform_set;
        build_traversal_tree(tree, subform->children, child_indexes, node, path, own, depth + 1);
        // Children are sorted by corner only under positioned layout; in other layouts document
        // order is kept.
        order_traversal_children(tree, *node, subform->layout == LayoutKind::Position);
      }
    } else if (const AreaNode* area = item.area()) {
      const std::string path = build_som_path(parent_path, area->properties.name, som_index);
      const auto node = push_traversal_node(tree, TraversalKind::Area, area->properties, parent, own);
      if (!node) return false;
      build_traversal_tree(tree, area->children, som_occurrence_indexes(tree.indexes, area->children), node, path, own, depth + 1);
      order_traversal_children(tree, *node, true);
    } else if (const ExclGroupNode* group = item.excl_group()) {
      const std::string path = build_som_path(parent_path, group->properties.name, som_index);
      const auto node = push_traversal_node(tree, TraversalKind::ExclGroup, group->properties, parent, own);
      if (!node) return false;
      std::map<std::string, std::uint64_t> seen;
      for (const FieldNode& member : group->fields) {
        // Members are numbered per name: two members with the same name get 0 and 1, and unnamed
        // ones all get 0.
        const std::uint64_t member_index = member.properties.name ? seen[*member.properties.name]++ : 0;
        add_field_traversal_node(tree, member, *node, path, member_index, own);
      }
      order_traversal_children(tree, *node, group->layout == LayoutKind::Position);
    } else if (const FieldNode* field = item.field()) {
      // A field given as the root has no parent and so adds no node.
      if (parent) add_field_traversal_node(tree, *field, *parent, parent_path, som_index, visible);
    } else if (const DrawNode* draw = item.draw()) {
      if (!push_traversal_node(tree, TraversalKind::Draw, draw->properties, parent, own)) return false;
    }
  }
  // Also catches a limit reached further down, since the nested build and the field helper do not
  // return a result.
  return !tree.limit_hit;
}

}  // namespace

void build_traversal_tree(TraversalTree& tree, const std::vector<TemplateItem>& items,
                          const std::vector<std::uint64_t>& som_indexes, std::optional<std::uint64_t> parent,
                          const std::string& parent_path, bool visible, std::uint32_t depth) {
  // Excess depth ends only this branch, quietly, whereas the node limit ends the whole build.
  if (depth > traversal_depth_limit || tree.limit_hit) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::uint64_t som_index = i < som_indexes.size() ? som_indexes[i] : 0;
    if (!build_traversal_item(tree, items[i], som_index, parent, parent_path, visible, depth)) return;
  }
}

// Looks for the first piece below the node itself, then below each ancestor in turn. The nearest
// match settles the starting point: if the remaining pieces fail beneath it, the search does not
// go on to a higher ancestor.
std::optional<std::uint64_t> resolve_traverse_ref(const TraversalTree& tree, std::uint64_t node,
                                                  std::string_view reference) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = reference.find('.', start);
    // For the last piece `dot` is npos, which makes the count larger than what is left, and substr
    // cuts it at the end of the reference.
    pieces.push_back(base::trim_white_space(reference.substr(start, dot - start)));
    if (pieces.size() > reference_piece_limit) return std::nullopt;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::optional<std::uint64_t> from = node;
  while (from) {
    if (std::optional<std::uint64_t> found = find_traverse_step(tree, *from, pieces.front())) {
      for (std::size_t p = 1; p < pieces.size() && found; ++p) found = find_traverse_step(tree, *found, pieces[p]);
      if (!found) return std::nullopt;
      const TraversalNode& target = tree.nodes[*found];
      // An invisible container is refused as a target, while fields and draws are accepted
      // whatever their visibility.
      if (!is_container(target) || target.visible) return found;
      return std::nullopt;
    }
    from = tree.nodes[*from].parent;
  }
  return std::nullopt;
}

// Follows the sequence from `start` and appends a tab stop for each widget met. `visited` is
// shared between calls, so a walk stops where an earlier one has been and no node is recorded
// twice. References that form a loop, such as A to B and back to A, end at the second visit to A.
void walk_traversal(const TraversalTree& tree, std::uint64_t start, std::vector<std::uint8_t>& visited,
                    std::vector<std::pair<std::uint64_t, std::uint64_t>>& tabs) {
  const std::uint64_t limit = tree.nodes.size() * 66 + 16;
  std::uint64_t steps = 0;
  std::optional<std::uint64_t> current = start;
  while (current && *current < tree.nodes.size() && visited[*current] == 0 && steps < limit) {
    ++steps;
    visited[*current] = 1;
    const TraversalNode& node = tree.nodes[*current];
    std::optional<std::uint64_t> next;
    if (is_container(node) && node.visible) {
      // A container is entered through its `first` reference, or through its first ordered child
      // when that is absent or unresolved. Only a container with nothing to enter moves straight
      // on to what follows it.
      if (*node.first) next = resolve_traverse_ref(tree, *current, **node.first);
      if (!next) next = first_traversable_child(tree, *current, 0);
      if (!next) next = next_in_traversal(tree, *current);
    } else {
      if (node.widget) tabs.push_back(*node.widget);
      next = next_in_traversal(tree, *current);
    }
    current = next;
  }
}

// Changes the pages in place. Only slots whose widgets received a tab rank exchange contents; the
// other items keep their positions.
void apply_tab_order(const XfaForm& form, const XfaDataNode* data, const TemplateItem& root,
                     const SomNameIndexes* indexes, std::vector<LaidOutPage>& pages) {
  TraversalTree tree;
  tree.form = &form;
  tree.indexes = indexes;
  tree.data = data;
  tree.places = WidgetPlaces(0, base::SipHasher{base::random_sip_key()});
  for (std::uint64_t p = 0; p < pages.size(); ++p) {
    for (std::uint64_t i = 0; i < pages[p].items.size(); ++i) {
      // Only widgets directly in a page's item list are indexed; those inside a wrapper or a
      // rotated group take no part. The recorded item indexes hold until the items are moved at
      // the end.
      if (const Widget* w = std::get_if<Widget>(&pages[p].items[i].item)) {
        tree.places[w->record->som_path].emplace_back(p, i);
      }
    }
  }
  // Field nodes take places from the back, so each list is turned round to hand out the earliest
  // place first.
  for (auto& [path, list] : tree.places) std::ranges::reverse(list);
  build_traversal_item(tree, root, 0, std::nullopt, "", true, 0);
  // A partly built tree would rank only some of the widgets, so the pages are left in their
  // existing order.
  if (tree.limit_hit || tree.nodes.empty()) return;

  std::vector<std::uint8_t> visited(tree.nodes.size(), 0);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> tabs;
  walk_traversal(tree, 0, visited, tabs);
  // The widgets the walk missed, in document order.
  std::vector<std::uint64_t> missed;
  std::vector<std::uint64_t> stack = {0};
  while (!stack.empty()) {
    const std::uint64_t n = stack.back();
    stack.pop_back();
    const TraversalNode& node = tree.nodes[n];
    if (node.widget) missed.push_back(n);
    if (is_container(node) && node.visible) {
      // Pushed in reverse so that the first ordered child is popped first, which gives a
      // depth-first visit in order.
      for (auto c = node.ordered.rbegin(); c != node.ordered.rend(); ++c) stack.push_back(*c);
    }
  }
  for (std::uint64_t n : missed) {
    // Checked again for each node, because a walk started from an earlier missed widget may
    // already have passed this one.
    if (visited[n] == 0) walk_traversal(tree, n, visited, tabs);
  }

  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> positions;
  for (std::uint64_t t = 0; t < tabs.size(); ++t) positions[tabs[t]] = t;
  for (std::uint64_t p = 0; p < pages.size(); ++p) {
    // `listed` holds the page slots of ranked widgets in ascending order, and `ranked` pairs the
    // same item indexes with their tab ranks.
    std::vector<std::uint64_t> listed;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranked;
    for (std::uint64_t i = 0; i < pages[p].items.size(); ++i) {
      auto found = positions.find({p, i});
      if (found == positions.end()) continue;
      listed.push_back(i);
      ranked.emplace_back(found->second, i);
    }
    if (listed.empty()) continue;
    std::ranges::sort(ranked);
    std::vector<std::uint64_t> order(pages[p].items.size());
    for (std::uint64_t i = 0; i < order.size(); ++i) order[i] = i;
    // The lowest rank goes into the lowest slot. If items 1, 3 and 4 have ranks 7, 2 and 5, slots
    // 1, 3 and 4 receive items 3, 4 and 1, while items 0 and 2 stay put.
    for (std::size_t t = 0; t < listed.size(); ++t) order[listed[t]] = ranked[t].second;
    std::vector<std::uint8_t> used(order.size(), 0);
    // Items are moved out of the old list, so an index used twice would yield an emptied item and
    // lose another. Such a page is left unchanged.
    bool permutation = true;
    for (std::uint64_t i : order) {
      if (used[i] != 0) permutation = false;
      used[i] = 1;
    }
    if (!permutation) continue;
    std::vector<PageItem> items;
    items.reserve(order.size());
    for (std::uint64_t i : order) items.push_back(std::move(pages[p].items[i]));
    pages[p].items = std::move(items);
  }
}

}  // namespace varnosta::xfa
