#pragma once

#include "brenvik/open_error.hpp"
#include "render/page_count_check.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace varnosta::engine {

// The render side's page-count check of written bytes, as the refusal that
// open_error_text words; nothing when the count is unchanged.
std::optional<brenvik::OpenError> page_count_refusal(
    const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
    const std::optional<std::string_view>& password, std::uint64_t expected);

}  // namespace varnosta::engine
