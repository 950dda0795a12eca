#pragma once

#include <cstdint>
#include <span>

namespace varnosta::fonts {

// Whether the outline reader opens a bare CFF table (its header and first
// index structures).
bool cff_table_opens(std::span<const std::uint8_t> cff);

}  // namespace varnosta::fonts
