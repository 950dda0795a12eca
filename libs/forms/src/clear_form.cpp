#include "forms/button_appearance.hpp"
#include "forms/field_tree.hpp"
#include "forms/form_fill.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/set_field_value.hpp"
#include "forms/value_appearances.hpp"

#include <algorithm>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

constexpr std::size_t tree_depth_limit = 64;
constexpr std::size_t parent_chain_limit = 63;
constexpr std::uint32_t flag_no_toggle_to_off = 1u << 14;

std::optional<FieldValueInput> reset_value(const FormField& field) {
  const std::optional<std::string> first =
      field.default_values.empty() ? std::nullopt : std::optional(field.default_values.front());
  switch (field.kind) {
    case FieldKind::Text:
      return TextValue{first.value_or("")};
    case FieldKind::CheckBox:
      if (!first || *first == "Off") return CheckValue{false};
      if (const auto state = find_button_state(field, *first)) return TextValue{std::string(*state)};
      return CheckValue{true};
    case FieldKind::RadioButton:
      return RadioValue{first};
    case FieldKind::ComboBox:
    case FieldKind::ListBox:
      return ChoiceValue{field.default_values};
    case FieldKind::PushButton:
    case FieldKind::Signature:
      return std::nullopt;
  }
  return std::nullopt;
}

std::uint32_t own_flags(const pdf::CosDocument& document, const CosDictionary& dict, std::uint32_t inherited) {
  const CosObject* ff = dict.get("Ff");
  if (ff == nullptr) return inherited;
  const SharedObject resolved = pdf::resolve_object(document, *ff);
  const std::optional<std::int64_t> value = pdf::object_as_integer(*resolved);
  return value ? static_cast<std::uint32_t>(*value) : inherited;
}

// Whether a password field lies at or below the node; a branch too deep to
// walk counts as one.
bool any_password_field_below(const pdf::CosDocument& document, CosObjectId node, std::uint32_t inherited,
                              std::size_t depth, ObjectIdSet& visited) {
  if (depth > tree_depth_limit) return true;
  if (!visited.insert(node).second) return false;
  const SharedObject object = pdf::get_object(document, node.number, node.generation);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return false;
  const std::uint32_t flags = own_flags(document, *dict, inherited);
  if ((flags & field_flag_password) != 0) return true;
  for (const CosObject& kid : array_of_key(document, node, "Kids")) {
    const CosObjectId* id = kid.as_reference();
    if (id != nullptr && any_password_field_below(document, *id, flags, depth + 1, visited)) return true;
  }
  return false;
}

bool document_has_password_field(const pdf::CosDocument& document) {
  ObjectIdSet visited;
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (root) {
    const SharedObject catalog = pdf::get_object(document, root->number, root->generation);
    SharedObject form_holder;
    const CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
    const CosDictionary* form =
        catalog_dict != nullptr ? pdf::resolve_to_dictionary(document, catalog_dict->get("AcroForm"), form_holder)
                                : nullptr;
    if (const CosObject* fields = form != nullptr ? form->get("Fields") : nullptr) {
      const SharedObject resolved = pdf::resolve_object(document, *fields);
      for (const CosObject& item : array_items(resolved.get()).value_or(std::vector<CosObject>{})) {
        const CosObjectId* id = item.as_reference();
        if (id != nullptr && any_password_field_below(document, *id, 0, 0, visited)) return true;
      }
    }
  }
  for (const CosObjectId& page : page_ids_in_order(document)) {
    for (const CosObject& annot : array_of_key(document, page, "Annots")) {
      const CosObjectId* id = annot.as_reference();
      if (id == nullptr) continue;
      CosObjectId top = *id;
      ObjectIdSet chain{top};
      for (std::size_t steps = 0;; ++steps) {
        const SharedObject object = pdf::get_object(document, top.number, top.generation);
        const CosDictionary* dict = object->dictionary_or_stream_dict();
        const std::optional<CosObjectId> parent = dict != nullptr ? pdf::dict_get_reference(*dict, "Parent") : std::nullopt;
        if (!parent || !chain.insert(*parent).second) break;
        if (steps >= parent_chain_limit) return true;
        top = *parent;
      }
      if (any_password_field_below(document, top, 0, 0, visited)) return true;
    }
  }
  return false;
}

}  // namespace

bool has_nonempty_stream_value(const pdf::CosDocument& document, CosObjectId field, std::string_view key) {
  CosObjectId node = field;
  ObjectIdSet seen;
  for (std::size_t steps = 0; steps < tree_depth_limit && seen.insert(node).second; ++steps) {
    const SharedObject object = pdf::get_object(document, node.number, node.generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) return false;
    if (const CosObject* value = dict->get(key)) {
      const SharedObject resolved = pdf::resolve_object(document, *value);
      const pdf::CosStream* stream = resolved->as_stream();
      return stream != nullptr && stream->data.valid_range() && !stream->data.empty();
    }
    const std::optional<CosObjectId> parent = pdf::dict_get_reference(*dict, "Parent");
    if (!parent) return false;
    node = *parent;
  }
  return false;
}

std::expected<ClearCounts, FormError> clear_form(pdf::CosDocument& document,
                                                 const std::optional<std::vector<std::string>>& names,
                                                 const ScriptHost& host, bool recalculate_with_host) {
  const FormFields read = read_form_fields(document);
  if (read.fields.empty()) return std::unexpected(FormError::no_form_fields());
  ObjectNameSet selection(16, base::SipHasher{base::random_sip_key()});
  if (names) {
    ObjectNameSet all(16, base::SipHasher{base::random_sip_key()});
    for (const FormField& field : read.fields) all.insert(field.full_name);
    for (const std::string& name : *names) {
      if (!all.contains(name)) return std::unexpected(FormError::no_such_field(name));
    }
    selection.insert(names->begin(), names->end());
  }
  ClearCounts counts;
  ObjectIdSet redraw;
  for (const FormField& field : read.fields) {
    if (names && !selection.contains(field.full_name)) continue;
    if (field.default_values.empty() && has_nonempty_stream_value(document, field.id, "DV")) continue;
    if (field.values == field.default_values) {
      if (!field.values.empty() || !has_nonempty_stream_value(document, field.id, "V")) continue;
    }
    // A read-only field keeps its value: the user can't have typed it.
    if ((field.flags & field_flag_read_only) != 0) continue;
    const std::optional<FieldValueInput> value = reset_value(field);
    if (!value) continue;
    FormField copy = field;
    copy.flags &= ~flag_no_toggle_to_off;
    if (auto set = af_format_validate(document, copy, *value, host, true); !set) {
      if (set.error().kind == FormErrorKind::ReadOnly) continue;
      return std::unexpected(set.error());
    }
    ++counts.reset;
    if (field.kind == FieldKind::Text || field.kind == FieldKind::ComboBox || field.kind == FieldKind::ListBox) {
      redraw.insert(field.id);
    }
  }
  auto recalculated = recalculate_fields(document, recalculate_with_host ? host : inert_script_host(), &redraw);
  if (!recalculated) return std::unexpected(recalculated.error());
  counts.recalculated = *recalculated;
  if (!redraw.empty()) {
    const ScriptHost* current = &host;
    for (const FormField& field : read_form_fields(document).fields) {
      if (!redraw.contains(field.id)) continue;
      if (current->is_stopped()) current = &inert_script_host();
      if (auto drawn = refresh_value_appearances(document, field, field.values, *current); !drawn) {
        return std::unexpected(drawn.error());
      }
    }
  }
  return counts;
}

std::expected<std::uint64_t, FormError> clear_form_inert(pdf::CosDocument& document,
                                                         const std::optional<std::vector<std::string>>& names) {
  auto counts = clear_form(document, names, inert_script_host(), true);
  if (!counts) return std::unexpected(counts.error());
  return counts->reset;
}

std::vector<FormField> collect_filled_password_fields(const pdf::CosDocument& document) {
  if (!document_has_password_field(document)) return {};
  std::vector<FormField> kept;
  for (FormField& field : read_form_fields(document).fields) {
    if (field.kind != FieldKind::Text || (field.flags & field_flag_password) == 0) continue;
    const auto first_value = std::find_if(field.values.begin(), field.values.end(),
                                          [](const std::string& v) { return !v.empty(); });
    bool holds = first_value != field.values.end() &&
                 (field.default_values.empty() || field.default_values.front() != field.values.front());
    for (const FieldWidget& widget : field.widgets) {
      if (holds) break;
      if (widget.id == field.id) continue;
      const SharedObject object = pdf::get_object(document, widget.id.number, widget.id.generation);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      holds = dict != nullptr && dict->get("V") != nullptr;
    }
    if (holds) kept.push_back(std::move(field));
  }
  return kept;
}

}  // namespace varnosta::forms
