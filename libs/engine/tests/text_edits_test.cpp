// "Edit text" and "Prepare grouped text" through the batch flow: the
// committed bytes read back with the page text reader.
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "engine_fixtures.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace edit = varnosta::edit;

// Reads the text back from the committed bytes instead of the session's state, so an edit that was
// not saved shows up as a mismatch. Each failed step records a test failure and returns the empty
// list, which then also fails the caller's comparison.
std::vector<std::string> committed_paragraphs(SessionDocument& document) {
  auto reopened = varnosta::pdf::open_document(document.committed_bytes, varnosta::pdf::SecurityCredentials::none());
  EXPECT_TRUE(reopened);
  std::vector<std::string> out;
  if (!reopened) return out;
  auto lines = edit::page_text_blocks(*reopened, 0);
  EXPECT_TRUE(lines);
  if (!lines) return out;
  for (const auto& p : edit::group_text_runs(*lines, true)) out.push_back(p.text);
  return out;
}

TEST(TextEdits, EditParagraphCommitsTheNewTextOrRefuses) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  SessionDocument& d = s.document();
  // The same text with nothing set changes nothing: no history entry.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, EditParagraph{0, 0, "Page 1", {}, false}));
  EXPECT_TRUE(d.history.empty());
  auto edited = apply_batch_with_history(s.session, s.id, EditParagraph{0, 0, "Edited page", {}, false});
  ASSERT_TRUE(edited) << edited.error().text();
  EXPECT_EQ(d.history.size(), 1u);
  EXPECT_EQ(d.history.back().label.text, "Edit text");
  EXPECT_EQ(committed_paragraphs(d), (std::vector<std::string>{"Edited page"}));
  const auto committed = d.committed_bytes;
  // Page and paragraph indexes count from 0 while the message counts from 1, so {0, 5} is reported
  // as page 1, paragraph 6. A refused edit must leave both the bytes and the history as they were.
  auto missing = apply_batch_with_history(s.session, s.id, EditParagraph{0, 5, "x", {}, false});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "page 1 has no paragraph 6");
  EXPECT_EQ(d.committed_bytes, committed);
  EXPECT_EQ(d.history.size(), 1u);
}

TEST(TextEdits, PrepareGroupedTextReportsWhatItPrepared) {
  // References rely on the order of the add calls, which number the objects from 1. The page's own
  // content (object 4) just draws the form /Fm, and the words sit inside that form (object 5).
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
        "/Resources << /XObject << /Fm 5 0 R >> /Font << /F1 6 0 R >> >> >>");
  b.add(stream_body("", "/Fm Do"));
  b.add(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources << /Font << /F1 6 0 R >> >>",
                    "BT /F1 12 Tf 20 200 Td (Grouped words) Tj ET"));
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  OpenedSession s = open_bytes(shared(b.build()));
  auto prepared = apply_batch_with_history(s.session, s.id, PrepareGroupedText{0});
  ASSERT_TRUE(prepared) << prepared.error().text();
  // The result has two layers: the check above covers the error, this one that a report came with
  // the success.
  ASSERT_TRUE(*prepared);
  EXPECT_EQ(**prepared, (GroupedText{"", 1, 0}));
  EXPECT_EQ(s.document().history.back().label.text, "Prepare grouped text");
  EXPECT_EQ(committed_paragraphs(s.document()), (std::vector<std::string>{"Grouped words"}));
  // Again: nothing left to prepare.
  auto again = apply_batch_with_history(s.session, s.id, PrepareGroupedText{0});
  // Having nothing to prepare is an error, not a success with an empty report.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "this page has no supported grouped text to prepare");
}

}  // namespace
