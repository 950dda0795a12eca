#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>

// The listings of varnosta-forms, as a library so that tests compare the
// very texts the tool prints with outside tools.
namespace varnosta::forms_tool {

// Every field record with its widgets, then omitted_from_fields; as text
// lines or as one JSON document.
std::string fields_listing(const pdf::CosDocument& document, bool json);

// The calculation order's entries ("listed" or "unlisted", then the name
// and object id), then its problem texts.
std::string order_listing(const pdf::CosDocument& document);

// Sets the calculation order; the error's text on refusal.
std::expected<void, std::string> set_order(pdf::CosDocument& document, std::span<const std::string> names);

// What the script readers find in a text: tokens, comment spans, the
// recognised format, calculation, range and button action, and the fields
// a calculate script reads.
std::string script_listing(std::string_view script);

// The displayed value of VALUE under the format recognised in SCRIPT (the
// value as it is when the script calls no AF format function).
std::string show_listing(std::string_view script, std::string_view value);

// Sets (true) or removes (false) the AcroForm's NeedAppearances entry;
// nothing happens when the document has no AcroForm.
void set_need_appearances(pdf::CosDocument& document, bool on);

// The copy with generated appearances (the document itself when none was
// needed), and the cache's counters as "build_count N", "reuse_count N",
// "cached_bytes N" lines.
struct AppearancesResult {
  pdf::CosDocument document;
  std::string counters;
};
AppearancesResult regenerate_listing(const pdf::CosDocument& document, bool need_appearances, bool clear_flag);

}  // namespace varnosta::forms_tool
