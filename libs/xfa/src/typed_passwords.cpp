/*
 * Finds a form's password fields and works out which values in its XFA data must go back to their
 * defaults; the caller gets the list of changes, and the document is not written here. Fields come
 * from two walks, one over the AcroForm field tree and one over the XFA template with the
 * instances its data calls for. Both name fields by SOM text, which is resolved to a data path so
 * that a field found by both counts once. clear_typed_passwords compares these paths with the
 * data, while password_fields_of_form uses the template's paths to pick out AcroForm fields that
 * lack the password flag.
 */
#include "xfa/typed_passwords.hpp"

#include "forms/read_form_fields.hpp"
#include "xfa/data_lookup.hpp"
#include "xfa/data_write.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/packet_text.hpp"
#include "xfa/packets.hpp"
#include "xfa/xfa_form.hpp"

#include "base/utf8.hpp"
#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

namespace varnosta::xfa {
namespace {

constexpr std::uint64_t field_depth_limit = 64;
constexpr std::uint64_t template_depth_limit = 64;
// Counted over the whole template walk, not per branch, so many repeated instances inside one
// another cannot multiply without end.
constexpr std::uint64_t template_step_limit = 200000;
constexpr std::uint64_t instance_limit = 1000;
// 64 MiB of decoded data; a stream that fails to decode under this limit is treated as having no
// data.
constexpr std::uint64_t datasets_decode_limit = 67108864;
constexpr std::uint64_t datasets_nesting_limit = 1024;
constexpr std::uint32_t datasets_node_limit = 1000000;
// Bit 14 of a text field's Ff entry, the PDF password flag.
constexpr std::int64_t password_flag = 0x2000;

// What a field passes down to its kids: the full name so far and the inheritable FT, Ff and DV
// entries. Equality matters because clear_typed_passwords uses it to tell whether a skipped field
// was already walked under the same parent values.
struct FieldContext {
  std::string name;
  std::optional<std::string> type;
  std::uint64_t flags = 0;
  std::optional<std::string> default_value;
  friend bool operator==(const FieldContext&, const FieldContext&) = default;
};

// visited holds each object with the parent context it was first reached under; cut_off holds the
// references met below the depth limit, with the context they would have had.
struct PasswordWalkState {
  const pdf::CosDocument* document = nullptr;
  std::map<pdf::CosObjectId, FieldContext> visited;
  std::vector<std::pair<pdf::CosObjectId, FieldContext>> cut_off;
  std::vector<std::pair<std::string, std::string>> results;  // (SOM text, default)
};

// A kid with its own T entry is a field; one without it is just a widget of its parent. Kids that
// are not references do not count, as the walk skips them as well.
bool kid_is_field(const pdf::CosDocument& document, const pdf::CosObject& kid) {
  const pdf::CosObjectId* id = kid.as_reference();
  if (id == nullptr) return false;
  const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  return dict != nullptr && dict->get("T") != nullptr;
}

void collect_acroform_password_fields(PasswordWalkState& state, const pdf::CosArray& items, const FieldContext& parent,
                                      std::uint64_t depth) {
  const pdf::CosDocument& document = *state.document;
  // The top array has depth 0, so arrays down to depth 64 are walked. Deeper items are recorded
  // rather than dropped, which lets the caller notice that the search was incomplete.
  if (depth > field_depth_limit) {
    for (const pdf::CosObject& item : items) {
      if (const pdf::CosObjectId* id = item.as_reference()) state.cut_off.emplace_back(*id, parent);
    }
    return;
  }
  for (const pdf::CosObject& item : items) {
    const pdf::CosObjectId* id = item.as_reference();
    if (id == nullptr) continue;
    // Walking each object once also ends loops in the Kids arrays.
    if (!state.visited.try_emplace(*id, parent).second) continue;
    const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    FieldContext context = parent;
    if (const auto type = pdf::dict_get_name(*dict, "FT")) context.type = std::string(*type);
    // An Ff entry replaces the inherited flags as a whole; the two are not combined.
    if (const auto flags = pdf::dict_get_integer(*dict, "Ff")) context.flags = static_cast<std::uint64_t>(*flags);
    if (auto value = dict_text_entry(document, *dict, "DV")) context.default_value = std::move(value);
    if (const pdf::CosObject* t = dict->get("T")) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, *t);
      if (const pdf::CosString* s = resolved->as_string()) {
        const std::string part = pdf::decode_text_string(s->bytes);
        // A parent named "form1[0]" and a T of "pw[0]" give "form1[0].pw[0]". A field without T
        // keeps its parent's name.
        context.name = parent.name.empty() ? part : parent.name + "." + part;
      }
    }
    std::optional<pdf::CosArray> kids;
    if (const pdf::CosObject* value = dict->get("Kids")) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
      if (const pdf::CosArray* array = resolved->as_array()) kids = *array;
    }
    const bool has_field_kids =
        kids && std::any_of(kids->begin(), kids->end(), [&](const pdf::CosObject& k) { return kid_is_field(document, k); });
    // Only a field with no field kids holds a value of its own. Its widget kids inherit name, type
    // and flags and may be recorded again; clear_typed_passwords drops a result whose path is
    // already taken.
    if (!has_field_kids && context.type == "Tx" && (context.flags & password_flag) != 0) {
      // A VNSom entry takes precedence over the name joined from the T entries.
      std::string som = dict_text_entry(document, *dict, "VNSom").value_or(context.name);
      if (!som.empty()) state.results.emplace_back(std::move(som), context.default_value.value_or(std::string()));
    }
    if (kids) collect_acroform_password_fields(state, *kids, context, depth + 1);
  }
}

// taken holds the data paths already bound, so several template fields on one data value give one
// binding, that of the first.
struct TemplateWalkState {
  const XfaForm* form = nullptr;
  const XfaDataNode* data = nullptr;
  std::set<SomPath> taken;
  std::vector<ValueBinding> bindings;
  std::uint64_t steps = 0;
};

void collect_template_password_fields(TemplateWalkState& state, const std::vector<TemplateItem>& items,
                                      const std::string& prefix, std::uint64_t depth);

// Visits a container once per instance. The count comes from the data's children of that name, or
// from the initial occurrence when there are none or the container can occur only once. With a
// maximum of 5 and 8 matching data children, base is 8 and most is 5, but the last step raises the
// instances to 8, so that every value present in the data is reached.
void walk_container(TemplateWalkState& state, const ContainerNode& container, const std::string& prefix,
                    std::uint64_t sibling, std::uint64_t depth) {
  const std::optional<std::string>& name = container.properties.name;
  std::uint64_t count = 0;
  if (name && !(container.occur.bounded && container.occur.max == 1)) {
    count = count_data_children(*state.data, resolve_som_path(*state.form, prefix), *name);
  }
  const std::uint64_t base = count > 0 ? count : container.occur.initial;
  const std::uint64_t most = container.occur.bounded ? std::min(container.occur.max, base) : base;
  // A count of zero still gives one visit, and the limit of 1000 holds back only a large initial
  // count, since the next line lifts the result to the data's own count.
  std::uint64_t instances = most == 0 ? 1 : std::min(most, instance_limit);
  instances = std::max(instances, count);
  for (std::uint64_t j = 0; j < instances; ++j) {
    // The first instance was already counted as a step by the caller; only the further ones are
    // counted here.
    if (j >= 1) {
      if (state.steps >= template_step_limit) return;
      ++state.steps;
    }
    collect_template_password_fields(state, container.children, append_som_step(prefix, name, sibling + j), depth + 1);
  }
}

void collect_template_password_fields(TemplateWalkState& state, const std::vector<TemplateItem>& items,
                                      const std::string& prefix, std::uint64_t depth) {
  if (depth > template_depth_limit || state.steps >= template_step_limit) return;
  const std::vector<std::uint64_t> siblings = som_occurrence_indexes(items);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (state.steps >= template_step_limit) return;
    ++state.steps;
    const TemplateItem& item = items[i];
    if (const ContainerNode* subform = item.subform()) {
      walk_container(state, *subform, prefix, siblings[i], depth);
    } else if (const AreaNode* area = item.area()) {
      collect_template_password_fields(state, area->children, append_som_step(prefix, item.name(), siblings[i]),
                                       depth + 1);
    } else if (const FieldNode* field = item.field(); field != nullptr && field->ui_kind == UiKind::Password) {
      // An unnamed field takes the step name "field": under "form1[0]" with index 2 the path is
      // "form1[0].field[2]".
      const std::string path =
          append_som_step(prefix, item.name() ? item.name() : std::optional<std::string>("field"), siblings[i]);
      SomPath data_path = resolve_som_path(*state.form, path);
      // An empty path means there is no place in the data to reset.
      if (data_path.empty() || state.taken.contains(data_path)) continue;
      std::string default_value;
      if (const auto text = content_value_text(field->value)) {
        default_value = value_for_data(*field, base::trim_white_space(*text));
      }
      state.taken.insert(data_path);
      state.bindings.push_back({path, std::move(data_path), std::move(default_value)});
    }
  }
}

// The datasets text: the datasets packet of an array, or the whole stream.
std::optional<std::string> datasets_text(const pdf::CosDocument& document, const pdf::CosObject& xfa_value) {
  const pdf::SharedObject xfa = pdf::resolve_object(document, xfa_value);
  pdf::SharedObject packet = xfa;
  if (const pdf::CosArray* array = xfa->as_array()) {
    const auto position = find_datasets_entry(*array);
    // The array alternates packet names and packets, and the position is that of the name, so the
    // packet follows at the next index.
    if (!position) return std::nullopt;
    packet = pdf::resolve_object(document, (*array)[*position + 1]);
  }
  const pdf::CosStream* stream = packet->as_stream();
  if (stream == nullptr) return std::nullopt;
  auto bytes = pdf::decode_stream(*stream, datasets_decode_limit);
  if (!bytes) return std::nullopt;
  auto text = decode_packet_text(*bytes);
  if (!text) return std::nullopt;
  return std::move(text->text);
}

std::optional<XfaDataNode> datasets_data(std::string_view text) {
  // Checked on the raw text before parsing, so that the parser does not meet deeper nesting.
  if (xml_nesting_depth(text) > datasets_nesting_limit) return std::nullopt;
  auto parsed = parse_xfa_xml(text, datasets_node_limit);
  // Text that does not parse by itself gets a second try inside the wrapper element, under the
  // same node limit.
  if (!parsed) {
    parsed = parse_xfa_xml(fmt::format("{}{}{}", packet_wrapper_open, text, packet_wrapper_close), datasets_node_limit);
    if (!parsed) return std::nullopt;
  }
  std::optional<std::size_t> datasets;
  DescendantsPreorder walk(*parsed, parsed->root);
  while (const auto node = walk.next()) {
    const XfaXmlElement* e = parsed->element(*node);
    if (e == nullptr || e->name != "datasets") continue;
    // A datasets element in the XFA data namespace wins at once; otherwise the first one by that
    // name in another namespace is used.
    if (e->namespace_uri == xfa_data_namespace) {
      datasets = *node;
      break;
    }
    if (!datasets) datasets = *node;
  }
  if (!datasets) return std::nullopt;
  const auto data = find_child_element(*parsed, *datasets, "data");
  if (!data) return std::nullopt;
  return build_data_node(*parsed, *data);
}

// The returned pointer reaches into an object kept by one of the two holders, so the caller must
// keep both while using it. form_dict is set even when the form has no XFA entry, which lets the
// AcroForm walk go ahead.
const pdf::CosObject* xfa_entry(const pdf::CosDocument& document, pdf::SharedObject& catalog_holder,
                                pdf::SharedObject& form_holder, const pdf::CosDictionary** form_dict) {
  const std::optional<pdf::CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return nullptr;
  catalog_holder = pdf::get_object(document, root->number, root->generation);
  const pdf::CosDictionary* catalog = catalog_holder->dictionary_or_stream_dict();
  if (catalog == nullptr) return nullptr;
  const pdf::CosDictionary* form = pdf::resolve_to_dictionary(document, catalog->get("AcroForm"), form_holder);
  if (form == nullptr) return nullptr;
  if (form_dict != nullptr) *form_dict = form;
  return form->get("XFA");
}

}  // namespace

// Prefix "form1[0]", name "pw" and index 2 give "form1[0].pw[2]"; an empty prefix adds no dot.
// Without a name the prefix comes back unchanged, so an unnamed container leaves no step in the
// path.
std::string append_som_step(std::string_view prefix, const std::optional<std::string>& name, std::uint64_t index) {
  if (!name) return std::string(prefix);
  return fmt::format("{}{}{}[{}]", prefix, prefix.empty() ? "" : ".", *name, index);
}

// Gives the id of the object that holds the datasets, either the single XFA stream or the packet
// in the array. A stream or packet that is not held by reference has no id, and the result is then
// empty.
std::optional<pdf::CosObjectId> find_datasets_object(const pdf::CosDocument& document) {
  pdf::SharedObject catalog;
  pdf::SharedObject form;
  const pdf::CosObject* value = xfa_entry(document, catalog, form, nullptr);
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject xfa = pdf::resolve_object(document, *value);
  if (xfa->as_stream() != nullptr) {
    if (const pdf::CosObjectId* id = value->as_reference()) return *id;
    return std::nullopt;
  }
  if (const pdf::CosArray* array = xfa->as_array()) {
    // Steps over the packets at odd indexes, each with its name just before it; a last name
    // without a packet is never looked at.
    for (std::size_t i = 1; i < array->size(); i += 2) {
      const pdf::CosString* name = (*array)[i - 1].as_string();
      if (name == nullptr || pdf::decode_text_string(name->bytes) != "datasets") continue;
      if (const pdf::CosObjectId* id = (*array)[i].as_reference()) return *id;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<XfaDataValue> collect_value_resets(std::vector<ValueBinding> bindings, const XfaDataNode& data) {
  std::vector<XfaDataValue> out;
  for (ValueBinding& binding : bindings) {
    const std::optional<std::string> current = data_node_value(data, binding.path);
    // A value that is absent, empty or already the default needs no change. With an empty default,
    // "abc" is reset to empty text; with a default of "x", an empty value stays empty.
    if (!current || current->empty() || *current == binding.default_value) continue;
    out.push_back({std::move(binding.som_text), std::move(binding.path), std::move(binding.default_value), false});
  }
  return out;
}

namespace {

// The template's password fields, with the instances the data gives their
// containers.
void walk_template_passwords(TemplateWalkState& state, const XfaForm& form) {
  state.form = &form;
  ++state.steps;
  walk_container(state, form.root, std::string(), 0, 0);
  // Page areas hold fields outside the root's children, so their paths start at the area itself:
  // "Page1[0]" for a named one, "#pageArea[2]" for an unnamed third one.
  if (form.root.page_areas) {
    for (std::size_t i = 0; i < form.root.page_areas->size(); ++i) {
      const PageArea& area = (*form.root.page_areas)[i];
      const std::string prefix = area.name ? fmt::format("{}[0]", *area.name) : fmt::format("#pageArea[{}]", i);
      collect_template_password_fields(state, area.children, prefix, 1);
    }
  }
}

// The data of the form's datasets packet, when it reads.
std::optional<XfaDataNode> form_data(const pdf::CosDocument& document, const pdf::CosObject* xfa_value) {
  if (xfa_value == nullptr) return std::nullopt;
  const std::optional<std::string> text = datasets_text(document, *xfa_value);
  if (!text) return std::nullopt;
  return datasets_data(*text);
}

}  // namespace

// Keeps the text fields that carry the password flag, and those without it whose data path belongs
// to a password field of the template. The template is loaded only when the data reads, because
// its walk counts instances from the data.
std::vector<forms::FormField> password_fields_of_form(const pdf::CosDocument& document) {
  std::vector<forms::FormField> fields = forms::read_form_fields(document).fields;
  pdf::SharedObject catalog;
  pdf::SharedObject form_holder;
  const std::optional<XfaDataNode> data = form_data(document, xfa_entry(document, catalog, form_holder, nullptr));
  std::shared_ptr<const XfaForm> form;
  std::set<SomPath> template_passwords;
  if (data) {
    if (auto loaded = load_form_template(document); loaded && loaded->form) {
      form = loaded->form;
      TemplateWalkState state;
      state.data = &*data;
      walk_template_passwords(state, *form);
      template_passwords = std::move(state.taken);
    }
  }
  std::erase_if(fields, [&](const forms::FormField& field) {
    if (field.kind != forms::FieldKind::Text) return true;
    if ((field.flags & forms::field_flag_password) != 0) return false;
    // Besides saving work, this guards the use of form below: the set can be non-empty only after
    // a template was loaded.
    if (template_passwords.empty()) return true;
    const pdf::SharedObject object = pdf::get_object(document, field.id.number, field.id.generation);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    const std::string som =
        (dict != nullptr ? dict_text_entry(document, *dict, "VNSom") : std::nullopt).value_or(field.full_name);
    const SomPath path = resolve_som_path(*form, som);
    return path.empty() || !template_passwords.contains(path);
  });
  return fields;
}

// Returns an empty list when there is no datasets object, no readable data or nothing to reset,
// and an error when the field tree is too deep to be searched in full.
std::expected<std::vector<XfaDataValue>, XfaError> clear_typed_passwords(const pdf::CosDocument& document) {
  if (!find_datasets_object(document)) return std::vector<XfaDataValue>();
  pdf::SharedObject catalog;
  pdf::SharedObject form_holder;
  const pdf::CosDictionary* acroform = nullptr;
  const pdf::CosObject* xfa_value = xfa_entry(document, catalog, form_holder, &acroform);

  PasswordWalkState walk;
  walk.document = &document;
  if (acroform != nullptr) {
    if (const pdf::CosObject* fields = acroform->get("Fields")) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, *fields);
      if (const pdf::CosArray* array = resolved->as_array()) {
        const pdf::CosArray items = *array;
        collect_acroform_password_fields(walk, items, FieldContext{}, 0);
      }
    }
  }
  // Done after the whole walk, since a field skipped on a deep route may have been reached by a
  // shorter one. It must also have had the same parent context, because another name, type or
  // flags could make it a different password field.
  for (const auto& [id, context] : walk.cut_off) {
    const auto seen = walk.visited.find(id);
    if (seen == walk.visited.end() || seen->second != context) {
      return std::unexpected(XfaError::unreadable(
          "the form's fields nest too deeply to find every password field, so typed passwords could not be removed "
          "from its XFA data"));
    }
  }
  const std::optional<XfaDataNode> data = form_data(document, xfa_value);
  if (!data) return std::vector<XfaDataValue>();

  auto loaded = load_form_template(document);
  TemplateWalkState state;
  state.data = &*data;
  if (loaded) walk_template_passwords(state, *loaded->form);
  // The template's bindings come first, so for a field known to both sides the template's default
  // is used and the AcroForm one is ignored. Without a template the path is read from the SOM text
  // alone.
  for (auto& [som, default_value] : walk.results) {
    SomPath path = state.form != nullptr ? resolve_som_path(*state.form, som) : som_path_from_text(som);
    if (path.empty() || state.taken.contains(path)) continue;
    state.taken.insert(path);
    state.bindings.push_back({std::move(som), std::move(path), std::move(default_value)});
  }
  return collect_value_resets(std::move(state.bindings), *data);
}

}  // namespace varnosta::xfa
