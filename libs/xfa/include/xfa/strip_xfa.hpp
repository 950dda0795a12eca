#pragma once

#include "pdf/document.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/xfa_error.hpp"
#include "xfa/xml.hpp"

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <vector>

// Taking the XFA form out of a document while its AcroForm fields, their
// widgets, values and pages stay, with a report of what goes with it.
namespace varnosta::xfa {

struct XfaRemovalReport {
  bool data_compared = false;         // data and template were both read
  std::uint64_t unshown_values = 0;   // data values no written field shows
  std::vector<std::string> packet_names;     // in document order
  std::vector<std::string> layout_warnings;  // of the VNXfaLayout record
  std::uint64_t script_buttons = 0;   // fields that carried VNXfaClick
  std::uint64_t image_fields = 0;     // fields that carried VNXfaImage
  std::uint64_t keys_removed = 0;     // bookkeeping keys taken off fields
  bool usage_rights_removed = false;
  friend bool operator==(const XfaRemovalReport&, const XfaRemovalReport&) = default;
};

inline constexpr std::uint64_t strip_field_visit_limit = 1'000'000;

// Without a catalog, an AcroForm or its XFA entry: the empty report and
// nothing changed. Errors come from the object layer only (a field or an
// optional content group that cannot be replaced); the changes made before
// such an error stay in the document. What the fields show is read from
// `fields_from` when given: the document before its fields were flattened
// into the pages, whose values they still showed.
std::expected<XfaRemovalReport, XfaError> strip_xfa(pdf::CosDocument& document,
                                                    const pdf::CosDocument* fields_from = nullptr);

// Adds the data values under `node` (leaves whose text is not blank) whose
// data path is not in `shown`; nothing below depth 64.
void count_unshown_data_values(const XfaDataNode& node, SomPath& path, const std::set<SomPath>& shown,
                               std::uint64_t& counter, std::uint32_t depth);

// The names of the element children among `children`, in order.
std::vector<std::string> collect_packet_names(const XfaXmlDocument& document,
                                              const std::vector<std::size_t>& children);

// Takes VNXfaRelevant off the optional content group.
std::expected<void, XfaError> remove_relevance_marker(pdf::CosDocument& document, pdf::CosObjectId group);

}  // namespace varnosta::xfa
