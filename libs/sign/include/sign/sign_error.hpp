#pragma once

#include "pdf/pdf_error.hpp"
#include "pkcs7/der_error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnosta::sign {

enum class SignErrorKind : std::uint8_t {
  Pdf,            // an error of the object layer
  Malformed,      // malformed data
  NotSupported,   // a feature this reader does not serve
  BrokenDigest,   // a hash whose collisions are made at will; message: its name
  WrongPassword,  // the password is incorrect
  Message,        // a plain message
};

// The error of the validation readers. Its text form stands in the
// placeholders of report sentences.
struct SignError {
  SignErrorKind kind = SignErrorKind::Malformed;
  std::string message;
  std::optional<pdf::PdfError> pdf;  // of the Pdf kind

  static SignError malformed(std::string message) { return {SignErrorKind::Malformed, std::move(message), {}}; }
  static SignError not_supported(std::string message) {
    return {SignErrorKind::NotSupported, std::move(message), {}};
  }
  // A hash this reader does not compute: broken when it is one whose
  // collisions are made at will, else not supported ("digest 1.2.3").
  static SignError unusable_digest(std::string_view oid);
  static SignError wrong_password() { return {SignErrorKind::WrongPassword, {}, {}}; }
  static SignError plain(std::string message) { return {SignErrorKind::Message, std::move(message), {}}; }
  static SignError from_pdf(pdf::PdfError error) { return {SignErrorKind::Pdf, {}, std::move(error)}; }
  // The error of the same kind (other becomes a plain message).
  static SignError from_der(pkcs7::DerError error);

  // "malformed data: truncated DER", "not supported: digest 1.2.3",
  // "the password is incorrect", the bare message, or the object layer's text.
  std::string text() const;

  friend bool operator==(const SignError&, const SignError&) = default;
};

}  // namespace varnosta::sign
