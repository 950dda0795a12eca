#pragma once

#include "forms/button_action.hpp"
#include "forms/field_scripts.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The records of a document's interactive form as read: one FormField per
// field, each with its widgets. Nothing in them refers back into the
// document.
namespace varnosta::forms {

enum class FieldKind : std::uint8_t {
  Text = 0,
  CheckBox = 1,
  RadioButton = 2,
  PushButton = 3,
  ComboBox = 4,
  ListBox = 5,
  Signature = 6,
};

// "text", "check box", "radio button", "push button", "combo box",
// "list box" or "signature".
const char* field_kind_name(FieldKind kind);

// Field flags (bit numbers of the standard counted from 1).
inline constexpr std::uint32_t field_flag_read_only = 1u;            // bit 1
inline constexpr std::uint32_t field_flag_multiline = 1u << 12;      // bit 13
inline constexpr std::uint32_t field_flag_password = 1u << 13;      // bit 14
inline constexpr std::uint32_t field_flag_radio = 1u << 15;         // bit 16
inline constexpr std::uint32_t field_flag_push_button = 1u << 16;   // bit 17
inline constexpr std::uint32_t field_flag_combo = 1u << 17;         // bit 18
inline constexpr std::uint32_t field_flag_multi_select = 1u << 21;  // bit 22

// The default appearance of a field that names none.
inline constexpr std::string_view default_appearance_text = "/Helv 0 Tf 0 g";

// The kind of an effective FT name and Ff flags; none for another type.
std::optional<FieldKind> field_kind_of(std::string_view type, std::uint32_t flags);

struct FieldOption {
  std::string export_value;
  std::string display_text;
  friend bool operator==(const FieldOption&, const FieldOption&) = default;
};

struct ListBoxMetrics {
  std::int64_t top_index = 0;
  double inset = 0;
  double item_height = 0;
  double font_size = 0;
  friend bool operator==(const ListBoxMetrics&, const ListBoxMetrics&) = default;
};

struct FieldWidget {
  std::optional<std::uint64_t> page;
  std::optional<ListBoxMetrics> list_metrics;
  std::optional<std::string> on_state;
  std::optional<std::string> appearance_state;
  std::optional<std::string> caption;
  std::optional<std::string> click_script;
  pdf::CosObjectId id;
  std::array<double, 4> rect{};
  std::int64_t tab_index = -1;
  std::int64_t rotation = 0;
  bool locked = false;
  bool hidden = false;
  bool read_only = false;
  bool has_mouse_down_action = false;
  bool round = false;
  friend bool operator==(const FieldWidget&, const FieldWidget&) = default;
};

struct FormField {
  std::optional<std::int64_t> max_len;
  FieldScripts scripts;
  std::string full_name;
  std::vector<std::string> values;
  std::vector<std::string> default_values;
  std::vector<FieldOption> options;
  std::vector<std::uint64_t> selected;
  std::string default_appearance;
  std::vector<FieldWidget> widgets;
  std::optional<std::string> alternate_name;
  FieldAction button_action;
  pdf::CosObjectId id;
  std::int64_t quadding = 0;
  std::uint32_t flags = 0;
  bool array_value_in_single_list = false;
  // A text field whose value is written as an array: its first entry is
  // read as the value.
  bool array_value_in_text = false;
  FieldKind kind = FieldKind::Text;
  friend bool operator==(const FormField&, const FormField&) = default;
};

struct FormFields {
  std::vector<FormField> fields;
  // Records reached only through page widgets, not through /Fields.
  std::uint64_t omitted_from_fields = 0;
  friend bool operator==(const FormFields&, const FormFields&) = default;
};

using ObjectIdSet = std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash>;

// Texts of strings (text-string decoded) and names (bytes as text, "#"
// escaped); none for other objects.
std::optional<std::string> text_of_string_or_name(const pdf::CosObject& object);

std::optional<std::string> widget_export_value(const FormField& field, std::size_t index);
std::vector<std::string> widget_export_values(const FormField& field, std::size_t first,
                                              std::size_t last);
ObjectIdSet widget_ids_on_page(std::span<const FormField> fields, std::uint64_t page);
bool field_name_matches(const FormField& field, std::string_view name, std::string_view prefix);
std::vector<std::string> first_values_of_matching_fields(std::span<const FormField> fields,
                                                         std::string_view name);
FormFields clone_form_fields(const FormFields& fields);
std::optional<std::string> candidate_field_name(std::string_view prefix, std::uint64_t number,
                                                std::span<const std::string> reserved,
                                                std::span<const FormField> fields);
std::optional<std::int64_t> min_tab_index_on_page(std::span<const FieldWidget> widgets,
                                                  std::uint64_t page);

// The values queued for filling by key (two texts compared exactly).
using FieldValueQueues = std::map<std::pair<std::string, std::string>, std::deque<std::string>>;
enum class QueuedValueKind : std::uint8_t { Value, NoValue, Done };
struct QueuedValue {
  QueuedValueKind kind = QueuedValueKind::Done;
  std::string value;
  friend bool operator==(const QueuedValue&, const QueuedValue&) = default;
};
// The next queued value for the field at positions[next] (moving `next`
// on), "no value" for it, or "done" when the positions are used up.
QueuedValue next_queued_field_value(std::span<const std::size_t> positions, std::size_t& next,
                                    std::span<const std::pair<std::string, std::string>> keys,
                                    FieldValueQueues& queues);

// Takes, from `fields` onwards, the first record whose id is `id`.
template <typename Range>
std::optional<FormField> take_field_by_id(Range&& fields, pdf::CosObjectId id) {
  for (auto&& field : fields) {
    if (field.id == id) return FormField(std::move(field));
  }
  return std::nullopt;
}

std::vector<pdf::CosObject> without_references(std::span<const pdf::CosObject> elements,
                                               const ObjectIdSet& ids);
std::vector<pdf::CosObject> without_references(std::span<const pdf::CosObject> elements,
                                               pdf::CosObjectId id);
std::optional<std::size_t> find_index_with_text(std::span<const std::size_t> indices,
                                                std::span<const std::vector<std::string>> lists,
                                                std::string_view text);

// The same rules under the names some callers use.
inline std::optional<std::string> default_name_is_free(std::string_view prefix,
                                                       std::uint64_t number,
                                                       std::span<const std::string> reserved,
                                                       std::span<const FormField> fields) {
  return candidate_field_name(prefix, number, reserved, fields);
}
inline std::optional<std::int64_t> widget_tab_position(std::span<const FieldWidget> widgets,
                                                       std::uint64_t page) {
  return min_tab_index_on_page(widgets, page);
}

}  // namespace varnosta::forms
