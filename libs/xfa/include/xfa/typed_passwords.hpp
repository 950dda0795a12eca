#pragma once

#include "forms/form_field.hpp"
#include "pdf/document.hpp"
#include "xfa/data_edit.hpp"
#include "xfa/xfa_error.hpp"
#include "xfa/xml.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finding what users typed into password fields of an XFA form's data, so
// that it can be put back to the fields' defaults before a save.
namespace varnosta::xfa {

// The values that put every typed password field's data back to its
// default (empty when there is nothing to clear). The only error: the
// AcroForm fields nest too deeply to be sure every password field was seen.
std::expected<std::vector<XfaDataValue>, XfaError> clear_typed_passwords(const pdf::CosDocument& document);

// The form's password fields: the AcroForm text fields whose Password flag
// is set, and those an XFA form's template makes password fields (a
// passwordEdit field bound to the same place of the data), whatever their
// flags say: the save takes what was typed into either kind out of the file.
std::vector<forms::FormField> password_fields_of_form(const pdf::CosDocument& document);

// The stream object that holds the datasets packet (or the whole XDP),
// when the document refers to it by reference.
std::optional<pdf::CosObjectId> find_datasets_object(const pdf::CosDocument& document);

// prefix.name[index] (no "." after an empty prefix); the prefix alone
// without a name.
std::string append_som_step(std::string_view prefix, const std::optional<std::string>& name, std::uint64_t index);

struct ValueBinding {
  std::string som_text;
  SomPath path;
  std::string default_value;
};
// The bindings whose data node holds a non-empty text other than the
// default, as values that write the default back.
std::vector<XfaDataValue> collect_value_resets(std::vector<ValueBinding> bindings, const XfaDataNode& data);

}  // namespace varnosta::xfa
