#pragma once

#include <array>

namespace varnosta::engine {

// The six Info keys, in the order the summary keeps them.
inline constexpr std::array<const char*, 6> info_keys = {"Title",   "Author",  "Subject",
                                                         "Keywords", "Creator", "Producer"};

}  // namespace varnosta::engine
