#pragma once

#include "pdf/document.hpp"
#include "xfa_commands.hpp"

#include <string_view>

namespace varnosta::xfa_tool {

// `write-form IN FORM.json OUT`: the laid-out form described by the JSON
// (pages with width, height, optional area and items by kind; an Image
// carries its picture file as base64 in "data") written into the document;
// prints the write summary as JSON. Not ok when the JSON does
// not read or the writer fails.
Listing write_form_listing(pdf::CosDocument& document, std::string_view form_json);

// `inputs FILE`: what a layout takes from the document, as JSON lines: each
// picture the XFAImages tree filled in (href and size), the warnings of
// reading them, then every object an override names, with its presence and
// access after the overrides are applied.
Listing inputs_listing(const pdf::CosDocument& document);

}  // namespace varnosta::xfa_tool
