#pragma once

#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <string>

namespace varnosta::edit {

enum class EditErrorKind : std::uint8_t { MissingPage, Message, Pdf };

// The error of the page-editing services.
struct EditError {
  EditErrorKind kind = EditErrorKind::Message;
  std::uint64_t page_index = 0;  // MissingPage, from 0
  std::string message;
  pdf::PdfError pdf;

  static EditError missing_page(std::uint64_t index) {
    return {EditErrorKind::MissingPage, index, {}, {}};
  }
  static EditError with_message(std::string text) {
    return {EditErrorKind::Message, 0, std::move(text), {}};
  }
  static EditError from_pdf(pdf::PdfError error) {
    return {EditErrorKind::Pdf, 0, {}, std::move(error)};
  }

  // "page {} does not exist" (the index + 1), the message, or the object
  // layer's text.
  std::string text() const;

  friend bool operator==(const EditError&, const EditError&) = default;
};

}  // namespace varnosta::edit
