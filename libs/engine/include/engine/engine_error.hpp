#pragma once

#include "annot/annotation_error.hpp"
#include "edit/edit_error.hpp"
#include "engine/history_label.hpp"
#include "forms/exchange_error.hpp"
#include "forms/form_error.hpp"
#include "measure/measurement_error.hpp"
#include "organize/organize_error.hpp"
#include "organize/outline_error.hpp"
#include "redact/redaction_error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace varnosta::engine {

// The variants of EngineError, in this order.
enum class EngineErrorKind : std::uint8_t {
  NoSuchDocument,
  NotEditable,
  NotPermitted,
  Organize,
  Outline,
  Annotation,
  Measurement,
  Unavailable,
  Form,
  Redaction,
  Failed,
  FormData,
  Edit,
  Detail,
  WriteFailed,
  ReopenFailed,
  CouldNotUse,
  SignedDocument,
  Refused,
};

// The error of every session operation; its text is what the user reads.
struct EngineError {
  using Part = std::variant<std::monostate, organize::OrganizeError, organize::OutlineError,
                            annot::AnnotationError, measure::MeasurementError, forms::FormError,
                            redact::RedactionError, forms::ExchangeError, edit::EditError>;

  EngineErrorKind kind = EngineErrorKind::Failed;
  // The payload text of NotEditable, NotPermitted (the refused change),
  // Unavailable, Failed, Detail, WriteFailed, ReopenFailed, CouldNotUse and
  // Refused.
  std::string message;
  // Detail's context, when it has one.
  std::optional<std::string> context;
  // The wrapped error of an engine part.
  Part part;
  // SignedDocument's batch label.
  std::optional<HistoryLabel> label;

  static EngineError no_such_document();
  static EngineError not_editable(std::string parse_failure);
  static EngineError not_permitted(std::string words);
  static EngineError unavailable(std::string message);
  static EngineError failed(std::string message);
  static EngineError detail(std::string message);
  static EngineError detail(std::string context, std::string message);
  static EngineError write_failed(std::string message);
  static EngineError reopen_failed(std::string message);
  static EngineError could_not_use(std::string message);
  static EngineError signed_document(HistoryLabel label);
  static EngineError refused(std::string message);
  static EngineError organize(organize::OrganizeError error);
  static EngineError outline(organize::OutlineError error);
  static EngineError annotation(annot::AnnotationError error);
  static EngineError measurement(measure::MeasurementError error);
  static EngineError form(forms::FormError error);
  static EngineError redaction(redact::RedactionError error);
  static EngineError form_data(forms::ExchangeError error);
  static EngineError edit(edit::EditError error);

  std::string text() const;

  friend bool operator==(const EngineError&, const EngineError&) = default;
};

// The error's text: the table's texts, a wrapped error by its own text.
std::string engine_error_message(const EngineError& error);

}  // namespace varnosta::engine
