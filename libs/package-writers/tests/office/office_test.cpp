/*
 * Checks the DOCX and RTF output against a real reader: each test builds a document, writes it to
 * a temporary directory, has LibreOffice convert it, and looks for the expected text in the
 * result. The DOCX goes through PDF and pdftotext; the RTF is converted to plain text for its
 * content and to HTML for styles and table columns. The fixture supplies the directory and the
 * conversion step.
 */
#include "package-writers/opc_package.hpp"
#include "package-writers/rtf_writer.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "../test_support.hpp"

// Packages and RTF documents opened by LibreOffice. Each test runs
// LibreOffice with a profile of its own, so runs do not collide; its first
// start is slow, hence the long timeouts.
namespace varnosta::packages {
namespace {

using package_writers_test::have_program;
using package_writers_test::read_file;
using package_writers_test::run_tool;
using package_writers_test::TempDir;
using package_writers_test::write_file;

constexpr int office_timeout_seconds = 600;

class Office : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE_PROGRAM("soffice");
  }

  // Converts dir/name to the format and returns the converted file's path.
  std::string convert(const std::string& name, const std::string& format,
                      const std::string& extension) {
    // The profile lives in the test's temporary directory, so a second conversion in the same test
    // finds it already set up.
    const std::string profile = "file://" + (dir_ / "profile").string();
    const auto started = std::chrono::steady_clock::now();
    // The quotes keep a format such as "txt:Text (encoded):UTF8" one argument despite its spaces
    // and parentheses.
    auto result = run_tool("soffice -env:UserInstallation=" + profile +
                               " --headless --norestore --convert-to '" + format + "' --outdir " +
                               dir_.path().string() + " " + (dir_ / name).string(),
                           office_timeout_seconds);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    RecordProperty("soffice_seconds_" + extension, static_cast<int>(seconds));
    // An ASSERT macro cannot be used in a function that returns a value, so a failed conversion is
    // recorded here and the path is returned all the same.
    EXPECT_EQ(result.status, 0) << result.output;
    // Cuts at the last dot, following LibreOffice's naming of its output: document.rtf becomes
    // document.txt.
    auto dot = name.rfind('.');
    return (dir_ / (name.substr(0, dot) + "." + extension)).string();
  }

  TempDir dir_;
};

// The body is inserted as it is, so callers pass finished XML with characters such as & already
// escaped.
std::string document_xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body>" +
         body + "</w:body></w:document>";
}

TEST_F(Office, MinimalDocxOpensAndShowsItsText) {
  OpcPackage package = new_opc_package();
  opc_add_typed_part(
      package, "word/document.xml",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
      document_xml("<w:p><w:r><w:t>Hello from the package writer</w:t></w:r></w:p>"
                   "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Acentua\xC3\xA7\xC3\xA3o &amp; "
                   "caf\xC3\xA9</w:t></w:r></w:p>"));
  opc_add_typed_part(
      package, "docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml",
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
                  "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                  "<dc:title>Package test</dc:title></cp:coreProperties>"));
  // A reader finds the main document through the package's root relationships, not by its file
  // name, so the part alone would not be enough.
  OpcRelationshipSet root;
  opc_add_relationship(root, "officeDocument", "word/document.xml");
  opc_add_relationship(root, "metadata/core-properties", "docProps/core.xml");
  opc_set_part_relationships(package, "", root.relationships);
  auto docx = opc_finish_package(std::move(package));
  ASSERT_TRUE(docx.has_value()) << docx.error().message();
  write_file(dir_ / "minimal.docx", *docx);

  const std::string pdf = convert("minimal.docx", "pdf", "pdf");
  ASSERT_TRUE(have_program("pdftotext"));
  auto text = run_tool("pdftotext -enc UTF-8 " + pdf + " -");
  EXPECT_EQ(text.status, 0) << text.output;
  EXPECT_NE(text.output.find("Hello from the package writer"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Acentua\xC3\xA7\xC3\xA3o & caf\xC3\xA9"), std::string::npos)
      << text.output;
}

RtfRun run_of(std::string text) { return RtfRun{.text = std::move(text)}; }

RtfParagraph paragraph_of(std::vector<RtfRun> runs) {
  RtfParagraph p;
  p.runs = std::move(runs);
  return p;
}

TEST_F(Office, RtfWithAccentsAstralTextTableAndStylesOpens) {
  RtfParagraph heading = paragraph_of({RtfRun{.text = "Relat\xC3\xB3rio", .size = 32, .bold = true}});
  heading.heading = true;
  heading.alignment = RtfAlignment::Centre;
  RtfParagraph styled = paragraph_of({
      run_of("Plain, "),
      RtfRun{.text = "bold", .bold = true},
      run_of(", "),
      RtfRun{.text = "italic", .italic = true},
      run_of(" and "),
      RtfRun{.text = "red Times", .font = "Times New Roman", .colour = RtfColour{255, 0, 0}},
      run_of("."),
  });
  RtfParagraph accents = paragraph_of(
      {run_of("Acentua\xC3\xA7\xC3\xA3o: \xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA \xC3\xB1 "
              "\xE2\x82\xAC {braces} back\\slash")});
  RtfParagraph astral = paragraph_of({run_of("Clef \xF0\x9D\x84\x9E and face \xF0\x9F\x98\x80 end")});
  // A hanging indent: the first line begins at 720 - 360 = 360, left of the lines that follow.
  astral.first_line_indent = -360;
  astral.left_indent = 720;

  auto cell = [](std::string text, std::int32_t right) {
    RtfTableCell c;
    // This is a position in the row, not a width: 2000, 4000 and 6000 give three columns of 2000
    // each.
    c.right_edge = right;
    // Empty text makes a cell without paragraphs, rather than one with an empty run; the column
    // checks at the end depend on this case.
    if (!text.empty()) c.paragraphs.push_back(paragraph_of({run_of(std::move(text))}));
    return c;
  };
  RtfTable table;
  table.rows.push_back(RtfTableRow{{cell("Nome", 2000), cell("Cidade", 4000), cell("Pa\xC3\xADs", 6000)}});
  table.rows.push_back(RtfTableRow{{cell("Jo\xC3\xA3o", 2000), cell("", 4000), cell("Brasil", 6000)}});
  std::vector<RtfBlock> blocks = {heading, styled, accents, astral, table,
                                  paragraph_of({run_of("After the table")})};
  std::string rtf;
  write_rtf_document(build_rtf_tables(blocks), blocks, rtf);
  // The loop variable is unsigned because a plain char may be signed, and bytes from 0x80 up would
  // then be negative and pass.
  for (unsigned char c : rtf) ASSERT_LT(c, 0x80) << "RTF output is 7-bit";
  write_file(dir_ / "document.rtf", rtf);

  const std::string txt = convert("document.rtf", "txt:Text (encoded):UTF8", "txt");
  const std::string text = read_file(txt);
  // The second string spans seven runs, so it also shows that changes of style add or drop no
  // characters.
  for (const std::string expected :
       {"Relat\xC3\xB3rio", "Plain, bold, italic and red Times.",
        "Acentua\xC3\xA7\xC3\xA3o: \xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA \xC3\xB1 \xE2\x82\xAC {braces} back\\slash",
        "Clef \xF0\x9D\x84\x9E and face \xF0\x9F\x98\x80 end", "Nome", "Cidade", "Pa\xC3\xADs",
        "Jo\xC3\xA3o", "Brasil", "After the table"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }

  // The styles and the table's columns, as LibreOffice's HTML shows them.
  const std::string html = read_file(convert("document.rtf", "html", "html"));
  EXPECT_NE(html.find("<b>bold</b>"), std::string::npos) << html;
  EXPECT_NE(html.find("<i>italic</i>"), std::string::npos) << html;
  EXPECT_NE(html.find("#ff0000"), std::string::npos) << html;
  EXPECT_EQ(html.find("colspan"), std::string::npos) << "an empty cell keeps its column";
  // The search starts inside the first cell, past its own tag. The tags counted up to Brasil are
  // then those of the empty cell and of Brasil itself, which makes 2; a dropped empty cell would
  // leave 1.
  const auto row = html.find("Jo\xC3\xA3o");
  ASSERT_NE(row, std::string::npos);
  const auto brasil = html.find("Brasil", row);
  ASSERT_NE(brasil, std::string::npos);
  std::size_t cells_between = 0;
  for (auto at = html.find("<td", row); at != std::string::npos && at < brasil;
       at = html.find("<td", at + 1)) {
    ++cells_between;
  }
  EXPECT_EQ(cells_between, 2u) << "Brasil is in the third column";
}

}  // namespace
}  // namespace varnosta::packages
