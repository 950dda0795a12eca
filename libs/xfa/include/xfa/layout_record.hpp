#pragma once

#include "pdf/document.hpp"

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

  friend bool operator==(const LayoutRecord&, const LayoutRecord&) = default;
};

// The record, or nothing when the AcroForm has no VNXfaLayout dictionary.
// Its Warnings (an array of text strings), Pages and Fields entries are
// read; entries of other types read as empty.
std::optional<LayoutRecord> read_layout_record(const pdf::CosDocument& document);

}  // namespace varnosta::xfa
