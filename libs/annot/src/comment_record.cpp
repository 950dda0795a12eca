/*
 * Maps a comment record to two names: the PDF Subtype its annotation is written with, and the
 * label for its kind in the editor. Both functions depend on nothing but the record and return
 * views of string literals, which stay valid for the whole run. The labels are finer than the
 * subtypes, so a subtype alone does not lead back to the label.
 */
#include "annot/comment_record.hpp"

namespace varnosta::annot {
namespace {

constexpr LineEnding none_ending = 0;
constexpr LineEnding open_arrow_ending = 4;

}  // namespace

// Several kinds share one subtype: a pencil stroke, a freehand highlight and an ink signature are
// all Ink. A new kind needs a case here and in comment_editor_kind, or it falls to the last
// return.
std::string_view comment_subtype(const CommentRecord& comment) {
  switch (comment.kind) {
    case CommentKind::Note:
      return "Text";
    case CommentKind::TextMarkup:
      switch (comment.markup_style) {
        case MarkupStyle::Underline:
          return "Underline";
        case MarkupStyle::Strikethrough:
          return "StrikeOut";
        case MarkupStyle::Squiggly:
          return "Squiggly";
        case MarkupStyle::Highlight:
          // The break leaves just the inner switch, so a highlight and a style outside the
          // enumeration both reach the Highlight return below.
          break;
      }
      return "Highlight";
    case CommentKind::Rectangle:
      return "Square";
    case CommentKind::Oval:
      return "Circle";
    case CommentKind::Line:
      return "Line";
    case CommentKind::FreehandHighlight:
    case CommentKind::Pencil:
    case CommentKind::InkSignature:
      return "Ink";
    case CommentKind::TextBox:
    case CommentKind::Typewriter:
    case CommentKind::Callout:
      return "FreeText";
    case CommentKind::FillSignMark:
    case CommentKind::StandardStamp:
    case CommentKind::TypedSignature:
    case CommentKind::PictureStamp:
      return "Stamp";
    case CommentKind::Redact:
      return "Redact";
    case CommentKind::Polygon:
      return "Polygon";
    case CommentKind::ConnectedLines:
      return "PolyLine";
    case CommentKind::InsertedText:
      return "Caret";
    case CommentKind::FileAttachment:
      return "FileAttachment";
  }
  // Reached when kind holds a value that matches no case, which then passes for a note.
  return "Text";
}

std::string_view comment_editor_kind(const CommentRecord& comment) {
  switch (comment.kind) {
    case CommentKind::Note:
      return "Sticky Note";
    case CommentKind::TextMarkup:
      switch (comment.markup_style) {
        case MarkupStyle::Underline:
          return "Underline";
        case MarkupStyle::Strikethrough:
          return "Strikethrough";
        case MarkupStyle::Squiggly:
          return "Squiggly";
        case MarkupStyle::Highlight:
          break;
      }
      return "Highlight";
    case CommentKind::Rectangle:
      return "Rectangle";
    case CommentKind::Oval:
      return "Oval";
    case CommentKind::Line:
      // The order of the endings counts: none at the first end and an open arrow at the second is
      // an Arrow. The reverse, or arrows at both ends, is a Line.
      return comment.line_endings[0] == none_ending && comment.line_endings[1] == open_arrow_ending
                 ? "Arrow"
                 : "Line";
    case CommentKind::FreehandHighlight:
      return "Freehand Highlight";
    case CommentKind::Pencil:
      return "Pencil";
    case CommentKind::TextBox:
      return "Text Box";
    case CommentKind::Typewriter:
      return "Typewriter";
    case CommentKind::FillSignMark:
      switch (comment.fill_sign_mark) {
        case FillSignMark::Cross:
          return "Cross";
        case FillSignMark::Dot:
          return "Dot";
        case FillSignMark::Line:
          return "Line";
        case FillSignMark::Check:
          // Check, like a value outside the enumeration, leaves the inner switch and gives
          // Checkmark.
          break;
      }
      return "Checkmark";
    case CommentKind::InkSignature:
    case CommentKind::TypedSignature:
      return "Signature";
    case CommentKind::StandardStamp:
      // Both ranges include their ends: 12 and 16 are Sign Here, 17 and 21 are Dynamic stamp, and
      // 11 or 22 is a plain Stamp.
      if (comment.stamp >= 12 && comment.stamp <= 16) return "Sign Here";
      if (comment.stamp >= 17 && comment.stamp <= 21) return "Dynamic stamp";
      return "Stamp";
    case CommentKind::PictureStamp:
      return "Stamp";
    case CommentKind::Redact:
      return "Redact";
    case CommentKind::Polygon:
      // Both labels are written as the subtype Polygon; the cloud value alone tells them apart.
      return comment.cloud ? "Cloud" : "Polygon";
    case CommentKind::ConnectedLines:
      return "Polygonal Line";
    case CommentKind::Callout:
      return "Callout";
    case CommentKind::InsertedText:
      return "Inserted Text";
    case CommentKind::FileAttachment:
      return "File Attachment";
  }
  return "Sticky Note";
}

}  // namespace varnosta::annot
