#include "forms/field_lifecycle.hpp"
#include "forms/field_scripts.hpp"
#include "forms/object_writers.hpp"

#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <limits>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

std::string join_parts(std::span<const std::string_view> parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '.';
    out += parts[i];
  }
  return out;
}

bool begins_with(std::string_view text, std::string_view prefix, char after) {
  return text.size() > prefix.size() && text.substr(0, prefix.size()) == prefix && text[prefix.size()] == after;
}

std::optional<std::string> partial_name_of(const pdf::CosDocument& document, const CosDictionary& dict) {
  const CosObject* t = dict.get("T");
  if (t == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *t);
  return text_of_string_or_name(*resolved);
}

}  // namespace

std::expected<std::vector<std::string_view>, FormError> split_field_name(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (parts.size() <= field_name_part_limit) {
    const std::size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() > field_name_part_limit) {
    return std::unexpected(
        FormError::refused(fmt::format("field names can have at most {} parts", field_name_part_limit)));
  }
  for (std::string_view part : parts) {
    if (trim_unicode_space(part).empty()) {
      return std::unexpected(
          FormError::refused("field names can't be empty, or have an empty part between periods"));
    }
  }
  return parts;
}

std::optional<std::string> name_conflict_message(std::string_view new_name, std::string_view existing) {
  if (new_name == existing) return fmt::format("a field named {} already exists", new_name);
  if (begins_with(existing, new_name, '.') || begins_with(new_name, existing, '.')) {
    return fmt::format("{} can't be used beside the field {}", new_name, existing);
  }
  return std::nullopt;
}

std::optional<CosObjectId> find_child_by_partial_name(const pdf::CosDocument& document, CosObjectId form,
                                                      std::optional<CosObjectId> parent, std::string_view part) {
  const std::vector<CosObject> items =
      parent ? array_of_key(document, *parent, "Kids") : array_of_key(document, form, "Fields");
  for (const CosObject& item : items) {
    const CosObjectId* id = item.as_reference();
    if (id == nullptr) continue;
    const SharedObject object = pdf::get_object(document, id->number, id->generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    if (partial_name_of(document, *dict) == part) return *id;
  }
  return std::nullopt;
}

std::expected<void, FormError> check_field_placement(const pdf::CosDocument& document, CosObjectId form,
                                                     CosObjectId field, std::span<const std::string_view> parts,
                                                     const DictEntryList& entries) {
  if (parts.empty()) return std::unexpected(FormError::refused("field names can't be empty"));
  const SharedObject object = pdf::get_object(document, field.number, field.generation);
  CosDictionary copy;
  if (const CosDictionary* dict = object->dictionary_or_stream_dict()) copy = *dict;
  for (const auto& [key, value] : entries) pdf::dict_set(copy, key, value);
  std::optional<CosObjectId> parent;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::optional<CosObjectId> child = find_child_by_partial_name(document, form, parent, parts[i]);
    if (!child) return {};
    const SharedObject node = pdf::get_object(document, child->number, child->generation);
    if (const CosDictionary* dict = node->dictionary_or_stream_dict()) {
      for (const char* key : {"V", "DV", "MaxLen"}) {
        if (dict_has_value(document, *dict, key) && !dict_has_value(document, copy, key)) {
          return std::unexpected(FormError::refused(fmt::format(
              "{} holds a value for the fields under it, so {} can't be put there", parts[i], join_parts(parts))));
        }
      }
    }
    parent = child;
  }
  if (find_child_by_partial_name(document, form, parent, parts.back())) {
    return std::unexpected(FormError::refused(fmt::format("a field named {} already exists", join_parts(parts))));
  }
  return {};
}

std::expected<void, FormError> attach_node(pdf::CosDocument& document, CosObjectId form,
                                           std::optional<CosObjectId> parent, CosObjectId node) {
  if (parent) {
    std::vector<CosObject> kids = array_of_key(document, *parent, "Kids");
    kids.push_back(CosObject::reference(node.number, node.generation));
    auto object = load_dictionary_object(document, *parent);
    if (!object) return std::unexpected(object.error());
    pdf::dict_set(dictionary_of(*object), "Kids", CosObject::array(std::move(kids)));
    return store_object(document, *parent, std::move(*object));
  }
  const SharedObject object = pdf::get_object(document, form.number, form.generation);
  CosObject copy = object->dictionary_or_stream_dict() != nullptr ? *object : CosObject::dictionary({});
  CosDictionary& dict = dictionary_of(copy);
  std::vector<CosObject> fields;
  if (const CosObject* value = dict.get("Fields")) {
    const SharedObject resolved = pdf::resolve_object(document, *value);
    fields = array_items(resolved.get()).value_or(std::vector<CosObject>{});
  }
  fields.push_back(CosObject::reference(node.number, node.generation));
  pdf::dict_set(dict, "Fields", CosObject::array(std::move(fields)));
  pdf::set_object(document, form.number, form.generation, std::move(copy));
  return {};
}

std::expected<void, FormError> place_field(pdf::CosDocument& document, CosObjectId form, CosObjectId field,
                                           std::span<const std::string_view> parts) {
  if (parts.empty()) return std::unexpected(FormError::refused("field names can't be empty"));
  if (auto checked = check_field_placement(document, form, field, parts, {}); !checked) return checked;
  std::optional<CosObjectId> parent;
  bool ancestor_flags = false;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (const std::optional<CosObjectId> child = find_child_by_partial_name(document, form, parent, parts[i])) {
      const SharedObject node = pdf::get_object(document, child->number, child->generation);
      if (const CosDictionary* dict = node->dictionary_or_stream_dict()) {
        if (dict_has_value(document, *dict, "Ff") || dict_has_value(document, *dict, "Q")) ancestor_flags = true;
      }
      parent = child;
      continue;
    }
    CosDictionary node;
    pdf::dict_set(node, "T", CosObject::string(pdf::encode_text_string(parts[i]).bytes));
    pdf::dict_set(node, "Kids", CosObject::array({}));
    if (parent) pdf::dict_set(node, "Parent", CosObject::reference(parent->number, parent->generation));
    const CosObjectId id = pdf::add_new_object(document, CosObject::dictionary(std::move(node)));
    if (auto attached = attach_node(document, form, parent, id); !attached) return attached;
    parent = id;
  }
  auto object = load_dictionary_object(document, field);
  if (!object) return std::unexpected(object.error());
  CosDictionary& dict = dictionary_of(*object);
  pdf::dict_set_string(dict, "T", pdf::encode_text_string(parts.back()));
  if (parent) pdf::dict_set(dict, "Parent", CosObject::reference(parent->number, parent->generation));
  else pdf::dict_remove(dict, "Parent");
  if (ancestor_flags) {
    for (const char* key : {"Ff", "Q"}) {
      if (dict.get(key) == nullptr) pdf::dict_set(dict, key, CosObject::integer(0));
    }
  }
  if (auto stored = store_object(document, field, std::move(*object)); !stored) return stored;
  return attach_node(document, form, parent, field);
}

std::expected<void, FormError> detach_field(pdf::CosDocument& document, CosObjectId node) {
  {
    const SharedObject object = pdf::get_object(document, node.number, node.generation);
    if (const CosDictionary* dict = object->dictionary_or_stream_dict()) {
      if (const std::optional<CosObjectId> parent = pdf::dict_get_reference(*dict, "Parent")) {
        remove_reference_from_key(document, *parent, "Kids", node);
        return {};
      }
    }
  }
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return {};
  const SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  const CosObject* acroform = catalog_dict != nullptr ? catalog_dict->get("AcroForm") : nullptr;
  if (acroform == nullptr) return {};
  if (const CosObjectId* reference = acroform->as_reference()) {
    remove_reference_from_key(document, *reference, "Fields", node);
    return {};
  }
  const CosDictionary* inline_form = acroform->as_dictionary();
  if (inline_form == nullptr) return {};
  CosDictionary copy = *inline_form;
  std::vector<CosObject> fields;
  if (const CosObject* value = copy.get("Fields")) {
    const SharedObject resolved = pdf::resolve_object(document, *value);
    fields = array_items(resolved.get()).value_or(std::vector<CosObject>{});
  }
  pdf::dict_set(copy, "Fields", CosObject::array(without_references(fields, node)));
  if (auto set = set_catalog_acroform(document, *root, std::move(copy)); !set) {
    return std::unexpected(FormError::from_pdf(set.error()));
  }
  return {};
}

ObjectNameSet taken_field_names(std::span<const std::string> top_level, std::span<const FormField> fields) {
  ObjectNameSet taken(16, base::SipHasher{base::random_sip_key()});
  for (const std::string& name : top_level) taken.insert(name);
  for (const FormField& field : fields) {
    const std::string_view name = field.full_name;
    for (std::size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
      taken.emplace(name.substr(0, dot));
    }
    taken.insert(field.full_name);
  }
  return taken;
}

std::string default_field_name(std::string_view prefix, const ObjectNameSet& taken) {
  // At most one candidate more than there are taken names is tried.
  for (std::uint64_t counter = 1; counter != 0; ++counter) {
    std::string candidate = fmt::format("{}{}", prefix, counter);
    if (!taken.contains(candidate)) return candidate;
    if (counter == std::numeric_limits<std::uint64_t>::max()) break;
  }
  return std::string(prefix);
}

}  // namespace varnosta::forms
