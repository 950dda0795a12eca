#pragma once

#include "forms/form_field.hpp"
#include "pdf/document.hpp"

#include <span>
#include <unordered_map>
#include <vector>

namespace varnosta::forms {

// Widget id → its index in its page's Annots array.
using AnnotPositionMap = std::unordered_map<pdf::CosObjectId, std::uint64_t, pdf::CosObjectIdHash>;

// Sets every widget's tab_index from the pages' Tabs and the document's
// reading direction; widgets on no page get -1.
void assign_tab_order(const pdf::CosDocument& document, std::vector<FormField>& fields,
                      std::span<const pdf::CosObjectId> page_order, const AnnotPositionMap& positions);

}  // namespace varnosta::forms
