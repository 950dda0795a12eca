/*
 * Pins down two answers derived from a comment record: its PDF subtype and its name in the editor.
 * The records are built in memory, with no document behind them. A table covers one record per
 * kind with its other fields left at their defaults, and the blocks after it set the extra field
 * that changes the answer within a kind, such as the markup style or the line endings.
 */
#include "annot/comment_record.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta::annot;

// Fields other than the kind keep their defaults, so the table rows also check what those defaults
// give: a Line with untouched endings is "Line", not "Arrow".
CommentRecord of(CommentKind kind) {
  CommentRecord r;
  r.kind = kind;
  return r;
}

TEST(CommentKinds, SubtypesAndEditorKinds) {
  const struct {
    CommentRecord record;
    const char* subtype;
    const char* editor_kind;
  } cases[] = {
      {of(CommentKind::Note), "Text", "Sticky Note"},
      {of(CommentKind::Rectangle), "Square", "Rectangle"},
      {of(CommentKind::Oval), "Circle", "Oval"},
      {of(CommentKind::FreehandHighlight), "Ink", "Freehand Highlight"},
      {of(CommentKind::Pencil), "Ink", "Pencil"},
      {of(CommentKind::TextBox), "FreeText", "Text Box"},
      {of(CommentKind::Typewriter), "FreeText", "Typewriter"},
      {of(CommentKind::InkSignature), "Ink", "Signature"},
      {of(CommentKind::TypedSignature), "Stamp", "Signature"},
      {of(CommentKind::PictureStamp), "Stamp", "Stamp"},
      {of(CommentKind::Redact), "Redact", "Redact"},
      {of(CommentKind::ConnectedLines), "PolyLine", "Polygonal Line"},
      {of(CommentKind::Callout), "FreeText", "Callout"},
      {of(CommentKind::InsertedText), "Caret", "Inserted Text"},
      {of(CommentKind::FileAttachment), "FileAttachment", "File Attachment"},
      {of(CommentKind::Line), "Line", "Line"},
  };
  // Subtypes and names repeat across rows (three kinds are "Ink", two are "Signature"), so each
  // check prints the other column to tell which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(comment_subtype(c.record), c.subtype) << c.editor_kind;
    EXPECT_EQ(comment_editor_kind(c.record), c.editor_kind) << c.subtype;
  }
  const char* subtypes[] = {"Highlight", "Underline", "StrikeOut", "Squiggly"};
  const char* markups[] = {"Highlight", "Underline", "Strikethrough", "Squiggly"};
  // The index is cast to the enum, so both arrays must follow the order of its values. At 2 the
  // two answers differ: "StrikeOut" in the PDF, "Strikethrough" in the editor.
  for (int i = 0; i < 4; ++i) {
    CommentRecord r = of(CommentKind::TextMarkup);
    r.markup_style = static_cast<MarkupStyle>(i);
    EXPECT_EQ(comment_subtype(r), subtypes[i]);
    EXPECT_EQ(comment_editor_kind(r), markups[i]);
  }
  CommentRecord arrow = of(CommentKind::Line);
  // The second ending decides: {0, 4} is an arrow, while {4, 0}, with its head at the start, is
  // still a line.
  arrow.line_endings = {0, 4};
  EXPECT_EQ(comment_editor_kind(arrow), "Arrow");
  arrow.line_endings = {4, 0};
  EXPECT_EQ(comment_editor_kind(arrow), "Line");
  CommentRecord stamp = of(CommentKind::StandardStamp);
  // Values on both sides of each boundary: 11 to 12 and 16 to 17. The first pair is spelled out
  // because the list's element type is deduced from it.
  for (auto [kind, label] : {std::pair{0, "Stamp"}, {11, "Stamp"}, {12, "Sign Here"}, {16, "Sign Here"},
                             {17, "Dynamic stamp"}, {21, "Dynamic stamp"}}) {
    stamp.stamp = static_cast<StampKind>(kind);
    EXPECT_EQ(comment_editor_kind(stamp), label) << kind;
  }
  CommentRecord cloud = of(CommentKind::Polygon);
  EXPECT_EQ(comment_editor_kind(cloud), "Polygon");
  cloud.cloud = true;
  EXPECT_EQ(comment_editor_kind(cloud), "Cloud");
  CommentRecord mark = of(CommentKind::FillSignMark);
  const char* marks[] = {"Checkmark", "Cross", "Dot", "Line"};
  for (int i = 0; i < 4; ++i) {
    mark.fill_sign_mark = static_cast<FillSignMark>(i);
    EXPECT_EQ(comment_editor_kind(mark), marks[i]);
  }
}

}  // namespace
