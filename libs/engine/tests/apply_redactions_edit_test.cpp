#include "engine/apply_batch.hpp"
#include "engine_fixtures.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace annot = varnosta::annot;
namespace pdf = varnosta::pdf;

// Two pages; page one says "Ann Smith secret" in Helvetica 12 at (72, 700)
// under a mark over "Ann Smith" (x 72 to 127.4), page two says "Page 2".
PdfBuilder marked_document() {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>");
  b.add(stream_body("", "BT /F1 12 Tf 72 700 Td (Ann Smith secret) Tj ET"));
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.add("<< /Type /Annot /Subtype /Redact /QuadPoints [70 712 128.5 712 70 695 128.5 695] "
        "/Rect [70 695 128.5 712] /IC [0 0 0] /OverlayText (Name) >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>");
  b.add(stream_body("", "BT /F1 12 Tf 72 720 Td (Page 2) Tj ET"));
  b.set_trailer_entries("/ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
  return b;
}

TEST(ApplyRedactionsEdit, TheBatchAppliesChecksAndWritesANewFile) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  OpenedSession s = open_bytes(shared(marked_document().build()));
  auto applied = apply_batch_with_history(s.session, s.id, ApplyRedactions{});
  ASSERT_TRUE(applied) << applied.error().text();
  const SessionDocument& d = s.document();
  ASSERT_TRUE(d.last_redaction);
  EXPECT_EQ(d.last_redaction->placed_overlays.size(), 1u);
  TempDir dir;
  write_file(dir.file("out.pdf"), d.committed_bytes);
  const std::string out = dir.file("out.pdf").string();
  EXPECT_EQ(run_tool("qpdf --check " + out).status, 0);
  const ToolResult text = run_tool("pdftotext " + out + " -");
  EXPECT_EQ(text.output.find("Smith"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("secret"), std::string::npos) << text.output;
  // A whole new file with a new identifier.
  const std::string bytes = text_of(d.committed_bytes);
  std::size_t eofs = 0;
  for (std::size_t at = bytes.find("%%EOF"); at != std::string::npos; at = bytes.find("%%EOF", at + 1)) ++eofs;
  EXPECT_EQ(eofs, 1u);
  EXPECT_EQ(bytes.find("/Prev"), std::string::npos);
  EXPECT_EQ(bytes.find("<00112233445566778899aabbccddeeff>"), std::string::npos);
}

TEST(ApplyRedactionsEdit, ABatchThatLosesAMarkedPageAndAddsOneIsRefused) {
  OpenedSession s = open_bytes(shared(marked_document().build()));
  const auto committed = s.document().committed_bytes;
  auto refused = apply_batch_with_history(
      s.session, s.id,
      RunBatch{"b", {ApplyRedactions{}, DeletePages{{0}}, InsertBlankPage{0, 612, 792}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "a batch that deletes a page with a redaction mark and adds pages can't be verified; the document was "
            "not changed");
  EXPECT_EQ(s.document().committed_bytes, committed);
  // Without the added page the gate lets it through to the check.
  auto deleted = apply_batch_with_history(s.session, s.id, RunBatch{"b", {ApplyRedactions{}, DeletePages{{0}}}});
  EXPECT_TRUE(deleted) << deleted.error().text();
}

// A mark over "secret" (x 130.7 to 163.4) on page one.
AddComment secret_mark(bool applied_in_batch) {
  annot::CommentRecord mark;
  mark.kind = annot::CommentKind::Redact;
  mark.quads = {{127, 712, 169, 712, 127, 695, 169, 695}};
  mark.author = "Tolvanesk";
  return AddComment{mark, applied_in_batch};
}

// The file without its identifier, which every application draws anew.
std::string without_file_id(const pdf::SharedBuffer& bytes) {
  return std::regex_replace(text_of(bytes), std::regex(R"(/ID\s*\[[^\]]*\])"), "/ID[]");
}

// A mark made without an appearance for the application in its batch
// leaves the file that the same mark drawn gives: the application drew
// nothing from the appearance and took it away with the mark.
TEST(ApplyRedactionsEdit, MarksAppliedInTheirBatchGoWithoutAppearancesAndLeaveTheSameFile) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  std::vector<std::string> files;
  for (const bool applied_in_batch : {false, true}) {
    OpenedSession s = open_bytes(shared(marked_document().build()));
    s.session.clock = [] { return std::uint64_t{1700000000}; };
    auto applied = apply_batch_with_history(
        s.session, s.id, RunBatch{"Tarjar", {secret_mark(applied_in_batch), ApplyRedactions{}}});
    ASSERT_TRUE(applied) << applied.error().text();
    ASSERT_TRUE(s.document().last_redaction);
    EXPECT_EQ(s.document().last_redaction->placed_overlays.size(), 1u);
    TempDir dir;
    write_file(dir.file("out.pdf"), s.document().committed_bytes);
    const ToolResult text = run_tool("pdftotext " + dir.file("out.pdf").string() + " -");
    EXPECT_EQ(text.output.find("Smith"), std::string::npos) << text.output;
    EXPECT_EQ(text.output.find("secret"), std::string::npos) << text.output;
    files.push_back(without_file_id(s.document().committed_bytes));
  }
  EXPECT_EQ(files[0], files[1]);
}

// Such a mark never outlives its batch: a batch that does not apply it is
// refused and the document stays as it was.
TEST(ApplyRedactionsEdit, AMarkMadeToBeAppliedThatTheBatchDoesNotApplyRefusesIt) {
  OpenedSession s = open_bytes(shared(marked_document().build()));
  const auto committed = s.document().committed_bytes;
  AddComment on_page_two = secret_mark(true);
  on_page_two.comment.page = 1;
  for (const RunBatch& batch :
       {RunBatch{"Tarjar", {secret_mark(true)}}, RunBatch{"Tarjar", {on_page_two, ApplyRedactions{PageList{0}}}},
        RunBatch{"Tarjar", {ApplyRedactions{}, secret_mark(true)}}}) {
    auto refused = apply_batch_with_history(s.session, s.id, batch);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "Tarjar: a redaction mark made to be applied in this batch was not applied; the document was not "
              "changed");
    EXPECT_EQ(s.document().committed_bytes, committed);
    EXPECT_TRUE(s.document().history.empty());
  }
  // Applied on its own page, it goes through.
  auto applied =
      apply_batch_with_history(s.session, s.id, RunBatch{"Tarjar", {on_page_two, ApplyRedactions{PageList{1}}}});
  EXPECT_TRUE(applied) << applied.error().text();
}

}  // namespace
