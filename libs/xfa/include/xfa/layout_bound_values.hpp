#pragma once

#include "xfa/layout_state.hpp"
#include "xfa/template_model.hpp"
#include "xfa/xml.hpp"

// What each field with an id shows with the form's data, built once per
// layout run so that rich text that embeds a field by its id can show it.
namespace varnosta::xfa {

// Every field with an id (in walk order; the last of an id wins): its data
// path, its own value as fallback, and its display text, dates read in the
// field's data picture and written in its display picture. Never fails.
BoundValueTable build_bound_value_table(const XfaForm& form, const XfaDataNode* data);

}  // namespace varnosta::xfa
