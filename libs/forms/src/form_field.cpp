#include "forms/form_field.hpp"

#include "base/utf8.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>

namespace varnosta::forms {

const char* field_kind_name(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text: return "text";
    case FieldKind::CheckBox: return "check box";
    case FieldKind::RadioButton: return "radio button";
    case FieldKind::PushButton: return "push button";
    case FieldKind::ComboBox: return "combo box";
    case FieldKind::ListBox: return "list box";
    case FieldKind::Signature: return "signature";
  }
  return "text";
}

std::optional<FieldKind> field_kind_of(std::string_view type, std::uint32_t flags) {
  if (type == "Tx") return FieldKind::Text;
  if (type == "Btn") {
    if (flags & field_flag_push_button) return FieldKind::PushButton;
    if (flags & field_flag_radio) return FieldKind::RadioButton;
    return FieldKind::CheckBox;
  }
  if (type == "Ch") return (flags & field_flag_combo) ? FieldKind::ComboBox : FieldKind::ListBox;
  if (type == "Sig") return FieldKind::Signature;
  return std::nullopt;
}

std::optional<std::string> text_of_string_or_name(const pdf::CosObject& object) {
  if (const pdf::CosString* s = object.as_string()) return pdf::decode_text_string(s->bytes);
  const pdf::CosName* n = object.as_name();
  if (n == nullptr) return std::nullopt;
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  if (base::is_valid_utf8(n->bytes)) {
    for (char c : n->bytes) {
      if (c == '#') out += "#23";
      else out.push_back(c);
    }
    return out;
  }
  for (char c : n->bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x21 && b <= 0x7E && b != '#') {
      out.push_back(c);
    } else {
      out.push_back('#');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    }
  }
  return out;
}

std::optional<std::string> widget_export_value(const FormField& field, std::size_t index) {
  if (index >= field.widgets.size() || !field.widgets[index].on_state) return std::nullopt;
  if ((field.kind == FieldKind::CheckBox || field.kind == FieldKind::RadioButton) &&
      field.options.size() == field.widgets.size()) {
    return field.options[index].export_value;
  }
  return field.widgets[index].on_state;
}

std::vector<std::string> widget_export_values(const FormField& field, std::size_t first, std::size_t last) {
  std::vector<std::string> values;
  for (std::size_t i = first; i < last; ++i) {
    if (auto v = widget_export_value(field, i)) values.push_back(std::move(*v));
  }
  return values;
}

ObjectIdSet widget_ids_on_page(std::span<const FormField> fields, std::uint64_t page) {
  ObjectIdSet ids;
  for (const FormField& field : fields) {
    for (const FieldWidget& widget : field.widgets) {
      if (widget.page == page) ids.insert(widget.id);
    }
  }
  return ids;
}

bool field_name_matches(const FormField& field, std::string_view name, std::string_view prefix) {
  return field.full_name == name || std::string_view(field.full_name).substr(0, prefix.size()) == prefix;
}

std::vector<std::string> first_values_of_matching_fields(std::span<const FormField> fields, std::string_view name) {
  const std::string prefix = std::string(name) + ".";
  std::vector<std::string> values;
  for (const FormField& field : fields) {
    if (field_name_matches(field, name, prefix) && !field.values.empty()) values.push_back(field.values.front());
  }
  return values;
}

FormFields clone_form_fields(const FormFields& fields) { return fields; }

std::optional<std::string> candidate_field_name(std::string_view prefix, std::uint64_t number,
                                                std::span<const std::string> reserved,
                                                std::span<const FormField> fields) {
  std::string candidate = std::string(prefix) + std::to_string(number);
  if (std::find(reserved.begin(), reserved.end(), candidate) != reserved.end()) return std::nullopt;
  const std::string parent = candidate + ".";
  for (const FormField& field : fields) {
    if (field_name_matches(field, candidate, parent)) return std::nullopt;
  }
  return candidate;
}

std::optional<std::int64_t> min_tab_index_on_page(std::span<const FieldWidget> widgets, std::uint64_t page) {
  std::optional<std::int64_t> best;
  for (const FieldWidget& widget : widgets) {
    if (widget.page != page) continue;
    if (!best || widget.tab_index < *best) best = widget.tab_index;
  }
  return best;
}

QueuedValue next_queued_field_value(std::span<const std::size_t> positions, std::size_t& next,
                                    std::span<const std::pair<std::string, std::string>> keys,
                                    FieldValueQueues& queues) {
  if (next >= positions.size()) return {QueuedValueKind::Done, {}};
  const std::size_t position = positions[next++];
  if (position >= keys.size()) return {QueuedValueKind::NoValue, {}};
  const auto found = queues.find(keys[position]);
  if (found == queues.end() || found->second.empty()) return {QueuedValueKind::NoValue, {}};
  QueuedValue value{QueuedValueKind::Value, std::move(found->second.front())};
  found->second.pop_front();
  return value;
}

std::vector<pdf::CosObject> without_references(std::span<const pdf::CosObject> elements, const ObjectIdSet& ids) {
  std::vector<pdf::CosObject> kept;
  for (const pdf::CosObject& element : elements) {
    const pdf::CosObjectId* id = element.as_reference();
    if (id != nullptr && ids.contains(*id)) continue;
    kept.push_back(pdf::clone_object(element));
  }
  return kept;
}

std::vector<pdf::CosObject> without_references(std::span<const pdf::CosObject> elements, pdf::CosObjectId id) {
  ObjectIdSet ids;
  ids.insert(id);
  return without_references(elements, ids);
}

std::optional<std::size_t> find_index_with_text(std::span<const std::size_t> indices,
                                                std::span<const std::vector<std::string>> lists,
                                                std::string_view text) {
  for (std::size_t index : indices) {
    if (index < lists.size() && std::find(lists[index].begin(), lists[index].end(), text) != lists[index].end()) {
      return index;
    }
  }
  return std::nullopt;
}

}  // namespace varnosta::forms
