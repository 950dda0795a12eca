#pragma once

#include "forms/form_error.hpp"
#include "forms/form_field.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <span>
#include <string>
#include <vector>

// The order in which calculated fields are recalculated: the AcroForm's CO.
namespace varnosta::forms {

struct CalculationEntry {
  std::size_t field = 0;  // index into the fields
  bool listed = false;    // taken from CO; false for calculated fields CO leaves out
  friend bool operator==(const CalculationEntry&, const CalculationEntry&) = default;
};

struct CalculationOrder {
  std::vector<CalculationEntry> entries;
  std::vector<std::string> problems;  // one per unusable CO element, in CO order
};

CalculationOrder read_calculation_order(const pdf::CosDocument& document, std::span<const FormField> fields);
std::expected<void, FormError> set_calculation_order(pdf::CosDocument& document, std::span<const std::string> names);
std::expected<void, FormError> write_calculation_order(pdf::CosDocument& document, std::vector<pdf::CosObject> order);

// Makes sure the document has an indirect AcroForm with Fields, DA and the
// three standard fonts in its DR; gives the AcroForm's id.
std::expected<pdf::CosObjectId, FormError> default_form_resources(pdf::CosDocument& document);

}  // namespace varnosta::forms
