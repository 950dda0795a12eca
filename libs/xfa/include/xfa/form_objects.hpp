#pragma once

#include "xfa/form_inputs.hpp"
#include "xfa/template_model.hpp"
#include "xfa/xml.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The objects that form scripts see: every subform instance, field,
// exclusion group, draw and area of a template with its SOM path, current
// value, presence and access, and the scripts the runner has to execute.
// Nothing here runs a script or changes a document.
namespace varnosta::xfa {

enum class FormObjectKind : std::uint8_t { Subform = 0, Field = 1, ExclGroup = 2, Draw = 3, Area = 4, Empty = 5 };

struct FormObjectNode {
  FormObjectKind kind = FormObjectKind::Empty;
  // The name; unnamed objects get "#subform", "field", "group", "draw" or
  // "#area" by kind.
  std::string label;
  std::string path;
  std::string value;     // fields, exclusion groups and draws
  std::string presence;  // "visible", "invisible", "hidden", "inactive" or an override's text
  std::string access;    // fields: their access or an override's text; "open" otherwise
  std::vector<FormObjectNode> children;
  std::optional<std::string> format_picture;  // fields only
  std::shared_ptr<const ScriptProperties> script_properties;
  std::optional<std::uint64_t> max;  // subforms: absent when unbounded
  std::uint64_t min = 0;
  std::uint64_t instance_index = 0;  // the index of the last step of the path
  bool numeric = false;
  bool repeatable = false;
};

struct FormScriptEntry {
  std::string path;      // of the object that owns the script
  std::string activity;  // the event's activity, "calculate" or "validate"
  std::string script;
  bool is_formcalc = true;
  std::optional<std::string> message;  // "validate": the field's validation message
  friend bool operator==(const FormScriptEntry&, const FormScriptEntry&) = default;
};

inline constexpr std::uint64_t max_form_objects = 200000;
inline constexpr std::uint64_t max_form_scripts = 20000;
inline constexpr std::uint64_t max_form_script_bytes = 67108864;
inline constexpr std::uint64_t max_subform_instances = 1000;
inline constexpr std::uint32_t max_form_object_depth = 64;

// What the caller reports once when a build was cut short.
inline constexpr std::string_view form_objects_truncated_warning =
    "The form has more than 200000 objects or 20000 scripted events; its scripts see only the first ones";

// The state of one build, shared by the root call and the page area calls
// so that the limits hold for the whole form. The form (and the data, when
// given) must outlive the builder.
struct FormObjectTreeBuilder {
  const XfaForm* form = nullptr;
  XfaOverrides overrides;
  const XfaDataNode* data = nullptr;
  // The sibling indexes of a copy of the root that the build walks in place
  // of the form's own lists (see index_copied_root); the form's otherwise.
  std::shared_ptr<const SomNameIndexes> copied_root_indexes;
  std::vector<FormScriptEntry> scripts;
  std::uint64_t script_bytes = 0;
  std::uint64_t object_count = 0;
  bool truncated = false;
};

// The objects of the items under the SOM prefix, one or more per item in
// item order (a repeated subform gives one per instance); the scripts are
// collected into the builder. Depth above 64 gives nothing.
std::vector<FormObjectNode> build_form_object_tree(FormObjectTreeBuilder& builder,
                                                   const std::vector<TemplateItem>& items, std::string_view prefix,
                                                   std::uint32_t depth);

// Counts siblings in the lists of `root`, a copy of the form's root (with
// its page areas) that must outlive the builder, as in the form's own lists:
// same-named items count across unnamed subforms and areas, unnamed fields
// as "field".
void index_copied_root(FormObjectTreeBuilder& builder, const ContainerNode& root);

// A node of kind Empty: empty texts, no children, a fresh script record,
// max absent, min 0.
FormObjectNode new_empty_form_object();

// Whether some item, to a depth of 64, carries a script that is not blank.
bool form_has_scripts(const std::vector<TemplateItem>& items, std::uint32_t depth);
// Whether the field has an event, calculate or validate script that is not
// blank.
bool field_has_scripts(const FieldNode& field);

}  // namespace varnosta::xfa
