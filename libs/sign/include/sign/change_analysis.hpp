#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace varnosta::sign {

enum class ChangeVerdict : std::uint8_t {
  Unchanged = 0,
  Permitted = 1,
  NotPermitted = 2,
};

// What changed in the file after a signature, as its report keeps it.
struct ChangeAnalysis {
  ChangeVerdict verdict = ChangeVerdict::Unchanged;
  // Constant category texts, each once, in the order first found.
  std::vector<std::string_view> categories;

  friend bool operator==(const ChangeAnalysis&, const ChangeAnalysis&) = default;
};

}  // namespace varnosta::sign
