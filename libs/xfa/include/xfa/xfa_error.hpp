#pragma once

#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <string>

namespace varnosta::xfa {

enum class XfaErrorKind : std::uint8_t {
  NotXfa,
  Template,
  Message,
  Pdf,
  NotAvailable,
};

// The XFA part's error.
struct XfaError {
  XfaErrorKind kind = XfaErrorKind::Message;
  std::string message;  // the template detail, the message, or the missing feature
  pdf::PdfError pdf;

  static XfaError not_xfa() { return {XfaErrorKind::NotXfa, {}, {}}; }
  static XfaError with_message(std::string text) {
    return {XfaErrorKind::Message, std::move(text), {}};
  }
  static XfaError not_available(std::string feature) {
    return {XfaErrorKind::NotAvailable, std::move(feature), {}};
  }

  friend bool operator==(const XfaError&, const XfaError&) = default;
};

// "the document is not an XFA form", "the XFA template could not be read: "
// and the detail, the message, the object layer's text, or "{feature} is
// not available in this build".
std::string fmt_xfa_error(const XfaError& error);

}  // namespace varnosta::xfa
