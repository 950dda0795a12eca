#pragma once

#include <string_view>
#include <vector>

namespace varnosta::sign {

// Fixed sentences, in order, that say which deviations a reader or a
// verifier accepted. Each is a constant of the program.
using NoticeList = std::vector<std::string_view>;

}  // namespace varnosta::sign
