#pragma once

#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <string>

namespace varnosta::forms {

enum class FormErrorKind : std::uint8_t { Message, NoSuchField, Pdf, NotAvailable };

// The form part's error.
struct FormError {
  FormErrorKind kind = FormErrorKind::Message;
  std::string message;  // the message, the field name, or the missing feature
  pdf::PdfError pdf;

  static FormError with_message(std::string text) {
    return {FormErrorKind::Message, std::move(text), {}};
  }
  static FormError not_available(std::string feature) {
    return {FormErrorKind::NotAvailable, std::move(feature), {}};
  }
  friend bool operator==(const FormError&, const FormError&) = default;
};

// The message, "there is no field named {}", the object layer's text, or
// "{feature} is not available in this build".
std::string fmt_form_error(const FormError& error);

}  // namespace varnosta::forms
