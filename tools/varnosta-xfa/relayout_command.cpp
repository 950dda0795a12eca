/*
 * Lays out the XFA form of an open document again and reports the result as tab-separated lines.
 * The template is loaded first, and a failure there returns before the layout step gets to touch
 * the document.
 */
#include "relayout_command.hpp"

#include "xfa/layout_and_write.hpp"
#include "xfa/xfa_form.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace varnosta::xfa_tool {

Listing relayout_listing(pdf::CosDocument& document) {
  Listing listing;
  auto loaded = xfa::load_form_template(document);
  if (!loaded) {
    listing.ok = false;
    listing.errors = xfa::fmt_xfa_error(loaded.error()) + "\n";
    return listing;
  }
  // Set before the layout runs, so a layout error below is appended after these warnings instead
  // of replacing them.
  listing.errors = warnings_text(loaded->warnings);
  auto report = xfa::layout_and_write(document, *loaded->form);
  if (!report) {
    listing.ok = false;
    listing.errors += xfa::fmt_xfa_error(report.error()) + "\n";
    return listing;
  }
  listing.out = fmt::format("pages\t{}\nfields\t{}\npacket text\t{}\n", report->pages, report->fields,
                            report->packet_text_length);
  for (const std::string& w : report->warnings) listing.out += "warning\t" + w + "\n";
  return listing;
}

}  // namespace varnosta::xfa_tool
