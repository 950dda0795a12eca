// The layout driver: pages from page areas, the root subform's flow, the
// pages page areas demand, the page count and the tab order.
#include "base/checked.hpp"
#include "xfa/layout_admission.hpp"
#include "xfa/layout_bound_values.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/layout_measure.hpp"
#include "xfa/layout_pages.hpp"
#include "xfa/layout_tab_order.hpp"

#include "som_name_indexes.hpp"

#include <cmath>
#include <memory>
#include <string>

#include <utility>

namespace varnosta::xfa {

namespace {

inline constexpr std::uint64_t page_limit = 500;

// Stands in when the template has no page areas. The content area leaves 36 on each side: 612 less
// 72 is 540, and 792 less 72 is 720.
PageArea default_page_area() {
  PageArea area;
  area.width = 612;
  area.height = 792;
  area.content_areas.push_back(ContentArea{36, 36, 540, 720});
  return area;
}

bool overrides_touch(const XfaOverrides& overrides, const std::string& prefix) {
  for (const auto* map : {&overrides.presence, &overrides.access}) {
    // In an ordered map the keys sharing a prefix stand together, starting at its lower bound, so
    // testing that one entry is enough.
    const auto it = map->lower_bound(prefix);
    if (it != map->end() && it->first.starts_with(prefix)) return true;
  }
  return false;
}

// Puts the screen and print flags back on each way out of the scope, including the early return
// when a child fails to lay out.
struct ViewFlagsGuard {
  LayoutState& state;
  std::uint8_t screen, print;
  explicit ViewFlagsGuard(LayoutState& s) : state(s), screen(s.screen), print(s.print) {}
  ViewFlagsGuard(const ViewFlagsGuard&) = delete;
  ViewFlagsGuard& operator=(const ViewFlagsGuard&) = delete;
  ~ViewFlagsGuard() {
    state.screen = screen;
    state.print = print;
  }
};

std::size_t last_page_items(const LayoutState& state) { return state.pages.empty() ? 0 : state.pages.back().items.size(); }

}  // namespace

LayoutResult start_page(LayoutState& state, std::uint64_t index) {
  // Checked before the page is added, so this also ends loops that keep asking for pages.
  if (state.pages.size() >= page_limit) {
    return std::unexpected(XfaError::with_message("the form lays out to more than " + std::to_string(page_limit) + " pages"));
  }
  if (!state.page_areas || index >= state.page_areas->size()) {
    return std::unexpected(XfaError::unreadable("the template has no page area"));
  }
  const PageArea& area = (*state.page_areas)[index];
  // Counted before the children are laid out, because the page's path below is derived from this
  // number.
  state.page_area_uses[index] = base::saturating_add<std::uint64_t>(state.page_area_uses[index], 1);
  LaidOutPage page;
  page.area_name = area.name;
  page.width = area.width;
  page.height = area.height;
  state.pages.push_back(std::move(page));

  ContentAreaCursor cursor;
  cursor.page_area = index;
  cursor.content_area = 0;
  if (!area.content_areas.empty()) {
    const ContentArea& c = area.content_areas.front();
    cursor.x = c.x;
    cursor.y = c.y;
    cursor.w = c.w;
    cursor.h = c.h;
  } else {
    // With no content area, the flow gets the full size of the page.
    cursor.w = area.width;
    cursor.h = std::fmax(area.height, 0.0);
  }
  cursor.cursor_y = cursor.y;
  cursor.state = 0;
  state.area = cursor;

  const std::uint64_t uses = state.page_area_uses[index];
  // The count already includes this page, so the second page made from an area "P" gets the path
  // "P[1]".
  const std::uint64_t k = uses == 0 ? 0 : uses - 1;
  InheritedStyle style;
  // An unnamed page area makes no step of the data, but each page's copy of
  // its fields keeps a path of its own, by the page's place in the page set.
  if (area.name) {
    style.som_path = *area.name + "[" + std::to_string(k) + "]";
  } else {
    // The page has already been pushed, so the last position is its own.
    style.som_path = "#pageArea[" + std::to_string(state.pages.size() - 1) + "]";
  }

  const std::vector<TemplateItem>* items = &area.children;
  // The trailing dot limits the match to keys below this page copy. The children are copied just
  // when an override applies, since the shared page area also serves other pages.
  if (area.name && state.overrides != nullptr && overrides_touch(*state.overrides, style.som_path + ".")) {
    auto copy = std::make_shared<std::vector<TemplateItem>>(copy_template_items(area.children));
    apply_overrides(*copy, style.som_path, *state.overrides, 1);
    items = copy.get();
    // The state takes over ownership, which keeps the raw items pointer valid after this block and
    // the copy alive beyond this call.
    state.page_area_copies.push_back(std::move(copy));
  }

  ViewFlagsGuard guard(state);
  state.screen = 1;
  state.print = 1;
  // Taken from the original children, as the indexes find a list by its address and don't know the
  // copy. The loop below therefore needs the copy to have the same length and order.
  const std::vector<std::uint64_t> indexes = som_occurrence_indexes(state.som_indexes.get(), area.children);
  const TextBox page_box{0, 0, area.width, area.height};
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (auto laid = lay_out_positioned_child(state, (*items)[i], page_box, style, 1, indexes[i]); !laid) return laid;
  }
  return {};
}

LayoutResult start_next_page(LayoutState& state) {
  if (!state.page_areas || state.page_areas->empty()) {
    return std::unexpected(XfaError::unreadable("the template has no page area"));
  }
  const std::vector<PageArea>& areas = *state.page_areas;
  // The exchange clears the request, so it is used up by one call, even when it is out of range
  // and the normal choice follows.
  if (const std::optional<std::uint64_t> wanted = std::exchange(state.next_page_area, std::nullopt);
      wanted && *wanted < areas.size()) {
    return start_page(state, *wanted);
  }
  // Takes the first area that may still be used, and the last one when they are all used up. With
  // A allowed once and B twice, the pages are A, B, B and then B again.
  std::uint64_t chosen = areas.size() - 1;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (!areas[i].occur_bounded || state.page_area_uses[i] < areas[i].occur_max) {
      chosen = i;
      break;
    }
  }
  return start_page(state, chosen);
}

// Measures an item, places it by its anchor and lays it out. Hidden and inactive items produce
// nothing, while invisible ones go on to lay_out_item. A turned draw has its new page items
// gathered into one rotated group.
LayoutResult lay_out_positioned_child(LayoutState& state, const TemplateItem& item, const TextBox& box,
                                      const InheritedStyle& style, std::uint64_t depth, std::uint64_t som_index) {
  const NodeProperties& node = item.properties();
  if (node.presence == PresenceKind::Hidden || node.presence == PresenceKind::Inactive) return {};
  const double x0 = node.x.value_or(0);
  const double y0 = node.y.value_or(0);
  // At least 1, so an item starting beyond the right edge is still measured with a positive width.
  const double available = std::fmax(box.w - x0, 1.0);
  const ItemSize size = measure_item(state, item, style, depth + 1, som_index, available);
  // The anchors are fractions of the size: x 100 with anchor 0.5 and width 40 puts the left edge
  // at 80.
  const TextBox placed{x0 - node.anchor_x * size.width + box.x, y0 - node.anchor_y * size.height + box.y, size.width,
                       std::fmax(size.height, 0.0)};
  // Remembers where the page's items end, so that the ones added by this child can be told apart
  // afterwards.
  const std::size_t before = last_page_items(state);
  if (auto laid = lay_out_item(state, item, placed, style, depth + 1, som_index); !laid) return laid;

  const std::uint8_t turns = node.rotate;
  if (item.kind() != TemplateItemKind::Draw || turns < 1 || turns > 3 || state.pages.empty()) return {};
  std::vector<PageItem>& page = state.pages.back().items;
  if (page.size() <= before) return {};
  auto group = std::make_unique<RotatedGroupRecord>();
  // Moves the draw's items out of the page; the emptied slots are removed next, and the group then
  // takes the position of the first.
  group->items.assign(std::make_move_iterator(page.begin() + static_cast<std::ptrdiff_t>(before)),
                      std::make_move_iterator(page.end()));
  page.resize(before);
  group->anchor_x = x0 + box.x;
  group->anchor_y = y0 + box.y;
  group->quarter_turns = turns;
  // The draw's own box (before the container's offset) turned about (x0, y0).
  const double left = x0 - node.anchor_x * size.width;
  const double top = y0 - node.anchor_y * size.height;
  const double w = size.width;
  const double h = std::fmax(size.height, 0.0);
  double turned_top = top;
  double turned_h = h;
  // Finds the vertical extent after turning. For a box 40 by 10 with its top left at the anchor
  // and y0 100, one turn covers 60 to 100, two turns 90 to 100 and three turns 100 to 140.
  if (turns == 1) {
    turned_top = y0 - (left + w - x0);
    turned_h = w;
  } else if (turns == 2) {
    turned_top = y0 - (top + h - y0);
  } else {
    turned_top = y0 + (left - x0);
    turned_h = w;
  }
  group->top = turned_top + box.y;
  group->bottom = turned_top + turned_h + box.y;
  // Placed into the page first: g++ 12 takes a moved variant temporary for
  // uninitialised.
  page.emplace_back().item.emplace<RotatedGroup>(RotatedGroup{std::move(group)});
  // A split candidate recorded at this position referred to an item now inside the group, so it no
  // longer fits the page.
  if (!state.split_candidates.empty() && state.split_candidates.back().first == before) state.split_candidates.pop_back();
  return {};
}

// Lays out the whole form: the first page, the root's flow, pages still owed, then page numbers
// and tab order. The state borrows the form copy, the data and the overrides, so these must stay
// in place until the end.
std::expected<LaidOutForm, XfaError> layout_form(const FormInstance& instance, const XfaDataNode* data,
                                                 const XfaOverrides& overrides) {
  // The form the lookups by SOM path read: the instance as it stands.
  XfaForm form;
  form.root = clone_container_node(instance.root);
  form.page_number_fields = instance.page_number_fields;
  form.embed_names = instance.embed_names;
  form.embed_paths = instance.embed_paths;

  auto areas = std::make_shared<std::vector<PageArea>>();
  if (instance.root.page_areas && !instance.root.page_areas->empty()) {
    *areas = clone_page_areas(*instance.root.page_areas);
  } else {
    areas->push_back(default_page_area());
  }

  LayoutState state;
  state.bound_values = build_bound_value_table(form, data);
  const TemplateItem root(clone_container_node(instance.root));
  {
    const std::vector<TemplateItem> top = {root};
    collect_field_names(top, state.template_names, 0);
  }
  state.form = &form;
  state.data = data;
  state.overrides = &overrides;
  state.page_area_uses.assign(areas->size(), 0);
  state.page_areas = areas;
  // Built over this root and these areas rather than over the form copy, because lookups go by
  // list address and these are the lists being laid out.
  state.som_indexes = std::make_shared<const SomNameIndexes>(*root.subform(), *areas);

  // The flow needs a page and a content area cursor to start from, so the first page comes before
  // it.
  if (auto first = start_next_page(state); !first) return std::unexpected(first.error());
  const PresenceKind presence = root.properties().presence;
  // A hidden or inactive root has no flow, but the pages and their own content are still made.
  if (presence == PresenceKind::Visible || presence == PresenceKind::Invisible) {
    if (auto laid = lay_out_flowing_container(state, root, std::nullopt, InheritedStyle{}, 0, 0); !laid) {
      return std::unexpected(laid.error());
    }
  }
  for (std::size_t i = 0; i < areas->size(); ++i) {
    // Adds pages until the area's minimum is met: a minimum of 3 with one use so far adds two.
    // start_page raises the count or fails, so the loop ends.
    while (state.page_area_uses[i] < (*areas)[i].occur_min) {
      if (auto page = start_page(state, i); !page) return std::unexpected(page.error());
    }
  }
  if (auto budget = check_work_budget(state, 0); !budget) return std::unexpected(budget.error());
  // The total is known just now, after the last page has been added, so page numbers can't be
  // filled in earlier.
  const std::string count = std::to_string(state.pages.size());
  for (std::size_t i = 0; i < state.pages.size(); ++i) {
    fill_page_numbers(state.pages[i].items, std::to_string(i + 1), count);
  }
  apply_tab_order(form, data, root, state.som_indexes.get(), state.pages);

  LaidOutForm out;
  out.pages = std::move(state.pages);
  out.warnings = std::move(state.warnings);
  return out;
}

}  // namespace varnosta::xfa
