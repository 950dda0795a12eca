#pragma once

#include "forms/form_field.hpp"
#include "pdf/document.hpp"
#include "xfa/template_model.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Laying a laid-out XFA form out again after a batch changed a value whose
// text moves the form: a growable multi-line text field, or a value shown
// inside rich text elsewhere.
namespace varnosta::engine {

// Walks the fields (the document's list before the batch), passing over
// radio buttons, push buttons and signatures, for the first changed field
// whose node needs a new layout; lays the form out into the working copy
// and redraws the fields' appearances. None when the form has no layout
// record or no changed field needs it; the layout's notes when it ran; a
// message when loading the form, the layout or the redraw failed. `form`
// is the batch's scriptable form, or null to load the working copy's.
std::expected<std::optional<std::vector<std::string>>, std::string> relayout_changed_xfa_text(
    pdf::CosDocument& working, const xfa::XfaForm* form, std::span<const forms::FormField> fields);

}  // namespace varnosta::engine
