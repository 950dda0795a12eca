/*
 * PowerPoint export is tested from slide sizes and single runs up to whole decks. Pages are built
 * by hand from runs and pictures, written as a presentation, checked as a package and then
 * searched as slide XML. The expected strings depend on the exact order of attributes and on the
 * running numbers in the shape names, so a change in either shows up here.
 */
#include "export/pptx.hpp"
#include "export/writers.hpp"

#include "layout_fixtures.hpp"
#include "package_checks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <memory>

namespace {

using namespace export_test;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The default page is 612 by 792 points, which makes a slide of 7772400 by 10058400 units; several
// expected strings below rest on that size.
ExportPageObject page_of(std::vector<ExportTextItem> runs, double w = 612, double h = 792) {
  ExportPageObject p;
  p.texts = std::move(runs);
  p.view_width = w;
  p.view_height = h;
  return p;
}

// The shared pointer keeps the temporary directory's object alive as long as some copy of the Deck
// exists, so part can still unzip the file after the Deck has been returned.
struct Deck {
  std::shared_ptr<base_testing::TempDir> dir = std::make_shared<base_testing::TempDir>("export-pptx");
  std::filesystem::path file;
  std::vector<std::string> names;
  std::string part(const std::string& name) const { return zip_entry(file, name); }
};

// Each step goes past the whole match, so overlapping matches are not counted. The text looked for
// must not be empty: the step would be 0 and the loop would never end.
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The title has an ampersand, so the package passes the XML check only if the title is escaped. If
// the export fails, no file is saved and the package check reports that too; the test goes on with
// a Deck whose parts are empty.
Deck write_checked(const std::vector<ExportPageObject>& pages) {
  Deck d;
  const ExportBytes bytes = write_pptx(pages, "Deck & title");
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().message);
  d.file = *d.dir / "out.pptx";
  if (bytes) save(d.file, *bytes);
  d.names = check_package(d.file);
  return d;
}

TEST(ExportPptx, SlideGeometry) {
  struct Case {
    double w, h;
    PptxGeometry g;
  };
  // Each side is 12700 units a point and each margin a sixteenth of its side: 612 points give
  // 7772400 and a margin of 485775. A side of half a point is raised to 914400, and its margin
  // from 57150 to 360000. Sides that are zero, negative or infinite fall back to 9144000 by
  // 6858000.
  const Case cases[] = {
      {0, 0, {9144000, 6858000, 571500, 428625, 9144000 - 2 * 571500}},
      {612, 792, {7772400, 10058400, 485775, 628650, 7772400 - 2 * 485775}},
      {0.5, 0.5, {914400, 914400, 360000, 360000, 914400 - 720000}},
      {-612, inf, {9144000, 6858000, 571500, 428625, 9144000 - 2 * 571500}},
  };
  for (const Case& c : cases) {
    const PptxGeometry g = pptx_geometry(c.w, c.h);
    EXPECT_EQ(std::tie(g.width, g.height, g.margin_x, g.margin_y, g.content_width),
              std::tie(c.g.width, c.g.height, c.g.margin_x, c.g.margin_y, c.g.content_width))
        << c.w << "x" << c.h;
  }
  // A document without pages still gets one slide, of the fallback size. Slide ids start at 256,
  // the lowest value the format allows.
  const Deck empty = write_checked({});
  EXPECT_NE(empty.part("ppt/presentation.xml").find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdSld1\"/></p:sldIdLst>"
                                                    "<p:sldSz cx=\"9144000\" cy=\"6858000\"/>"),
            std::string::npos);
  // The whole list is compared, so a new part or a changed order of writing has to be entered
  // here.
  EXPECT_EQ(empty.names,
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "ppt/_rels/presentation.xml.rels",
                                      "ppt/slideMasters/_rels/slideMaster1.xml.rels",
                                      "ppt/slideLayouts/_rels/slideLayout1.xml.rels", "docProps/core.xml",
                                      "ppt/presentation.xml", "ppt/slideMasters/slideMaster1.xml",
                                      "ppt/slideLayouts/slideLayout1.xml", "ppt/theme/theme1.xml", "ppt/slides/slide1.xml",
                                      "ppt/slides/_rels/slide1.xml.rels"}));
}

TEST(ExportPptx, RunsTitlesAndHeights) {
  struct Case {
    double size;
    std::array<double, 3> colour;
    const char* xml;
  };
  // Sizes are in hundredths of a point. 10 gives 1000, 0.004 is raised to 100, 5000 would give
  // 500000 and is held at 400000, and a size that is not a number becomes 1200. Black is written
  // without a fill.
  const Case cases[] = {
      {10, {0, 0, 0}, "<a:r><a:rPr sz=\"1000\"></a:rPr><a:t>x</a:t></a:r>"},
      {0.004, {1, 0, 0}, "<a:r><a:rPr sz=\"100\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:rPr><a:t>x</a:t></a:r>"},
      {5000, {0, 0, 0}, "<a:r><a:rPr sz=\"400000\"></a:rPr><a:t>x</a:t></a:r>"},
      {nan, {0, 0, 0}, "<a:r><a:rPr sz=\"1200\"></a:rPr><a:t>x</a:t></a:r>"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_properties_xml("x", c.size, false, false, c.colour), c.xml) << c.size;
  EXPECT_EQ(run_properties_xml("a<b", 12, true, true, {0, 0, 0}), "<a:r><a:rPr sz=\"1200\" b=\"1\" i=\"1\"></a:rPr><a:t>a&lt;b</a:t></a:r>");

  // The last of the largest runs is the title; blank runs never are; it
  // keeps its spaces and does not come back in the body.
  const std::vector<ExportTextItem> runs{run(" First big ", 72, 740, 100, 30), run("   ", 72, 720, 100, 40),
                                         run("Second big", 72, 700, 100, 30), run(std::string(61, 'a'), 72, 600, 300, 10),
                                         run(std::string(60, 'b') + ".", 72, 560, 300, 10)};
  // The blank run is the largest at 40 points but is passed over. Of the two runs of 30 points the
  // later one, at index 2, wins.
  EXPECT_EQ(pptx_title_run(runs, {}), std::optional<std::size_t>(2));
  const Deck d = write_checked({page_of(runs)});
  const std::string slide = d.part("ppt/slides/slide1.xml");
  // The title box spans the content width, 7772400 - 2 * 485775 = 6800850, and its height is 45
  // points for the 30 point line, 45 * 12700 = 571500.
  EXPECT_NE(slide.find("name=\"Title 2\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off "
                       "x=\"485775\" y=\"628650\"/><a:ext cx=\"6800850\" cy=\"571500\"/>"),
            std::string::npos)
      << slide;
  EXPECT_NE(slide.find("<a:t>Second big</a:t>"), std::string::npos);
  // The first and the last match are at the same place, so the text occurs once and is not
  // repeated in the body.
  EXPECT_EQ(slide.find("<a:t>Second big</a:t>"), slide.rfind("<a:t>Second big</a:t>"));
  EXPECT_NE(slide.find("<a:t> First big </a:t>"), std::string::npos);
  // One text box of four paragraphs: 45 and 58 points for the 30 and 40 pt
  // lines, 32 each for the 61-byte ones (two lines of 13 points).
  EXPECT_NE(slide.find("name=\"TextBox 3\""), std::string::npos);
  EXPECT_EQ(slide.find("name=\"TextBox 4\""), std::string::npos);
  EXPECT_NE(slide.find("cy=\"" + std::to_string((45 + 58 + 32 + 32) * 12700) + "\""), std::string::npos) << slide;
  EXPECT_NE(slide.find("<a:spAutoFit/></a:bodyPr><a:lstStyle/><a:p>"), std::string::npos) << "what fits keeps its size";

  // A page of more text than its slide holds: one box that ends on the
  // slide (its room below the title), its text shrunk to fit.
  std::vector<ExportTextItem> full{run("Heading", 72, 760, 100, 20)};
  for (int k = 0; k < 60; ++k) full.push_back(run(std::string(90, 'w'), 72, 740 - 12.0 * k, 460, 10));
  const Deck tall = write_checked({page_of(full)});
  const std::string crowded = tall.part("ppt/slides/slide1.xml");
  const std::size_t box = crowded.find("name=\"TextBox 3\"");
  ASSERT_NE(box, std::string::npos) << crowded;
  // The search starts at the text box, which skips the same attributes in the title before it.
  // stoll stops at the closing quote, and -1 stands for a key that was not found.
  const auto number_after = [&](std::string_view key) {
    const std::size_t at = crowded.find(key, box);
    return at == std::string::npos ? -1 : std::stoll(crowded.substr(at + key.size()));
  };
  const long long y = number_after("<a:off x=\"485775\" y=\""), cy = number_after("cy=\"");
  // A missing offset gives -1, which would slip under the upper limit below, so it has to be ruled
  // out first.
  ASSERT_GT(y, 0);
  EXPECT_LE(y + cy, 10058400 - 628650) << "the box ends above the slide's bottom margin";
  EXPECT_NE(crowded.find("<a:normAutofit fontScale=\"", box), std::string::npos) << crowded.substr(box, 800);
}

TEST(ExportPptx, PicturesTablesAndShapeOrder) {
  ExportPageObject page = page_of({run("Above.", 72, 750, 60), run("Middle.", 72, 735, 60), run("Also.", 72, 720, 60)});
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // The last place of the three by three grid stays free, to see how the table fills a cell
      // that has no run.
      if (r == 2 && c == 2) continue;
      page.texts.push_back(run("t", 100 + 100.0 * c, 200 - 20.0 * r, 40));
    }
  }
  // With all runs at 10 points the last one becomes the title. This line takes that part, so no
  // cell of the table is pulled out of the grid.
  page.texts.push_back(run("Below.", 72, 100, 60));
  ExportImage image;
  image.format = "png";
  // Eight equal bytes are no real picture. They are enough here, because the tests look at names,
  // sizes and positions, and the package check parses only the XML parts.
  image.data = std::make_shared<const std::vector<std::uint8_t>>(8, std::uint8_t{1});
  image.x0 = 0;
  image.x1 = 800;
  image.y0 = 300;
  image.y1 = 700;
  page.images.push_back(image);
  ExportPageObject second = page_of({run("Next.", 72, 700, 60)});
  image.format = "jpg";
  second.images.push_back(image);
  const Deck d = write_checked({page, second});
  const std::string slide = d.part("ppt/slides/slide1.xml");
  // Title "Below." is the last of the largest (all 10 pt); text box, picture,
  // table follow as 3, 4, 5.
  EXPECT_NE(slide.find("name=\"Title 2\""), std::string::npos);
  EXPECT_NE(slide.find("name=\"TextBox 3\""), std::string::npos);
  EXPECT_NE(slide.find("name=\"Picture 4\""), std::string::npos);
  EXPECT_NE(slide.find("name=\"Table 5\""), std::string::npos);
  // The picture is scaled to the content width with its aspect kept.
  EXPECT_NE(slide.find("<a:off x=\"485775\" y=\""), std::string::npos);
  // The picture measures 800 by 400 points, twice as wide as high, so the content width of 6800850
  // goes with a height of 3400425.
  EXPECT_NE(slide.find("<a:ext cx=\"6800850\" cy=\"3400425\"/>"), std::string::npos) << slide;
  // The grid position no run fills is a cell with an empty run.
  EXPECT_NE(slide.find("<a:t></a:t>"), std::string::npos);
  // Media files are numbered through the whole deck, so the picture of the second page is image2,
  // while the relationship ids start again at rIdImg1 on each slide.
  EXPECT_NE(std::find(d.names.begin(), d.names.end(), "ppt/media/image1.png"), d.names.end());
  EXPECT_NE(std::find(d.names.begin(), d.names.end(), "ppt/media/image2.jpg"), d.names.end());
  EXPECT_NE(d.part("ppt/slides/_rels/slide2.xml.rels").find("Id=\"rIdImg1\" Type=\"http://schemas.openxmlformats.org/"
                                                            "officeDocument/2006/relationships/image\" Target=\"../media/image2.jpg\""),
            std::string::npos);
}

// Four pictures of a page, two by two, with a caption above and a line of
// text below them: on a slide that flows them down one after another, they
// would not fit with the text, and the line below them would be set past the
// slide's foot. They are made smaller together, so that every shape, the
// line below them included, lies on the slide.
TEST(ExportPptx, PicturesThatDoNotFitLeaveTheTextBelowThemOnTheSlide) {
  ExportPageObject page = page_of({run("Caption above the pictures", 50, 772, 160, 12),
                                   run("Words below the four pictures", 50, 212, 200, 12)});
  // Each picture is 250 by 230 points, in rows from 520 to 750 and from 280 to 510, between the
  // two lines of text. One below another at this size they would need 920 points, more than the
  // page's 792.
  for (const double y : {520.0, 280.0}) {
    for (const double x : {50.0, 320.0}) {
      ExportImage image;
      image.format = "jpg";
      image.data = std::make_shared<const std::vector<std::uint8_t>>(8, std::uint8_t{1});
      image.x0 = x, image.x1 = x + 250, image.y0 = y, image.y1 = y + 230;
      page.images.push_back(image);
    }
  }
  const Deck d = write_checked({page});
  const std::string slide = d.part("ppt/slides/slide1.xml");
  // The slide's height is read from the presentation itself, so the test still holds if the
  // geometry rules change.
  const std::regex size(R"re(<p:sldSz cx="([0-9]+)" cy="([0-9]+)"/>)re");
  std::smatch m;
  const std::string presentation = d.part("ppt/presentation.xml");
  ASSERT_TRUE(std::regex_search(presentation, m, size)) << presentation;
  const long long slide_height = std::stoll(m[2]);
  // Groups 2 and 4 are the top and the height of a shape, and their sum is its lower edge. Only
  // digits match, so a shape with a negative offset is not found and the count below comes out
  // short.
  const std::regex shape(R"re(<a:off x="([0-9]+)" y="([0-9]+)"/><a:ext cx="([0-9]+)" cy="([0-9]+)"/>)re");
  std::size_t shapes = 0;
  for (auto it = std::sregex_iterator(slide.begin(), slide.end(), shape); it != std::sregex_iterator(); ++it) {
    if (std::stoll((*it)[4]) == 0) continue;  // the group's own frame
    ++shapes;
    EXPECT_LE(std::stoll((*it)[2]) + std::stoll((*it)[4]), slide_height) << it->str();
  }
  // Two texts and four pictures make six. The count also keeps the loop from passing because it
  // found no shape.
  EXPECT_EQ(shapes, 6u);
  EXPECT_NE(slide.find("Words below the four pictures"), std::string::npos);
  EXPECT_EQ(count_of(slide, "<p:pic>"), 4u);
}

TEST(ExportPptx, SpanningCellsAndNarrowColumns) {
  // The run is 230 points wide from x = 100 and so ends at 330, over the third column, which goes
  // from 300 to 340.
  std::vector<ExportTextItem> runs{run("Spans all three columns", 100, 760, 230)};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) runs.push_back(run("c", 100 + 10.0 * c * 10, 740 - 20.0 * r, 40));
  }
  // A larger run takes the title, so that the cells, which share one size, all stay in the table.
  runs.push_back(run("Big title", 72, 780, 100, 30));
  const Deck d = write_checked({page_of(runs)});
  const std::string slide = d.part("ppt/slides/slide1.xml");
  EXPECT_NE(slide.find("<a:tc gridSpan=\"3\">"), std::string::npos) << slide;
  const std::string merged = "<a:tc hMerge=\"1\">";
  std::size_t n = 0;
  for (std::size_t at = slide.find(merged); at != std::string::npos; at = slide.find(merged, at + 1)) ++n;
  // A cell over three columns is followed by two placeholder cells, since a table row in DrawingML
  // keeps one cell for each grid column.
  EXPECT_EQ(n, 2u);
}

}  // namespace
