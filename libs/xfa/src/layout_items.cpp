// One template item laid out into the box its container chose: subforms
// by their layout, areas, exclusion groups, draws and table rows.
#include "base/checked.hpp"
#include "base/utf8.hpp"
#include "xfa/data_lookup.hpp"
#include "xfa/layout_admission.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/layout_draws.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/layout_lookup.hpp"
#include "xfa/layout_measure.hpp"

#include <cmath>
#include <map>
#include <string>

namespace varnosta::xfa {

namespace {

// Only quoted in the warning text of instance_count. The clamp itself is instance_limit in
// data_instance_count, so both numbers have to change together or the message names the wrong
// limit.
inline constexpr std::uint64_t repeat_limit = 1000;

// Restores the caller's view flags when a step returns.
struct ViewFlagsScope {
  LayoutState& state;
  std::uint8_t screen, print;
  // The old flags are saved in the initializer list, before the body overwrites them. The scope
  // keeps a reference, so it has to end before the state does.
  ViewFlagsScope(LayoutState& s, ViewFlags flags) : state(s), screen(s.screen), print(s.print) {
    state.screen = flags.screen;
    state.print = flags.print;
  }
  // A copy would write the saved flags back a second time, possibly while another scope's flags
  // are in force.
  ViewFlagsScope(const ViewFlagsScope&) = delete;
  ViewFlagsScope& operator=(const ViewFlagsScope&) = delete;
  ~ViewFlagsScope() {
    state.screen = screen;
    state.print = print;
  }
};

// Invisible items keep their space just as visible ones do. The test has to match visible() in
// layout_measure.cpp: a child counted there and skipped here would put a container's height out of
// step with its children's positions.
bool takes_room(const NodeProperties& n) {
  return n.presence == PresenceKind::Visible || n.presence == PresenceKind::Invisible;
}

// Margins wider than the box leave a size of zero, not a negative one: a box 10 wide with margins
// of 6 and 6 gives w 0, with x still moved right by 6.
TextBox inset_box(const TextBox& box, const Margin& m) {
  return TextBox{box.x + m.left, box.y + m.top, std::fmax(box.w - (m.left + m.right), 0.0),
                 std::fmax(box.h - (m.top + m.bottom), 0.0)};
}

// Callers take this count before they draw an object, so push_split_candidate can be told how many
// items were there ahead of it.
std::size_t last_page_items(const LayoutState& state) { return state.pages.empty() ? 0 : state.pages.back().items.size(); }

// Zero also stands in for a position that the index list does not cover.
std::uint64_t index_at(const std::vector<std::uint64_t>& indexes, std::size_t i) {
  return i < indexes.size() ? indexes[i] : 0;
}

// The border goes before the content. Only text and images are registered as split candidates; a
// line or rectangle returns straight from its draw call, and a value of another kind leaves just
// the border.
LayoutResult lay_out_draw(LayoutState& state, const DrawNode& draw, const TextBox& box, const InheritedStyle& parent,
                          std::uint64_t som_index) {
  // Counted ahead of the border, so that the border's items belong to the split candidate along
  // with the content.
  const std::size_t before = last_page_items(state);
  if (draw.properties.border) {
    if (auto drawn = draw_border(state, *draw.properties.border, box); !drawn) return drawn;
  }
  const InheritedStyle style = child_style(parent, draw.properties, som_index);
  const TextBox content = inset_box(box, draw.properties.margin);
  const TemplateValue& value = draw.value;
  if (std::holds_alternative<std::string>(value) || std::holds_alternative<std::vector<RichParagraph>>(value)) {
    if (auto drawn = lay_out_text_draw(state, value, content, style); !drawn) return drawn;
    // The candidate spans the outer box, margins included, not the inset content box.
    push_split_candidate(state, before, box.y, box.h);
  } else if (const auto* image = std::get_if<TemplateImage>(&value)) {
    auto bytes = std::make_shared<const pdf::ByteBuffer>(image->data);
    if (auto placed = place_image(state, std::move(bytes), image->href.value_or(""), content); !placed) return placed;
    push_split_candidate(state, before, box.y, box.h);
  } else if (const auto* line = std::get_if<TemplateLine>(&value)) {
    return draw_line(state, *line, content);
  } else if (const auto* rect = std::get_if<TemplateRectangle>(&value)) {
    return draw_border(state, *rect->border, content);
  }
  return {};
}

// flow_layout decides the positions first, and this method then walks each placement's path back
// to its template item. It rebuilds the style and occurrence index on the way, so that the item is
// laid out under the same SOM path it was measured with.
LayoutResult lay_out_flowed_children(LayoutState& state, const ContainerNode& node, const TextBox& content,
                                     const InheritedStyle& style, std::uint64_t depth, bool right_to_left) {
  // Called only for its warning about data rows that do not fit. flow_layout counts instances
  // through instances_of, which reports nothing.
  for (const TemplateItem& child : node.children) {
    if (takes_room(child.properties())) (void)instance_count(state, child, style.som_path);
  }
  const FlowLayout flow = flow_layout(state, node.children, style, depth + 1, content.w, style.som_path);
  // Keyed by the address of the child list, so a set that is reached by many placements has its
  // indexes computed once. The lists belong to the template tree and stay put during the loop.
  std::map<const std::vector<TemplateItem>*, std::vector<std::uint64_t>> indexes_of;
  const auto indexes_for = [&indexes_of, &state](const std::vector<TemplateItem>& list) -> const std::vector<std::uint64_t>& {
    auto it = indexes_of.find(&list);
    if (it == indexes_of.end()) it = indexes_of.emplace(&list, som_occurrence_indexes(state.som_indexes.get(), list)).first;
    return it->second;
  };
  for (const FlowPlacement& p : flow.placements) {
    const std::vector<TemplateItem>* list = &node.children;
    InheritedStyle list_style = style;
    std::uint64_t level_depth = depth;
    const TemplateItem* target = nullptr;
    std::uint64_t target_index = 0;
    // Each step is a child position and an instance number, and the steps before the last one lead
    // through subform sets. The path {(2,1),(0,0)} means the second instance of the set at
    // position 2, then the first instance of that set's first child.
    for (std::size_t step = 0; step < p.path.size(); ++step) {
      const auto [position, instance] = p.path[step];
      if (position >= list->size()) {
        target = nullptr;
        break;
      }
      const TemplateItem& item = (*list)[position];
      const std::uint64_t index = base::saturating_add(index_at(indexes_for(*list), position), instance);
      const ContainerNode* set = item.subform();
      if (step + 1 < p.path.size() && set != nullptr && set->is_subform_set) {
        // On this path a set draws nothing itself. It only contributes its style and a level of
        // depth, derived exactly as place_children derives them while measuring.
        list_style = child_style(list_style, set->properties, index);
        list = &set->children;
        level_depth += 1;
        continue;
      }
      target = &item;
      target_index = index;
      break;
    }
    if (target == nullptr) continue;
    // The flow is computed left to right, and for right-to-left it is mirrored inside the content
    // box. With content.x 10, content.w 100 and an item 30 wide at p.x 0, the item starts at 110 -
    // 0 - 30 = 80.
    const double x = right_to_left ? (content.x + content.w) - p.x - p.width : content.x + p.x;
    const TextBox placed{x, content.y + p.y, p.width, std::fmax(p.height, 0.0)};
    if (auto laid = lay_out_item(state, *target, placed, list_style, level_depth + 1, target_index); !laid) return laid;
  }
  return {};
}

// Stacked layouts measure each child instance, place it at a running cursor and move the cursor
// down by the measured height. Flowed, row and positioned layouts are handed on to their own
// routines.
LayoutResult lay_out_subform(LayoutState& state, const ContainerNode& node, const TextBox& box,
                             const InheritedStyle& parent, std::uint64_t depth, std::uint64_t som_index) {
  // One unit is charged per subform. When the budget check fails, its result is passed up through
  // the callers and ends the layout.
  if (auto budget = check_work_budget(state, 1); !budget) return budget;
  if (node.properties.border && node.layout != LayoutKind::Row) {
    if (auto drawn = draw_border(state, *node.properties.border, box); !drawn) return drawn;
  }
  const InheritedStyle style = child_style(parent, node.properties, som_index);
  const TextBox content = inset_box(box, node.properties.margin);
  const std::vector<std::uint64_t> indexes = som_occurrence_indexes(state.som_indexes.get(), node.children);
  switch (node.layout) {
    case LayoutKind::Tb:
    case LayoutKind::Table: {
      // A table's columns are worked out once and shared by its rows, which is what lines the
      // cells up. A Tb subform has no use for them and keeps the list empty.
      const std::vector<double> columns =
          node.layout == LayoutKind::Table ? column_widths(node, content.w) : std::vector<double>{};
      double cursor = content.y;
      for (std::size_t i = 0; i < node.children.size(); ++i) {
        const TemplateItem& child = node.children[i];
        if (!takes_room(child.properties())) continue;
        const std::uint64_t n = instance_count(state, child, style.som_path);
        const ContainerNode* row = child.subform();
        // Only a row directly inside a table gets the table's columns. A row inside a Tb subform
        // goes through lay_out_item and works out columns of its own.
        const bool is_row = node.layout == LayoutKind::Table && row != nullptr && row->layout == LayoutKind::Row;
        for (std::uint64_t j = 0; j < n; ++j) {
          // Repeats continue from the child's own occurrence index: a child at index 2 with three
          // instances gets 2, 3 and 4. Each one therefore has its own SOM path and reads its own
          // data.
          const std::uint64_t index = base::saturating_add(index_at(indexes, i), j);
          if (is_row) {
            const double h = measure_table_row(state, *row, columns, style, depth + 1, content.w, index);
            const TextBox row_box{content.x, cursor, content.w, std::fmax(h, 0.0)};
            if (auto laid = lay_out_table_row(state, *row, columns, row_box, style, depth + 1, index); !laid) return laid;
            cursor += h;
            continue;
          }
          // Measured with the same style, depth step and offered width as in
          // measure_content_height, so the cursor ends where the container's measured height
          // expects it.
          const ItemSize size = measure_item(state, child, style, depth + 1, index, content.w);
          const TextBox child_box{content.x, cursor, size.width, std::fmax(size.height, 0.0)};
          if (auto laid = lay_out_item(state, child, child_box, style, depth + 1, index); !laid) return laid;
          cursor += size.height;
        }
      }
      return {};
    }
    case LayoutKind::Row:
      // The row draws the border itself, once.
      return lay_out_table_row(state, node, column_widths(node, content.w), box, parent, depth, som_index);
    case LayoutKind::LrTb:
    case LayoutKind::RlTb:
      return lay_out_flowed_children(state, node, content, style, depth, node.layout == LayoutKind::RlTb);
    case LayoutKind::Position:
      break;
  }
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (auto laid = lay_out_positioned_child(state, node.children[i], content, style, depth + 1, index_at(indexes, i));
        !laid) {
      return laid;
    }
  }
  return {};
}

}  // namespace

// Wraps data_instance_count, which does the counting and clamping, and adds a warning when the
// data holds more rows than are laid out. With 8 rows and a maximum of 5 it returns 5 and warns.
std::uint64_t instance_count(LayoutState& state, const TemplateItem& item, std::string_view parent_som_path) {
  const ContainerNode* subform = item.subform();
  if (subform == nullptr || state.form == nullptr) return 1;
  const std::uint64_t n = data_instance_count(*state.form, state.data, *subform, parent_som_path);
  const std::optional<std::string>& name = subform->properties.name;
  // Without data or a name there are no rows to compare, and a subform limited to one instance is
  // not treated as repeating, so none of these cases warns.
  if (state.data == nullptr || !name || (subform->occur.bounded && subform->occur.max == 1)) return n;
  const std::uint64_t rows = count_data_children(*state.data, resolve_som_path(*state.form, parent_som_path), *name);
  if (rows <= n) return n;
  // Tells the two reasons for a cut apart. A template maximum needs no explanation, while 1500
  // rows in an unbounded subform stop at 1000 and the message then names that limit.
  const bool at_maximum = subform->occur.bounded && n >= subform->occur.max;
  const std::string tail =
      at_maximum ? std::string() : "; " + std::to_string(repeat_limit) + " is the most one repeating subform lays out";
  add_warning(state, (name->empty() ? std::string("a subform") : *name) + ": the data holds " + std::to_string(rows) +
                         " rows; only the first " + std::to_string(n) + " are laid out (calculations see those)" + tail);
  return n;
}

// Central dispatch for one item whose box is already decided. It applies the item's view flags for
// the duration of the call, and containers come back here for their children with a greater depth.
LayoutResult lay_out_item(LayoutState& state, const TemplateItem& item, const TextBox& box,
                          const InheritedStyle& style, std::uint64_t depth, std::uint64_t som_index) {
  // Nesting beyond the limit ends quietly: the item is left out and the call still counts as a
  // success.
  if (depth > layout_depth_limit) return {};
  const NodeProperties& node = item.properties();
  warn_view_relevance(state, node);
  const ViewFlags flags = object_view_flags(node, ViewFlags{state.screen, state.print});
  // An item shown neither on screen nor in print draws nothing, but the space its container gave
  // it stays.
  if (flags.screen == 0 && flags.print == 0) return {};
  // Has to be a named variable. A temporary would be destroyed at the end of the statement and put
  // the old flags back before anything is drawn.
  const ViewFlagsScope scope(state, flags);
  switch (item.kind()) {
    case TemplateItemKind::Area: {
      // An area has no border or margin handling here; its children are positioned directly in the
      // box it was given.
      const InheritedStyle area_style = child_style(style, node, som_index);
      const std::vector<TemplateItem>& children = item.area()->children;
      const std::vector<std::uint64_t> indexes = som_occurrence_indexes(state.som_indexes.get(), children);
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (auto laid = lay_out_positioned_child(state, children[i], box, area_style, depth + 1, index_at(indexes, i));
            !laid) {
          return laid;
        }
      }
      return {};
    }
    case TemplateItemKind::Field: {
      const std::size_t before = last_page_items(state);
      if (auto laid = lay_out_field(state, *item.field(), box, style, std::nullopt, som_index); !laid) return laid;
      push_split_candidate(state, before, box.y, box.h);
      return {};
    }
    case TemplateItemKind::Draw:
      return lay_out_draw(state, *item.draw(), box, style, som_index);
    case TemplateItemKind::ExclGroup:
      return lay_out_exclusion_group(state, *item.excl_group(), box, style, depth, som_index);
    case TemplateItemKind::Subform:
      return lay_out_subform(state, *item.subform(), box, style, depth, som_index);
  }
  return {};
}

// Works in two passes: the members are first placed according to the group's layout, then each is
// laid out as a field with a RadioContext that ties it to the group's name and value.
LayoutResult lay_out_exclusion_group(LayoutState& state, const ExclGroupNode& group, const TextBox& box,
                                     const InheritedStyle& parent, std::uint64_t depth, std::uint64_t som_index) {
  if (group.properties.border) {
    if (auto drawn = draw_border(state, *group.properties.border, box); !drawn) return drawn;
  }
  const InheritedStyle style = child_style(parent, group.properties, som_index);
  // The group's value is its data by SOM path, as a field's is.
  std::optional<std::string> value;
  if (state.data != nullptr && state.form != nullptr) {
    value = bound_data_text(state.data, resolve_som_path(*state.form, style.som_path));
  }
  const double cx = box.x + group.properties.margin.left;
  const double cy = box.y + group.properties.margin.top;
  const double cw = std::fmax(box.w - (group.properties.margin.left + group.properties.margin.right), 0.0);
  // Asked for once, before the loop, because the members have to share a single name to act as one
  // radio group.
  const std::string group_name = group.properties.name ? unique_field_name(state, *group.properties.name, false)
                                                       : unique_field_name(state, "group", true);
  // The copies have the same order as group.fields, so a position in this list is also a position
  // there.
  const std::vector<TemplateItem> members = exclgroup_member_items(group);
  const std::vector<std::uint64_t> indexes = som_occurrence_indexes(state.som_indexes.get(), members);

  std::vector<MemberPlacement> placements;
  if (group.layout == LayoutKind::Position) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      const NodeProperties& m = members[i].properties();
      if (!takes_room(m)) continue;
      const double mx = m.x.value_or(0);
      const double my = m.y.value_or(0);
      // The width offered is what remains to the right of the member's x, and at least 1.
      const ItemSize size = measure_item(state, members[i], style, depth + 1, index_at(indexes, i), std::fmax(cw - mx, 1.0));
      // x and y name the anchor point, not the corner: with x 50, a width of 20 and anchor_x 0.5
      // the left edge is at 40.
      placements.push_back(MemberPlacement{i, mx - size.width * m.anchor_x, my - size.height * m.anchor_y, size.width,
                                           size.height});
    }
  } else if (group.layout == LayoutKind::Tb) {
    double y = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      // Skipped members leave a gap in i but not in y, so MemberPlacement still carries the
      // member's real position.
      if (!takes_room(members[i].properties())) continue;
      const ItemSize size = measure_item(state, members[i], style, depth + 1, index_at(indexes, i), cw);
      placements.push_back(MemberPlacement{i, 0, y, size.width, size.height});
      y += size.height;
    }
  } else {
    placements = flow_layout_members(state, group, style, depth + 1, cw).placements;
  }

  for (const MemberPlacement& p : placements) {
    if (p.member >= group.fields.size()) continue;
    const FieldNode& member = group.fields[p.member];
    // Members go straight to lay_out_field and not through lay_out_item, so the view checks made
    // there are repeated here.
    warn_view_relevance(state, member.properties);
    const ViewFlags flags = object_view_flags(member.properties, ViewFlags{state.screen, state.print});
    if (flags.screen == 0 && flags.print == 0) continue;
    RadioContext radio;
    // The on value is what the data holds for the member: its saved item
    // when the items are saved apart from the shown ones.
    const std::vector<std::string>& items = data_items(member);
    const std::string_view first_item = items.empty() ? std::string_view() : base::trim_white_space(items.front());
    // A member without a usable first item falls back to its position counted from one, so the
    // third member gets "3".
    radio.on_value = first_item.empty() ? std::to_string(p.member + 1) : std::string(first_item);
    radio.group_name = group_name;
    // Both sides have been trimmed of white space, here and in bound_data_text. With no value in
    // the data, no member is selected.
    radio.selected = value && *value == radio.on_value;
    radio.tooltip = member.tool_tip ? member.tool_tip : group.tool_tip;
    const TextBox member_box{cx + p.x, cy + p.y, p.width, std::fmax(p.height, 0.0)};
    // Declared inside the loop body, so one member's flags are undone before the next member's are
    // worked out.
    const ViewFlagsScope scope(state, flags);
    LayoutResult laid;
    // A required group makes its members required. The template node is const, so the change is
    // made on a copy that lives only for this call.
    if (group.required && !member.required) {
      FieldNode required = clone_field_node(member);
      required.required = true;
      laid = lay_out_field(state, required, member_box, style, radio, index_at(indexes, p.member));
    } else {
      laid = lay_out_field(state, member, member_box, style, radio, index_at(indexes, p.member));
    }
    if (!laid) return laid;
  }
  return {};
}

// Draws a row with the columns it is given. The style argument is the parent's; the row's own is
// derived here. Table layout calls this directly, which is why the depth and view checks of
// lay_out_item appear again.
LayoutResult lay_out_table_row(LayoutState& state, const ContainerNode& row, const std::vector<double>& columns,
                               const TextBox& box, const InheritedStyle& style, std::uint64_t depth,
                               std::uint64_t som_index) {
  if (depth > layout_depth_limit) return {};
  warn_view_relevance(state, row.properties);
  const ViewFlags flags = object_view_flags(row.properties, ViewFlags{state.screen, state.print});
  if (flags.screen == 0 && flags.print == 0) return {};
  const ViewFlagsScope scope(state, flags);
  if (row.properties.border) {
    if (auto drawn = draw_border(state, *row.properties.border, box); !drawn) return drawn;
  }
  const InheritedStyle cell_style = child_style(style, row.properties, som_index);
  const TextBox content = inset_box(box, row.properties.margin);
  // Measured again from the row's content width, because the table's earlier pass through
  // measure_table_row returned only a height and not the cells.
  const RowCells cells = measure_row_cells(state, row, columns, cell_style, depth, content.w);
  const std::vector<std::uint64_t> indexes = som_occurrence_indexes(state.som_indexes.get(), row.children);
  for (const RowCell& cell : cells.cells) {
    if (cell.child >= row.children.size()) continue;
    // Cells take the full content height of the row, not their measured height, so neighbours end
    // on the same line: in a row with 30 of content height, a cell measured at 18 becomes 30 high.
    const TextBox cell_box{content.x + cell.x, content.y, cell.width, content.h};
    if (auto laid = lay_out_item(state, row.children[cell.child], cell_box, cell_style, depth + 1,
                                 index_at(indexes, cell.child));
        !laid) {
      return laid;
    }
  }
  return {};
}

}  // namespace varnosta::xfa
