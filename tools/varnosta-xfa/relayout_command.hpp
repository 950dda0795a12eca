#pragma once

#include "pdf/document.hpp"
#include "xfa_commands.hpp"

namespace varnosta::xfa_tool {

// `relayout PDF OUT`: lays the document's form out again in place of the
// fields an earlier layout wrote; prints the pages and fields written, the
// length of the packets' text and the warnings (the template loader's go to
// the errors).
Listing relayout_listing(pdf::CosDocument& document);

}  // namespace varnosta::xfa_tool
