#pragma once

#include "forms/form_field.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <vector>

// Reading the form fields of a document.
//
// The simple form over the object layer; the form-field reader replaces it.
namespace varnosta::forms {

// The deepest field tree that is walked.
inline constexpr std::size_t form_tree_depth_limit = 64;

struct FieldList {
  std::vector<FormField> fields;
  // Fields found through the pages' widget annotations that the AcroForm's
  // Fields tree does not reach.
  std::uint64_t omitted_from_fields = 0;
};

// Every terminal field of the AcroForm's Fields tree in tree order (each
// node once), then the fields that only the pages' widgets lead to.
FieldList read_form_fields(const pdf::CosDocument& document);

// The text fields whose Password flag (bit 14) is set.
std::vector<FormField> password_fields(const pdf::CosDocument& document);

// Whether the AcroForm's NeedAppearances entry is true.
bool read_need_appearances(const pdf::CosDocument& document);

}  // namespace varnosta::forms
