#pragma once

#include "xfa/layout_common.hpp"
#include "xfa/template_model.hpp"
#include "xfa/xml.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Looking values up in the data tree of an XFA form by data path.
namespace varnosta::xfa {

// The node the path reaches from `node`: for each step (name, index) the
// (index + 1)-th child of that name. An empty path gives the node itself.
const XfaDataNode* data_node_at(const XfaDataNode& node, const SomPath& path);

// The value at the path: when the node has children that are all named
// "value", their texts trimmed, empty ones left out, at most 1,000, joined
// by line feeds; otherwise the node's own text unchanged.
std::optional<std::string> data_node_value(const XfaDataNode& data, const SomPath& path);

// The children named `name` of the node at the path; 0 when it is missing.
std::uint64_t count_data_children(const XfaDataNode& data, const SomPath& path, std::string_view name);

// Whether a check box's data text means on: an empty text is off; the
// trimmed text equal to the on value is on; "0", "no", "off" and "false"
// (any case) are off; any other text is on only when the on value is blank.
bool data_value_is_on(std::string_view text, std::string_view on_value);

// The items a field's data holds: its saved items (an <items save="1">)
// when it has them, else the shown ones. A check box or radio member is on
// when its data holds the first, and a check box off with the second.
const std::vector<std::string>& data_items(const FieldNode& field);

// The data node the field binds by its <bind>, from the path its name
// gives (`own`, the field's own step last): a reference "$.", "$record." or
// "$data." names the node it follows; a field bound with match="global"
// whose own node `data` lacks shares the value of its name outside the
// record, when `data` is given and has one; else its own path. An empty
// path for a field bound with match="none", which binds no data node; none
// for a reference that is not followed (scripts, wildcards, parents).
std::optional<SomPath> field_bound_data_path(const FieldNode& field, SomPath own, const XfaDataNode* data);

// The text in the form the data holds it: for a choice list a display item
// becomes its save item (each line of a multi-select list); a save item,
// any other text and every other field kind stay as they are.
std::string value_for_data(const FieldNode& field, std::string_view text);

}  // namespace varnosta::xfa
