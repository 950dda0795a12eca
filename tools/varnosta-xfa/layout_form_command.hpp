#pragma once

#include "pdf/document.hpp"
#include "xfa/layout_state.hpp"
#include "xfa_commands.hpp"

#include <string>

namespace varnosta::xfa_tool {

// `layout IN OUT [--dump FORM.json]`: lays the document's dynamic form out
// with its data and overrides and writes it in as static pages; prints the
// pages, the fields and the warnings. With a dump, `dump` receives the
// laid-out form in the JSON that `write-form` reads.
Listing layout_form_listing(pdf::CosDocument& document, std::string* dump);

// The laid-out form as `write-form` JSON.
std::string laid_out_form_json(const xfa::LaidOutForm& form);

}  // namespace varnosta::xfa_tool
