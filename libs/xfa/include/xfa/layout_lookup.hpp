#pragma once

#include "xfa/layout_common.hpp"
#include "xfa/layout_state.hpp"
#include "xfa/template_model.hpp"
#include "xfa/xml.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The data lookups of the layout: bound texts, instance counts of repeated
// subforms and the texts that embedded field references show.
namespace varnosta::xfa {

// The longest prefix of at most `budget` bytes that ends on a character
// boundary.
std::string truncate_to_bytes(std::string_view text, std::uint64_t budget);

// The data value at the path, trimmed; none without data, when nothing is
// there, or when it is blank.
std::optional<std::string> bound_data_text(const XfaDataNode* data, const SomPath& path);

// How many instances of a subform to lay out, 1..1000.
std::uint64_t data_instance_count(const XfaForm& form, const XfaDataNode* data, const ContainerNode& subform,
                                  std::string_view parent_som_path);

// A data value as a bound field shows it: read in the data picture (when
// it matches) and written in the display picture when there is one.
std::string format_bound_value(const BoundValue& entry, std::string_view value);

// The text an embedded field reference shows; `context` is the SOM path of
// the place it is laid out in.
std::string bound_field_display_text(const LayoutState& state, std::string_view id, std::uint64_t budget,
                                     std::optional<std::string_view> context);

}  // namespace varnosta::xfa
