// Documents made by LibreOffice in the test, and the same pages rewritten by
// pdftocairo and Ghostscript: one paragraph per source paragraph, its
// reflowed text the source (right-to-left text in logical order).
#include "text_agreement.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "edit/paragraphs.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace varnosta::edit_text {
namespace {

// Both strings go into the XML of flat_document unescaped, so they must not hold markup
// characters.
struct SourceParagraph {
  const char* font;
  const char* text;
};

// The order matters: the checks on the rewritten files go by index, with the first three entries
// expected from both rewriters and the Devanagari one, a known difference, kept last.
const SourceParagraph sources[] = {
    {"DejaVu Sans", "The quick brown fox jumps over the lazy dog."},
    {"Liberation Serif", "Pack my box with five dozen liquor jugs."},
    {"Noto Sans Hebrew", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"},
    {"Noto Sans Arabic", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
    {"Noto Sans Devanagari", "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E"},
};

// Each source gets a font face F0, F1 ..., a paragraph style P0, P1 ... that uses it, and one
// paragraph in that style, all tied together by the same index.
std::string flat_document() {
  std::string fonts, styles, body;
  for (std::size_t i = 0; i < std::size(sources); ++i) {
    const std::string n = std::to_string(i);
    // The inner quotes hold a family name with spaces together.
    fonts += "<style:font-face style:name=\"F" + n + "\" svg:font-family=\"&apos;" + sources[i].font + "&apos;\"/>";
    // The bottom margin of 0.5in is 36 pt, three times the font size, which sets neighbouring
    // paragraphs clearly apart. The -complex properties repeat font and size because LibreOffice
    // takes those for Hebrew, Arabic and Devanagari text, and would otherwise use its default font
    // there.
    styles += "<style:style style:name=\"P" + n +
              "\" style:family=\"paragraph\"><style:paragraph-properties fo:margin-bottom=\"0.5in\"/>"
              "<style:text-properties style:font-name=\"F" + n + "\" fo:font-size=\"12pt\" style:font-name-complex=\"F" +
              n + "\" style:font-size-complex=\"12pt\"/></style:style>";
    body += "<text:p text:style-name=\"P" + n + "\">" + sources[i].text + "</text:p>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
         "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
         "<office:font-face-decls>" + fonts + "</office:font-face-decls><office:automatic-styles>" + styles +
         "</office:automatic-styles><office:body><office:text>" + body +
         "</office:text></office:body></office:document>";
}

// Reads the first page only, where all the short paragraphs fit. A failure is recorded and gives
// an empty list, so the caller goes on to its own checks.
std::vector<std::string> reflowed(const std::filesystem::path& path) {
  std::vector<std::string> out;
  const auto document = open_path(path);
  EXPECT_TRUE(document) << path;
  if (!document) return out;
  const auto paragraphs = edit::regroup_page_text(*document, 0);
  EXPECT_TRUE(paragraphs);
  if (paragraphs) {
    for (const auto& p : *paragraphs) out.push_back(p.reflowed_text);
  }
  return out;
}

TEST(MadeDocuments, OneParagraphPerSourceParagraph) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("pdftocairo");
  TOLVANESK_REQUIRE_PROGRAM("gs");
  const base_testing::TempDir dir;
  const auto source = dir.path() / "fixture.fodt";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // soffice opens it.
  std::ofstream(source) << flat_document();
  const std::string q = base_testing::shell_quote(dir.path().string());
  // A profile inside the temporary directory keeps this run apart from the user's settings and
  // from a LibreOffice already running, which could otherwise hold the profile's lock.
  ASSERT_EQ(base_testing::run_command("cd " + q + " && soffice -env:UserInstallation=file://" + dir.path().string() +
                                          "/profile --headless --convert-to pdf fixture.fodt",
                                      180)
                .status,
            0);
  // Both rewriters start from LibreOffice's PDF, so a difference between their results comes from
  // the rewriting.
  ASSERT_EQ(base_testing::run_command("cd " + q + " && pdftocairo -pdf fixture.pdf cairo.pdf").status, 0);
  ASSERT_EQ(base_testing::run_command("cd " + q +
                                      " && gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=gs.pdf fixture.pdf")
                .status,
            0);
  std::vector<std::string> expected;
  for (const auto& s : sources) expected.push_back(s.text);
  // Comparing whole lists checks the number of paragraphs and their order along with the text.
  EXPECT_EQ(reflowed(dir.path() / "fixture.pdf"), expected);

  // Known differences of the rewriters, each checked to still differ:
  // cairo's ToUnicode maps the Devanagari cluster NI twice; Ghostscript's
  // maps of the Devanagari subset are wrong, so its text joins the Arabic
  // paragraph above it.
  const auto cairo = reflowed(dir.path() / "cairo.pdf");
  // Must stop the test on a mismatch, since the lines below index the list and take its last
  // entry.
  ASSERT_EQ(cairo.size(), expected.size());
  // Stops one short of the end, before the Devanagari paragraph.
  for (std::size_t i = 0; i + 1 < expected.size(); ++i) EXPECT_EQ(cairo[i], expected[i]);
  EXPECT_NE(cairo.back(), expected.back()) << "cairo's Devanagari agrees now: take it off the known differences";
  const auto gs = reflowed(dir.path() / "gs.pdf");
  // Only a minimum is asked for, as joined paragraphs make the list shorter; the three compared
  // below are the two Latin ones and the Hebrew one.
  ASSERT_GE(gs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(gs[i], expected[i]);
  EXPECT_NE(gs, expected) << "Ghostscript's Devanagari agrees now: take it off the known differences";
}

}  // namespace
}  // namespace varnosta::edit_text
