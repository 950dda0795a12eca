/*
 * Turns a redaction error into the sentence shown for it. The kind picks the sentence, and the
 * error's other fields fill it in: a number, a free message, or the error of a lower layer kept as
 * the cause. Nothing is changed or looked up here, so the text is only as good as what the error
 * was built with. Code that must act on an error compares its kind, as the count of remaining
 * words does, and not this wording.
 */
#include "redact/redaction_error.hpp"

#include <fmt/format.h>

namespace varnosta::redact {

// What the number means depends on the kind: a page for unreadable, too large, unsafe or vertical
// content, a count of items for marks without area, text still under marks and shared JBIG2 data.
// It is printed unchanged, so a page must be given as the reader counts it.
std::string RedactionError::text() const {
  switch (kind) {
    case RedactionErrorKind::NoMarks:
      return "there are no redaction marks to apply";
    case RedactionErrorKind::UnreadableContent:
      return fmt::format("page {} has content that can't be read, so it can't be redacted safely",
                         number);
    // The limit is written into the sentence, not taken from a constant: a change of the limit has
    // to be made here too.
    case RedactionErrorKind::ContentTooLarge:
      return fmt::format("page {} has content larger than the 256 MiB that can be read, so it can't be redacted "
                         "safely",
                         number);
    case RedactionErrorKind::PageCountMismatch:
      return "the document's page tree and its rendered pages disagree on how many pages there "
             "are, so the redaction could not be verified; nothing was changed";
    case RedactionErrorKind::MarksWithoutArea:
      return fmt::format(
          "{} redaction mark(s) have no readable area (neither usable QuadPoints nor a usable "
          "Rect), so the text under them can't be known; nothing was redacted. Remove those marks "
          "or mark the text again, then apply again",
          number);
    case RedactionErrorKind::StillUnderMarks:
      return fmt::format(
          "redaction could not be verified: {} item(s) were still found under the marks, so "
          "nothing was changed",
          number);
    // The message lands in the middle of the sentence, so it has to be a clause without a closing
    // stop.
    case RedactionErrorKind::UnsafePattern:
      return fmt::format("page {} cannot be redacted safely: {}; nothing was changed", number,
                         message);
    case RedactionErrorKind::Message:
      return message;
    case RedactionErrorKind::VerticalWriting:
      return fmt::format(
          "page {} has vertical-writing text while a redaction mark is pending, and Varnosta "
          "cannot tell whether that text lies under the mark yet, so nothing was changed",
          number);
    case RedactionErrorKind::AppearanceBudget:
      return "redaction appearance has invalid geometry or exceeds the 8 MiB budget; reduce the "
             "marked area, turn off repeated text or apply fewer pages at once (nothing was "
             "redacted)";
    case RedactionErrorKind::TagsNotCleanable:
      return "the document's tags can't be cleaned completely (an element written in place, or a "
             "structure tree too large or too deep to follow); the operation was refused";
    case RedactionErrorKind::NestingTooDeep:
      return "the document's objects nest too deeply to remove hidden information completely; "
             "the operation was refused";
    case RedactionErrorKind::ImageBudget:
      return "the images under these marks are more than one redaction can decode, so nothing "
             "was changed; redact fewer pages at a time";
    // The braces are needed: without them the later case labels would jump past the initialisation
    // of a local, which C++ rejects.
    case RedactionErrorKind::SharedJbig2Symbols: {
      // Zero means that no count is given, not that nothing shares the data; 3 gives "3 item(s)
      // share JBIG2 symbol data".
      const std::string what =
          number == 0 ? std::string("something else in the file refers to JBIG2 symbol data "
                                    "shared with something being removed")
                      : fmt::format("{} item(s) share JBIG2 symbol data with something being "
                                    "removed and can't be stored without it",
                                    number);
      return what + ", so that data, which can show what was removed, would stay in the file; "
                    "this was refused";
    }
    case RedactionErrorKind::Jbig2SearchBudget:
      return "finding and storing again what shares JBIG2 symbol data with something being "
             "removed would read more of this file than one run allows, so it can't be shown "
             "that the data leaves with it; this was refused";
    // The cause speaks for itself where it holds this layer's error type; with any other type
    // get_if gives null and the message is used, which may be empty.
    case RedactionErrorKind::Edit:
      if (const auto* e = std::get_if<edit::EditError>(&cause)) return e->text();
      return message;
    case RedactionErrorKind::Form:
      if (const auto* e = std::get_if<forms::FormError>(&cause)) return forms::fmt_form_error(*e);
      return message;
    case RedactionErrorKind::Pdf:
      if (const auto* e = std::get_if<pdf::PdfError>(&cause)) return e->text();
      return message;
    case RedactionErrorKind::NothingToRemove:
      return "the chosen kinds of hidden information are not in this document; nothing was changed";
  }
  // Reached only by a kind without a case above. Leaving out a default label lets a compiler warn
  // when a new kind is not handled.
  return message;
}

}  // namespace varnosta::redact
