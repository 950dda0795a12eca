#pragma once

#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <string>

namespace varnosta::annot {

enum class AnnotationErrorKind : std::uint8_t {
  NoPageTree,
  NoSuchPage,
  NoSuchComment,
  Message,
  CannotRestyle,
  Detail,
  Not3dModel,
  ModelTooLarge,
  Pdf,
  NotAvailable,
};

// The error of the comment component, shown by its own text. Detail is a
// comment text the standard fonts can't draw.
struct AnnotationError {
  AnnotationErrorKind kind = AnnotationErrorKind::Message;
  std::uint64_t page_index = 0;        // NoSuchPage, NoSuchComment
  std::uint64_t annotation_index = 0;  // NoSuchComment
  std::uint64_t size = 0;              // ModelTooLarge
  std::uint64_t limit = 0;             // ModelTooLarge
  std::string message;                 // Message, Detail, the Subtype, the missing feature
  pdf::PdfError pdf;

  static AnnotationError with_message(std::string text) {
    AnnotationError e;
    e.message = std::move(text);
    return e;
  }
  static AnnotationError no_page_tree() {
    AnnotationError e;
    e.kind = AnnotationErrorKind::NoPageTree;
    return e;
  }
  static AnnotationError no_such_page(std::uint64_t page) {
    AnnotationError e;
    e.kind = AnnotationErrorKind::NoSuchPage;
    e.page_index = page;
    return e;
  }
  static AnnotationError no_such_comment(std::uint64_t page, std::uint64_t annotation) {
    AnnotationError e;
    e.kind = AnnotationErrorKind::NoSuchComment;
    e.page_index = page;
    e.annotation_index = annotation;
    return e;
  }
  static AnnotationError cannot_restyle(std::string subtype) {
    AnnotationError e;
    e.kind = AnnotationErrorKind::CannotRestyle;
    e.message = std::move(subtype);
    return e;
  }
  static AnnotationError undrawable(std::string text) {
    AnnotationError e;
    e.kind = AnnotationErrorKind::Detail;
    e.message = std::move(text);
    return e;
  }
  static AnnotationError from_pdf(pdf::PdfError error) {
    AnnotationError e;
    e.kind = AnnotationErrorKind::Pdf;
    e.pdf = std::move(error);
    return e;
  }
  static AnnotationError model_too_large(std::uint64_t size, std::uint64_t limit) {
    AnnotationError e;
    e.kind = AnnotationErrorKind::ModelTooLarge;
    e.size = size;
    e.limit = limit;
    return e;
  }
  static AnnotationError not_available(std::string feature) {
    AnnotationError e;
    e.kind = AnnotationErrorKind::NotAvailable;
    e.message = std::move(feature);
    return e;
  }

  // "the document has no page tree", "page {} does not exist", "there is no
  // comment {} on page {}", the message, "{} comments can't be restyled yet
  // (their appearance can't be regenerated)", "not a 3D model: the file must
  // be U3D (ECMA-363) or PRC (ISO 14739-1)", "the 3D model is {} bytes; the
  // largest accepted is {}", the object layer's text, or "{} is not
  // available in this build".
  std::string text() const;

  friend bool operator==(const AnnotationError&, const AnnotationError&) = default;
};

inline std::string fmt_annotation_error(const AnnotationError& error) { return error.text(); }

}  // namespace varnosta::annot
