// A template and its data from the input (split at the first NUL), every
// item measured as the layout measures it: sizes must be numbers, and the
// work counter must stop pathological forms.
#include "xfa/layout_common.hpp"
#include "xfa/layout_measure.hpp"
#include "xfa/load_template.hpp"
#include "xfa/packets.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace varnosta::xfa;

// Measures each item, then descends into subforms and areas with the item's style and measured
// width as the new parent values. Items of other kinds are measured but not entered.
void walk(LayoutState& state, const std::vector<TemplateItem>& items, const InheritedStyle& parent, double width,
          std::uint32_t depth) {
  // Items at the limit itself are still measured. The return bounds the recursion for deeply
  // nested templates.
  if (depth > layout_depth_limit) return;
  // Computed over the whole sibling list, since an item's occurrence depends on its siblings;
  // entry i belongs to items[i].
  const std::vector<std::uint64_t> occurrences = som_occurrence_indexes(items);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemSize size = measure_item(state, items[i], parent, depth, occurrences[i], width);
    // A width that is not a number counts as a failure only when it arises in this step. One
    // handed down by the parent, or written in the item's own w or min_w, is excused. Infinite
    // widths pass.
    if (std::isnan(size.width) && !std::isnan(width)) {
      const auto& p = items[i].properties();
      const bool own_nan = (p.w && std::isnan(*p.w)) || (p.min_w && std::isnan(*p.min_w));
      if (!own_nan) __builtin_trap();
    }
    const InheritedStyle style = child_style(parent, items[i].properties(), occurrences[i]);
    if (const ContainerNode* s = items[i].subform()) walk(state, s->children, style, size.width, depth + 1);
    if (const AreaNode* a = items[i].area()) walk(state, a->children, style, size.width, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 200'000) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view template_text = input.substr(0, cut);
  // Without a NUL the whole input is the template. The case needs its own branch because npos + 1
  // wraps to 0, which would hand the template text over as data too.
  const std::string_view data_text = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  auto loaded = load_template(template_text);
  if (!loaded) return 0;
  const std::optional<XfaDataNode> form_data = parse_datasets_packet(data_text);
  LayoutState state;
  // The state holds plain pointers into loaded and form_data, so both must outlive the walk.
  state.form = &loaded->form;
  state.data = form_data ? &*form_data : nullptr;
  // The root goes into a list of one so that it is measured by the same code as its descendants.
  std::vector<TemplateItem> root;
  root.emplace_back(loaded->form.root);
  walk(state, root, InheritedStyle{}, 612, 0);
  // The counter may run past its limit by up to a million before this counts as a failure.
  if (state.work > work_limit + 1'000'000) __builtin_trap();
  return 0;
}
