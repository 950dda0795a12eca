#pragma once

#include <cstdint>
#include <string>

namespace brenvik {

enum class OpenErrorKind : std::uint8_t {
  NotReadable,
  PasswordRequired,
  WrongPassword,
  Unsupported,
};

// Why a file could not be opened for inspection.
struct OpenError {
  OpenErrorKind kind = OpenErrorKind::NotReadable;
  std::string message;  // NotReadable and Unsupported

  static OpenError not_readable(std::string reason) {
    return {OpenErrorKind::NotReadable, std::move(reason)};
  }
  static OpenError password_required() { return {OpenErrorKind::PasswordRequired, {}}; }
  static OpenError wrong_password() { return {OpenErrorKind::WrongPassword, {}}; }
  static OpenError unsupported(std::string text) {
    return {OpenErrorKind::Unsupported, std::move(text)};
  }

  friend bool operator==(const OpenError&, const OpenError&) = default;
};

// "the file is not a readable PDF: {}", "the document is protected by a
// password", "the password is incorrect", or the message as it is.
std::string open_error_text(const OpenError& error);

}  // namespace brenvik
