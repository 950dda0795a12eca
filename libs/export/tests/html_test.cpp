/*
 * Builds small pages from positioned text runs and images and compares the HTML made of them with
 * exact fragments. Most cases call html_page through a short wrapper, and the last goes through
 * write_html, the writer that returns bytes. Fragments are searched for in the text, and three of
 * the styled pages also go through a strict parser, which catches malformed markup that the
 * searches would miss.
 */
#include "export/html.hpp"
#include "export/writers.hpp"

#include "layout_fixtures.hpp"
#include "package_checks.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace export_test;

ExportPageObject page_of(std::vector<ExportTextItem> runs) {
  ExportPageObject p;
  p.texts = std::move(runs);
  p.view_width = 612;
  p.view_height = 792;
  return p;
}

// Puts the plain flag before the title, unlike html_page, so that most cases need to name only the
// pages.
std::string html(const std::vector<ExportPageObject>& pages, bool plain = false, std::string_view title = "T",
                 std::optional<std::string_view> language = std::nullopt) {
  return html_page(pages, title, plain, language);
}

// Strict HTML5 parsing, as html5lib reads it.
void expect_strict_html(const std::string& text) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import html5lib'").status == 0, "python3-html5lib");
  const base_testing::TempDir dir("export-html");
  save(dir / "page.html", std::vector<std::uint8_t>(text.begin(), text.end()));
  // With strict=True html5lib raises on the first parse error, which ends python3 with a non-zero
  // status.
  const auto parsed = base_testing::run_command(
      "/usr/bin/python3 -c 'import sys, html5lib\nhtml5lib.HTMLParser(strict=True).parse(open(sys.argv[1], \"rb\"))' " +
      base_testing::shell_quote((dir / "page.html").string()));
  EXPECT_EQ(parsed.status, 0) << parsed.output << text;
}

TEST(ExportHtml, HeadAndPages) {
  const std::string head_styled_end = "</style>\n</head>\n<body>\n";
  // The language "english" gives no lang attribute, whereas "pt-BR" below does. The plain variant
  // leaves an empty line where the style element would stand.
  EXPECT_EQ(html({}, true, "a & b < c", std::string_view("english")),
            "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>a &amp; b &lt; c</title>\n\n</head>\n"
            "<body>\n</body>\n</html>\n");
  const std::string two = html({page_of({run("one.", 72, 700, 30)}), page_of({run("two.", 72, 700, 30)})}, false, "",
                               std::string_view("pt-BR"));
  EXPECT_TRUE(two.starts_with("<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n<style>"));
  // The rule stands between pages only: two pages give one hr and none after the last.
  EXPECT_NE(two.find(head_styled_end + "<p>one.</p>\n<hr>\n<p>two.</p>\n</body>\n</html>\n"), std::string::npos) << two;
  expect_strict_html(two);
}

TEST(ExportHtml, ColoursAndEmphasis) {
  ExportTextItem heading = run("Navy", 72, 740, 60, 24, true);
  // A channel of 0.5 is 127.5 of 255 and is written rounded up, as 80 in hex.
  heading.colour = {0, 0, 0.5};
  ExportTextItem red = run("red", 113, 700, 40);
  red.colour = {1, 0, 0};
  ExportTextItem lead_red = run("Lead", 72, 650, 40);
  lead_red.colour = {1, 0, 0};
  ExportTextItem it = run("slant", 72, 600, 40);
  it.italic = true;
  it.bold = true;
  // "black" ends at x 112 and "red" starts at 113; that gap of one point gives no space. The space
  // before "word." comes from its own run, and it lands outside the red span.
  const std::vector<ExportPageObject> pages{
      page_of({heading, run("black", 72, 700, 40), red, run(" ", 154, 700, 2), run("word.", 157, 700, 30), lead_red,
               run("dark.", 113, 650, 40), it, run("more body text to set the size.", 113, 600, 200)})};
  const std::string styled = html(pages);
  EXPECT_NE(styled.find("<h1 style=\"color:#000080\">Navy</h1>\n"), std::string::npos) << styled;
  EXPECT_NE(styled.find("<p>black<span style=\"color:#FF0000\">red</span> word.</p>"), std::string::npos) << styled;
  // The paragraph takes the colour of its first run, here red, so the black "dark." needs a span
  // that sets black again.
  EXPECT_NE(styled.find("<p style=\"color:#FF0000\">Lead<span style=\"color:#000000\">dark.</span></p>"),
            std::string::npos)
      << styled;
  EXPECT_NE(styled.find("<strong><em>slant</em></strong>"), std::string::npos) << styled;
  expect_strict_html(styled);
  const std::string plain = html(pages, true);
  EXPECT_EQ(plain.find("style"), std::string::npos);
  EXPECT_EQ(plain.find("<span"), std::string::npos);
  EXPECT_NE(plain.find("<h1>Navy</h1>"), std::string::npos);
  EXPECT_EQ(html_emphasis(" ", true, true), " ");
  // Blank blocks write nothing.
  EXPECT_EQ(html({page_of({run("\x01", 72, 700, 10)})}, true).find("<p"), std::string::npos);
}

TEST(ExportHtml, TablesAndImages) {
  std::vector<ExportTextItem> runs{run("Spans three", 100, 740, 250)};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // The missing middle cell must come out as an empty td, or the last cell of that row would
      // move one column left.
      if (r == 1 && c == 1) continue;
      runs.push_back(run("c", 100 + 100.0 * c, 720 - 20.0 * r, 40));
    }
  }
  ExportPageObject page = page_of(runs);
  const auto image = [](const char* format, std::vector<std::uint8_t> bytes) {
    ExportImage i;
    i.format = format;
    i.data = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    i.x0 = 100;
    i.x1 = 200;
    return i;
  };
  page.images.push_back(image("jpg", {1, 2, 3}));
  // The format is matched by exact case: "JPG" is labelled image/png, only "jpg" image/jpeg. Four
  // bytes also make the base64 end in padding, and the empty image after it still gets its img
  // element.
  page.images.push_back(image("JPG", {1, 2, 3, 4}));
  page.images.push_back(image("png", {}));
  // Stacks the images at y 400 to 500, 290 to 390 and 180 to 280, all below the table, so that
  // their order on the page is the order expected in the HTML.
  for (int i = 0; i < 3; ++i) {
    page.images[i].y1 = 500 - 110.0 * i;
    page.images[i].y0 = 400 - 110.0 * i;
  }
  const std::string text = html({page});
  EXPECT_NE(text.find("<tr><td colspan=\"3\">Spans three</td></tr>"), std::string::npos) << text;
  EXPECT_NE(text.find("<tr><td>c</td><td></td><td>c</td></tr>"), std::string::npos) << text;
  EXPECT_NE(text.find("<p><img alt=\"\" src=\"data:image/jpeg;base64,AQID\"></p>\n<p><img alt=\"\" "
                      "src=\"data:image/png;base64,AQIDBA==\"></p>\n<p><img alt=\"\" src=\"data:image/png;base64,\"></p>"),
            std::string::npos)
      << text;
  expect_strict_html(text);
}

TEST(ExportHtml, WriterAnswersBothVariants) {
  const std::vector<ExportPageObject> pages{page_of({run("x.", 72, 700, 10)})};
  const ExportBytes styled = write_html(pages, "T", 0, std::nullopt);
  const ExportBytes plain = write_html(pages, "T", 1, std::nullopt);
  // Both results must hold a value before they are dereferenced below.
  ASSERT_TRUE(styled && plain);
  EXPECT_NE(std::string(styled->begin(), styled->end()).find("<style>"), std::string::npos);
  EXPECT_EQ(std::string(plain->begin(), plain->end()).find("<style>"), std::string::npos);
}

}  // namespace
