#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading an edited document back on the render side to confirm that the
// edit kept its page count.
namespace varnosta::render {

struct PageCountCheck {
  enum class Kind : std::uint8_t {
    Failed,                 // unreadable, or the count changed (message)
    PasswordRequired,       // encrypted, and no password was given
    PasswordRejected,       // encrypted, and the password given was refused
    EncryptionUnsupported,  // encryption that cannot be handled (message)
    Unchanged,
  };
  Kind kind = Kind::Unchanged;
  std::string message;

  static PageCountCheck failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  friend bool operator==(const PageCountCheck&, const PageCountCheck&) = default;
};

// Opens `bytes` with the password (absent and empty are the same) and
// compares the page count with `expected`. Every failure is an outcome;
// an exception inside the parser becomes "the parser crashed: {}".
PageCountCheck check_page_count_after_edit(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                                           const std::optional<std::string_view>& password,
                                           std::uint64_t expected);

}  // namespace varnosta::render
