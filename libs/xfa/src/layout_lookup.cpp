/*
 * Answers what the layout asks of the form's data: how often a subform repeats and which text a
 * bound field or reference shows. Values are found by SOM path, and for repeated subforms the
 * path's indexes select the instance. Measuring and drawing both count through
 * data_instance_count, which keeps heights and positions in agreement.
 */
#include "xfa/layout_lookup.hpp"

#include "base/utf8.hpp"
#include "xfa/data_dates.hpp"
#include "xfa/data_lookup.hpp"

#include <algorithm>

namespace varnosta::xfa {

namespace {
// The same number appears in instances_of and as repeat_limit in the layout code, and the three
// have to stay equal.
constexpr std::uint64_t instance_limit = 1000;
}

// Cuts without splitting a UTF-8 character by stepping back over continuation bytes. A two-byte
// character with a budget of 1 gives an empty string.
std::string truncate_to_bytes(std::string_view text, std::uint64_t budget) {
  if (text.size() <= budget) return std::string(text);
  std::size_t end = static_cast<std::size_t>(budget);
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// A value made only of white space counts as no value, so callers fall back just as they do for a
// missing node.
std::optional<std::string> bound_data_text(const XfaDataNode* data, const SomPath& path) {
  if (data == nullptr) return std::nullopt;
  const std::optional<std::string> value = data_node_value(*data, path);
  if (!value) return std::nullopt;
  const std::string_view trimmed = base::trim_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Data rows replace the initial count, the maximum then caps it, and the result stays between 1
// and 1000. With 1500 rows, a maximum of 20 gives 20 and no maximum gives 1000.
std::uint64_t data_instance_count(const XfaForm& form, const XfaDataNode* data, const ContainerNode& subform,
                                  std::string_view parent_som_path) {
  const Occur& occur = subform.occur;
  const std::optional<std::string>& name = subform.properties.name;
  std::uint64_t n = occur.initial;
  if (data != nullptr && name && !(occur.bounded && occur.max == 1)) {
    const std::uint64_t rows = count_data_children(*data, resolve_som_path(form, parent_som_path), *name);
    if (rows > 0) n = rows;
  }
  if (occur.bounded && occur.max < n) n = occur.max;
  return n == 0 ? 1 : std::min(n, instance_limit);
}

std::string format_bound_value(const BoundValue& entry, std::string_view value) {
  if (!entry.display_picture) return std::string(value);
  std::string stored(value);
  if (entry.data_picture) {
    // A value that does not fit the data picture is kept as it stands and still goes to the
    // display picture.
    if (auto read = parse_date_with_pattern(value, *entry.data_picture)) stored = std::move(*read);
  }
  return format_date_with_picture(stored, *entry.display_picture);
}

std::string bound_field_display_text(const LayoutState& state, std::string_view id, std::uint64_t budget,
                                     std::optional<std::string_view> context) {
  if (state.form != nullptr) {
    for (const auto& [field_id, count] : state.form->page_number_fields) {
      if (field_id != id) continue;
      if (count == 1) return "\xEE\x80\x80";  // U+E000, the page count once all pages exist
      return std::to_string(state.pages.size());
    }
  }
  const auto found = state.bound_values.find(std::string(id));
  if (found == state.bound_values.end()) return {};
  const BoundValue& entry = found->second;
  SomPath path = entry.data_path;
  if (context && state.form != nullptr) {
    const SomPath where = resolve_som_path(*state.form, *context);
    // Moves the bound path into the caller's instance by copying indexes while the names agree:
    // row[0].amount[0] seen from row[2] becomes row[2].amount[0].
    for (std::size_t i = 0; i < where.size() && i < path.size() && where[i].name == path[i].name; ++i) {
      path[i].index = where[i].index;
    }
  }
  std::string text;
  if (path == entry.data_path) {
    text = entry.display;
  } else if (const std::optional<std::string> value = bound_data_text(state.data, path)) {
    text = format_bound_value(entry, *value);
  } else {
    text = entry.fallback;
  }
  return truncate_to_bytes(text, budget);
}

}  // namespace varnosta::xfa
