// Four named corpus files through the exports: the words of each output,
// read as its users' tools read it, against the input's pdftotext (NFKC
// word multisets, |A∩B| / max, at 0.9 or more). Word through soffice's PDF
// and pdftotext; Markdown with its escapes removed; PowerPoint by its
// slides' a:t texts; HTML parsed strictly by html5lib.
#include "export/text_outputs.hpp"
#include "export/writers.hpp"

#include "corpus_outputs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace varnosta;
using base_testing::run_command;
using base_testing::shell_quote;

using export_test::write_text;

class ExportNamedFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(ExportNamedFiles, WordsComeBackFromEveryOutput) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import html5lib'").status == 0, "python3-html5lib");
  const std::filesystem::path source = std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus" / GetParam();
  const base_testing::TempDir dir("export-named");
  const std::string d = shell_quote(dir.path().string());
  ASSERT_EQ(run_command("pdftotext " + shell_quote(source.string()) + " " + shell_quote((dir / "in.txt").string())).status, 0);
  const auto pages = export_test::corpus_records(source);
  ASSERT_FALSE(pages.empty());

  const auto docx = exports::write_docx(pages, "t", std::nullopt);
  const auto pptx = exports::write_pptx(pages, "t");
  const auto html = exports::write_html(pages, "t", 0, std::nullopt);
  ASSERT_TRUE(docx && pptx && html);
  export_test::save(dir / "out.docx", *docx);
  export_test::save(dir / "out.pptx", *pptx);
  export_test::save(dir / "out.html", *html);
  export_test::check_package(dir / "out.docx");
  const auto slides = export_test::check_package(dir / "out.pptx");

  // Word: LibreOffice prints it, pdftotext reads it; one section a page.
  const auto printed = run_command("cd " + d + " && mkdir back && timeout 120 soffice --headless -env:UserInstallation=file://" +
                                       dir.path().string() + "/profile --convert-to pdf --outdir back out.docx >/dev/null 2>&1"
                                       " && pdftotext back/out.pdf docx.txt",
                                   180);
  ASSERT_EQ(printed.status, 0) << printed.output;
  EXPECT_GE(export_test::word_similarity(dir / "in.txt", dir / "docx.txt"), 0.9) << GetParam();
  const auto sections = run_command("/usr/bin/python3 -c 'import sys, docx; print(len(docx.Document(sys.argv[1]).sections))' " +
                                    shell_quote((dir / "out.docx").string()));
  EXPECT_EQ(std::atoi(sections.output.c_str()), static_cast<int>(pages.size())) << sections.output;

  // Markdown without its escapes and markers.
  write_text(dir / "md.txt", export_test::markdown_plain_text(exports::write_markdown(pages)));
  EXPECT_GE(export_test::word_similarity(dir / "in.txt", dir / "md.txt"), 0.9) << GetParam();

  // PowerPoint: the slides' a:t texts, one slide a page.
  std::string texts;
  std::size_t slide_count = 0;
  for (const std::string& name : slides) {
    if (!name.starts_with("ppt/slides/slide")) continue;
    ++slide_count;
    const std::string xml = export_test::zip_entry(dir / "out.pptx", name);
    write_text(dir / "slide.xml", xml);
    texts += run_command("xmllint --xpath '//*[local-name()=\"t\"]/text()' " + shell_quote((dir / "slide.xml").string()) +
                         " | sed 's/&amp;/\\&/g; s/&lt;/</g; s/&gt;/>/g'", 60, base_testing::ErrorOutput::discarded)
                 .output +
             "\n";
  }
  EXPECT_EQ(slide_count, pages.size());
  write_text(dir / "pptx.txt", texts);
  EXPECT_GE(export_test::word_similarity(dir / "in.txt", dir / "pptx.txt"), 0.9) << GetParam();

  // HTML: strict HTML5.
  const auto parsed = run_command("/usr/bin/python3 -c 'import sys, html5lib\nhtml5lib.HTMLParser(strict=True).parse(open(sys.argv[1], \"rb\"))' " +
                                  shell_quote((dir / "out.html").string()));
  EXPECT_EQ(parsed.status, 0) << parsed.output;
}

INSTANTIATE_TEST_SUITE_P(Pypdf, ExportNamedFiles,
                         ::testing::Values("pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
                                           "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
                                           "pypdf/011-google-doc-document/google-doc-document.pdf",
                                           "pypdf/026-latex-multicolumn/multicolumn.pdf"));

}  // namespace

// A two-column paper exported to Word, as a person would try it: printed by
// LibreOffice it keeps its page count within a fifth, its words in the
// order of pdftotext's words read column by column (a longest common
// subsequence of 0.95 of the longer sequence or more), no word broken by a
// hyphen at a line end and no ligature character.
TEST(ExportTwoColumns, WordKeepsThePaperInReadingOrder) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import docx'").status == 0, "python3-docx");
  const std::filesystem::path source =
      std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus/pypdf/026-latex-multicolumn/multicolumn.pdf";
  const std::filesystem::path here = std::filesystem::path(TOLVANESK_SOURCE_DIR) / "libs/export/tests/corpus";
  const base_testing::TempDir dir("export-columns");
  const std::string d = shell_quote(dir.path().string());
  const auto pages = export_test::corpus_records(source);
  ASSERT_EQ(pages.size(), 3u);
  const auto docx = exports::write_docx(pages, "t", std::nullopt);
  ASSERT_TRUE(docx);
  export_test::save(dir / "out.docx", *docx);
  const auto printed = run_command("cd " + d + " && timeout 120 soffice --headless -env:UserInstallation=file://" +
                                       dir.path().string() + "/profile --convert-to pdf out.docx >/dev/null 2>&1" +
                                       " && pdftotext out.pdf back.txt && pdfinfo out.pdf | sed -n 's/^Pages: *//p'",
                                   180);
  ASSERT_EQ(printed.status, 0) << printed.output;
  const int printed_pages = std::atoi(printed.output.c_str());
  EXPECT_LE(std::abs(printed_pages - 3), 0.2 * 3) << printed.output;

  ASSERT_EQ(run_command("/usr/bin/python3 " + shell_quote((here / "column_words.py").string()) + " " +
                        shell_quote(source.string()) + " > " + d + "/columns.txt")
                .status,
            0);
  constexpr const char* kOrder = R"py(
import sys, unicodedata
def words(p):
    text = unicodedata.normalize("NFKC", open(p, encoding="utf-8", errors="replace").read())
    return [w for w in text.split() if any(c.isalnum() for c in w)]
a, b = words(sys.argv[1]), words(sys.argv[2])
prev = [0] * (len(b) + 1)
for x in a:
    cur = [0]
    for j, y in enumerate(b):
        cur.append(prev[j] + 1 if x == y else max(prev[j + 1], cur[j]))
    prev = cur
print(prev[-1] / max(len(a), len(b), 1))
)py";
  const auto order = run_command("/usr/bin/python3 -c " + shell_quote(kOrder) + " " + d + "/columns.txt " + d +
                                 "/back.txt");
  ASSERT_EQ(order.status, 0) << order.output;
  EXPECT_GE(std::atof(order.output.c_str()), 0.95) << order.output;

  constexpr const char* kBreaks = R"py(
import sys, re, docx
texts = [p.text for p in docx.Document(sys.argv[1]).paragraphs]
print(sum(1 for t in texts if re.search(r"[^\W\d_]-\s+[^\W\d_]", t) or re.search(r"[^\W\d_]-$", t.rstrip())),
      sum(1 for t in texts if re.search("[\ufb00-\ufb06]", t)))
)py";
  const auto breaks = run_command("/usr/bin/python3 -c " + shell_quote(kBreaks) + " " + d + "/out.docx");
  EXPECT_EQ(breaks.output, "0 0\n") << "hyphens at line ends, paragraphs with ligatures";
}
