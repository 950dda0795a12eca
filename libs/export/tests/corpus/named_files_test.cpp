// Four named corpus files through the exports: the words of each output,
// read as its users' tools read it, against the input's pdftotext (NFKC
// word multisets, |A∩B| / max, at 0.9 or more). Word through soffice's PDF
// and pdftotext; Markdown with its escapes removed; PowerPoint by its
// slides' a:t texts; HTML parsed strictly by html5lib.
#include "content/pages.hpp"
#include "edit/export_objects.hpp"
#include "export/text_outputs.hpp"
#include "export/writers.hpp"
#include "pdf/open_document.hpp"

#include "../package_checks.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace varnosta;
using base_testing::run_command;
using base_testing::shell_quote;

std::vector<edit::ExportPageObject> records(const std::filesystem::path& source) {
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(base_testing::read_file_bytes(source));
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!document) return {};
  std::vector<content::PageViewMapping> mappings;
  for (const content::PageEntry& page : content::list_pages(*document)) {
    const content::Rect box = content::page_box(page.dictionary, *document);
    const auto [width, height] = content::page_display_size(page.dictionary, *document);
    mappings.push_back({static_cast<float>(box.x0), static_cast<float>(box.y0), static_cast<float>(box.x1),
                        static_cast<float>(box.y1), static_cast<float>(width), static_cast<float>(height),
                        static_cast<std::uint16_t>(content::page_rotation(page.dictionary, *document))});
  }
  return edit::collect_page_objects(*document, mappings, true, edit::export_image_output_allowance).pages;
}

// |A∩B| / max(|A|, |B|) of the NFKC word multisets of two text files.
double similarity(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto r = run_command("/usr/bin/python3 -c 'import sys, unicodedata, collections\n"
                             "w = [collections.Counter(unicodedata.normalize(\"NFKC\", open(f, encoding=\"utf-8\", "
                             "errors=\"replace\").read()).split()) for f in sys.argv[1:3]]\n"
                             "print(sum((w[0] & w[1]).values()) / max(sum(w[0].values()), sum(w[1].values()), 1))' " +
                             shell_quote(a.string()) + " " + shell_quote(b.string()));
  return std::atof(r.output.c_str());
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  export_test::save(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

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
  const auto pages = records(source);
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
  EXPECT_GE(similarity(dir / "in.txt", dir / "docx.txt"), 0.9) << GetParam();
  const auto sections = run_command("/usr/bin/python3 -c 'import sys, docx; print(len(docx.Document(sys.argv[1]).sections))' " +
                                    shell_quote((dir / "out.docx").string()));
  EXPECT_EQ(std::atoi(sections.output.c_str()), static_cast<int>(pages.size())) << sections.output;

  // Markdown without its escapes and markers.
  std::string markdown = exports::write_markdown(pages);
  std::string plain;
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    if (markdown[i] == '\\' && i + 1 < markdown.size()) {
      plain.push_back(markdown[++i]);
      continue;
    }
    plain.push_back(markdown[i] == '#' || markdown[i] == '|' || markdown[i] == '*' ? ' ' : markdown[i]);
  }
  for (const std::string marker : {"---", "<strong>", "</strong>", "<em>", "</em>"}) {
    for (std::size_t at = plain.find(marker); at != std::string::npos; at = plain.find(marker, at)) plain.replace(at, marker.size(), " ");
  }
  write_text(dir / "md.txt", plain);
  EXPECT_GE(similarity(dir / "in.txt", dir / "md.txt"), 0.9) << GetParam();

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
  EXPECT_GE(similarity(dir / "in.txt", dir / "pptx.txt"), 0.9) << GetParam();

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
