#pragma once

#include "forms/field_value_input.hpp"
#include "pdf/document.hpp"
#include "xfa/template_model.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The values of an XFA form's AcroForm fields as its data holds them.
namespace varnosta::xfa {

// One AcroForm field as the data side sees it.
struct FieldDataEntry {
  std::string name;           // fully qualified
  std::uint8_t kind = 0;      // 0 text-like, 1 check box, 2 radio group, 3 other
  bool checked = false;       // kind 1
  std::optional<std::string> value;
  pdf::CosObjectId object;
};

// The field's SOM text: its VNSom text, else its name.
std::string field_som_text(const pdf::CosDocument& document, const FieldDataEntry& entry);
// The AF date format of the field's format script (AFDate_FormatEx("…")).
std::optional<std::string> field_af_date_format(const pdf::CosDocument& document, pdf::CosObjectId field);
// The date pattern of the template field the SOM text names, walking from
// the root subform by name and index; none when the walk does not end on a
// field or the field has no date picture.
std::optional<std::string> template_date_picture(const XfaForm& form, std::string_view som_text);

// What each field should hold by the form's data, in entry order: Text,
// Check or Radio, none for a field without a data node or of kind 3. An
// empty result without readable packets or data.
std::vector<std::pair<std::string, forms::FieldValueInput>> field_values_from_data(
    const pdf::CosDocument& document, const std::vector<FieldDataEntry>& entries);

}  // namespace varnosta::xfa
