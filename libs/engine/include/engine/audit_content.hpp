#pragma once

// Text that a document still holds under something drawn over it: opaque
// rectangles painted later in the page content, square comments with an
// opaque fill, and redaction marks not yet applied. Read only.
#include "content/pages.hpp"
#include "engine/session_document_fwd.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace varnosta::engine {

struct CoveredTextFinding {
  // The covered parts of the hidden lines; empty when the document's
  // permissions forbid copying text.
  std::string text;
  std::uint64_t page = 0;
  // The cover in page space: left, bottom, right, top.
  std::array<double, 4> area{};
  // The cover is a redaction mark.
  bool redaction = false;
};

// The bounds of one audit.
inline constexpr std::uint64_t audit_comparison_bound = 50000000;
inline constexpr std::uint64_t audit_report_bound = 67108864;
inline constexpr std::uint64_t audit_decode_bound = 268435456;
inline constexpr std::uint64_t audit_form_entries = 50000;

// Pages in order; on a page the painted covers in content order, then the
// annotation covers in /Annots order. The first bound reached or reading
// failure answers its text alone, and so does a page list cut short at
// `limits`: an empty list over it would say no page hides text.
std::expected<std::vector<CoveredTextFinding>, std::string> audit_content(
    const SessionDocument& document, const content::PageListLimits& limits = {});

// (L1 + 0.05) / (L2 + 0.05) of the two colours' relative luminances.
double contrast_ratio(const std::array<double, 3>& a, const std::array<double, 3>& b);

}  // namespace varnosta::engine
