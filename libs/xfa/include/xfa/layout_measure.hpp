#pragma once

#include "xfa/layout_state.hpp"
#include "xfa/layout_text.hpp"
#include "xfa/template_model.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The natural size of template items: how wide an item wants to be within
// the width offered to it (its margins included) and how tall it then is.
namespace varnosta::xfa {

// Children of a flow whose widths overhang the line by no more than this
// still count as fitting.
inline constexpr double flow_tolerance = 0.05;

struct ItemSize {
  double width = 0;
  double height = 0;
};

ItemSize measure_item(LayoutState& state, const TemplateItem& item, const InheritedStyle& parent, std::uint64_t depth,
                      std::uint64_t som_index, double available);

// The height of the item's content (its own margins left out) at content
// width `width`; `style` is the item's own child style.
double measure_content_height(LayoutState& state, const TemplateItem& item, const InheritedStyle& style,
                              const ParaSpec& parent_para, double width, std::uint64_t depth);

double positioned_content_width(LayoutState& state, const std::vector<TemplateItem>& children,
                                const InheritedStyle& style, std::uint64_t depth, double width);
double positioned_content_height(LayoutState& state, const std::vector<TemplateItem>& children,
                                 const InheritedStyle& style, std::uint64_t depth, double width);

// The node's columnWidths, or as many equal columns as the widest subform
// child has children.
std::vector<double> column_widths(const ContainerNode& node, double width);

struct RowCell {
  std::uint64_t child = 0;
  double x = 0, y = 0, width = 0, height = 0;
};
struct RowCells {
  std::vector<RowCell> cells;
  double height = 0;
};
RowCells measure_row_cells(LayoutState& state, const ContainerNode& row, const std::vector<double>& columns,
                           const InheritedStyle& style, std::uint64_t depth, double width);
double measure_table_row(LayoutState& state, const ContainerNode& row, const std::vector<double>& columns,
                         const InheritedStyle& parent, std::uint64_t depth, double width, std::uint64_t som_index);

struct FlowPlacement {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> path;  // (child position, instance) per level
  double x = 0, y = 0, width = 0, height = 0;
};
struct FlowLayout {
  std::vector<FlowPlacement> placements;
  double height = 0;
};
FlowLayout flow_layout(LayoutState& state, const std::vector<TemplateItem>& children, const InheritedStyle& style,
                       std::uint64_t depth, double width, std::string_view som_path);

struct MemberPlacement {
  std::uint64_t member = 0;
  double x = 0, y = 0, width = 0, height = 0;
};
struct MemberFlow {
  std::vector<MemberPlacement> placements;
  double height = 0;
};
MemberFlow flow_layout_members(LayoutState& state, const ExclGroupNode& group, const InheritedStyle& style,
                               std::uint64_t depth, double width);

// The group's members as field items, each a copy.
std::vector<TemplateItem> exclgroup_member_items(const ExclGroupNode& group);

// The resolver that measuring gives embedded field references.
ReferenceResolver measure_reference_resolver(const LayoutState& state);

}  // namespace varnosta::xfa
