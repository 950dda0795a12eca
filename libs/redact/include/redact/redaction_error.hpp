#pragma once

#include <cstdint>
#include <string>

namespace varnosta::redact {

// The redaction part's error ("there are no redaction marks to apply",
// "redaction could not be verified: {} item(s) were still found under the
// marks, so nothing was changed", ...), shown by its own text.
struct RedactionError {
  std::string message;

  const std::string& text() const { return message; }
  friend bool operator==(const RedactionError&, const RedactionError&) = default;
};

}  // namespace varnosta::redact
