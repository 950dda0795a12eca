/*
 * Collects what is shown about a document: metadata strings, custom properties, layer states for
 * printing and the current form values. Values are read through pdf::resolve_to_dictionary and its
 * relatives, and each pointer obtained that way is used only while its SharedObject holder is
 * alive. Missing or mistyped entries are passed over or end in an empty result, not in an error.
 */
#include "engine/document_summary.hpp"

#include "base/siphash.hpp"
#include "organize/xmp.hpp"

#include <map>
#include <unordered_map>

namespace varnosta::engine {
namespace {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

std::optional<std::string> read_info_string(const pdf::CosDocument& document, std::string_view key,
                                            organize::XmpPacketCache& cache) {
  const auto value = organize::read_document_metadata(document, key, cache);
  if (!value) return std::nullopt;
  std::string trimmed = organize::trim_unicode_white_space(*value);
  // A value of white space alone counts as missing, so callers never get an empty string.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::optional<std::string> read_info_string(const pdf::CosDocument& document,
                                            std::string_view key) {
  organize::XmpPacketCache cache;
  return read_info_string(document, key, cache);
}

std::array<std::optional<std::string>, 6> read_info_strings(const pdf::CosDocument& document) {
  std::array<std::optional<std::string>, 6> strings;
  // The packet is decoded once for the six keys.
  organize::XmpPacketCache cache;
  for (std::size_t i = 0; i < info_keys.size(); ++i) {
    strings[i] = read_info_string(document, info_keys[i], cache);
  }
  return strings;
}

// Pairs info[i] with fields[i] by position, so the order of fields has to match that of info_keys;
// a swap would put the author under the title without any error. With only_missing, a field that
// has a value keeps it. Without it, every field is overwritten, and a nullopt in info clears what
// was there.
void take_info_strings(render::InspectionReport& report, const std::array<std::optional<std::string>, 6>& info,
                       bool only_missing) {
  const std::array<std::optional<std::string>*, 6> fields = {&report.title,    &report.author,  &report.subject,
                                                             &report.keywords, &report.creator, &report.producer};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!only_missing || !*fields[i]) *fields[i] = info[i];
  }
}

const std::optional<std::string>& info_text(const render::InspectionReport& report, std::size_t i) {
  return *render::info_texts(report)[i];
}

std::vector<std::pair<std::string, std::string>> read_custom_properties(
    const pdf::CosDocument& document) {
  std::vector<std::pair<std::string, std::string>> entries =
      organize::custom_document_properties(document);
  if (entries.size() > custom_property_limit) entries.resize(custom_property_limit);
  return entries;
}

// Adds the usage key and its state key for one of three known names and ignores other names and
// repeats. The pair views string literals, not the name passed in, so the list stays valid after
// the PDF object that name came from is released.
void add_usage_category(UsageCategories& list, std::string_view name) {
  std::pair<std::string_view, std::string_view> pair;
  if (name == "View") {
    pair = {"View", "ViewState"};
  } else if (name == "Print") {
    pair = {"Print", "PrintState"};
  } else if (name == "Export") {
    pair = {"Export", "ExportState"};
  } else {
    return;
  }
  if (category_listed(list, pair.first)) return;
  list.push_back(pair);
}

bool category_listed(const UsageCategories& list, std::string_view usage_key) {
  for (const auto& [usage, state] : list) {
    if (usage == usage_key) return true;
  }
  return false;
}

// Works out whether each layer shows in print. The result is null if the path Root, OCProperties,
// D, AS breaks off or no entry examined has the event Print. Otherwise it has one state per group,
// in the order of groups, so a caller can tell "no print rules" from "rules that change nothing".
render::LayerPrintStates print_layer_states(
    const pdf::CosDocument& document, std::span<const render::LayerInfo> groups) {
  SharedObject root_holder;
  SharedObject properties_holder;
  SharedObject d_holder;
  const CosDictionary* catalog =
      pdf::resolve_to_dictionary(document, document.trailer().get("Root"), root_holder);
  if (catalog == nullptr) return nullptr;
  const CosDictionary* properties =
      pdf::resolve_to_dictionary(document, catalog->get("OCProperties"), properties_holder);
  if (properties == nullptr) return nullptr;
  const CosDictionary* config = pdf::resolve_to_dictionary(document, properties->get("D"), d_holder);
  if (config == nullptr) return nullptr;
  const CosObject* as_value = config->get("AS");
  if (as_value == nullptr) return nullptr;
  const SharedObject as_holder = pdf::resolve_object(document, *as_value);
  const CosArray* usages = as_holder->as_array();
  if (usages == nullptr) return nullptr;

  // One budget for the whole call, spent on category names and on group items alike and never
  // refilled per entry. An entry with 2 category names and 5 groups uses 7 of it. Once it is
  // spent, later entries add no states, which bounds the work for very long or repeated arrays.
  std::size_t items_left = print_usage_item_budget;
  bool any_print_usage = false;
  // Group -> visible; the first ON or OFF sets it, after that only OFF
  // changes it.
  std::map<CosObjectId, bool> states;
  const std::size_t entries = std::min(usages->size(), print_usage_entry_limit);
  for (std::size_t i = 0; i < entries; ++i) {
    SharedObject entry_holder;
    const CosDictionary* usage = pdf::resolve_to_dictionary(document, &(*usages)[i], entry_holder);
    if (usage == nullptr) continue;
    const CosObject* event = usage->get("Event");
    if (event == nullptr) continue;
    const SharedObject event_value = pdf::resolve_object(document, *event);
    if (!event_value->is_name("Print")) continue;
    // Set before the categories are read, so a Print entry without usable categories still leads
    // to a list instead of null.
    any_print_usage = true;

    UsageCategories categories;
    if (const CosObject* category_value = usage->get("Category")) {
      const SharedObject category = pdf::resolve_object(document, *category_value);
      if (const pdf::CosName* single = category->as_name()) {
        if (items_left > 0) {
          --items_left;
          add_usage_category(categories, single->bytes);
        }
      } else if (const CosArray* names = category->as_array()) {
        for (const CosObject& item : *names) {
          if (items_left == 0) break;
          --items_left;
          if (const pdf::CosName* name = item.as_name()) add_usage_category(categories, name->bytes);
        }
      }
    }
    if (categories.empty()) continue;
    const CosObject* ocgs_value = usage->get("OCGs");
    if (ocgs_value == nullptr) continue;
    const SharedObject ocgs = pdf::resolve_object(document, *ocgs_value);
    const CosArray* list = ocgs->as_array();
    if (list == nullptr) continue;
    for (const CosObject& item : *list) {
      if (items_left == 0) break;
      --items_left;
      // Only a reference will do here, because its number and generation are the key under which
      // the group's state is stored and looked up later.
      const CosObjectId* id = item.as_reference();
      if (id == nullptr) continue;
      const SharedObject group = pdf::get_object(document, id->number, id->generation);
      const CosDictionary* group_dict = group->dictionary_or_stream_dict();
      if (group_dict == nullptr) continue;
      SharedObject usage_holder;
      const CosDictionary* group_usage = pdf::resolve_to_dictionary(document, group_dict->get("Usage"), usage_holder);
      if (group_usage == nullptr) continue;
      // A group can be touched several times, by several categories in one entry and by further
      // entries. With View giving ON and Print giving OFF, the first stores true and the second
      // turns it to false; in the reverse order the ON changes nothing.
      for (const auto& [usage_key, state_key] : categories) {
        SharedObject kind_holder;
        const CosDictionary* kind = pdf::resolve_to_dictionary(document, group_usage->get(usage_key), kind_holder);
        if (kind == nullptr) continue;
        const CosObject* state_value = kind->get(state_key);
        if (state_value == nullptr) continue;
        const SharedObject state = pdf::resolve_object(document, *state_value);
        std::optional<bool> visible;
        if (state->is_name("ON")) visible = true;
        if (state->is_name("OFF")) visible = false;
        // A state other than ON or OFF has no say, so it neither hides the group nor counts as its
        // first state.
        if (!visible) continue;
        auto [it, inserted] = states.emplace(*id, *visible);
        if (!inserted && !*visible) it->second = false;
      }
    }
  }
  if (!any_print_usage) return nullptr;
  auto result = std::make_shared<std::vector<render::LayerPrintState>>();
  result->reserve(groups.size());
  for (const render::LayerInfo& group : groups) {
    render::LayerPrintState state;
    state.number = group.group.number;
    state.generation = group.group.generation;
    const auto found = states.find(CosObjectId{group.group.number, group.group.generation});
    // A state found in the usages wins over the group's own visibility: a visible group with OFF
    // gets 0. A group that no usage mentions keeps its own setting as 1 or 0.
    state.visible = found != states.end() ? (found->second ? 1 : 0) : (group.visible ? 1 : 0);
    result->push_back(state);
  }
  return result;
}

// Gives a push button without values a single empty string as its value if the field's object or
// one of its widgets has the key VNXfaClick. The presence of the key decides, whatever it holds.
// Buttons that already have values are left alone, so a second call changes nothing.
void mark_xfa_click_buttons(const pdf::CosDocument& document, std::vector<forms::FormField>& fields) {
  auto carries_marker = [&](std::uint32_t number, std::uint16_t generation) {
    const SharedObject object = pdf::get_object(document, number, generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    return dict != nullptr && dict->get("VNXfaClick") != nullptr;
  };
  for (forms::FormField& field : fields) {
    if (field.kind != forms::FieldKind::PushButton) continue;
    if (!field.values.empty()) continue;
    bool marked = carries_marker(field.id.number, field.id.generation);
    // Widgets are looked at only until one carries the key, and not at all if the field itself
    // does.
    for (std::size_t i = 0; !marked && i < field.widgets.size(); ++i) {
      marked = carries_marker(field.widgets[i].id.number, field.widgets[i].id.generation);
    }
    if (marked) field.values = {std::string()};
  }
}

// Copies the current field values into the records with the same name; records without a matching
// field keep their value. The map points into fields, which is fine because it doesn't outlive the
// call.
void refresh_form_values(std::span<const forms::FormField> fields,
                         std::vector<render::FormFieldInfo>& records) {
  std::unordered_map<std::string, const forms::FormField*, base::SipHasher> by_name(
      fields.size(), base::SipHasher{base::random_sip_key()});
  // emplace keeps the first entry, so among fields with the same full name the first one supplies
  // the value.
  for (const forms::FormField& field : fields) by_name.emplace(field.full_name, &field);
  for (render::FormFieldInfo& record : records) {
    const auto found = by_name.find(record.name);
    if (found == by_name.end()) continue;
    const forms::FormField& field = *found->second;
    // An empty list means different things by kind: a check box or radio button gets the text
    // "Off", while other fields lose their value altogether. Of several values a button shows the
    // first, and other fields join them, so "A" and "B" become "A, B".
    if (field.kind == forms::FieldKind::CheckBox || field.kind == forms::FieldKind::RadioButton) {
      record.value = field.values.empty() ? std::string("Off") : field.values.front();
    } else if (field.values.empty()) {
      record.value.reset();
    } else {
      std::string joined;
      for (std::size_t i = 0; i < field.values.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += field.values[i];
      }
      record.value = std::move(joined);
    }
  }
}

}  // namespace varnosta::engine
