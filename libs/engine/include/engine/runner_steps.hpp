#pragma once

#include "engine/batch_context.hpp"
#include "pdf/object.hpp"
#include "redact/redaction_mark.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Small rules of the batch runner between two service calls.
namespace varnosta::engine {

using RectCorners = std::array<double, 4>;

// The rectangle fitted to the proportions of width by height, centred in
// it: unchanged when a corner is not finite; ordered and otherwise as given
// when its size or the picture's is not a positive finite number, or when
// the proportions already match within 1e-9.
RectCorners fit_rect_to_aspect(const RectCorners& rect, double width, double height);

// Appends to `applied` each mark on one of `pages` (any page when absent;
// a mark on a page object listed twice is on both its page numbers) and
// below the page count, with its page's object, in order. `page_list` holds
// the page objects by page number.
void record_applied_marks(std::vector<AppliedRedactionMark>& applied,
                          std::span<const redact::RedactionMark> marks,
                          const std::optional<std::vector<std::uint64_t>>& pages,
                          std::span<const pdf::CosObjectId> page_list);

// "inserted pages renamed {} form field{} to keep their names separate
// ({}{}); scripts that refer to the old names were not rewritten".
std::string renamed_fields_notice(std::span<const std::pair<std::string, std::string>> pairs);

}  // namespace varnosta::engine
