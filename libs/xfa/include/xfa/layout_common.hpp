#pragma once

#include "xfa/template_model.hpp"
#include "xfa/xml.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// SOM paths over the template model and the deep copies of its records that
// the layout and the model's readers share.
namespace varnosta::xfa {

struct SomStep {
  std::string name;
  std::uint64_t index = 0;
  friend bool operator==(const SomStep&, const SomStep&) = default;
  friend auto operator<=>(const SomStep&, const SomStep&) = default;
};
using SomPath = std::vector<SomStep>;

// The steps of a SOM text: pieces cut at ".", trimmed; empty pieces and
// those starting with "#" or "$" left out; "[n]" read as an index (0 when
// unreadable, at most 100,000).
SomPath som_path_from_text(std::string_view text);
// "a[0].b[2]".
std::string som_path_text(const SomPath& path);

// Per item, the number of earlier items of the same name (0 for unnamed).
std::vector<std::uint64_t> som_occurrence_indexes(const std::vector<TemplateItem>& items);
// The sibling indexes that name the items of one of a form's lists in
// paths: same-named items count across unnamed subforms and areas up to the
// nearest named container, and unnamed fields count as "field". A list the
// indexes do not hold (a copy) counts within itself, unnamed fields as "field".
std::vector<std::uint64_t> som_occurrence_indexes(const SomNameIndexes* indexes, const std::vector<TemplateItem>& items);

// The data path of the template object the SOM text names (see the form's
// binding rules); empty when the text names nothing the data can hold.
SomPath resolve_som_path(const XfaForm& form, std::string_view text);
// The same walk over the item lists without the form's name indexes: the
// reference the indexed walk is checked against.
SomPath resolve_som_path_plain(const XfaForm& form, std::string_view text);

struct FieldSomPath {
  std::string path;
  std::string id;
  const FieldNode* field = nullptr;
};
// Every field that has an `id`, with its SOM path, in walk order.
std::vector<FieldSomPath> list_field_som_paths(const XfaForm& form);

// Every field, exclusion group and group member with its SOM path, built as
// list_field_som_paths builds paths (group members under the group's path).
struct ObjectSomPath {
  std::string path;
  TemplateItemKind kind = TemplateItemKind::Field;
  bool group_member = false;
  std::optional<std::string> id;
  const NodeProperties* properties = nullptr;
  const FieldNode* field = nullptr;  // for fields and group members
  bool hidden = false;  // it, or a container above it, is hidden or inactive
};
std::vector<ObjectSomPath> list_object_som_paths(const XfaForm& form);

struct TemplateChild {
  const TemplateItem* item = nullptr;
  TemplateItemKind kind = TemplateItemKind::Field;
  const std::vector<TemplateItem>* children = nullptr;  // nullptr for a leaf
};
// The index-th item of that name among the items.
std::optional<TemplateChild> find_template_child(const std::vector<TemplateItem>& items,
                                                 std::string_view name, std::uint64_t index);
std::optional<TemplateChild> find_template_child(const XfaForm& form,
                                                 const std::vector<TemplateItem>& items,
                                                 std::string_view name, std::uint64_t index);

// Run texts concatenated, paragraphs joined with "\n".
std::string paragraphs_plain_text(const std::vector<RichParagraph>& paragraphs);
// Plain text copied, rich text flattened, nothing for other values.
std::optional<std::string> content_value_text(const TemplateValue& value);

FieldNode clone_field_node(const FieldNode& field);
NodeProperties clone_common_properties(const NodeProperties& properties);
TemplateValue clone_content_value(const TemplateValue& value);
// Event scripts: activity, script text and language flag.
std::vector<EventScript> clone_text_items(const std::vector<EventScript>& items);
std::vector<RichParagraph> clone_paragraphs(const std::vector<RichParagraph>& paragraphs);

}  // namespace varnosta::xfa
