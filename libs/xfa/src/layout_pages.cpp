#include "xfa/layout_pages.hpp"

#include <string>

namespace varnosta::xfa {
namespace {

constexpr std::string_view page_count_mark = "\xEE\x80\x80";  // U+E000

void fill_item(PageItem& item, std::string_view count) {
  if (TextRun* run = std::get_if<TextRun>(&item.item)) {
    std::string& text = run->text;
    for (std::size_t at = text.find(page_count_mark); at != std::string::npos;
         at = text.find(page_count_mark, at + count.size())) {
      text.replace(at, page_count_mark.size(), count);
    }
  } else if (ViewLimited* limited = std::get_if<ViewLimited>(&item.item)) {
    if (limited->inner.get() != nullptr) fill_item(*limited->inner, count);
  } else if (RotatedGroup* group = std::get_if<RotatedGroup>(&item.item)) {
    if (group->group.get() != nullptr) fill_page_count(group->group->items, count);
  }
}

}  // namespace

void collect_field_names(const std::vector<TemplateItem>& items, TemplateNameSet& names, std::uint32_t depth) {
  if (depth > layout_depth_limit) return;
  for (const TemplateItem& item : items) {
    if (const FieldNode* field = item.field()) {
      if (field->properties.name) names.insert_or_assign(*field->properties.name, true);
    } else if (const ExclGroupNode* group = item.excl_group()) {
      if (group->properties.name) names.insert_or_assign(*group->properties.name, true);
      for (const FieldNode& member : group->fields) {
        if (member.properties.name) names.insert_or_assign(*member.properties.name, true);
      }
    } else if (const AreaNode* area = item.area()) {
      collect_field_names(area->children, names, depth + 1);
    } else if (const ContainerNode* subform = item.subform()) {
      collect_field_names(subform->children, names, depth + 1);
      if (subform->page_areas) {
        for (const PageArea& page_area : *subform->page_areas) collect_field_names(page_area.children, names, depth + 1);
      }
    }
  }
}

void fill_page_count(std::vector<PageItem>& items, std::string_view count) {
  for (PageItem& item : items) fill_item(item, count);
}

}  // namespace varnosta::xfa
