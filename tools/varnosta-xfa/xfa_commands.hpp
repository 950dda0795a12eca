#pragma once

#include "pdf/document.hpp"

#include <string>
#include <string_view>
#include <vector>

// The listings of varnosta-xfa, as a library so that tests compare the very
// texts the tool prints with outside tools. Each takes the packet text
// (UTF-8) and gives what goes to standard output; `errors` receives what
// goes to standard error, and a false `ok` means the exit status 2.
namespace varnosta::xfa_tool {

struct Listing {
  std::string out;
  std::string errors;
  bool ok = true;
};

// One "warning: " line per text, for a listing's errors.
std::string warnings_text(const std::vector<std::string>& warnings);

// One line per element in document order, as a JSON array: the name
// ("{namespace}local" or "local"), the attributes as [name, value] pairs
// sorted by name, and the element's own text (its text children joined).
// Without `dump`: the counts of elements and text nodes.
Listing xml_listing(std::string_view text, bool dump);
// The deepest element nesting the pre-scan finds.
Listing depth_listing(std::string_view text);
// The template element with its prototypes resolved (or as written when no
// element uses one); the warnings on standard error.
Listing expand_listing(std::string_view text);
// The model as one JSON document, keys in byte order, then one line per
// warning ("warning: ...").
Listing template_listing(std::string_view text);
// Every field, exclusion group and group member: kind, SOM path, id and
// "hidden" when it or a container above it is hidden, tab-separated.
Listing fields_listing(std::string_view text);
// The data path resolve_som_path gives for the SOM text.
Listing som_listing(std::string_view text, std::string_view path);

}  // namespace varnosta::xfa_tool

namespace varnosta::xfa_tool {

// The packets of a PDF's XFA entry, one JSON line each: [name or null,
// text]. Refused: no XFA entry, or the reader's error.
Listing packets_listing(const pdf::CosDocument& document);
// The datasets of a PDF, one line per data node that holds text:
// the data path (name[index] steps from the data element), a tab, the
// text as a JSON string. Warnings (data that cannot be read) on stderr.
Listing datasets_listing(const pdf::CosDocument& document);
// The VNXfaLayout record: pages, fields, then one warning a line.
Listing layout_record_listing(const pdf::CosDocument& document);
// The value read in the first of the pictures (separated by "|") that
// reads it exactly, written in the output picture.
Listing date_listing(std::string_view pictures, std::string_view output, std::string_view value);

// Applies the edits of a JSON array to the datasets packet: objects with
// "kind" "values" ("values": [{"path", "value", "create_empty"}]),
// "remove" ("path"), "replace-data" ("elements": [{"name", "namespace",
// "attributes": [[name, namespace, value]], "text", "children"}]) and
// "typed-content" ("path", "content_type", "content"); paths are data
// paths (a.b[1]). Refused when the JSON is not such a list, or when the
// writer wrote nothing and warned; the warnings on stderr.
Listing write_listing(pdf::CosDocument& document, std::string_view edits_json);
// Carries the AcroForm values into the data; refused when the form has no
// XFA data to write to.
Listing carry_listing(pdf::CosDocument& document);
// The value each AcroForm field gets from the data: name, tab, kind
// (text, check, radio), tab, the value as JSON (a check state true or
// false, a radio choice or null).
Listing values_listing(const pdf::CosDocument& document);
// The typed passwords of the data: SOM text, tab, the default as JSON.
// With `clear`, the defaults are written back and the listing checked
// again; refused when that leaves any.
Listing passwords_listing(pdf::CosDocument& document, bool clear);

}  // namespace varnosta::xfa_tool
