#pragma once

#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <string>

namespace varnosta::forms {

enum class ExchangeErrorKind : std::uint8_t {
  NotFormData,
  Unreadable,
  NothingMatches,
  ExportLimit,
  Pdf,
  PageTree
};

// The error of form-data import and export.
struct ExchangeError {
  ExchangeErrorKind kind = ExchangeErrorKind::NotFormData;
  // Unreadable: the sentence that says why; ExportLimit: the limit's name;
  // PageTree: why the document's pages can't be numbered.
  std::string detail;
  pdf::PdfError pdf;
  friend bool operator==(const ExchangeError&, const ExchangeError&) = default;

  static ExchangeError unreadable(std::string detail) {
    return {ExchangeErrorKind::Unreadable, std::move(detail), {}};
  }
};

// "this file isn't XFDF, FDF, XML or text form data", "the file can't be
// read: {detail}", "nothing in the file matches this document", the export
// limit's sentence, or the object layer's own text.
std::string fmt_exchange_error(const ExchangeError& error);

}  // namespace varnosta::forms
