/*
 * Replaces the page number and page count marks in laid-out items with real text, and gathers the
 * names used in a template tree. Both fill functions pass their items to one recursive helper,
 * which goes through wrapped and rotated items until it reaches text or widgets. The name
 * collector is separate: it walks the template before any page item is involved and writes into a
 * set that the caller owns.
 */
#include "xfa/layout_pages.hpp"

#include <string>

namespace varnosta::xfa {
namespace {

// The search resumes behind the inserted text, so a replacement that itself contains the mark is
// not expanded again and the loop ends. The mark must not be empty, because an empty one matches
// at every position.
void replace_mark(std::string& text, std::string_view mark, std::string_view by) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size())) {
    text.replace(at, mark.size(), by);
  }
}

// `number` is null where only the page count is filled in.
void fill_item(PageItem& item, const std::string_view* number, std::string_view count) {
  if (TextRun* run = std::get_if<TextRun>(&item.item)) {
    replace_mark(run->text, page_count_text_mark, count);
    if (number != nullptr) replace_mark(run->text, page_number_text_mark, *number);
  } else if (Widget* widget = std::get_if<Widget>(&item.item)) {
    // A widget's value is left alone in the count-only pass; both of its marks are filled once a
    // number is supplied.
    if (number == nullptr || widget->record.get() == nullptr || !widget->record->value) return;
    replace_mark(*widget->record->value, page_count_text_mark, count);
    replace_mark(*widget->record->value, page_number_text_mark, *number);
  } else if (ViewLimited* limited = std::get_if<ViewLimited>(&item.item)) {
    if (limited->inner.get() != nullptr) fill_item(*limited->inner, number, count);
  } else if (RotatedGroup* group = std::get_if<RotatedGroup>(&item.item)) {
    if (group->group.get() == nullptr) return;
    for (PageItem& inner : group->group->items) fill_item(inner, number, count);
  }
}

}  // namespace

void collect_field_names(const std::vector<TemplateItem>& items, TemplateNameSet& names, std::uint32_t depth) {
  // Names nested deeper than the limit are left out without any report to the caller.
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
  for (PageItem& item : items) fill_item(item, nullptr, count);
}

void fill_page_numbers(std::vector<PageItem>& items, std::string_view number, std::string_view count) {
  for (PageItem& item : items) fill_item(item, &number, count);
}

}  // namespace varnosta::xfa
