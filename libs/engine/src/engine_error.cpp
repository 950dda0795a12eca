/*
 * Carries a failure as a kind together with what that kind needs: a message, a label or another
 * module's own error in part. The static functions set kind and content together, and text() later
 * picks the wording by kind and reads the matching content. Wording that belongs to a module's
 * error stays with that module.
 */
#include "engine/engine_error.hpp"

#include <fmt/format.h>

namespace varnosta::engine {
namespace {

EngineError with_message(EngineErrorKind kind, std::string message) {
  EngineError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

// Assigning to part selects the alternative for T, which text() must ask for under the same kind.
// The message isn't set here, so these errors have their text in part alone.
template <typename T>
EngineError with_part(EngineErrorKind kind, T part) {
  EngineError e;
  e.kind = kind;
  e.part = std::move(part);
  return e;
}

}  // namespace

// Needs no message, since text() has a fixed sentence for this kind.
EngineError EngineError::no_such_document() { return with_message(EngineErrorKind::NoSuchDocument, {}); }
EngineError EngineError::not_editable(std::string t) { return with_message(EngineErrorKind::NotEditable, std::move(t)); }
EngineError EngineError::not_permitted(std::string t) { return with_message(EngineErrorKind::NotPermitted, std::move(t)); }
EngineError EngineError::unavailable(std::string t) { return with_message(EngineErrorKind::Unavailable, std::move(t)); }
EngineError EngineError::failed(std::string t) { return with_message(EngineErrorKind::Failed, std::move(t)); }
EngineError EngineError::detail(std::string t) { return with_message(EngineErrorKind::Detail, std::move(t)); }
// The context goes in front of the message: "page 3" and "no font" read "page 3: no font". The
// overload with one argument leaves it unset, and the message then stands alone.
EngineError EngineError::detail(std::string context, std::string t) {
  EngineError e = with_message(EngineErrorKind::Detail, std::move(t));
  e.context = std::move(context);
  return e;
}
EngineError EngineError::write_failed(std::string t) { return with_message(EngineErrorKind::WriteFailed, std::move(t)); }
EngineError EngineError::reopen_failed(std::string t) { return with_message(EngineErrorKind::ReopenFailed, std::move(t)); }
EngineError EngineError::could_not_use(std::string t) { return with_message(EngineErrorKind::CouldNotUse, std::move(t)); }
// Keeps the label, not a finished sentence; text() puts it at the start of its sentence about
// signed documents.
EngineError EngineError::signed_document(HistoryLabel label) {
  EngineError e;
  e.kind = EngineErrorKind::SignedDocument;
  e.label = std::move(label);
  return e;
}
EngineError EngineError::refused(std::string t) { return with_message(EngineErrorKind::Refused, std::move(t)); }
EngineError EngineError::organize(organize::OrganizeError error) { return with_part(EngineErrorKind::Organize, std::move(error)); }
EngineError EngineError::outline(organize::OutlineError error) { return with_part(EngineErrorKind::Outline, std::move(error)); }
EngineError EngineError::annotation(annot::AnnotationError error) { return with_part(EngineErrorKind::Annotation, std::move(error)); }
EngineError EngineError::measurement(measure::MeasurementError error) { return with_part(EngineErrorKind::Measurement, std::move(error)); }
EngineError EngineError::form(forms::FormError error) { return with_part(EngineErrorKind::Form, std::move(error)); }
EngineError EngineError::redaction(redact::RedactionError error) { return with_part(EngineErrorKind::Redaction, std::move(error)); }
EngineError EngineError::form_data(forms::ExchangeError error) { return with_part(EngineErrorKind::FormData, std::move(error)); }
EngineError EngineError::edit(edit::EditError error) { return with_part(EngineErrorKind::Edit, std::move(error)); }

// Builds the sentence on demand from kind and content. Each case either returns or, when part
// doesn't hold the expected type, breaks out to the message at the end. A new kind that carries a
// part needs a case here, or its module's text is never shown.
std::string EngineError::text() const {
  switch (kind) {
    case EngineErrorKind::NoSuchDocument:
      return "no such document";
    case EngineErrorKind::NotEditable:
      return fmt::format("this document can't be edited: {}", message);
    // The message is put in the middle of a sentence, so it has to be a phrase such as "page
    // changes", not a sentence of its own. The words from the permission checks have this form.
    case EngineErrorKind::NotPermitted:
      return fmt::format(
          "the document's security settings don't allow {}; open it with the owner password to "
          "make this change",
          message);
    case EngineErrorKind::Organize:
      // get_if gives null on a mismatch where std::get would throw, so describing an error can't
      // itself fail because kind and part disagree.
      if (const auto* e = std::get_if<organize::OrganizeError>(&part)) return e->text();
      break;
    case EngineErrorKind::Outline:
      if (const auto* e = std::get_if<organize::OutlineError>(&part)) return e->text();
      break;
    case EngineErrorKind::Annotation:
      if (const auto* e = std::get_if<annot::AnnotationError>(&part)) return e->text();
      break;
    case EngineErrorKind::Measurement:
      if (const auto* e = std::get_if<measure::MeasurementError>(&part)) return e->text();
      break;
    case EngineErrorKind::Form:
      // Form and exchange errors are worded by free functions in forms, unlike the others, which
      // have a text() of their own.
      if (const auto* e = std::get_if<forms::FormError>(&part)) return forms::fmt_form_error(*e);
      break;
    case EngineErrorKind::Redaction:
      if (const auto* e = std::get_if<redact::RedactionError>(&part)) return e->text();
      break;
    case EngineErrorKind::FormData:
      if (const auto* e = std::get_if<forms::ExchangeError>(&part)) {
        return forms::fmt_exchange_error(*e);
      }
      break;
    case EngineErrorKind::Edit:
      if (const auto* e = std::get_if<edit::EditError>(&part)) return e->text();
      break;
    // These messages are shown as they stand, so whoever creates the error has to supply the
    // complete wording.
    case EngineErrorKind::Unavailable:
    case EngineErrorKind::Failed:
    case EngineErrorKind::Refused:
      return message;
    case EngineErrorKind::Detail:
      return context ? fmt::format("{}: {}", *context, message) : message;
    case EngineErrorKind::WriteFailed:
      return fmt::format("the edited document could not be written: {}", message);
    case EngineErrorKind::ReopenFailed:
      return fmt::format("the edited document could not be reopened: {}", message);
    case EngineErrorKind::CouldNotUse:
      return fmt::format("couldn't use {}", message);
    // The label's text is the subject of the sentence: "Flatten" gives "Flatten isn't possible in
    // a signed document" and so on.
    case EngineErrorKind::SignedDocument:
      return fmt::format(
          "{} isn't possible in a signed document: it would rewrite the file and invalidate the "
          "signatures",
          label ? label->text : std::string());
  }
  // Reached when part holds another type than the kind calls for, or for a kind without a case
  // above.
  return message;
}

std::string engine_error_message(const EngineError& error) { return error.text(); }

}  // namespace varnosta::engine
