#pragma once

#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <string>

namespace varnosta::organize {

enum class OrganizeErrorKind : std::uint8_t {
  NoPageTree,
  KeepOnePage,
  MissingPage,
  Message,
  Pdf,
};

// The error of page organisation, shown by its own text.
struct OrganizeError {
  OrganizeErrorKind kind = OrganizeErrorKind::Message;
  std::uint64_t page_index = 0;  // MissingPage, from 0
  std::string message;           // Message
  pdf::PdfError pdf;             // Pdf

  static OrganizeError no_page_tree() { return {OrganizeErrorKind::NoPageTree, 0, {}, {}}; }
  static OrganizeError keep_one_page() { return {OrganizeErrorKind::KeepOnePage, 0, {}, {}}; }
  static OrganizeError missing_page(std::uint64_t index) {
    return {OrganizeErrorKind::MissingPage, index, {}, {}};
  }
  static OrganizeError with_message(std::string text) {
    return {OrganizeErrorKind::Message, 0, std::move(text), {}};
  }
  static OrganizeError from_pdf(pdf::PdfError error) {
    return {OrganizeErrorKind::Pdf, 0, {}, std::move(error)};
  }

  // "the document has no page tree", "a document must keep at least one
  // page", "page {} does not exist" (the index + 1), the message, or the
  // object layer's text.
  std::string text() const;

  friend bool operator==(const OrganizeError&, const OrganizeError&) = default;
};

}  // namespace varnosta::organize
