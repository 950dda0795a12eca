#include "pdf/pdf_error.hpp"

#include <fmt/format.h>

namespace varnosta::pdf {

std::string PdfError::text() const {
  switch (kind) {
    case PdfErrorKind::NotPdf:
      return "not a PDF file (no %PDF- header)";
    case PdfErrorKind::Syntax:
      return fmt::format("syntax error at byte {}: {}", offset, message);
    case PdfErrorKind::MissingObject:
      return fmt::format("object {} is missing", id.number);
    case PdfErrorKind::NotADictionary:
      return fmt::format("object {} is not a dictionary", id.text());
    case PdfErrorKind::Decode:
      return "stream data could not be decoded: " + message;
    case PdfErrorKind::PasswordRequired:
      return "the document is protected by a password";
    case PdfErrorKind::WrongPassword:
      return "the password is incorrect";
    case PdfErrorKind::UnsupportedSecurity:
      return "unsupported security: " + message;
    case PdfErrorKind::LockPoisoned:
      return "internal lock poisoned";
    case PdfErrorKind::ReadOnlyDecodeLimit:
      return "this document was opened read-only with a decode limit and cannot be saved";
  }
  return {};
}

std::string fmt_pdf_error(const PdfError& error) { return error.text(); }

}  // namespace varnosta::pdf
