#pragma once

#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace varnosta::organize {

// The variants of OrganizeError, in the model's order.
enum class OrganizeErrorKind : std::uint8_t {
  NoPageTree,
  PageNotFound,
  LastPage,
  Invalid,
  Message,
  Pdf,
};

// The error of the page operations (page list, deleting, rotating, boxes,
// labels, transitions, the initial view, copying), shown by its own text.
struct OrganizeError {
  OrganizeErrorKind kind = OrganizeErrorKind::Message;
  std::uint64_t page_index = 0;  // PageNotFound, from 0
  std::string message;           // Invalid, Message
  pdf::PdfError pdf;             // Pdf

  static OrganizeError no_page_tree() { return {OrganizeErrorKind::NoPageTree, 0, {}, {}}; }
  static OrganizeError page_not_found(std::uint64_t index) {
    return {OrganizeErrorKind::PageNotFound, index, {}, {}};
  }
  static OrganizeError last_page() { return {OrganizeErrorKind::LastPage, 0, {}, {}}; }
  static OrganizeError invalid(std::string text) {
    return {OrganizeErrorKind::Invalid, 0, std::move(text), {}};
  }
  static OrganizeError with_message(std::string text) {
    return {OrganizeErrorKind::Message, 0, std::move(text), {}};
  }
  static OrganizeError from_pdf(pdf::PdfError error) {
    return {OrganizeErrorKind::Pdf, 0, {}, std::move(error)};
  }

  // "the document has no page tree", "page {} does not exist" (the index +
  // 1; the largest index stays as it is), "a document must keep at least one
  // page", the message, or the object layer's text.
  std::string text() const;

  friend bool operator==(const OrganizeError&, const OrganizeError&) = default;
};

template <typename T>
using OrganizeResult = std::expected<T, OrganizeError>;

}  // namespace varnosta::organize
