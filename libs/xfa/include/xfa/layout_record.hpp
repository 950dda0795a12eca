#pragma once

#include "pdf/document.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnosta::xfa {

// The engine's own record of a laid-out XFA form (the AcroForm's
// VNXfaLayout dictionary).
struct LayoutRecord {
  std::vector<std::string> warnings;
  std::uint64_t page_count = 0;
  std::uint64_t field_count = 0;
  std::uint64_t further = 0;  // left at 0 here; the layout's writer gives it its meaning

  friend bool operator==(const LayoutRecord&, const LayoutRecord&) = default;
};

inline constexpr std::size_t max_layout_warnings = 100;
inline constexpr std::uint64_t max_layout_pages = 100000;
inline constexpr std::uint64_t max_layout_fields = 1000000;

// The record, or nothing when the AcroForm has no VNXfaLayout dictionary
// (or stream). Its Warnings (the first 100 text strings of the array),
// Pages (0 to 100,000) and Fields (0 to 1,000,000) are read; entries of
// other types read as empty or 0, counts out of range are clamped.
std::optional<LayoutRecord> read_layout_record(const pdf::CosDocument& document);

}  // namespace varnosta::xfa
