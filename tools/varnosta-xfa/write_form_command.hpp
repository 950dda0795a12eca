#pragma once

#include "pdf/document.hpp"
#include "xfa_commands.hpp"

#include <string_view>

namespace varnosta::xfa_tool {

// `write-form IN FORM.json OUT`: the laid-out form described by the JSON
// (pages with width, height, optional area and items by kind) written into
// the document; prints the write summary as JSON. Not ok when the JSON does
// not read or the writer fails.
Listing write_form_listing(pdf::CosDocument& document, std::string_view form_json);

}  // namespace varnosta::xfa_tool
