// The edits of existing comments through the batch flow: every kind named
// by page and Annots position runs, takes its history label and a date, and
// a refusal anywhere in a batch leaves the committed file as it was.
#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "engine_fixtures.hpp"
#include "pdf/open_document.hpp"
#include "pdf/text_string.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace annot = varnosta::annot;

// An empty string stands for success, even when the result holds no GroupedText, so a test
// compares with "" and a failing step prints the refusal itself.
std::string error_text(const std::expected<std::optional<GroupedText>, EngineError>& result) {
  return result ? "" : result.error().text();
}

// A page with a square (0), a line (1), a text box (2), a drawing (3) and
// a sticky note (4).
std::string commented_page() {
  // Objects are numbered in the order they are added: catalogue 1, page tree 2, page 3, then the
  // annotations 4 to 8. The Annots array names them in that order, so position 0 is object 4 and
  // position 4 is object 8. Adding an object in between means renumbering the references.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Square /Rect [10 10 110 60] /C [1 0 0] >>");
  b.add("<< /Type /Annot /Subtype /Line /L [100 300 200 300] /Rect [99 299 201 301] /C [0 0 1] >>");
  b.add("<< /Type /Annot /Subtype /FreeText /Rect [300 600 500 700] /DA (0 g /Helv 12 Tf) /Contents (Box) >>");
  b.add("<< /Type /Annot /Subtype /Ink /Rect [0 400 100 500] /C [0 0 0] /InkList [[0 400 100 500]] >>");
  b.add("<< /Type /Annot /Subtype /Text /Rect [400 100 420 120] /Contents (Note) >>");
  return b.build();
}

// Reads the written bytes afresh instead of asking the session, so the tests see what was really
// saved. An entry that isn't a dictionary still takes a place, as an empty one, which keeps the
// indexes of the result equal to the Annots positions. The dictionaries are copies, but references
// inside them still need an open document to be resolved.
std::vector<pdf::CosDictionary> listed(const pdf::SharedBuffer& bytes) {
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  std::vector<pdf::CosDictionary> out;
  if (!document) return out;
  const auto page = annot::page_id_by_index(*document, 0);
  for (const pdf::CosObject& entry : annot::page_annotation_refs(*document, *page)) {
    const pdf::SharedObject object = pdf::resolve_object(*document, entry);
    out.push_back(object->dictionary_or_stream_dict() != nullptr ? *object->dictionary_or_stream_dict()
                                                                  : pdf::CosDictionary());
  }
  return out;
}

TEST(CommentEdits, EveryKindRunsWithItsLabel) {
  OpenedSession s = open_bytes(shared(commented_page()));
  annot::CommentStyle style;
  style.width = 2;
  style.endings = std::vector<annot::LineEnding>{0, 5};
  // The steps run in this order on one session, and each works on the file the step before it
  // left. Positions 0 to 4 stay valid because new annotations are listed after the note; the
  // deletion comes last since it moves the others down by one.
  const std::pair<EditAction, const char*> steps[] = {
      {MoveComment{0, 0, 10, -5}, "Move comment"},
      {ResizeComment{0, 0, {10, 10, 210, 110}}, "Resize comment"},
      {ReshapeComment{0, 1, {{50, 50}, {250, 80}}}, "Reshape comment"},
      {EditComment{0, 2, "New words for the box"}, "Edit comment"},
      {SetFontSize{0, 2, 20}, "Change comment properties"},
      {SetBorderColour{0, 2, std::array<double, 3>{1, 0, 0}}, "Change comment properties"},
      {SetBorderShape{0, 2, 1}, "Change comment properties"},
      {SetFillColour{0, 0, std::array<double, 3>{0, 1, 0}}, "Change comment properties"},
      {SetCommentColours{0, 2, {0, 0, 1}, std::array<double, 3>{1, 1, 0.8}}, "Change comment properties"},
      {SetLineEndings{0, 1, style}, "Change comment properties"},
      {SetCommentPopUp{0, 4, std::nullopt, 1}, "Open comment pop-up"},
      {ReplyToComment{0, 4, "Agreed", {std::string("Ana"), false}}, "Reply"},
      {SetReviewStatus{0, 4, annot::ReviewState::Accepted, "Ana"}, "Set status Accepted"},
      {RedrawComment{0, 3}, "Redraw comment"},
      {EraseInk{0, 3, {{50, 450}}, 5}, "Erase"},
      {ReplaceText{0, {{10, 760, 60, 760, 10, 750, 60, 750}}, "new", "Ana", {}, {}}, "Replace text"},
      {DeleteComment{0, 0}, "Delete comment"},
  };
  // A failed action stops the test, as later steps build on it; a wrong label is reported and the
  // run goes on.
  for (const auto& [action, label] : steps) {
    ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, action)), "") << label;
    EXPECT_EQ(s.document().history.back().label.text, label);
  }
  const std::vector<pdf::CosDictionary> annots = listed(s.document().committed_bytes);
  // The square went; the note gained its pop-up, a reply, a state, and the
  // replace-text pair came last.
  ASSERT_EQ(annots.size(), 9u);
  // With the square gone from position 0, the line moved from 1 to 0, and the text box, drawing
  // and note to 1, 2 and 3.
  EXPECT_EQ(pdf::dict_get_name(annots[0], "Subtype"), "Line");
  EXPECT_NE(annots[0].get("M"), nullptr);
  EXPECT_EQ(pdf::dict_get_name(annots[1], "VNBorderShape"), "Oval");
  // The stroke ran from (0, 400) to (100, 500). Erasing at its midpoint (50, 450) with radius 5
  // cuts a gap there and leaves two strokes.
  EXPECT_EQ(annots[2].get("InkList")->as_array()->size(), 2u);
  EXPECT_EQ(pdf::dict_get_name(annots[4], "Subtype"), "Popup");
  // Four of the first five annotations remain, then come the pop-up at 4, the reply at 5, the
  // state at 6 and the pair at 7 and 8: nine in all.
  EXPECT_EQ(pdf::dict_get_name(annots[8], "Subtype"), "Caret");
}

// A square whose appearance another program drew (an empty stream), and a
// locked one.
TEST(CommentEdits, ARedrawGivesTheEnginesAppearanceAndKeepsTheRest) {
  // Object 5 is the appearance stream and not an annotation, so the page lists 4 and 6, and the
  // locked square is at position 1.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 6 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Square /Rect [10 10 110 60] /C [1 0 0] /Contents (Mine) /AP << /N 5 0 R >> >>");
  b.add(stream_body("/Type /XObject /Subtype /Form /BBox [10 10 110 60]", ""));
  // The flags 132 are Print (4) plus Locked (128).
  b.add("<< /Type /Annot /Subtype /Square /Rect [10 100 110 160] /C [1 0 0] /F 132 >>");
  OpenedSession s = open_bytes(shared(b.build()));
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, RedrawComment{0, 0})), "");
  EXPECT_EQ(s.document().history.back().label.text, "Redraw comment");
  auto document = pdf::open_document(s.document().committed_bytes, pdf::SecurityCredentials::none());
  ASSERT_TRUE(document);
  const pdf::CosDictionary square = listed(s.document().committed_bytes)[0];
  // AP and N may each be direct or a reference, so both are resolved. The shared objects are kept
  // in variables because the plain pointers taken from them point inside.
  const pdf::SharedObject ap_object = pdf::resolve_object(*document, *square.get("AP"));
  const pdf::CosDictionary* ap = ap_object->as_dictionary();
  ASSERT_NE(ap, nullptr);
  const pdf::SharedObject normal = pdf::resolve_object(*document, *ap->get("N"));
  ASSERT_NE(normal->as_stream(), nullptr);
  // The old stream had no bytes, so any content here shows that a new appearance was written.
  EXPECT_FALSE(normal->as_stream()->data.empty());
  EXPECT_EQ(pdf::decode_text_string(square.get("Contents")->as_string()->bytes), "Mine");
  EXPECT_EQ(square.get("C")->as_array()->size(), 3u);
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, RedrawComment{0, 1})), "the comment is locked");
}

TEST(CommentEdits, ARefusalLeavesTheFileAsItWas) {
  OpenedSession s = open_bytes(shared(commented_page()));
  const auto before = s.document().committed_bytes;
  std::vector<EditAction> actions;
  // The move is valid by itself and comes first, so the batch has work to throw away when the font
  // size, just above the limit of 400, is refused.
  actions.emplace_back(MoveComment{0, 0, 10, 10});
  actions.emplace_back(SetFontSize{0, 2, 400.5});
  const auto result = apply_batch_with_history(s.session, s.id, RunBatch("Edit", std::move(actions)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "font size must be 1–400 pt");
  // This compares the shared pointers: the session must still hold the very same buffer, not an
  // equal copy.
  EXPECT_EQ(s.document().committed_bytes, before);
  // Positions count from 0 in the action and from 1 in the message, so position 9 on page 0 is
  // reported as comment 10 on page 1.
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, DeleteComment{0, 9})),
            "there is no comment 10 on page 1");
}

// The deletions of a batch share what the first of them read while only
// deletions follow: a reply added between two of them goes with the
// comment it answers, as it would in a batch of its own.
TEST(CommentEdits, ADeletionAfterAnotherEditSeesWhatItAdded) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Square /Rect [10 10 110 60] /Contents (first) >>");
  b.add("<< /Type /Annot /Subtype /Square /Rect [10 100 110 160] /Contents (second) >>");
  b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] >>");
  OpenedSession s = open_bytes(shared(b.build()));
  std::vector<EditAction> actions;
  // The first deletion moves the second square to position 0, where the reply then answers it. The
  // last deletion must take both. Had it used the list read before the reply was added, the reply
  // would stay and two annotations would be left.
  actions.emplace_back(DeleteComment{0, 0});
  actions.emplace_back(ReplyToComment{0, 0, "Agreed", {std::string("Ana"), false}});
  actions.emplace_back(DeleteComment{0, 0});
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, RunBatch("Edit", std::move(actions)))), "");
  const std::vector<pdf::CosDictionary> annots = listed(s.document().committed_bytes);
  ASSERT_EQ(annots.size(), 1u);
  // The link neither is nor answers a deleted comment, so it shows that the deletions took no more
  // than they should.
  EXPECT_EQ(pdf::dict_get_name(annots[0], "Subtype"), "Link");
}

}  // namespace
