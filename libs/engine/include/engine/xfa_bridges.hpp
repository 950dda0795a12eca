#pragma once

#include "forms/form_field.hpp"
#include "pdf/document.hpp"

#include <optional>
#include <string>
#include <vector>

// What keeps a laid-out XFA form's AcroForm fields and its XFA side in
// step around an edit. The values themselves are collected and carried
// into the data by libs/xfa (collect_field_values,
// carry_values_to_xfa_data).
namespace varnosta::engine {

// The node path (the field object's VNSom text) of a field whose value in
// the document differs from the reader's record of it; none when they
// agree or the field has no node path.
std::optional<std::string> changed_field_som_path(const pdf::CosDocument& document, const forms::FormField& field);

// Draws every field's widgets again; a signed signature field (its object
// holds a V) keeps its look. The first failure ends the call with
// "NAME: the form error".
std::optional<std::string> refresh_field_appearances(pdf::CosDocument& document);

// One warning for each field whose widgets recorded a character their
// font can't draw (the first such widget of the field).
std::vector<std::string> undrawable_char_warnings(const pdf::CosDocument& document);

}  // namespace varnosta::engine
