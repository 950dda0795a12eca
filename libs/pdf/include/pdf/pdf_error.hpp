#pragma once

#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace varnosta::pdf {

// The variants of PdfError, in the model's order.
enum class PdfErrorKind : std::uint8_t {
  NotPdf,
  Syntax,
  MissingObject,
  NotADictionary,
  Decode,
  PasswordRequired,
  WrongPassword,
  UnsupportedSecurity,
  LockPoisoned,
  ReadOnlyDecodeLimit,
};

// The one error of the object layer. `message` holds the Syntax message, the
// Decode text or what UnsupportedSecurity names; `offset` the Syntax offset;
// `id` the object of MissingObject (number only) and NotADictionary.
struct PdfError {
  PdfErrorKind kind = PdfErrorKind::Syntax;
  std::string message;
  std::uint64_t offset = 0;
  CosObjectId id;

  static PdfError not_pdf() { return {PdfErrorKind::NotPdf, {}, 0, {}}; }
  static PdfError syntax(std::string message, std::uint64_t offset) {
    return {PdfErrorKind::Syntax, std::move(message), offset, {}};
  }
  static PdfError missing_object(std::uint32_t number) {
    return {PdfErrorKind::MissingObject, {}, 0, {number, 0}};
  }
  static PdfError not_a_dictionary(CosObjectId id) {
    return {PdfErrorKind::NotADictionary, {}, 0, id};
  }
  static PdfError decode(std::string text) { return {PdfErrorKind::Decode, std::move(text), 0, {}}; }
  static PdfError password_required() { return {PdfErrorKind::PasswordRequired, {}, 0, {}}; }
  static PdfError wrong_password() { return {PdfErrorKind::WrongPassword, {}, 0, {}}; }
  static PdfError unsupported_security(std::string what) {
    return {PdfErrorKind::UnsupportedSecurity, std::move(what), 0, {}};
  }
  static PdfError lock_poisoned() { return {PdfErrorKind::LockPoisoned, {}, 0, {}}; }
  static PdfError read_only_decode_limit() {
    return {PdfErrorKind::ReadOnlyDecodeLimit, {}, 0, {}};
  }

  // The error's text: "syntax error at byte 12: unterminated array", ...
  std::string text() const;

  friend bool operator==(const PdfError&, const PdfError&) = default;
};

std::string fmt_pdf_error(const PdfError& error);

template <typename T>
using PdfResult = std::expected<T, PdfError>;

}  // namespace varnosta::pdf
