#pragma once

// The overlays of applied redaction marks: each mark with a fill colour
// paints its areas and writes its overlay text inside them, as plain page
// content, all pages sharing one byte budget.
#include "redact/redaction_error.hpp"
#include "redact/redaction_mark.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::redact {

inline constexpr std::uint64_t appearance_budget_bytes = 8388608;

// One marked page and its marks, in mark order.
struct PageGroup {
  std::uint64_t page_index = 0;
  std::vector<const RedactionMark*> marks;
};

// One page's overlay content; empty when no mark of its group has a fill.
struct PageOverlay {
  std::uint64_t page_index = 0;
  std::string content;
};

// Runs of consecutive marks with the same page.
std::vector<PageGroup> group_marks_by_page(std::span<const RedactionMark> marks);

// Rounded to three decimals, never in exponent form, trailing zeros and a
// trailing point removed.
std::string format_overlay_number(double value);

// Appends the piece and charges it when the budget holds it; otherwise
// AppearanceBudget with nothing changed.
std::expected<void, RedactionError> append_within_budget(std::string& buffer, std::uint64_t& budget,
                                                         std::string_view piece);

// The overlays of the groups in order, sharing the budget; the first
// failure gives AppearanceBudget and nothing else.
std::expected<std::vector<PageOverlay>, RedactionError> build_redaction_overlays(
    std::span<const PageGroup> groups, std::uint64_t& budget);

// The first mark whose overlay text the standard fonts cannot write
// refuses with its character and page.
std::expected<void, RedactionError> check_overlay_texts(std::span<const RedactionMark> marks);

}  // namespace varnosta::redact
