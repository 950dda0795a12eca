#include "engine/apply_batch.hpp"
#include "engine_fixtures.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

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

// Marks whose pages can't be numbered as readers number them could be
// neither recorded nor checked: the batch says why and changes nothing.
TEST(ApplyRedactionsEdit, PagesThatCantBeNumberedAreTold) {
  PdfBuilder b = marked_document();
  b.set(
      2,
      "<< /Type /Pages /Kids [3 0 R << /Type /Page /MediaBox [0 0 612 792] >> 7 0 R] /Count 3 >>");
  OpenedSession s = open_bytes(shared(b.build()));
  const auto before = s.document().committed_bytes;
  auto applied = apply_batch_with_history(s.session, s.id, ApplyRedactions{});
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.error().text().find(
                "the page tree is damaged: it holds a page written inside a Kids array"),
            std::string::npos)
      << applied.error().text();
  EXPECT_EQ(s.document().committed_bytes, before);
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

// Kids [A A B]: readers show page object A as pages 1 and 2 and B as page 3.
// A says "Ann Smith secret" under a mark over "Ann Smith", B "Bob Jones
// private" under a mark over "Bob Jones"; B inherits a rotation and a crop
// box from the tree.
PdfBuilder page_listed_twice() {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 3 0 R 7 0 R] /Count 3 /Rotate 90 /CropBox [0 0 600 780] >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 0 /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>");
  b.add(stream_body("", "BT /F1 12 Tf 72 700 Td (Ann Smith secret) Tj ET"));
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.add("<< /Type /Annot /Subtype /Redact /QuadPoints [70 712 128.5 712 70 695 128.5 695] "
        "/Rect [70 695 128.5 712] /IC [0 0 0] >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> /Annots [9 0 R] >>");
  b.add(stream_body("", "BT /F1 12 Tf 72 700 Td (Bob Jones private) Tj ET"));
  b.add("<< /Type /Annot /Subtype /Redact /QuadPoints [70 712 129 712 70 695 129 695] "
        "/Rect [70 695 129 712] /IC [0 0 0] >>");
  b.set_trailer_entries("/ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
  return b;
}

// Whether `word` is in some stream of the file, decompressed where it is
// zlib data: a scan of the bytes that no PDF reader stands between.
bool in_some_stream(const std::string& file, const std::string& word) {
  const std::string script =
      "import re,sys,zlib\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "word = sys.argv[2].encode()\n"
      "found = False\n"
      "for m in re.finditer(rb'stream\\r?\\n', data):\n"
      "    end = data.find(b'endstream', m.end())\n"
      "    body = data[m.end():end if end >= 0 else len(data)]\n"
      "    found = found or word in body\n"
      "    try:\n"
      "        found = found or word in zlib.decompressobj().decompress(body)\n"
      "    except zlib.error:\n"
      "        pass\n"
      "print('found' if found else 'absent')\n";
  TempDir dir;
  write_file(dir.file("scan.py"), script);
  const ToolResult scan = run_tool("/usr/bin/python3 " + dir.file("scan.py").string() + " " + file + " " + word);
  EXPECT_TRUE(scan.output == "found\n" || scan.output == "absent\n") << scan.output;
  return scan.output == "found\n";
}

// Redaction asked for by page number does what readers show on that page,
// and a mark on the page object listed twice goes from both its pages with
// a notice that says so.
TEST(ApplyRedactionsEdit, PagesAreTheNumbersReadersShowForAPageObjectListedTwice) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_PROGRAM("/usr/bin/python3");
  struct Case {
    std::optional<PageList> pages;
    bool a_redacted;  // pages 1 and 2
    bool b_redacted;  // page 3
  };
  for (const Case& c : {Case{PageList{2}, false, true}, Case{PageList{1}, true, false},
                        Case{PageList{0}, true, false}, Case{std::nullopt, true, true}}) {
    const std::string label = c.pages ? "page " + std::to_string(c.pages->front() + 1) : "every page";
    OpenedSession s = open_bytes(shared(page_listed_twice().build()));
    auto applied = apply_batch_with_history(s.session, s.id, ApplyRedactions{c.pages});
    if (!applied) {
      ADD_FAILURE() << label << ": " << applied.error().text();
      continue;
    }
    TempDir dir;
    write_file(dir.file("out.pdf"), s.document().committed_bytes);
    const std::string out = dir.file("out.pdf").string();
    const std::string info = run_tool("pdfinfo " + out).output;
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(\nPages:\s+3\n)"))) << label << ": " << info;
    for (int page = 1; page <= 3; ++page) {
      const std::string n = std::to_string(page);
      const std::string text = run_tool("pdftotext -f " + n + " -l " + n + " " + out + " -").output;
      const bool is_a = page < 3;
      const bool redacted = is_a ? c.a_redacted : c.b_redacted;
      EXPECT_EQ(text.find(is_a ? "Smith" : "Jones") == std::string::npos, redacted) << label << ", page " << n << ": " << text;
      EXPECT_NE(text.find(is_a ? "secret" : "private"), std::string::npos) << label << ", page " << n << ": " << text;
    }
    EXPECT_EQ(in_some_stream(out, "Smith"), !c.a_redacted) << label;
    EXPECT_EQ(in_some_stream(out, "Jones"), !c.b_redacted) << label;
    const auto& notices = s.document().document->notices();
    const bool told = std::any_of(notices.begin(), notices.end(), [](const std::string& n) {
      return n == "pages 1 and 2 are one page that the page tree lists more than once: the redaction applied on it "
                  "shows on each of them";
    });
    EXPECT_EQ(told, c.a_redacted) << label;
  }
}

}  // namespace
