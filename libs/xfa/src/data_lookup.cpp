#include "xfa/data_lookup.hpp"

#include "base/utf8.hpp"

#include <algorithm>

namespace varnosta::xfa {
namespace {

constexpr std::size_t max_value_lines = 1000;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

}  // namespace

const XfaDataNode* data_node_at(const XfaDataNode& node, const SomPath& path) {
  const XfaDataNode* current = &node;
  for (const SomStep& step : path) {
    const XfaDataNode* next = nullptr;
    std::uint64_t skip = step.index;
    for (const XfaDataNode& child : current->children) {
      if (child.name != step.name) continue;
      if (skip == 0) {
        next = &child;
        break;
      }
      --skip;
    }
    if (next == nullptr) return nullptr;
    current = next;
  }
  return current;
}

std::optional<std::string> data_node_value(const XfaDataNode& data, const SomPath& path) {
  const XfaDataNode* node = data_node_at(data, path);
  if (node == nullptr) return std::nullopt;
  const bool all_values = !node->children.empty() &&
                          std::all_of(node->children.begin(), node->children.end(),
                                      [](const XfaDataNode& c) { return c.name == "value"; });
  if (!all_values) return node->text;
  std::string out;
  std::size_t lines = 0;
  for (const XfaDataNode& child : node->children) {
    const std::string_view text = base::trim_white_space(child.text);
    if (text.empty()) continue;
    if (lines == max_value_lines) break;
    if (lines > 0) out += '\n';
    out += text;
    ++lines;
  }
  return out;
}

std::uint64_t count_data_children(const XfaDataNode& data, const SomPath& path, std::string_view name) {
  const XfaDataNode* node = data_node_at(data, path);
  if (node == nullptr) return 0;
  return static_cast<std::uint64_t>(std::count_if(node->children.begin(), node->children.end(),
                                                  [&](const XfaDataNode& c) { return c.name == name; }));
}

bool data_value_is_on(std::string_view text, std::string_view on_value) {
  const std::string_view trimmed = base::trim_white_space(text);
  const std::string_view on = base::trim_white_space(on_value);
  // An empty text is off even for an empty on value (a check box whose
  // first item is empty is checked by any other text).
  if (trimmed.empty()) return false;
  if (trimmed == on_value) return true;
  const std::string lower = ascii_lower(trimmed);
  if (lower == "0" || lower == "no" || lower == "off" || lower == "false") return false;
  return on.empty();
}

const std::vector<std::string>& data_items(const FieldNode& field) {
  return field.save_items.empty() ? field.display_items : field.save_items;
}

namespace {

std::string save_item_for(const FieldNode& field, std::string_view text) {
  if (std::find(field.save_items.begin(), field.save_items.end(), text) != field.save_items.end()) {
    return std::string(text);
  }
  const auto shown = std::find(field.display_items.begin(), field.display_items.end(), text);
  const auto j = static_cast<std::size_t>(shown - field.display_items.begin());
  if (shown != field.display_items.end() && j < field.save_items.size()) return field.save_items[j];
  return std::string(text);
}

}  // namespace

std::string value_for_data(const FieldNode& field, std::string_view text) {
  if (field.ui_kind != UiKind::ChoiceList) return std::string(text);
  if (!field.multi_select) return save_item_for(field, text);
  std::string out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    if (start > 0) out += '\n';
    out += save_item_for(field, text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

namespace {

// The data node a field bound by <bind ref="…"> holds, from the path its
// name gives (`own`, the field's own step last): "$." names nodes below its
// container's node, "$record." below the record's, "$data." from the top
// of the data. None for any other reference (scripts, wildcards, parents),
// which is not followed.
std::optional<SomPath> referenced_data_path(const SomPath& own, std::string_view ref) {
  ref = base::trim_white_space(ref);
  SomPath path;
  std::string_view rest;
  if (ref.starts_with("$record.") && !own.empty()) {
    path.push_back(own.front());
    rest = ref.substr(8);
  } else if (ref.starts_with("$data.")) {
    rest = ref.substr(6);
  } else if (ref.starts_with("$.") && !own.empty()) {
    path.assign(own.begin(), own.end() - 1);
    rest = ref.substr(2);
  } else {
    return std::nullopt;
  }
  if (rest.find_first_of("$!*#\"'()") != std::string_view::npos || rest.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  const SomPath steps = som_path_from_text(rest);
  if (steps.empty()) return std::nullopt;
  path.insert(path.end(), steps.begin(), steps.end());
  return path;
}

// The data value a globally bound field shares when its own place in the
// data holds nothing: the value of its name that stands outside the record,
// directly under the data, else the one directly under the record itself,
// where Designer's datasets keep the values of global fields; none when the
// data has neither.
std::optional<SomPath> global_data_path(const XfaDataNode& data, const SomPath& own) {
  if (own.size() < 2 || data_node_at(data, own) != nullptr) return std::nullopt;
  const std::string& name = own.back().name;
  const auto value_under = [&](const XfaDataNode& parent) {
    return std::ranges::any_of(parent.children, [&](const XfaDataNode& child) {
      return child.name == name && child.children.empty() && !child.is_group;
    });
  };
  if (value_under(data)) return SomPath{SomStep{name, 0}};
  if (own.size() > 2) {
    const SomPath record{own.front()};
    if (const XfaDataNode* node = data_node_at(data, record);
        node != nullptr && value_under(*node)) {
      return SomPath{own.front(), SomStep{name, 0}};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<SomPath> field_bound_data_path(const FieldNode& field, SomPath own, const XfaDataNode* data) {
  if (field.bind_none) return SomPath{};
  if (field.bind_global && data != nullptr) {
    if (std::optional<SomPath> global = global_data_path(*data, own)) return global;
  }
  if (!field.bind_ref) return own;
  return referenced_data_path(own, *field.bind_ref);
}

}  // namespace varnosta::xfa
