#pragma once

#include "edit/edit_error.hpp"
#include "forms/form_error.hpp"
#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace varnosta::redact {

enum class RedactionErrorKind : std::uint8_t {
  NoMarks,
  UnreadableContent,
  PageCountMismatch,
  MarksWithoutArea,
  StillUnderMarks,
  UnsafePattern,
  Message,
  VerticalWriting,
  AppearanceBudget,
  TagsNotCleanable,
  NestingTooDeep,
  ImageBudget,
  SharedJbig2Symbols,
  Jbig2SearchBudget,
  Edit,
  Form,
  Pdf,
  NothingToRemove,
  ContentTooLarge,
};

// The refusals and failures of redaction and of the clean-up passes that
// sanitising shares, each shown by its own English text.
struct RedactionError {
  RedactionErrorKind kind = RedactionErrorKind::Message;
  // The page number (index + 1) or the count the kind carries.
  std::uint64_t number = 0;
  // The text of Message, or the pattern refusal's text of UnsafePattern.
  std::string message;
  std::variant<std::monostate, edit::EditError, forms::FormError, pdf::PdfError> cause;

  RedactionError() = default;
  // A Message.
  RedactionError(std::string text)  // NOLINT: implicit by design
      : message(std::move(text)) {}

  static RedactionError with_kind(RedactionErrorKind kind, std::uint64_t number = 0) {
    RedactionError e;
    e.kind = kind;
    e.number = number;
    return e;
  }
  static RedactionError unreadable_content(std::uint64_t page_number) {
    return with_kind(RedactionErrorKind::UnreadableContent, page_number);
  }
  // Content that decodes to more than may be read: the page's, or that of
  // a form it draws.
  static RedactionError content_too_large(std::uint64_t page_number) {
    return with_kind(RedactionErrorKind::ContentTooLarge, page_number);
  }
  static RedactionError vertical_writing(std::uint64_t page_number) {
    return with_kind(RedactionErrorKind::VerticalWriting, page_number);
  }
  static RedactionError unsafe_pattern(std::uint64_t page_number, std::string refusal) {
    RedactionError e = with_kind(RedactionErrorKind::UnsafePattern, page_number);
    e.message = std::move(refusal);
    return e;
  }
  static RedactionError from_edit(edit::EditError error) {
    RedactionError e = with_kind(RedactionErrorKind::Edit);
    e.cause = std::move(error);
    return e;
  }
  static RedactionError from_form(forms::FormError error) {
    RedactionError e = with_kind(RedactionErrorKind::Form);
    e.cause = std::move(error);
    return e;
  }
  static RedactionError from_pdf(pdf::PdfError error) {
    RedactionError e = with_kind(RedactionErrorKind::Pdf);
    e.cause = std::move(error);
    return e;
  }

  std::string text() const;
  friend bool operator==(const RedactionError&, const RedactionError&) = default;
};

}  // namespace varnosta::redact
