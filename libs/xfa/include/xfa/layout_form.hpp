#pragma once

#include "xfa/form_inputs.hpp"
#include "xfa/layout_state.hpp"
#include "xfa/layout_text.hpp"
#include "xfa/page_item.hpp"
#include "xfa/template_model.hpp"
#include "xfa/xfa_error.hpp"
#include "xfa/xml.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Laying a dynamic form out into pages: the driver that starts pages from
// the page areas, the layout of one item in a box chosen by its container,
// fields by kind, table rows, and the flow that stacks the children of a
// flowing container down content areas, cutting what does not fit.
namespace varnosta::xfa {

using LayoutResult = std::expected<void, XfaError>;

// Lays the prepared form out with its data (or none) and the overrides.
std::expected<LaidOutForm, XfaError> layout_form(const FormInstance& instance, const XfaDataNode* data,
                                                 const XfaOverrides& overrides);

// Pages.
LayoutResult start_next_page(LayoutState& state);
LayoutResult start_page(LayoutState& state, std::uint64_t page_area);
// One child of a positioned container at its own x and y inside `box`.
LayoutResult lay_out_positioned_child(LayoutState& state, const TemplateItem& item, const TextBox& box,
                                      const InheritedStyle& style, std::uint64_t depth, std::uint64_t som_index);

// One item into a box on the last page; `style` is the parent's.
LayoutResult lay_out_item(LayoutState& state, const TemplateItem& item, const TextBox& box,
                          const InheritedStyle& style, std::uint64_t depth, std::uint64_t som_index);
// How many instances of the item to lay out (1 but for repeated subforms);
// warns when the data holds more than are laid out.
std::uint64_t instance_count(LayoutState& state, const TemplateItem& item, std::string_view parent_som_path);
LayoutResult lay_out_exclusion_group(LayoutState& state, const ExclGroupNode& group, const TextBox& box,
                                     const InheritedStyle& style, std::uint64_t depth, std::uint64_t som_index);

// What an exclusion group tells each of its members.
struct RadioContext {
  std::string on_value;
  std::string group_name;
  bool selected = false;
  std::optional<std::string> tooltip;
};
LayoutResult lay_out_field(LayoutState& state, const FieldNode& field, const TextBox& box,
                           const InheritedStyle& style, const std::optional<RadioContext>& radio,
                           std::uint64_t som_index);

// One instance of a row subform, its cells side by side.
LayoutResult lay_out_table_row(LayoutState& state, const ContainerNode& row, const std::vector<double>& columns,
                               const TextBox& box, const InheritedStyle& style, std::uint64_t depth,
                               std::uint64_t som_index);

// The flow of a flowing container's children down the content areas.
LayoutResult lay_out_instances(LayoutState& state, const TemplateItem& item, const InheritedStyle& style,
                               std::uint64_t depth, std::uint64_t som_index, double x, double available);
LayoutResult lay_out_item_instance(LayoutState& state, const TemplateItem& item, const InheritedStyle& style,
                                   std::uint64_t depth, std::uint64_t som_index, double x, double w, double h,
                                   bool allow_field_split);
// Whether it moved on to a fresh content area.
std::expected<bool, XfaError> break_if_not_fitting(LayoutState& state, double height, double extra);
double advance_cursor(LayoutState& state, double dy);
// The height left in the new content area.
std::expected<double, XfaError> break_to_next_content_area(LayoutState& state, bool to_next_page, double reserved);
LayoutResult next_content_area(LayoutState& state);
// A break to the page area or content area that a break target names
// ("#id", or a name as the last step of a SOM path); false when the target
// names none of the form's areas (the caller then breaks as usual).
std::expected<bool, XfaError> break_to_target(LayoutState& state, std::string_view target);
LayoutResult insert_border_fragment(LayoutState& state, const Border& border, const TextBox& box,
                                    std::uint64_t page, std::uint64_t item);
void push_split_candidate(LayoutState& state, std::uint64_t first, double y, double h);

// Cuts the items of the last page from `start` on across content areas.
LayoutResult split_across_content_areas(LayoutState& state, std::uint64_t start, bool flowed, double top,
                                        double lowest);
// The part above the cut and the part below it.
std::pair<std::optional<PageItem>, std::optional<PageItem>> split_page_item(const PageItem& item, double cut);

// A subform in the page flow (the root, nested tb and table subforms).
struct FixedColumn {
  double x = 0, w = 0;
};
LayoutResult lay_out_flowing_container(LayoutState& state, const TemplateItem& item,
                                       const std::optional<FixedColumn>& column, const InheritedStyle& parent,
                                       std::uint64_t depth, std::uint64_t som_index);

}  // namespace varnosta::xfa
