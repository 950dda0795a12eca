#include "xfa/form_objects.hpp"

#include "som_name_indexes.hpp"
#include "xfa/data_dates.hpp"
#include "xfa/data_lookup.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/typed_passwords.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace varnosta::xfa {

namespace {

const char* presence_text(PresenceKind presence) {
  switch (presence) {
    case PresenceKind::Visible: return "visible";
    case PresenceKind::Invisible: return "invisible";
    case PresenceKind::Hidden: return "hidden";
    case PresenceKind::Inactive: return "inactive";
  }
  return "visible";
}

const char* access_text(AccessKind access) {
  switch (access) {
    case AccessKind::Open: return "open";
    case AccessKind::ReadOnly: return "readOnly";
    case AccessKind::Protected: return "protected";
    case AccessKind::NonInteractive: return "nonInteractive";
  }
  return "open";
}

// Unnamed subforms, areas and draws never take an override; fields and
// exclusion groups always look one up.
std::string object_presence(const XfaOverrides& overrides, bool named, const std::string& path,
                            PresenceKind own) {
  if (named) {
    if (const auto it = overrides.presence.find(path); it != overrides.presence.end()) return it->second;
  }
  return presence_text(own);
}

// The trimmed data text at the object's data path; none without data, a
// node, or a text that is not blank.
std::optional<std::string> data_text_at(const FormObjectTreeBuilder& builder, const std::string& path) {
  if (builder.data == nullptr || builder.form == nullptr) return std::nullopt;
  const std::optional<std::string> text = data_node_value(*builder.data, resolve_som_path(*builder.form, path));
  if (!text) return std::nullopt;
  const std::string_view trimmed = base::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool has_script(const std::vector<EventScript>& events) {
  return std::ranges::any_of(events, [](const EventScript& e) { return !base::is_blank(e.script); });
}

// Adds one script unless its text is blank; false when the byte budget
// stops the object's remaining scripts.
bool add_script(FormObjectTreeBuilder& builder, const std::string& path, const EventScript& script,
                std::string activity, const std::optional<std::string>& message) {
  if (base::is_blank(script.script)) return true;
  const std::uint64_t length = script.script.size();
  if (length > max_form_script_bytes - std::min(builder.script_bytes, max_form_script_bytes)) {
    builder.truncated = true;
    return false;
  }
  builder.script_bytes += length;
  builder.scripts.push_back(FormScriptEntry{path, std::move(activity), script.script, script.is_formcalc, message});
  return true;
}

void collect_object_scripts(FormObjectTreeBuilder& builder, const std::string& path,
                            const std::vector<EventScript>& events, const std::optional<EventScript>& calculate,
                            const std::optional<EventScript>& validate,
                            const std::optional<std::string>& validation_message) {
  if (builder.scripts.size() >= max_form_scripts) {
    builder.truncated = true;
    return;
  }
  for (const EventScript& event : events) {
    if (!add_script(builder, path, event, event.activity, std::nullopt)) return;
  }
  if (calculate && !add_script(builder, path, *calculate, "calculate", std::nullopt)) return;
  if (validate) add_script(builder, path, *validate, "validate", validation_message);
}

// Counts one more object; false (and truncated) when the budget is spent.
bool take_object(FormObjectTreeBuilder& builder) {
  if (builder.object_count >= max_form_objects) {
    builder.truncated = true;
    return false;
  }
  ++builder.object_count;
  return true;
}

FormObjectNode leaf_node(FormObjectKind kind, std::string label, std::string path,
                         std::shared_ptr<const ScriptProperties> properties, std::uint64_t index) {
  FormObjectNode node;
  node.kind = kind;
  node.label = std::move(label);
  node.path = std::move(path);
  node.access = "open";
  node.script_properties = std::move(properties);
  node.max = 1;
  node.min = 1;
  node.instance_index = index;
  return node;
}

FormObjectNode build_field_object(FormObjectTreeBuilder& builder, const FieldNode& field, std::string_view prefix,
                                  std::uint64_t sibling, const std::optional<std::string>& group_value) {
  const std::optional<std::string>& name = field.properties.name;
  std::string path = append_som_step(prefix, name ? name : std::optional<std::string>("field"), sibling);
  std::string value;
  if (group_value) {
    const std::vector<std::string>& items = data_items(field);
    const std::string on_value = items.empty() ? std::string() : items.front();
    if (on_value == *group_value) value = on_value;
  } else if (const std::optional<std::string> data = data_text_at(builder, path)) {
    std::string text = *data;
    if (const std::optional<std::string> picture = date_picture_of_field(field)) {
      if (std::optional<std::string> iso = parse_date_with_pattern(text, *picture)) text = std::move(*iso);
    }
    value = value_for_data(field, text);
  } else if (const std::optional<std::string> own = content_value_text(field.value)) {
    value = value_for_data(field, base::trim_white_space(*own));
  }
  collect_object_scripts(builder, path, field.events, field.calculate, field.validate, field.validate_message);
  FormObjectNode node = leaf_node(FormObjectKind::Field, name.value_or("field"), path,
                                  field.properties.script_properties, sibling);
  node.value = std::move(value);
  node.presence = object_presence(builder.overrides, true, path, field.properties.presence);
  const auto access = builder.overrides.access.find(path);
  node.access = access != builder.overrides.access.end() ? access->second : access_text(field.access);
  node.format_picture = field.format_picture;
  node.numeric = field.numeric;
  node.path = std::move(path);
  return node;
}

std::vector<std::uint64_t> sibling_indexes(const FormObjectTreeBuilder& builder,
                                           const std::vector<TemplateItem>& items) {
  if (builder.copied_root_indexes != nullptr && builder.copied_root_indexes->find(&items) != nullptr) {
    return som_occurrence_indexes(builder.copied_root_indexes.get(), items);
  }
  return som_occurrence_indexes(builder.form != nullptr ? &builder.form->som_name_indexes() : nullptr, items);
}

// The instances of a subform: its data groups bound by max (or initial
// without data), at least one and at most 1,000.
std::uint64_t instance_count(const FormObjectTreeBuilder& builder, const ContainerNode& subform,
                             std::string_view prefix) {
  const Occur& occur = subform.occur;
  std::uint64_t groups = 0;
  if (builder.data != nullptr && builder.form != nullptr && subform.properties.name &&
      !(occur.bounded && occur.max == 1)) {
    groups = count_data_children(*builder.data, resolve_som_path(*builder.form, prefix), *subform.properties.name);
  }
  const std::uint64_t wanted = groups > 0 ? groups : occur.initial;
  const std::uint64_t most = occur.bounded ? std::min(occur.max, wanted) : wanted;
  return most == 0 ? 1 : std::min(most, max_subform_instances);
}

void add_subform(FormObjectTreeBuilder& builder, const ContainerNode& subform, std::string_view prefix,
                 std::uint64_t sibling, std::uint32_t depth, std::vector<FormObjectNode>& out) {
  const std::optional<std::string>& name = subform.properties.name;
  const std::uint64_t instances = instance_count(builder, subform, prefix);
  for (std::uint64_t j = 0; j < instances; ++j) {
    if (j >= 1) {
      if (builder.object_count > max_form_objects - 1) {
        builder.truncated = true;
        return;
      }
      ++builder.object_count;
    }
    std::string path = append_som_step(prefix, name, sibling + j);
    collect_object_scripts(builder, path, subform.events, std::nullopt, std::nullopt, std::nullopt);
    FormObjectNode node = leaf_node(FormObjectKind::Subform, name.value_or("#subform"), path,
                                    subform.properties.script_properties, sibling + j);
    node.children = build_form_object_tree(builder, subform.children, path, depth + 1);
    node.presence = object_presence(builder.overrides, name.has_value(), path, subform.properties.presence);
    node.max = subform.occur.bounded ? std::optional<std::uint64_t>(subform.occur.max) : std::nullopt;
    node.min = subform.occur.min;
    node.repeatable = !node.max || *node.max != 1;
    out.push_back(std::move(node));
  }
}

void add_group(FormObjectTreeBuilder& builder, const ExclGroupNode& group, std::string_view prefix,
               std::uint64_t sibling, std::vector<FormObjectNode>& out) {
  const std::optional<std::string>& name = group.properties.name;
  std::string path = append_som_step(prefix, name ? name : std::optional<std::string>("group"), sibling);
  const std::optional<std::string> value = data_text_at(builder, path);
  collect_object_scripts(builder, path, group.events, std::nullopt, std::nullopt, std::nullopt);
  FormObjectNode node = leaf_node(FormObjectKind::ExclGroup, name.value_or("group"), path,
                                  group.properties.script_properties, sibling);
  // The members count among themselves; unnamed ones as "field".
  std::map<std::string, std::uint64_t, std::less<>> seen;
  const std::string member_value = value.value_or(std::string());
  for (const FieldNode& field : group.fields) {
    if (!take_object(builder)) break;
    const std::uint64_t index = seen[field.properties.name.value_or("field")]++;
    node.children.push_back(build_field_object(builder, field, path, index, member_value));
  }
  node.value = value.value_or(std::string());
  node.presence = object_presence(builder.overrides, true, path, group.properties.presence);
  out.push_back(std::move(node));
}

}  // namespace

std::vector<FormObjectNode> build_form_object_tree(FormObjectTreeBuilder& builder,
                                                   const std::vector<TemplateItem>& items, std::string_view prefix,
                                                   std::uint32_t depth) {
  std::vector<FormObjectNode> out;
  if (depth > max_form_object_depth) return out;
  const std::vector<std::uint64_t> siblings = sibling_indexes(builder, items);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!take_object(builder)) break;
    const TemplateItem& item = items[i];
    const std::uint64_t sibling = siblings[i];
    const std::optional<std::string>& name = item.name();
    if (const ContainerNode* subform = item.subform()) {
      add_subform(builder, *subform, prefix, sibling, depth, out);
    } else if (const AreaNode* area = item.area()) {
      std::string path = append_som_step(prefix, name, sibling);
      FormObjectNode node =
          leaf_node(FormObjectKind::Area, name.value_or("#area"), path, area->properties.script_properties, sibling);
      node.children = build_form_object_tree(builder, area->children, path, depth + 1);
      node.presence = object_presence(builder.overrides, name.has_value(), path, area->properties.presence);
      out.push_back(std::move(node));
    } else if (const FieldNode* field = item.field()) {
      out.push_back(build_field_object(builder, *field, prefix, sibling, std::nullopt));
    } else if (const DrawNode* draw = item.draw()) {
      std::string path = append_som_step(prefix, name, sibling);
      FormObjectNode node =
          leaf_node(FormObjectKind::Draw, name.value_or("draw"), path, draw->properties.script_properties, sibling);
      node.value = content_value_text(draw->value).value_or(std::string());
      node.presence = object_presence(builder.overrides, name.has_value(), path, draw->properties.presence);
      out.push_back(std::move(node));
    } else if (const ExclGroupNode* group = item.excl_group()) {
      add_group(builder, *group, prefix, sibling, out);
    }
  }
  return out;
}

void index_copied_root(FormObjectTreeBuilder& builder, const ContainerNode& root) {
  builder.copied_root_indexes = std::make_shared<const SomNameIndexes>(root);
}

FormObjectNode new_empty_form_object() {
  FormObjectNode node;
  node.kind = FormObjectKind::Empty;
  node.script_properties = std::make_shared<const ScriptProperties>();
  node.max = std::nullopt;
  node.min = 0;
  return node;
}

bool field_has_scripts(const FieldNode& field) {
  if (has_script(field.events)) return true;
  if (field.calculate && !base::is_blank(field.calculate->script)) return true;
  return field.validate && !base::is_blank(field.validate->script);
}

bool form_has_scripts(const std::vector<TemplateItem>& items, std::uint32_t depth) {
  if (depth > max_form_object_depth) return false;
  for (const TemplateItem& item : items) {
    if (const ContainerNode* subform = item.subform()) {
      if (has_script(subform->events) || form_has_scripts(subform->children, depth + 1)) return true;
    } else if (const AreaNode* area = item.area()) {
      if (form_has_scripts(area->children, depth + 1)) return true;
    } else if (const FieldNode* field = item.field()) {
      if (field_has_scripts(*field)) return true;
    } else if (const ExclGroupNode* group = item.excl_group()) {
      if (has_script(group->events) || std::ranges::any_of(group->fields, field_has_scripts)) return true;
    }
  }
  return false;
}

}  // namespace varnosta::xfa
