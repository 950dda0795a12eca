#pragma once

#include <string_view>

namespace tolvanesk::a3 {

// The PEM text of the roots the client trusts.
std::string_view raizes_embutidas();

}  // namespace tolvanesk::a3
