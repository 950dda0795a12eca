#pragma once

#include "xfa_commands.hpp"

#include "pdf/document.hpp"

// The detection, field map and removal commands of varnosta-xfa.
namespace varnosta::xfa_tool {

// The three flags of the XFA form (needs_rendering, has_fields,
// has_layout_record, each 0 or 1) and its kind: "laid-out" (this engine
// wrote its static form), "dynamic" (still to be laid out: it needs
// rendering or has no fields) or "static"; "none" alone without XFA.
Listing status_listing(const pdf::CosDocument& document);
// SOM path, tab, full field name, one line each in byte order of the path.
Listing som_map_listing(const pdf::CosDocument& document);
// Takes the XFA out and prints the report, one "key<TAB>value" line each
// (packets comma-separated), then one "warning<TAB>..." line per layout
// warning. Refused on an error of the object layer.
Listing strip_listing(pdf::CosDocument& document);

}  // namespace varnosta::xfa_tool
