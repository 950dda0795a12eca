// Known truth from LibreOffice: python3-docx writes a Word document with
// headings, paragraphs, a bulleted list and a table, soffice prints it to
// PDF, and the page records of that PDF go through the Word and Markdown
// exports, which python3-docx and the texts read back. LibreOffice prints
// its list bullets in the Symbol font's private-use code (U+F0B7), which
// the Word export keeps as the item's first character.
#include "edit/export_objects.hpp"
#include "export/text_outputs.hpp"
#include "export/writers.hpp"
#include "pdf/open_document.hpp"

#include "../package_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace {

using namespace varnosta;
using base_testing::run_command;
using base_testing::shell_quote;

// pdfinfo gives the size of the first page, and that size is used for each page, so the function
// suits documents whose pages are all alike. A document that does not open gives an empty list
// without a failure here; the callers' checks on the number of pages catch it.
std::vector<edit::ExportPageObject> pages_of(const std::filesystem::path& pdf) {
  const auto info = run_command("pdfinfo " + shell_quote(pdf.string()) +
                                " | sed -n 's/^Page size: *\\([0-9.]*\\) x \\([0-9.]*\\).*/\\1 \\2/p'");
  std::istringstream in(info.output);
  float w = 0;
  float h = 0;
  in >> w >> h;
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(base_testing::read_file_bytes(pdf));
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!document) return {};
  const auto pages = run_command("pdfinfo " + shell_quote(pdf.string()) + " | sed -n 's/^Pages: *//p'");
  // atoi stops at the newline after the number and gives 0 for empty output, which leaves no
  // mappings.
  const int n = std::atoi(pages.output.c_str());
  // The parentheses matter: they ask for n copies of the one mapping, where braces would list
  // elements.
  const std::vector<content::PageViewMapping> mappings(static_cast<std::size_t>(n), {0, 0, w, h, w, h, 0});
  return edit::collect_page_objects(*document, mappings, true, 1 << 26).pages;
}

TEST(ExportKnownTruth, WordDocumentThroughLibreOfficeAndBack) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import docx'").status == 0, "python3-docx");
  const base_testing::TempDir dir("export-known");
  const std::string d = shell_quote(dir.path().string());
  // The Python text sits in the shell's single quotes, so its own strings use double quotes. Sizes
  // of 20, 14 and 11 points keep the two heading levels and the body apart on the printed page.
  // The first two cells of the top row are merged, and enumerate starts at 1 to leave that row
  // alone. soffice gets a profile inside the temporary directory, so it neither reads nor locks
  // the user's own.
  const auto made = run_command(
      "cd " + d +
          " && /usr/bin/python3 -c 'import docx\n"
          "from docx.shared import Pt\n"
          "doc = docx.Document()\n"
          "doc.styles[\"Normal\"].font.size = Pt(11)\n"
          "h1 = doc.styles[\"Heading 1\"].font\n"
          "h1.size = Pt(20)\n"
          "h2 = doc.styles[\"Heading 2\"].font\n"
          "h2.size = Pt(14)\n"
          "h2.bold = True\n"
          "doc.add_heading(\"Annual report\", 1)\n"
          "doc.add_paragraph(\"The first paragraph tells what the report holds and ends here.\")\n"
          "doc.add_heading(\"Figures\", 2)\n"
          "doc.add_paragraph(\"A second paragraph introduces the list below it.\")\n"
          "for t in (\"Apples grow on trees.\", \"Pears grow there too.\"):\n"
          "  doc.add_paragraph(t, style=\"List Bullet\")\n"
          "t = doc.add_table(rows=3, cols=3)\n"
          "t.style = \"Table Grid\"\n"
          "a = t.cell(0, 0).merge(t.cell(0, 1))\n"
          "a.text = \"Harvest of the whole year in both regions together\"\n"
          "t.cell(0, 2).text = \"Total\"\n"
          "for r, row in enumerate([(\"North\", \"12\", \"40\"), (\"South\", \"7\", \"31\")], 1):\n"
          "  for c, v in enumerate(row): t.cell(r, c).text = v\n"
          "doc.save(\"source.docx\")' && timeout 240 soffice --headless -env:UserInstallation=file://" +
          dir.path().string() + "/profile --convert-to pdf source.docx >/dev/null 2>&1",
      300);
  // A soffice run cut off by timeout ends with status 124 and so stops the test here, before the
  // PDF is looked for.
  ASSERT_EQ(made.status, 0) << made.output;
  const auto pages = pages_of(dir / "source.pdf");
  ASSERT_EQ(pages.size(), 1u);

  const auto docx = exports::write_docx(pages, "report", std::nullopt);
  ASSERT_TRUE(docx);
  export_test::save(dir / "out.docx", *docx);
  export_test::check_package(dir / "out.docx");
  const auto read = run_command("/usr/bin/python3 -c 'import sys, docx\n"
                                "d = docx.Document(sys.argv[1])\n"
                                "for p in d.paragraphs:\n"
                                "  if p.text.strip(): print(p.style.name + \"|\" + p.text.strip().encode(\"unicode_escape\").decode())\n"
                                "for t in d.tables:\n"
                                "  for r in t._tbl.tr_lst:\n"
                                "    print(\"row|\" + \"|\".join((tc.xpath(\"string(.//w:t)\") + \"@\" + str(tc.grid_span)) for tc in r.tc_lst))\n"
                                "s = d.sections[0]\n"
                                "print(len(d.sections), int(s.left_margin.pt * 20), int(s.top_margin.pt * 20))' " +
                                shell_quote((dir / "out.docx").string()));
  ASSERT_EQ(read.status, 0) << read.output;
  // The last line is the number of sections and the left and top margins in twentieths of a point:
  // 72 points, one inch, give 1440.
  EXPECT_EQ(read.output,
            "Heading 1|Annual report\n"
            "Normal|The first paragraph tells what the report holds and ends here.\n"
            "Heading 2|Figures\n"
            "Normal|A second paragraph introduces the list below it.\n"
            "Normal|\\uf0b7 Apples grow on trees.\n"
            "Normal|\\uf0b7 Pears grow there too.\n"
            "row|Harvest of the whole year in both regions together@2|Total@1\n"
            "row|North@1|12@1|40@1\n"
            "row|South@1|7@1|31@1\n"
            "1 1440 1440\n");
  const std::string document = export_test::zip_entry(dir / "out.docx", "word/document.xml");
  std::size_t single = 0;
  // The count takes in each attribute of this value in the part, not just table borders, so a
  // single underline on a run would raise it as well.
  for (std::size_t at = document.find("w:val=\"single\""); at != std::string::npos;
       at = document.find("w:val=\"single\"", at + 1)) {
    ++single;
  }
  EXPECT_EQ(single, 6u);

  // The source and the export side by side, both as python3-docx reads them:
  // the source's list is a `List Bullet` list, each of its paragraphs comes
  // back in order with its style (a list item as a body paragraph led by its
  // bullet), and every body paragraph still ends in its full stop.
  const auto compared = run_command(
      "/usr/bin/python3 -c 'import sys, docx\n"
      "def paras(f): return [(p.style.name, p.text.strip()) for p in docx.Document(f).paragraphs if p.text.strip()]\n"
      "src, out = paras(sys.argv[1]), paras(sys.argv[2])\n"
      "print(\"bullets\", sum(1 for s, t in src if s == \"List Bullet\"))\n"
      "want = [(\"Normal\", \"\\uf0b7 \" + t) if s == \"List Bullet\" else (s, t) for s, t in src]\n"
      "print(\"same\" if want == out else \"differ %r %r\" % (want, out))\n"
      "print(\"stops\", all(t.endswith(\".\") for s, t in out if s == \"Normal\"), "
      "sum(1 for s, t in out if s == \"Normal\"))' " +
      shell_quote((dir / "source.docx").string()) + " " + shell_quote((dir / "out.docx").string()));
  ASSERT_EQ(compared.status, 0) << compared.output;
  // The four Normal paragraphs are the two body paragraphs and the two list items. On a mismatch
  // the script prints both lists in place of "same".
  EXPECT_EQ(compared.output, "bullets 2\nsame\nstops True 4\n");

  const std::string markdown = exports::write_markdown(pages);
  EXPECT_NE(markdown.find("# Annual report\n\nThe first paragraph"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("## Figures\n"), std::string::npos) << markdown;
  // Markdown has no spanning cells, so the merged cell puts its text in the first column and
  // leaves the second one empty, which keeps three columns in each row.
  EXPECT_NE(markdown.find("| Harvest of the whole year in both regions together |  | Total |\n| --- | --- | --- |\n| North | 12 | 40 |"),
            std::string::npos)
      << markdown;
}

TEST(ExportKnownTruth, TurnedTextGoesPositionedAndReadsBack) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  const base_testing::TempDir dir("export-turned");
  const std::string d = shell_quote(dir.path().string());
  // The text matrix 0 1 -1 0 turns the baseline to run up the page, a quarter turn
  // counterclockwise. The top of the letters then points left, so the line at x = 330 lies below
  // the one at x = 300 when read. A gap of 30 points between 14 point lines keeps them apart.
  ASSERT_EQ(run_command("cd " + d +
                        " && /usr/bin/python3 -c 'import pikepdf\n"
                        "pdf = pikepdf.new()\n"
                        "font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, "
                        "BaseFont=pikepdf.Name.Helvetica))\n"
                        "page = pdf.add_blank_page(page_size=(612, 792))\n"
                        "page.obj.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))\n"
                        "page.obj.Contents = pdf.make_stream(b\"BT /F1 14 Tf 0 1 -1 0 300 150 Tm (Sideways words upon the "
                        "page) Tj ET BT /F1 14 Tf 0 1 -1 0 330 150 Tm (Second turned line) Tj ET\")\n"
                        "pdf.save(\"turned.pdf\")'")
                .status,
            0);
  const auto pages = pages_of(dir / "turned.pdf");
  ASSERT_EQ(pages.size(), 1u);
  // Each shown string has to come back as one text, not as a piece for each letter.
  ASSERT_EQ(pages[0].texts.size(), 2u);
  const auto docx = exports::write_docx(pages, "turned", std::nullopt);
  ASSERT_TRUE(docx);
  export_test::save(dir / "turned.docx", *docx);
  export_test::check_package(dir / "turned.docx");
  const std::string document = export_test::zip_entry(dir / "turned.docx", "word/document.xml");
  // The drawing's angle counts clockwise, so the quarter turn counterclockwise is written as 270
  // degrees.
  EXPECT_NE(document.find("rotation:270.000"), std::string::npos) << document;
  // The new PDF has the same name as the source, turned.pdf. Printing it into the directory back
  // keeps the two apart, so pdftotext reads the exported text and not the original. The output of
  // soffice is thrown away, which leaves just the text of the page in printed.output.
  const auto printed = run_command("cd " + d + " && mkdir back && timeout 240 soffice --headless -env:UserInstallation=file://" +
                                       dir.path().string() +
                                       "/profile --convert-to pdf --outdir back turned.docx >/dev/null 2>&1 && pdftotext "
                                       "back/turned.pdf -",
                                   300);
  ASSERT_EQ(printed.status, 0) << printed.output;
  EXPECT_NE(printed.output.find("Sideways words upon the page"), std::string::npos) << printed.output;
  EXPECT_NE(printed.output.find("Second turned line"), std::string::npos) << printed.output;
}

TEST(ExportKnownTruth, TwoColumnsReadInTheSourcesOrder) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import docx'").status == 0, "python3-docx");
  const base_testing::TempDir dir("export-columns");
  const std::string d = shell_quote(dir.path().string());
  // Eight paragraphs of numbered words in a section of two columns.
  ASSERT_EQ(run_command("cd " + d +
                            " && /usr/bin/python3 -c 'import docx\n"
                            "from docx.oxml.ns import qn\n"
                            "from docx.oxml import OxmlElement\n"
                            "doc = docx.Document()\n"
                            "cols = OxmlElement(\"w:cols\")\n"
                            "cols.set(qn(\"w:num\"), \"2\")\n"
                            "doc.sections[0]._sectPr.append(cols)\n"
                            "n = 0\n"
                            "for p in range(8):\n"
                            "  words = []\n"
                            "  for w in range(90):\n"
                            "    n += 1\n"
                            "    words.append(\"w%d\" % n)\n"
                            "  doc.add_paragraph(\" \".join(words) + \".\")\n"
                            "doc.save(\"columns.docx\")' && timeout 240 soffice --headless -env:UserInstallation=file://" +
                            dir.path().string() + "/profile --convert-to pdf columns.docx >/dev/null 2>&1",
                        300)
                .status,
            0);
  // How many pages 720 words fill depends on the fonts at hand, so the test asks for at least one
  // page and later compares with the number it found.
  const auto pages = pages_of(dir / "columns.pdf");
  ASSERT_GE(pages.size(), 1u);
  std::istringstream words(exports::write_markdown(pages));
  int expected = 1;
  // The numbered words show the reading order by themselves: if lines were read across both
  // columns, the first jump in the numbers would give it away. Extraction with >> never yields an
  // empty word, so back() has a character to look at.
  for (std::string word; words >> word;) {
    // A bare --- is a rule in Markdown and not a word of the source, so it must not take a number.
    if (word == "---") continue;
    // The last word of a paragraph carries the full stop: "w90." is compared as "w90".
    if (word.back() == '.') word.pop_back();
    // ASSERT ends the test at the first word out of place; going on would report nearly every word
    // after it.
    ASSERT_EQ(word, "w" + std::to_string(expected)) << "after " << expected - 1 << " words in order";
    ++expected;
  }
  // Eight paragraphs of 90 words make 720, so the counter stops at 721. The loop alone would not
  // notice words missing from the end.
  EXPECT_EQ(expected, 721);
  // The words filled both columns of the first page.
  const auto layout = run_command("pdftotext -layout -l 1 " + shell_quote((dir / "columns.pdf").string()) + " - | head -3");
  // One line has to begin with w1 and hold a gap of at least four spaces before another numbered
  // word, which is how -layout shows the space between columns. Without this check a document set
  // in one column would pass the order test and prove nothing.
  EXPECT_TRUE(std::regex_search(layout.output, std::regex(R"(^w1 .*\S {4,}w[0-9]+)"))) << layout.output;

  // The Word export of the same pages through python3-docx: the words in
  // order, a paragraph ending in a full stop exactly where a source
  // paragraph ends (every 90 words), and a section of the page's size per
  // page.
  const auto docx = exports::write_docx(pages, "columns", std::nullopt);
  ASSERT_TRUE(docx);
  export_test::save(dir / "out.docx", *docx);
  export_test::check_package(dir / "out.docx");
  // The first line printed tells whether the words are w1 to w720 in order. The second lists the
  // last word of each paragraph that ends in a full stop. A paragraph broken at a column or page
  // end has a first part without a stop, which is left out of the list, so such a break is
  // allowed. The set in the third line folds equal section sizes into one.
  const auto read = run_command(
      "/usr/bin/python3 -c 'import sys, docx\n"
      "d = docx.Document(sys.argv[1])\n"
      "paras = [p.text.split() for p in d.paragraphs if p.text.strip()]\n"
      "words = [w.rstrip(\".\") for p in paras for w in p]\n"
      "print(words == [\"w%d\" % i for i in range(1, 721)])\n"
      "print(\" \".join(p[-1] for p in paras if p[-1].endswith(\".\")))\n"
      "print(len(d.sections), sorted(set((round(s.page_width.pt), round(s.page_height.pt)) for s in d.sections)))' " +
      shell_quote((dir / "out.docx").string()));
  ASSERT_EQ(read.status, 0) << read.output;
  // For three pages of 612 by 792 points the last line is "3 [(612, 792)]". One pair in the list
  // means that the sections all share the size of the first page.
  EXPECT_EQ(read.output, "True\nw90. w180. w270. w360. w450. w540. w630. w720.\n" + std::to_string(pages.size()) + " [(" +
                            std::to_string(std::lround(pages[0].view_width)) + ", " +
                            std::to_string(std::lround(pages[0].view_height)) + ")]\n");
}

}  // namespace
