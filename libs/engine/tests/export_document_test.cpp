/*
 * Opens small built documents and checks what an export draws from them: the copy permission, the
 * language and title, the collected page objects, and the first bytes of each output format.
 * Encrypted inputs are made by qpdf in a temporary directory and then opened from memory like the
 * others. Collected objects are checked apart from the written formats, which helps to tell a
 * reading fault from a writing fault.
 */
#include "engine/export_document.hpp"

#include "engine_fixtures.hpp"

#include <base_testing/require.hpp>

#include <cstdlib>

namespace {

using namespace engine_test;
using namespace varnosta::engine;

// Encrypts the bytes by a round trip through files and returns the result as a string, so nothing
// depends on the directory afterwards. The arguments are the user password, the owner password,
// the key length and the restrictions. qpdf refuses weak ciphers such as 40-bit keys unless
// --allow-weak-crypto is given.
std::string encrypted(const std::string& plain, const std::string& arguments) {
  TempDir dir;
  write_file(dir.file("in.pdf"), plain);
  const ToolResult r = run_tool("qpdf --allow-weak-crypto --encrypt " + arguments + " -- " + dir.file("in.pdf").string() + " " +
                                dir.file("out.pdf").string());
  // ASSERT cannot be used in a function that returns a value, so a failed run is recorded here and
  // the test goes on.
  EXPECT_EQ(r.status, 0) << r.output;
  return read_file(dir.file("out.pdf"));
}

TEST(ExportDocument, CopyPermission) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string plain = simple_document(1).build();
  struct Case {
    std::string args;
    bool allowed;
  };
  // The empty user password lets the file open without credentials, so it is opened with user
  // rights and the restriction counts. The second case is encrypted without a restriction, which
  // shows that encryption alone does not forbid copying.
  const Case cases[] = {
      {"'' owner 256 --extract=n", false},
      {"'' owner 256", true},
      {"'' owner 128 --use-aes=y --extract=n", false},
      {"'' owner 40 --extract=n", false},
  };
  EXPECT_TRUE(document_allows_copying(open_bytes(shared(plain)).document()));
  for (const Case& c : cases) {
    OpenedSession s = open_bytes(shared(encrypted(plain, c.args)));
    EXPECT_EQ(document_allows_copying(s.document()), c.allowed) << c.args;
  }
}

TEST(ExportDocument, LanguageTitleAndPages) {
  // The file name would give another title, so "Sample" proves that the Info title comes first.
  OpenedSession with = open_bytes(shared(simple_document(2, "/Lang (pt-BR)").build()), "relatorio.pdf.pdf");
  EXPECT_EQ(document_initial_view(with.document()).language, "pt-BR");
  EXPECT_EQ(export_title(with.document()), "Sample");  // the Info Title
  const CollectedObjects objects = collect_document_objects(with.document(), false, 0);
  ASSERT_EQ(objects.pages.size(), 2u);
  EXPECT_EQ(objects.pages[1].view_width, 612);
  EXPECT_EQ(objects.pages[1].view_height, 792);
  // The page-object extraction runs over the session's pages.
  ASSERT_EQ(objects.pages[1].texts.size(), 1u);
  EXPECT_EQ(objects.pages[1].texts[0].text, "Page 2");
  EXPECT_TRUE(objects.flagged_pages.empty());
  EXPECT_EQ(collect_document_objects_default(with.document()).size(), 2u);

  // An empty Lang counts as no language. With a blank title the file name is used and both .pdf
  // endings are removed, so "a.pdf.pdf" becomes "a".
  OpenedSession empty_lang = open_bytes(shared(simple_document(1, "/Lang ()", "/Title (  )").build()), "a.pdf.pdf");
  EXPECT_FALSE(document_initial_view(empty_lang.document()).language);
  EXPECT_EQ(export_title(empty_lang.document()), "a");  // a blank title counts as none
  // The Info dictionary has no Title here, and the ending is matched by case, so "a.PDF" stays
  // whole.
  OpenedSession upper = open_bytes(shared(simple_document(1, "", "/Producer (x)").build()), "a.PDF");
  EXPECT_FALSE(document_initial_view(upper.document()).language);
  EXPECT_EQ(export_title(upper.document()), "a.PDF");
  // Lang as a UTF-16 text string.
  const std::string bytes = simple_document(1, "/Lang <FEFF0065006E>").build();
  // FEFF marks the string as UTF-16, and 0065 006E are the letters "en".
  EXPECT_EQ(document_initial_view(open_bytes(shared(bytes)).document()).language, "en");
}

// A free-text comment without an appearance is exported with its words,
// drawn as the display copy draws it; it was in no export.
TEST(ExportDocument, FreeTextWithoutAppearance) {
  // Objects are numbered from 1 in the order they are added, so the references below depend on
  // that order: the page is 3 and the annotation 4.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 200] >>");
  b.add("<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>");
  b.add("<< /Type /Annot /Subtype /FreeText /Rect [20 80 280 120] /DA (/Helv 18 Tf 1 0 0 rg) "
        "/Contents (Nota sem aparencia) /F 4 >>");
  OpenedSession s = open_bytes(shared(b.build()));
  const CollectedObjects objects = collect_document_objects(s.document(), false, 0);
  ASSERT_EQ(objects.pages.size(), 1u);
  std::string text;
  // The newline between items means that the words must be found together in one text item.
  for (const auto& item : objects.pages[0].texts) text += item.text + "\n";
  EXPECT_NE(text.find("Nota sem aparencia"), std::string::npos) << text;
}

TEST(ExportDocument, EveryKindIsWritten) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()), "rapport.pdf");
  // Formats 0 and 1 are zip packages, hence the "PK"; the others start with readable text.
  const std::pair<ExportFormat, const char*> kinds[] = {
      {0, "PK"}, {1, "PK"}, {2, "<!DOCTYPE html>"}, {3, "<!DOCTYPE html>"}, {4, "{\\rtf1"}, {5, "Page 1"}};
  for (const auto& [kind, start] : kinds) {
    const auto out = export_document(s.document(), kind);
    ASSERT_TRUE(out) << int(kind) << ": " << out.error().message;
    const std::string text(out->bytes.begin(), out->bytes.end());
    EXPECT_TRUE(text.starts_with(start)) << int(kind) << ": " << text.substr(0, 80);
  }
  // The loop above has already asserted that format 2 succeeds, so the result is dereferenced
  // without a check.
  const std::string html = [&] {
    const auto out = export_document(s.document(), 2);
    return std::string(out->bytes.begin(), out->bytes.end());
  }();
  EXPECT_NE(html.find("<p>Page 1</p>"), std::string::npos) << html;
  EXPECT_NE(html.find("<style>"), std::string::npos);
  // 6 is the first number past the formats above; it must come back as an error with a message.
  const auto unknown = export_document(s.document(), 6);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "export to office and web formats is not available in this build");
}

}  // namespace
