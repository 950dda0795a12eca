#pragma once

#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <string>

namespace varnosta::xfa {

enum class XfaErrorKind : std::uint8_t {
  NotXfaForm,
  Unreadable,
  Message,
  Pdf,
  NotAvailable,  // a part of the XFA side this build lacks
};

// The error of the XFA model, data and entry operations.
struct XfaError {
  XfaErrorKind kind = XfaErrorKind::Message;
  std::string message;  // the detail, the message, or the missing feature
  pdf::PdfError pdf;

  static XfaError not_xfa_form() { return {XfaErrorKind::NotXfaForm, {}, {}}; }
  static XfaError unreadable(std::string detail) {
    return {XfaErrorKind::Unreadable, std::move(detail), {}};
  }
  static XfaError with_message(std::string text) {
    return {XfaErrorKind::Message, std::move(text), {}};
  }
  static XfaError from_pdf(pdf::PdfError error) {
    return {XfaErrorKind::Pdf, {}, std::move(error)};
  }
  static XfaError not_available(std::string feature) {
    return {XfaErrorKind::NotAvailable, std::move(feature), {}};
  }

  friend bool operator==(const XfaError&, const XfaError&) = default;
};

// "the document is not an XFA form", "the XFA template could not be read: "
// and the detail, the message itself, the object layer's text, or
// "{feature} is not available in this build".
std::string fmt_xfa_error(const XfaError& error);

}  // namespace varnosta::xfa
