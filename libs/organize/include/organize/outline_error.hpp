#pragma once

#include <string>

namespace varnosta::organize {

// The error of bookmark edits ("a bookmark cannot be moved inside itself",
// "the title must not be empty", ...), shown by its own text.
struct OutlineError {
  std::string message;

  const std::string& text() const { return message; }
  friend bool operator==(const OutlineError&, const OutlineError&) = default;
};

}  // namespace varnosta::organize
