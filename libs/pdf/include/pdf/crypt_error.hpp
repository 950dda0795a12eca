#pragma once

#include <cstdint>
#include <string>

namespace varnosta::pdf {

enum class CryptErrorKind : std::uint8_t {
  IncorrectPassword,
  UnsupportedHandler,
  MalformedDictionary,
};

// The error of the Standard security handler. It reaches callers of opening
// as the PdfError "unsupported security: {}" around its own text.
struct CryptError {
  CryptErrorKind kind = CryptErrorKind::IncorrectPassword;
  std::string message;

  static CryptError incorrect_password() { return {CryptErrorKind::IncorrectPassword, {}}; }
  static CryptError unsupported_handler(std::string message) {
    return {CryptErrorKind::UnsupportedHandler, std::move(message)};
  }
  static CryptError malformed_dictionary(std::string message) {
    return {CryptErrorKind::MalformedDictionary, std::move(message)};
  }

  // "the password is incorrect", "unsupported security handler: revision 7",
  // "malformed encryption dictionary: /OE or /UE must be 32 bytes".
  std::string text() const;

  friend bool operator==(const CryptError&, const CryptError&) = default;
};

}  // namespace varnosta::pdf
