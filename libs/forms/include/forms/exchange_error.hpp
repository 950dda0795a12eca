#pragma once

#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <string>

namespace varnosta::forms {

enum class ExchangeErrorKind : std::uint8_t { NotFormData, NothingMatches, Pdf, Message };

// The error of form-data import.
struct ExchangeError {
  ExchangeErrorKind kind = ExchangeErrorKind::Message;
  std::string message;
  pdf::PdfError pdf;
  friend bool operator==(const ExchangeError&, const ExchangeError&) = default;
};

// "this file isn't XFDF, FDF, XML or text form data", "nothing in the file
// matches this document", the object layer's text, or the message.
std::string fmt_exchange_error(const ExchangeError& error);

}  // namespace varnosta::forms
