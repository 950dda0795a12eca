/*
 * Works out how large template items will be before they are drawn. measure_item settles an item's
 * width, then asks for its content height at that width, and containers call it again for their
 * children, so the whole subtree is walked. Flowed content is placed by place_children, whose
 * placements the drawing code reuses. Sizes of subforms and areas are kept in state.measure_cache,
 * and state.work counts the calls so that a huge form ends in rough sizes instead of endless work.
 */
#include "xfa/layout_measure.hpp"

#include "base/checked.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/layout_lookup.hpp"
#include "xfa/picture_probe.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace varnosta::xfa {

namespace {

// Invisible items still take up room. Has to agree with takes_room in layout_items.cpp, which
// decides what is actually placed.
bool visible(const TemplateItem& item) {
  const PresenceKind p = item.properties().presence;
  return p == PresenceKind::Visible || p == PresenceKind::Invisible;
}

// Stays at 1 or more even when the margins exceed the width: 20 wide with margins of 15 and 15
// gives 1.
double content_width_of(const NodeProperties& n, double width) {
  return std::fmax(width - n.margin.left - n.margin.right, 1.0);
}

// The silent counterpart of instance_count: the same count from data_instance_count, but no
// warning, since measuring may visit an item many times. Without a form the template's initial
// count is used, kept between 1 and 1000.
std::uint64_t instances_of(const LayoutState& state, const TemplateItem& item, std::string_view parent_path) {
  const ContainerNode* subform = item.subform();
  if (subform == nullptr) return 1;
  if (state.form == nullptr) return subform->occur.initial == 0 ? 1 : std::min<std::uint64_t>(subform->occur.initial, 1000);
  return data_instance_count(*state.form, state.data, *subform, parent_path);
}

// Packs the node address, the exact bits of the width, the depth and the path into one string. The
// first three have a fixed length, so the path can follow without a separator. Widths that differ
// only in the last bit get separate entries.
std::string cache_key(const void* node, double width, std::uint64_t depth, std::string_view path) {
  std::string key(sizeof(void*) + 16, '\0');
  const auto address = reinterpret_cast<std::uintptr_t>(node);
  const auto bits = std::bit_cast<std::uint64_t>(width);
  std::memcpy(key.data(), &address, sizeof address);
  std::memcpy(key.data() + sizeof address, &bits, 8);
  std::memcpy(key.data() + sizeof address + 8, &depth, 8);
  key.append(path);
  return key;
}

// The address serves as the node's identity in the cache, which holds only while the template tree
// stays where it is. The temporary copies from exclgroup_member_items are fields, and fields are
// not cached, so a reused address cannot bring back a stale size.
const void* node_address(const TemplateItem& item) { return &item.properties(); }

// The caption styles of a field: its font under the caption's, the parent's
// paragraph under the caption's.
double caption_natural_width(const FieldNode& field, const InheritedStyle& style, const ParaSpec& parent_para,
                             const ReferenceResolver& resolver, bool& has_text) {
  // Lets the caller tell a caption without measurable text from one whose width is simply 0.
  has_text = false;
  if (!field.caption) return 0;
  const FontSpec font = inherit_font(style.font, field.caption->font);
  const ParaSpec para = inherit_para(parent_para, field.caption->para);
  const std::optional<double> w = text_natural_width(field.caption->value, font, para, resolver);
  has_text = w.has_value();
  return w.value_or(0);
}

// Fills lines from left to right and wraps when the next item does not fit. The cursor and line
// height are passed by reference through nested sets, so a set's children share lines with its
// siblings instead of starting a block of their own. The path grows and shrinks with the recursion
// and records how to find each item again.
void place_children(LayoutState& state, const std::vector<TemplateItem>& children, const InheritedStyle& style,
                    std::uint64_t depth, double width, std::string_view som_path,
                    std::vector<std::pair<std::uint64_t, std::uint64_t>>& path, double& x, double& y, double& line,
                    std::vector<FlowPlacement>& out, bool with_instances) {
  // Items nested too deeply get no placement, so the drawing code does not see them either.
  if (depth > layout_depth_limit) return;
  const std::vector<std::uint64_t> occurrences = som_occurrence_indexes(state.som_indexes.get(), children);
  for (std::size_t i = 0; i < children.size(); ++i) {
    const TemplateItem& child = children[i];
    if (!visible(child)) continue;
    const std::uint64_t n = with_instances ? instances_of(state, child, som_path) : 1;
    const ContainerNode* set = child.subform();
    if (set != nullptr && set->is_subform_set) {
      for (std::uint64_t j = 0; j < n; ++j) {
        // Each instance of a set has its own SOM path, so nested counts are read from that
        // instance's data.
        const InheritedStyle set_style =
            child_style(style, set->properties, base::saturating_add(occurrences[i], j));
        path.emplace_back(i, j);
        place_children(state, set->children, set_style, depth + 1, width, set_style.som_path, path, x, y, line, out,
                       with_instances);
        path.pop_back();
      }
      continue;
    }
    for (std::uint64_t j = 0; j < n; ++j) {
      const ItemSize size = measure_item(state, child, style, depth + 1, base::saturating_add(occurrences[i], j), width);
      // An item wider than the line is not wrapped when it already stands at the start, which
      // would only add an empty line. With a width of 100 and items of 60 and 50, the second moves
      // to the next line. The tolerance keeps rounding errors from causing a break.
      if (x > 0 && x + size.width > width + flow_tolerance) {
        // The finished line's height has to be added before it is reset for the new line.
        y += line;
        x = 0;
        line = 0;
      }
      FlowPlacement p;
      p.path = path;
      p.path.emplace_back(i, j);
      p.x = x;
      p.y = y;
      p.width = size.width;
      p.height = std::fmax(size.height, 0.0);
      out.push_back(std::move(p));
      x += size.width;
      // The tallest item decides how far the next line moves down.
      line = std::fmax(line, size.height);
    }
  }
}

// Side-by-side layouts need the sum of their children's widths, stacked ones the largest, and
// positioned ones the farthest right edge. The result is held to the content width on offer, so
// children of 60 and 70 in 100 give 100 when flowed and 70 when stacked.
double container_width(LayoutState& state, LayoutKind layout, const std::vector<TemplateItem>& children,
                       const InheritedStyle& style, std::uint64_t depth, double cw) {
  const std::vector<std::uint64_t> occurrences = som_occurrence_indexes(state.som_indexes.get(), children);
  switch (layout) {
    case LayoutKind::LrTb:
    case LayoutKind::RlTb:
    case LayoutKind::Row: {
      double s = 0;
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (visible(children[i])) s += measure_item(state, children[i], style, depth + 1, occurrences[i], cw).width;
      }
      return s > cw + flow_tolerance ? cw : s;
    }
    case LayoutKind::Tb:
    case LayoutKind::Table: {
      double largest = 0;
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (visible(children[i])) {
          largest = std::fmax(largest, measure_item(state, children[i], style, depth + 1, occurrences[i], cw).width);
        }
      }
      return std::fmin(largest, cw);
    }
    case LayoutKind::Position:
      break;
  }
  return std::fmin(positioned_content_width(state, children, style, depth, cw), cw);
}

// The width an item wants when the template gives none, with its own margins included. Returning
// available means that the content suggests no width of its own and the item fills the space it is
// offered.
double natural_width(LayoutState& state, const TemplateItem& item, const InheritedStyle& parent,
                     const InheritedStyle& style, std::uint64_t depth, double available) {
  const NodeProperties& n = item.properties();
  const double margins = n.margin.left + n.margin.right;
  const double cw = content_width_of(n, available);
  const ReferenceResolver resolver = measure_reference_resolver(state);
  if (const FieldNode* field = item.field()) {
    if (field->ui_kind == UiKind::CheckButton) return check_button_width(*field, style, resolver).first + margins;
    if (field->ui_kind == UiKind::Button && field->caption) {
      bool has_text = false;
      const double w = caption_natural_width(*field, style, parent.para, resolver, has_text);
      // A button whose caption has no measurable text cannot be fitted to it, so it takes the
      // offered width.
      if (!has_text) return available;
      return w + margins + field->widget_margin.left + field->widget_margin.right;
    }
    return available;
  }
  if (const DrawNode* draw = item.draw()) {
    const std::optional<double> w = text_natural_width(draw->value, style.font, style.para, resolver);
    return w ? *w + margins : available;
  }
  if (const AreaNode* area = item.area()) {
    return positioned_content_width(state, area->children, style, depth, cw) + margins;
  }
  if (const ContainerNode* s = item.subform()) {
    // Fixed column widths decide a table's width without measuring a single cell.
    if (s->layout == LayoutKind::Table && !s->column_widths.empty()) {
      double sum = 0;
      for (double c : s->column_widths) sum += c;
      return std::fmin(sum, cw) + margins;
    }
    return container_width(state, s->layout, s->children, style, depth, cw) + margins;
  }
  if (const ExclGroupNode* g = item.excl_group()) {
    return container_width(state, g->layout, exclgroup_member_items(*g), style, depth, cw) + margins;
  }
  return available;
}

}  // namespace

// The resolver keeps a reference to the state and must not outlive it. It passes no context, so a
// bound reference resolves to the display text stored with its entry and not to the value of a
// particular instance.
ReferenceResolver measure_reference_resolver(const LayoutState& state) {
  return [&state](std::string_view reference, std::uint64_t budget) {
    return bound_field_display_text(state, reference, budget, std::nullopt);
  };
}

// Width comes first because the height depends on it. For both, a size from the template wins over
// the content, then the minimum is applied and the maximum last, so a minimum of 50 with a maximum
// of 40 gives 40.
ItemSize measure_item(LayoutState& state, const TemplateItem& item, const InheritedStyle& parent, std::uint64_t depth,
                      std::uint64_t som_index, double available) {
  const NodeProperties& n = item.properties();
  state.work = base::saturating_add<std::uint64_t>(state.work, 1);
  // Past either limit the item is no longer examined: it gets its template size, or the offered
  // width and no height. These rough sizes return before the cache is written, so they are not
  // kept.
  if (depth > layout_depth_limit || state.work > work_limit) {
    return ItemSize{n.w.value_or(available), n.h.value_or(0)};
  }
  const InheritedStyle style = child_style(parent, n, som_index);
  const bool cached = item.kind() == TemplateItemKind::Subform || item.kind() == TemplateItemKind::Area;
  std::string key;
  if (cached) {
    // The path is part of the key only when there is data, since repeated instances may then hold
    // different text. Without data it stays empty and the instances share one entry.
    key = cache_key(node_address(item), available, depth, state.data != nullptr ? style.som_path : std::string());
    const auto hit = state.measure_cache.find(key);
    // Paragraph and font settings are not in the key, so they are compared here. On a mismatch the
    // item is measured again and the entry is overwritten.
    if (hit != state.measure_cache.end() && hit->second.para == style.para && hit->second.font == style.font) {
      return ItemSize{hit->second.width, hit->second.height};
    }
  }
  double width = 0;
  if (n.w) {
    width = *n.w;
  } else {
    // Only a natural width is held to the space on offer; a width set in the template may exceed
    // it.
    width = std::fmin(natural_width(state, item, parent, style, depth, available), available);
  }
  if (n.min_w) width = std::fmax(width, *n.min_w);
  // A maximum of 0 counts as no maximum, for the height below as well.
  if (n.max_w && *n.max_w > 0) width = std::fmin(width, *n.max_w);
  width = std::fmax(width, 0.0);

  double height = 0;
  if (n.h) {
    height = *n.h;
  } else {
    // measure_content_height leaves out the item's own margins, so they are added here.
    height = measure_content_height(state, item, style, parent.para, content_width_of(n, width), depth) +
             n.margin.top + n.margin.bottom;
  }
  // A subform without a fixed height follows its content, and min_h is not applied to it: 30 of
  // content with a min_h of 100 measures 30.
  const bool growable_subform = item.kind() == TemplateItemKind::Subform && !n.h;
  if (n.min_h && !growable_subform) height = std::fmax(height, *n.min_h);
  if (n.max_h && *n.max_h > 0) height = std::fmin(height, *n.max_h);
  height = std::fmax(height, 0.0);

  if (cached) state.measure_cache[key] = MeasureCacheEntry{style.para, style.font, width, height};
  return ItemSize{width, height};
}

// Returns the content's height without the item's margins. The style passed in is the item's own,
// already derived, while parent_para is the parent's paragraph, needed by fields.
double measure_content_height(LayoutState& state, const TemplateItem& item, const InheritedStyle& style,
                              const ParaSpec& parent_para, double width, std::uint64_t depth) {
  const ReferenceResolver resolver = measure_reference_resolver(state);
  if (const AreaNode* area = item.area()) return positioned_content_height(state, area->children, style, depth, width);
  if (const FieldNode* field = item.field()) {
    // Stays empty unless the field is named and both form and data exist. A value found there is
    // handed on because longer text can need more height.
    std::optional<std::string> bound;
    if (state.form != nullptr && state.data != nullptr && field->properties.name) {
      bound = bound_data_text(state.data, resolve_som_path(*state.form, style.som_path));
    }
    return field_content_height(*field, style, parent_para, width,
                                bound ? std::optional<std::string_view>(*bound) : std::nullopt, resolver);
  }
  if (const DrawNode* draw = item.draw()) {
    if (std::holds_alternative<std::string>(draw->value) ||
        std::holds_alternative<std::vector<RichParagraph>>(draw->value)) {
      return text_block_height(value_paragraphs(draw->value), style.para, font_metrics(style.font), resolver, width);
    }
    if (const auto* image = std::get_if<TemplateImage>(&draw->value)) {
      const std::optional<PixelSize> px = checked_image_pixel_size(image->data);
      // Keeps the picture's proportions: 200 by 100 pixels at a width of 50 gives a height of 25.
      // An image whose size cannot be read, or has zero width, is taken as square.
      if (px && px->width != 0) return width * px->height / px->width;
      return width;
    }
    // Lines, rectangles and empty draws ask for no height themselves; only the template's sizes
    // and margins give them one.
    return 0;
  }
  if (const ExclGroupNode* group = item.excl_group()) {
    const std::vector<TemplateItem> members = exclgroup_member_items(*group);
    if (group->layout == LayoutKind::Position) return positioned_content_height(state, members, style, depth, width);
    if (group->layout == LayoutKind::Tb) {
      const std::vector<std::uint64_t> occurrences = som_occurrence_indexes(state.som_indexes.get(), members);
      double sum = 0;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (visible(members[i])) sum += measure_item(state, members[i], style, depth + 1, occurrences[i], width).height;
      }
      return sum;
    }
    return flow_layout_members(state, *group, style, depth, width).height;
  }
  const ContainerNode* subform = item.subform();
  if (subform == nullptr) return 0;
  const std::vector<TemplateItem>& children = subform->children;
  const std::vector<std::uint64_t> occurrences = som_occurrence_indexes(state.som_indexes.get(), children);
  switch (subform->layout) {
    case LayoutKind::Position:
      return positioned_content_height(state, children, style, depth, width);
    case LayoutKind::Tb: {
      double sum = 0;
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (!visible(children[i])) continue;
        // Instances are measured one by one and not multiplied, because each reads its own data
        // and can come out at a different height.
        const std::uint64_t n = instances_of(state, children[i], style.som_path);
        for (std::uint64_t k = 0; k < n; ++k) {
          sum += measure_item(state, children[i], style, depth + 1, base::saturating_add(occurrences[i], k), width)
                     .height;
        }
      }
      return sum;
    }
    case LayoutKind::Table: {
      // The same columns that lay_out_subform computes, so rows are measured at the widths in
      // which their cells are drawn.
      const std::vector<double> columns = column_widths(*subform, width);
      double sum = 0;
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (!visible(children[i])) continue;
        const ContainerNode* row = children[i].subform();
        if (row != nullptr && row->layout == LayoutKind::Row) {
          const std::uint64_t n = instances_of(state, children[i], style.som_path);
          for (std::uint64_t k = 0; k < n; ++k) {
            sum += measure_table_row(state, *row, columns, style, depth + 1, width,
                                     base::saturating_add(occurrences[i], k));
          }
        } else {
          sum += measure_item(state, children[i], style, depth + 1, occurrences[i], width).height;
        }
      }
      return sum;
    }
    case LayoutKind::Row: {
      const std::vector<double> columns = column_widths(*subform, width);
      const RowCells cells = measure_row_cells(state, *subform, columns, style, depth, width);
      // measure_row_cells already counts the row's margins, and the caller adds them again. Cells
      // of 20 with margins of 2 and 3 come back as 25, and 20 is returned.
      return cells.height - subform->properties.margin.top - subform->properties.margin.bottom;
    }
    case LayoutKind::LrTb:
    case LayoutKind::RlTb:
      return flow_layout(state, children, style, depth, width, style.som_path).height;
  }
  return 0;
}

// Finds the farthest right edge among the children's boxes, measured from the container's left.
// Starting at 0 means that an empty container, or one with everything left of its origin, has no
// width.
double positioned_content_width(LayoutState& state, const std::vector<TemplateItem>& children,
                                const InheritedStyle& style, std::uint64_t depth, double width) {
  const std::vector<std::uint64_t> occurrences = som_occurrence_indexes(state.som_indexes.get(), children);
  double right = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!visible(children[i])) continue;
    const ItemSize size = measure_item(state, children[i], style, depth + 1, occurrences[i], width);
    const ItemBox box = item_box(children[i].kind(), children[i].properties(), size.width, size.height);
    right = std::fmax(right, box.left + box.width);
  }
  return right;
}

double positioned_content_height(LayoutState& state, const std::vector<TemplateItem>& children,
                                 const InheritedStyle& style, std::uint64_t depth, double width) {
  const std::vector<std::uint64_t> occurrences = som_occurrence_indexes(state.som_indexes.get(), children);
  double bottom = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!visible(children[i])) continue;
    // A child can only use the room to the right of its x: at x 30 in a width of 100 it is
    // measured at 70.
    const double offered = std::fmax(width - children[i].properties().x.value_or(0), 1.0);
    const ItemSize size = measure_item(state, children[i], style, depth + 1, occurrences[i], offered);
    const ItemBox box = item_box(children[i].kind(), children[i].properties(), size.width, size.height);
    bottom = std::fmax(bottom, box.top + box.height);
  }
  return bottom;
}

// Widths given in the template are used as they are, without scaling them to the space. Otherwise
// the space is split evenly by the largest number of children in a child subform: rows of 2 and 3
// cells in 90 give three columns of 30. Starting at 1 rules out a division by zero.
std::vector<double> column_widths(const ContainerNode& node, double width) {
  if (!node.column_widths.empty()) return node.column_widths;
  std::size_t n = 1;
  for (const TemplateItem& child : node.children) {
    if (const ContainerNode* s = child.subform()) n = std::max(n, s->children.size());
  }
  return std::vector<double>(n, width / static_cast<double>(n));
}

// Expects the row's own style and returns a height that includes the row's margins. Hidden
// children use up no column, and each RowCell keeps the child's real position so that the drawing
// code can find it again.
RowCells measure_row_cells(LayoutState& state, const ContainerNode& row, const std::vector<double>& columns,
                           const InheritedStyle& style, std::uint64_t depth, double width) {
  RowCells out;
  const std::vector<std::uint64_t> occurrences = som_occurrence_indexes(state.som_indexes.get(), row.children);
  std::size_t c = 0;
  double x = 0;
  double row_height = 0;
  for (std::size_t i = 0; i < row.children.size(); ++i) {
    const TemplateItem& child = row.children[i];
    if (!visible(child)) continue;
    const NodeProperties& n = child.properties();
    // A span of 0 counts as 1, and large ones are cut at 64.
    const std::size_t span = n.col_span == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(n.col_span, 64));
    double cell_width = 0;
    if (c < columns.size()) {
      // A span that reaches past the last column is cut there: with 3 columns, a span of 5
      // starting at column 2 covers just that one.
      const std::size_t end = c + std::min(span, columns.size() - c);
      for (std::size_t k = c; k < end; ++k) cell_width += columns[k];
    } else if (n.w) {
      // Cells beyond the last column use their own width, or else what is left of the row.
      cell_width = *n.w;
    } else {
      cell_width = std::fmax(width - x, 1.0);
    }
    double cell_height = measure_item(state, child, style, depth + 1, occurrences[i], cell_width).height;
    const ContainerNode* sub = child.subform();
    // A container cell with a fixed height is measured again by its content, so the row can grow
    // to hold it. Only max_h still limits such a cell.
    if (sub != nullptr && n.h &&
        (sub->layout == LayoutKind::Tb || sub->layout == LayoutKind::LrTb || sub->layout == LayoutKind::RlTb ||
         sub->layout == LayoutKind::Table)) {
      // measure_content_height wants the cell's own style, which measure_item derived internally
      // and did not return.
      const InheritedStyle own = child_style(style, n, occurrences[i]);
      cell_height = measure_content_height(state, child, own, style.para, content_width_of(n, cell_width), depth + 1) +
                    n.margin.top + n.margin.bottom;
      if (n.max_h && *n.max_h > 0) cell_height = std::fmin(cell_height, *n.max_h);
    }
    cell_height = std::fmax(cell_height, 0.0);
    out.cells.push_back(RowCell{i, x, 0, cell_width, cell_height});
    row_height = std::fmax(row_height, cell_height);
    x += cell_width;
    c += span;
  }
  const NodeProperties& rp = row.properties;
  // A height fixed on the row replaces that of its cells; the row's minimum and maximum still
  // apply afterwards.
  double height = rp.h ? *rp.h : row_height + rp.margin.top + rp.margin.bottom;
  if (rp.min_h) height = std::fmax(height, *rp.min_h);
  if (rp.max_h && *rp.max_h > 0) height = std::fmin(height, *rp.max_h);
  out.height = std::fmax(height, 0.0);
  return out;
}

// For callers that hold only the parent's style: derives the style of this row instance first,
// then measures the cells with it.
double measure_table_row(LayoutState& state, const ContainerNode& row, const std::vector<double>& columns,
                         const InheritedStyle& parent, std::uint64_t depth, double width, std::uint64_t som_index) {
  const InheritedStyle style = child_style(parent, row.properties, som_index);
  return measure_row_cells(state, row, columns, style, depth, width).height;
}

FlowLayout flow_layout(LayoutState& state, const std::vector<TemplateItem>& children, const InheritedStyle& style,
                       std::uint64_t depth, double width, std::string_view som_path) {
  FlowLayout out;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> path;
  double x = 0;
  double y = 0;
  double line = 0;
  place_children(state, children, style, depth, width, som_path, path, x, y, line, out.placements, true);
  out.height = y + line;
  return out;
}

// Uses the same flow as subform children, but each member is placed just once, so no instances are
// counted.
MemberFlow flow_layout_members(LayoutState& state, const ExclGroupNode& group, const InheritedStyle& style,
                               std::uint64_t depth, double width) {
  const std::vector<TemplateItem> members = exclgroup_member_items(group);
  std::vector<FlowPlacement> placements;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> path;
  double x = 0;
  double y = 0;
  double line = 0;
  place_children(state, members, style, depth, width, style.som_path, path, x, y, line, placements, false);
  MemberFlow out;
  for (const FlowPlacement& p : placements) {
    // Members are plain fields and not sets, so each path has a single step, whose position is the
    // member's index in group.fields.
    out.placements.push_back(MemberPlacement{p.path.front().first, p.x, p.y, p.width, p.height});
  }
  out.height = y + line;
  return out;
}

// Wraps copies of the fields as template items so that the general measuring code can take them.
// Order and count match group.fields, on which callers rely when they use positions from one list
// in the other.
std::vector<TemplateItem> exclgroup_member_items(const ExclGroupNode& group) {
  std::vector<TemplateItem> out;
  out.reserve(group.fields.size());
  for (const FieldNode& f : group.fields) out.emplace_back(clone_field_node(f));
  return out;
}

}  // namespace varnosta::xfa
