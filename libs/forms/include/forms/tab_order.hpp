#pragma once

#include "forms/form_error.hpp"
#include "forms/form_field.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnosta::forms {

// Widget id → its index in its page's Annots array.
using AnnotPositionMap = std::unordered_map<pdf::CosObjectId, std::uint64_t, pdf::CosObjectIdHash>;

// Sets every widget's tab_index from the pages' Tabs and the document's
// reading direction; widgets on no page get -1.
void assign_tab_order(const pdf::CosDocument& document, std::vector<FormField>& fields,
                      std::span<const pdf::CosObjectId> page_order, const AnnotPositionMap& positions);

// A page's Tabs entry: row, column or structure order, or none.
enum class TabOrder : std::uint8_t { Row = 0, Column = 1, Structure = 2, None = 3 };

std::expected<void, FormError> set_page_tabs(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                             TabOrder order);
// Moves the field one place earlier or later among the fields of its page.
std::expected<void, FormError> set_annotation_order(pdf::CosDocument& document, std::string_view name, bool earlier);

inline ObjectIdSet collect_page_widget_ids(std::span<const FormField> fields, std::uint64_t page) {
  return widget_ids_on_page(fields, page);
}
// Each first reference to a widget of the set takes the next id of the new
// order while ids remain; every other item stays in its slot.
std::vector<pdf::CosObject> rebuild_annots_order(std::span<const pdf::CosObject> items, const ObjectIdSet& widgets,
                                                 std::span<const pdf::CosObjectId> order);
std::expected<void, FormError> write_page_annots(pdf::CosDocument& document, pdf::CosObjectId page,
                                                 std::vector<pdf::CosObject> items);
std::expected<void, FormError> remove_page_tabs(pdf::CosDocument& document, pdf::CosObjectId page);

}  // namespace varnosta::forms
