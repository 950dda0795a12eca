/*
 * Turns form errors and form data exchange errors into the sentences shown to the user, with PDF
 * errors supplying their own text.
 */
#include "forms/exchange_error.hpp"
#include "forms/form_error.hpp"

#include <fmt/format.h>

namespace varnosta::forms {

std::string fmt_form_error(const FormError& error) {
  // What message holds depends on the kind: a complete sentence for Refused and Message, but just
  // a name to be placed in a sentence for ReadOnly, NoSuchField and NotAvailable.
  switch (error.kind) {
    case FormErrorKind::NoFormFields:
      return "the document has no form fields";
    case FormErrorKind::ReadOnly:
      return fmt::format("{} is read-only", error.message);
    case FormErrorKind::Refused:
    case FormErrorKind::Message:
      return error.message;
    case FormErrorKind::NoSuchField:
      return fmt::format("there is no field named {}", error.message);
    case FormErrorKind::Pdf:
      return error.pdf.text();
    case FormErrorKind::NotAvailable:
      return fmt::format("{} is not available in this build", error.message);
  }
  // Reached only if kind holds a value outside the cases above. Without a default label, compilers
  // can warn when a new kind is left out.
  return error.message;
}

std::string fmt_exchange_error(const ExchangeError& error) {
  switch (error.kind) {
    case ExchangeErrorKind::NotFormData:
      return "this file isn't XFDF, FDF, XML or text form data";
    case ExchangeErrorKind::Unreadable:
      return fmt::format("the file can't be read: {}", error.detail);
    case ExchangeErrorKind::NothingMatches:
      return "nothing in the file matches this document";
    case ExchangeErrorKind::ExportLimit:
      return fmt::format("FDF export exceeds the {} limit; no data was exported", error.detail);
    case ExchangeErrorKind::Pdf:
      return error.pdf.text();
    case ExchangeErrorKind::PageTree:
      return error.detail;
  }
  return "this file isn't XFDF, FDF, XML or text form data";
}

}  // namespace varnosta::forms
