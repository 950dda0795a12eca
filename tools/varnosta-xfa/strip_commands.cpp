/*
 * Turns the XFA library's findings about a document into tab-separated text. Two functions only
 * query a const document, while the third changes the one it is given and is the only one that
 * sets ok to false.
 */
#include "strip_commands.hpp"

#include "xfa/form_detection.hpp"
#include "xfa/strip_xfa.hpp"
#include "xfa/xfa_kind.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace varnosta::xfa_tool {

Listing status_listing(const pdf::CosDocument& document) {
  Listing listing;
  const std::optional<xfa::XfaKind> kind = xfa::is_dynamic_xfa_form(document);
  // A document without XFA is an ordinary answer here, so ok is left alone.
  if (!kind) {
    listing.out = "none\n";
    return listing;
  }
  // The layout record is tested first and wins over the other two flags. Without it,
  // needs_rendering 0 with has_fields 1 gives "static", while 0 and 0 gives "dynamic".
  const char* name = kind->laid_out                                    ? "laid-out"
                     : (kind->needs_rendering || !kind->has_fields) ? "dynamic"
                                                                       : "static";
  listing.out = fmt::format("needs_rendering\t{}\nhas_fields\t{}\nhas_layout_record\t{}\nkind\t{}\n",
                            kind->needs_rendering ? 1 : 0, kind->has_fields ? 1 : 0, kind->laid_out ? 1 : 0,
                            name);
  return listing;
}

Listing som_map_listing(const pdf::CosDocument& document) {
  Listing listing;
  const xfa::FieldSomMap map = xfa::read_field_som_map(document);
  std::vector<std::pair<std::string, std::string>> entries(map.begin(), map.end());
  // Pairs compare by path first, so the output does not depend on the map's own iteration order.
  std::ranges::sort(entries);
  for (const auto& [path, name] : entries) listing.out += path + "\t" + name + "\n";
  return listing;
}

Listing strip_listing(pdf::CosDocument& document) {
  Listing listing;
  auto report = xfa::strip_xfa(document);
  if (!report) {
    listing.ok = false;
    listing.errors = xfa::fmt_xfa_error(report.error()) + "\n";
    return listing;
  }
  std::string packets;
  for (const std::string& name : report->packet_names) {
    // The comma goes in before every name but the first: "template" and "datasets" give
    // "template,datasets", and no names leave the value empty.
    if (!packets.empty()) packets += ",";
    packets += name;
  }
  listing.out = fmt::format(
      "packets\t{}\ndata_compared\t{}\nunshown_values\t{}\nscript_buttons\t{}\nimage_fields\t{}\n"
      "keys_removed\t{}\nusage_rights_removed\t{}\n",
      packets, report->data_compared, report->unshown_values, report->script_buttons, report->image_fields,
      report->keys_removed, report->usage_rights_removed);
  for (const std::string& warning : report->layout_warnings) listing.out += "warning\t" + warning + "\n";
  return listing;
}

}  // namespace varnosta::xfa_tool
