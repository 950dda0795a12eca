#pragma once

#include "edit/edit_error.hpp"
#include "fonts/font_inspection.hpp"
#include "pdf/document.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

// "Prepare grouped text": the text a page draws through Form XObjects made
// page text, so that the paragraph editor can reach it, and the damaged
// ToUnicode maps of legacy THSarabunPSK Thai fonts repaired.
namespace varnosta::edit {

struct GroupedTextReport {
  std::vector<std::string> left_intact;  // sorted, without repeats
  std::uint64_t prepared = 0;
  std::uint64_t repaired_fonts = 0;
  friend bool operator==(const GroupedTextReport&, const GroupedTextReport&) = default;
};

inline constexpr std::uint64_t grouped_placement_limit = 64;
inline constexpr std::uint64_t grouped_sweep_limit = 9;
inline constexpr std::uint64_t grouped_nesting_limit = 8;

// The document is replaced by the changed copy, with its notices, only when
// something was prepared or repaired.
std::expected<GroupedTextReport, EditError> prepare_grouped_text(pdf::CosDocument& document, std::uint64_t page_index);

// The three known fingerprints of the damaged map (codes and characters),
// with the destination of their 00FF..01FF range.
struct LegacyThaiFingerprint {
  fonts::ProbeTable probes;
  std::uint16_t range_unit = 0;
};
const std::array<LegacyThaiFingerprint, 3>& legacy_thai_fingerprints();

}  // namespace varnosta::edit
