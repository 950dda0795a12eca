#pragma once

#include "measure/measurement_error.hpp"
#include "measure/measurement_records.hpp"
#include "pdf/document.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

// Measurement viewports: regions of a page with a scale of their own, in
// the page's VP array.
namespace varnosta::measure {

inline constexpr std::size_t viewport_limit = 1024;
inline constexpr std::size_t viewport_name_limit = 256;

// Appends one Viewport dictionary to the page's VP; existing entries stay.
std::expected<void, MeasurementError> set_page_viewports(pdf::CosDocument& document, std::uint64_t page,
                                                         const std::array<double, 4>& rect,
                                                         std::string_view name, const MeasurementScale& scale);

}  // namespace varnosta::measure
