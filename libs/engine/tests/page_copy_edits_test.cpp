// The page copying, property, claim and attachment kinds through the batch
// flow, the written files read by qpdf, poppler and mutool.
#include "engine_fixtures.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
using nlohmann::json;

const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";
std::string q(const std::filesystem::path& p) { return base_testing::shell_quote(p.string()); }
json qpdf_json(const std::filesystem::path& file, const std::string& key) {
  return json::parse(run_tool("qpdf --json --json-key=" + key + " " + q(file) + " 2>/dev/null").output)[key];
}

class PageCopyEdits : public testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE_CORPUS();
    for (const char* tool : {"qpdf", "pdfinfo", "pdfdetach", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  }
  // Runs one action on a corpus file and writes the result as out.pdf.
  std::filesystem::path edited(const std::string& file, EditAction action) {
    bytes_ = read_file(corpus + file);
    EXPECT_FALSE(bytes_.empty());
    write_file(dir_ / "in.pdf", bytes_);
    OpenedSession s = open_bytes(shared(bytes_));
    auto applied = apply_batch_with_history(s.session, s.id, std::move(action));
    EXPECT_TRUE(applied) << (applied ? "" : applied.error().text());
    write_file(dir_ / "out.pdf", s.document().committed_bytes);
    EXPECT_EQ(run_tool("qpdf --check " + q(dir_ / "out.pdf") + " >/dev/null").status, 0);
    return dir_ / "out.pdf";
  }
  std::string bytes_;
  TempDir dir_;
};

TEST_F(PageCopyEdits, InsertPagesCarriesTheBookmarksUnderTheFileStem) {
  InsertPages insert;
  insert.source_name = "folder/pdflatex-outline.pdf";
  insert.source = shared(read_file(corpus + "pypdf/006-pdflatex-outline/pdflatex-outline.pdf"));
  insert.position = 1;
  const auto out = edited("pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf", insert);
  EXPECT_EQ(run_tool("qpdf --show-npages " + q(out)).output, "8\n");
  const json outlines = qpdf_json(out, "outlines");
  ASSERT_EQ(outlines.size(), 1u);
  EXPECT_EQ(outlines[0]["title"], "pdflatex-outline");
  EXPECT_EQ(outlines[0]["destpageposfrom1"], 2);
  EXPECT_FALSE(outlines[0]["kids"].empty());
}

TEST_F(PageCopyEdits, ADuplicateSharesTheImages) {
  const auto out = edited("pypdf/003-pdflatex-image/pdflatex-image.pdf", DuplicatePages{{0}, std::nullopt});
  const json pages = qpdf_json(out, "pages");
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_FALSE(pages[0]["images"].empty());
  EXPECT_EQ(pages[0]["images"], pages[1]["images"]);
}

TEST_F(PageCopyEdits, ABlankPageHasTheAskedSize) {
  const auto out = edited("pypdf/001-trivial/minimal-document.pdf", InsertBlankPage{1, 200, 300});
  const std::string boxes = run_tool("pdfinfo -box -f 2 -l 2 " + q(out)).output;
  EXPECT_NE(boxes.find("MediaBox:      0.00     0.00   200.00   300.00"), std::string::npos) << boxes;
}

TEST_F(PageCopyEdits, SetMetadataChangesOnlyTheTitle) {
  TOLVANESK_REQUIRE_PROGRAM("xmllint");
  const auto out = edited("pypdf/020-xmp/output_with_metadata_pymupdf.pdf", SetMetadata{"Title", "A new title"});
  EXPECT_NE(run_tool("pdfinfo " + q(out)).output.find("Title:           A new title"), std::string::npos);
  const std::string before = run_tool("pdfinfo -meta " + q(dir_ / "in.pdf")).output;
  const std::string after = run_tool("pdfinfo -meta " + q(out)).output;
  ASSERT_NE(before.find("<dc:title>"), std::string::npos);
  const auto cut = [](const std::string& packet) {
    const std::size_t a = packet.find("<dc:title>");
    const std::size_t b = packet.find("</dc:title>");
    return packet.substr(0, a) + packet.substr(b);
  };
  EXPECT_EQ(cut(before), cut(after));
  EXPECT_NE(after.find("A new title"), std::string::npos);
}

TEST_F(PageCopyEdits, RemovingThePdfaClaimTakesOnlyItsAttributes) {
  const auto out = edited("pypdf/021-pdfa/crazyones-pdfa.pdf", RemoveConformanceIdentification{false});
  const std::string before = run_tool("pdfinfo -meta " + q(dir_ / "in.pdf")).output;
  const std::string after = run_tool("pdfinfo -meta " + q(out)).output;
  ASSERT_NE(before.find("pdfaid:part"), std::string::npos);
  EXPECT_EQ(after.find("pdfaid:part"), std::string::npos);
  EXPECT_EQ(after.find("pdfaid:conformance"), std::string::npos);
  EXPECT_LT(after.size(), before.size());
  OpenedSession s = open_bytes(shared(read_file(out)));
  auto again = apply_batch_with_history(s.session, s.id, RemoveConformanceIdentification{false});
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().text().find("the document doesn't declare PDF/A"), std::string::npos);
}

TEST_F(PageCopyEdits, AttachmentsAreListedAndKeepTheirBytes) {
  AttachFile attach;
  attach.file_name = "/tmp/notes.txt";
  attach.contents = shared("attached bytes\n");
  attach.description = "the notes";
  const auto out = edited("pypdf/001-trivial/minimal-document.pdf", attach);
  EXPECT_NE(run_tool("pdfdetach -list " + q(out)).output.find("notes.txt"), std::string::npos);
  const json attachments = qpdf_json(out, "attachments");
  ASSERT_TRUE(attachments.contains("notes.txt"));
  EXPECT_EQ(attachments["notes.txt"]["description"], "the notes");
  EXPECT_EQ(run_tool("qpdf --show-attachment=notes.txt " + q(out)).output, "attached bytes\n");
}

}  // namespace
