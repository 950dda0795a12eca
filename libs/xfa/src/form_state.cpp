#include "derived_tables.hpp"
#include "template_readers.hpp"

#include "base/siphash.hpp"

#include <unordered_map>

namespace varnosta::xfa::detail {

void apply_form_packet_state(std::vector<TemplateItem>& items, const XfaXmlDocument& form,
                             std::size_t form_element, std::uint32_t depth) {
  if (depth > 64) return;
  // name -> positions of the items of that name, once per call.
  base::SipHasher hasher{base::random_sip_key()};
  std::unordered_map<std::string_view, std::vector<std::size_t>, base::SipHasher> by_name(0, hasher);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].name()) by_name[*items[i].name()].push_back(i);
  }
  std::unordered_map<std::string, std::uint64_t, base::SipHasher> seen(0, hasher);
  ElementChildren children(form, form_element);
  while (const auto c = children.next()) {
    const std::string_view kind = element_local_name(form, *c);
    if (kind != "area" && kind != "draw" && kind != "field" && kind != "subform" && kind != "exclGroup" &&
        kind != "subformSet") {
      continue;
    }
    const auto name = attribute_value(form, *c, "name");
    if (!name || name->empty()) continue;
    const std::uint64_t occurrence = seen[std::string(*name)]++;
    const auto it = by_name.find(*name);
    if (it == by_name.end() || occurrence >= it->second.size()) continue;
    TemplateItem& item = items[it->second[occurrence]];
    if (const auto presence = presence_keyword(attribute_value(form, *c, "presence"))) {
      item.properties().presence = *presence;
    }
    if (ContainerNode* sub = item.subform()) {
      apply_form_packet_state(sub->children, form, *c, depth + 1);
    } else if (AreaNode* area = item.area()) {
      apply_form_packet_state(area->children, form, *c, depth + 1);
    } else if (FieldNode* field = item.field()) {
      const auto access = attribute_value(form, *c, "access");
      if (access == std::optional<std::string_view>("open")) field->access = AccessKind::Open;
      if (access == std::optional<std::string_view>("readOnly")) field->access = AccessKind::ReadOnly;
      if (access == std::optional<std::string_view>("protected")) field->access = AccessKind::Protected;
      if (access == std::optional<std::string_view>("nonInteractive")) field->access = AccessKind::NonInteractive;
      std::optional<std::size_t> text;
      if (const auto caption = find_child_element(form, *c, "caption")) {
        if (const auto value = find_child_element(form, *caption, "value")) {
          text = find_child_element(form, *value, "text");
        }
      }
      if (text && field->caption) {
        const XfaXmlElement* e = form.element(*text);
        if (!e->children.empty() && !form.is_element(e->children.front())) {
          field->caption->value = std::string(*xml_element_text(form, *text));
        }
      }
    }
  }
}

}  // namespace varnosta::xfa::detail
