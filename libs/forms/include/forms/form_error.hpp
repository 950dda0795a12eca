#pragma once

#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <string>

namespace varnosta::forms {

// The variants of the forms error, in their fixed order; NotAvailable names
// a feature this build lacks.
enum class FormErrorKind : std::uint8_t {
  NoFormFields,
  NoSuchField,
  ReadOnly,
  Refused,
  Message,
  Pdf,
  NotAvailable,
};

// The forms error value.
struct FormError {
  FormErrorKind kind = FormErrorKind::Message;
  std::string message;  // the field name, the sentence, or the missing feature
  pdf::PdfError pdf;

  static FormError no_form_fields() { return {FormErrorKind::NoFormFields, {}, {}}; }
  static FormError no_such_field(std::string name) {
    return {FormErrorKind::NoSuchField, std::move(name), {}};
  }
  static FormError read_only(std::string name) {
    return {FormErrorKind::ReadOnly, std::move(name), {}};
  }
  static FormError refused(std::string sentence) {
    return {FormErrorKind::Refused, std::move(sentence), {}};
  }
  static FormError with_message(std::string text) {
    return {FormErrorKind::Message, std::move(text), {}};
  }
  static FormError from_pdf(pdf::PdfError error) {
    return {FormErrorKind::Pdf, {}, std::move(error)};
  }
  static FormError not_available(std::string feature) {
    return {FormErrorKind::NotAvailable, std::move(feature), {}};
  }
  friend bool operator==(const FormError&, const FormError&) = default;
};

// "the document has no form fields", "there is no field named {}",
// "{} is read-only", the sentence or message as it stands, the object
// layer's text, or "{feature} is not available in this build".
std::string fmt_form_error(const FormError& error);

}  // namespace varnosta::forms
