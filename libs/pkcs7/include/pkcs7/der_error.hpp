#pragma once

#include <cstdint>
#include <string>

namespace varnosta::pkcs7 {

enum class DerErrorKind : std::uint8_t {
  Malformed,
  NotSupported,
  // Made by no reader; it keeps the conversion into the validation's
  // error complete.
  WrongPassword,
  Other,
};

// An error of the element reader: its kind and message (none for the
// wrong-password kind).
struct DerError {
  DerErrorKind kind = DerErrorKind::Malformed;
  std::string message;

  static DerError malformed(std::string message) { return {DerErrorKind::Malformed, std::move(message)}; }

  friend bool operator==(const DerError&, const DerError&) = default;
};

}  // namespace varnosta::pkcs7
