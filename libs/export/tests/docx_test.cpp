/*
 * Checks the DOCX writer by building pages in memory and comparing exact pieces of the XML that
 * comes out. Some tests call one function, such as docx_run_xml or docx_page_positioned, and need
 * no file. Others go through write_checked, which writes a whole package to a temporary directory,
 * runs the package checks on it and returns a Written whose part() reads entries back. Page
 * coordinates are points with y growing upwards, while the XML measures from the top of the page
 * in twips (20 a point), points or EMU (12700 a point), so many expected numbers are conversions
 * of the input. One test also drives write_pptx with the same entry writer.
 */
#include "export/docx.hpp"
#include "export/writers.hpp"

#include "layout_fixtures.hpp"
#include "package_checks.hpp"

#include "package-writers/zip_archive_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <memory>

namespace {

using namespace export_test;

// Stand for sizes and positions that are no usable number. The tests expect a finite fallback in
// the XML for them, as the text "nan" or "inf" would be no valid measure there.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A page of 612 x 792 points holding the given runs and no images. Tests that need another size or
// a background change the returned object.
ExportPageObject letter(std::vector<ExportTextItem> runs = {}) {
  ExportPageObject p;
  p.texts = std::move(runs);
  p.view_width = 612;
  p.view_height = 792;
  return p;
}

// The box is in page points with y up, so y1 is the top edge. The displayed width and height are
// taken from the box, and the format later shows up as the extension of the media entry
// ("word/media/image1.png").
ExportImage image_at(double x0, double y0, double x1, double y1, std::size_t bytes = 16, const char* format = "png") {
  ExportImage image;
  image.format = format;
  // Filler, not a real picture: the tests still expect a media entry for it, so writing an image
  // must not depend on its bytes being decodable.
  image.data = std::make_shared<const std::vector<std::uint8_t>>(bytes, std::uint8_t{7});
  image.x0 = x0;
  image.y0 = y0;
  image.x1 = x1;
  image.y1 = y1;
  image.width = x1 - x0;
  image.height = y1 - y0;
  return image;
}

// A written document together with the directory it lies in. The directory object is held by
// shared_ptr, so it lives as long as any copy of this struct and part() can still read the file
// after write_checked has returned.
struct Written {
  std::shared_ptr<base_testing::TempDir> dir = std::make_shared<base_testing::TempDir>("export-docx");
  std::filesystem::path file;
  std::vector<std::string> names;
  std::string part(const std::string& name) const { return zip_entry(file, name); }
};

// Writes the pages and checks the package. It returns a value, so it can use EXPECT but not
// ASSERT, which needs a void function: after a failed export it records the failure and carries
// on, with nothing saved at w.file.
Written write_checked(const std::vector<ExportPageObject>& pages, std::string_view title = "T",
                      std::optional<std::string_view> language = std::nullopt) {
  Written w;
  const ExportBytes bytes = write_docx(pages, title, language);
  // error() may be asked for only when there is no value, hence the choice inside the message.
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().message);
  w.file = *w.dir / "out.docx";
  if (bytes) save(w.file, *bytes);
  w.names = check_package(w.file);
  return w;
}

// Counts matches that do not overlap: the search resumes behind the last match, so "aa" is found
// once in "aaa". The text looked for must not be empty, or the search would never move on.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(ExportDocx, PageSizesAndSections) {
  struct Case {
    double w, h;
    const char* section;
  };
  // Twips, at 20 a point. 100 points give 2000, with margins of an eighth (250) and header and
  // footer at half of that (125). A Letter page's eighth would be 1530, but margins stop at 1440,
  // one inch. 5 points would be 100 twips and are raised to 144; 5000 points are cut to 31680, 22
  // inches; a width that is not a number becomes Letter's 12240.
  const Case cases[] = {
      {612, 792,
       "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
       "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"},
      {100, 100,
       "<w:pgSz w:w=\"2000\" w:h=\"2000\"/><w:pgMar w:top=\"250\" w:right=\"250\" w:bottom=\"250\" w:left=\"250\" "
       "w:header=\"125\" w:footer=\"125\" w:gutter=\"0\"/>"},
      {5, 5,
       "<w:pgSz w:w=\"144\" w:h=\"144\"/><w:pgMar w:top=\"18\" w:right=\"18\" w:bottom=\"18\" w:left=\"18\" "
       "w:header=\"9\" w:footer=\"9\" w:gutter=\"0\"/>"},
      {nan, 5000,
       "<w:pgSz w:w=\"12240\" w:h=\"31680\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
       "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(docx_section_properties(c.w, c.h),
              std::string("<w:sectPr><w:type w:val=\"nextPage\"/>") + c.section + "</w:sectPr>")
        << c.w << "x" << c.h;
  }
}

TEST(ExportDocx, RunSizesAndColours) {
  struct Case {
    double size;
    std::array<double, 3> colour;
    bool bold, italic;
    const char* props;
  };
  // w:sz counts half points: 11 gives 22, and 10.3 gives 20.6, rounded to 21. The result is held
  // between 2 and 3276, and a size that is not finite becomes 24, which is 12 points. Black text
  // carries no w:color element, so the first five cases expect none.
  const Case cases[] = {
      {11, {0, 0, 0}, false, false, "<w:sz w:val=\"22\"/>"},
      {10.3, {0, 0, 0}, false, false, "<w:sz w:val=\"21\"/>"},
      {0.5, {0, 0, 0}, false, false, "<w:sz w:val=\"2\"/>"},
      {2000, {0, 0, 0}, false, false, "<w:sz w:val=\"3276\"/>"},
      {nan, {0, 0, 0}, false, false, "<w:sz w:val=\"24\"/>"},
      {inf, {1, 0, 0}, true, true, "<w:b/><w:i/><w:color w:val=\"FF0000\"/><w:sz w:val=\"24\"/>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(docx_run_xml("a<b", c.bold, c.italic, c.colour, c.size),
              std::string("<w:r><w:rPr>") + c.props + "</w:rPr><w:t xml:space=\"preserve\">a&lt;b</w:t></w:r>")
        << c.size;
  }
}

TEST(ExportDocx, LanguageTags) {
  struct Case {
    const char* tag;
    std::optional<std::string> accepted;
    const char* attribute;
  };
  // The attribute depends on the script: Chinese and Japanese go to w:eastAsia, Hebrew and Persian
  // to w:bidi, the others to w:val. Spaces around a tag are trimmed. A one-letter subtag such as
  // "a" needs a longer one after it, so "en-a-b" fails, while behind "x" single letters are
  // allowed, so "en-x-a-b" passes.
  const Case cases[] = {
      {"en", "en", "w:val"},
      {"  pt-BR ", "pt-BR", "w:val"},
      {"zh-Hans-CN", "zh-Hans-CN", "w:eastAsia"},
      {"zh-Hant-TW", "zh-Hant-TW", "w:eastAsia"},
      {"ja", "ja", "w:eastAsia"},
      {"he", "he", "w:bidi"},
      {"fa-Arab", "fa-Arab", "w:bidi"},
      {"sr-Latn", "sr-Latn", "w:val"},
      {"en-x-a-b", "en-x-a-b", "w:val"},
      {"x-abc", std::nullopt, nullptr},
      {"e", std::nullopt, nullptr},
      {"en-a-b", std::nullopt, nullptr},
      {"en-a", std::nullopt, nullptr},
      {"en--US", std::nullopt, nullptr},
      {"english", std::nullopt, nullptr},
      {"en_US", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_language_tag(std::string_view(c.tag)), c.accepted) << c.tag;
  }
  EXPECT_EQ(valid_language_tag(std::nullopt), std::nullopt);
  // The same tags through a whole document. A refused tag does not fail the export; the styles
  // part is then written without its w:docDefaults element.
  for (const Case& c : cases) {
    const Written w = write_checked({letter({run("x", 72, 700, 10)})}, "T", std::string_view(c.tag));
    const std::string styles = w.part("word/styles.xml");
    if (c.accepted) {
      EXPECT_NE(styles.find(std::string("<w:lang ") + c.attribute + "=\"" + *c.accepted + "\"/>"), std::string::npos)
          << c.tag;
    } else {
      EXPECT_EQ(styles.find("w:docDefaults"), std::string::npos) << c.tag;
    }
  }
}

TEST(ExportDocx, PackageFrame) {
  // No pages at all still make a complete package with an empty body. In the title the carriage
  // return is kept as a character reference, and \x01, which XML 1.0 cannot hold, is dropped.
  const Written empty = write_checked({}, "A & <B>\r\x01");
  EXPECT_EQ(empty.names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                                    "docProps/core.xml", "word/document.xml", "word/styles.xml"}));
  EXPECT_NE(empty.part("word/document.xml").find("<w:body></w:body>"), std::string::npos);
  EXPECT_NE(empty.part("docProps/core.xml").find("<dc:title>A &amp; &lt;B&gt;&#13;</dc:title>"), std::string::npos);
  const std::string rels = empty.part("_rels/.rels");
  EXPECT_NE(rels.find("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/officeDocument\" Target=\"word/document.xml\"/><Relationship Id=\"rId2\" "
                      "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                      "Target=\"docProps/core.xml\"/></Relationships>"),
            std::string::npos)
      << rels;

  // One page without runs or images: the one-point paragraph, then the section.
  const Written blank = write_checked({letter()});
  EXPECT_NE(blank.part("word/document.xml")
                .find("<w:body><w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/></w:pPr></w:p>"
                      "<w:sectPr>"),
            std::string::npos);
  // Three pages: two section-break paragraphs and the body's own section.
  ExportPageObject small = letter({run("b", 10, 90, 10)});
  // A different size for the middle page lets its section be recognised by its width: 100 points
  // are w:w="2000".
  small.view_width = 100;
  small.view_height = 100;
  const Written three = write_checked({letter({run("a", 72, 700, 10)}), small, letter({run("c", 72, 700, 10)})});
  const std::string doc = three.part("word/document.xml");
  EXPECT_EQ(count(doc, "<w:sectPr>"), 3u);
  EXPECT_EQ(count(doc, "<w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/><w:sectPr>"),
            2u);
  EXPECT_NE(doc.find("w:w=\"2000\""), std::string::npos);
  EXPECT_TRUE(doc.ends_with("</w:sectPr></w:body></w:document>"));
}

TEST(ExportDocx, TablesInFlow) {
  ExportTable table;
  // Left edges of three columns. The first two widths follow from neighbouring edges: (200 - 72) x
  // 20 = 2560 and (400 - 200) x 20 = 4000 twips.
  table.column_edges = {72, 200, 400};
  table.x1 = 520;
  ExportCell wide;
  // One cell over the first two columns, so its width is their sum, 6560. The row says nothing
  // about the third column, and the writer has to fill it with an empty cell. That cell needs its
  // own paragraph, since a w:tc without one is not valid.
  wide.text = "wide";
  wide.column_span = 2;
  table.rows = {{wide}};
  const std::string xml = [&] {
    ExportTable t = table;
    return docx_table_xml(t);
  }();
  EXPECT_NE(xml.find("<w:tblGrid><w:gridCol w:w=\"2560\"/><w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"3196\"/>"
                     "</w:tblGrid>"),
            std::string::npos);
  EXPECT_NE(xml.find("<w:tcW w:w=\"6560\" w:type=\"dxa\"/><w:gridSpan w:val=\"2\"/>"), std::string::npos);
  EXPECT_EQ(count(xml, "<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr><w:p/></w:tc>"), 1u);
  // Four border values in the table become six elements in the XML, because the inner horizontal
  // and vertical lines are written as well.
  EXPECT_EQ(count(xml, "w:val=\"nil\""), 6u);
  table.borders = {1, 1, 1, 1};
  EXPECT_EQ(count(docx_table_xml(table), "w:val=\"single\""), 6u);

  // A page ending on a table gets the one-point paragraph after it.
  std::vector<ExportTextItem> runs;
  // Nine short runs in columns at x 100, 200 and 300 and rows 20 points apart. No ExportTable is
  // given, so the </w:tbl> in the expected text also shows that the layout recognised the grid.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) runs.push_back(run("c" + std::to_string(r) + std::to_string(c), 100 + 100.0 * c, 700 - 20.0 * r, 40));
  }
  const Written w = write_checked({letter(runs)});
  EXPECT_NE(w.part("word/document.xml")
                .find("</w:tbl><w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/></w:pPr></w:p>"
                      "<w:sectPr>"),
            std::string::npos);
}

TEST(ExportDocx, ModeChoice) {
  struct Case {
    const char* name;
    ExportPageObject page;
    bool positioned;
  };
  // The two angles lie on either side of the tolerance: a run at 0.1 still counts as upright and
  // its page flows, one at 0.2 makes the page positioned.
  ExportTextItem tilted = run("t", 72, 700, 50);
  tilted.angle = 0.1;
  ExportTextItem turned = run("t", 72, 700, 50);
  turned.angle = 0.2;
  // A 20 pt title over 10 pt text by more, and by exactly, half a point.
  const ExportTextItem title = run("Title", 72, 700, 100, 20);
  const ExportTextItem over = run("body text", 100, 680.6, 50, 10);
  const ExportTextItem touching = run("body text", 100, 680.5, 50, 10);
  // The text covers y 690 to 700 and the picture's top is at 695, so they share five points of
  // height and the page cannot flow.
  ExportPageObject with_image = letter({run("body text", 100, 700, 50, 10)});
  with_image.images.push_back(image_at(90, 650, 200, 695));
  const Case cases[] = {
      {"angle 0.1", letter({tilted}), false},
      {"angle 0.2", letter({turned}), true},
      {"large text overlapping", letter({title, over, run("more body text here", 72, 500, 100, 10)}), true},
      {"overlap of 0.5", letter({title, touching, run("more body text here", 72, 500, 100, 10)}), false},
      {"image under text", with_image, true},
      {"no runs", letter(), false},
      // A Letter page's column is 468 points wide: a word of 540 points
      // would be broken, a line of words that wide flows.
      {"a word wider than the column", letter({run(std::string(24, 'W'), 72, 700, 540, 24)}), true},
      {"a line of words as wide", letter({run("WWWW WWWW WWWW WWWW WWWW", 72, 700, 540, 24)}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(docx_page_positioned(c.page), c.positioned) << c.name;
}

TEST(ExportDocx, PositionedPages) {
  // Text boxes and anchored pictures count together over the document.
  ExportTextItem first = run("one", 72, 700, 30);
  first.angle = 0.5;
  ExportPageObject a = letter({first, run("two", 72, 650, 30)});
  a.images.push_back(image_at(100, 500, 300, 600));
  // The run is first made 12 points wide with its top at 200. Moving y0 down to 100 then gives the
  // tall, narrow box that a line read upwards occupies.
  ExportTextItem turned = run("up", 100, 200, 12, 12);
  turned.y0 = 100;
  turned.angle = 90;
  const ExportPageObject b = letter({turned});
  const Written w = write_checked({a, b});
  const std::string doc = w.part("word/document.xml");
  // The two runs of the first page take numbers 1 and 2 and its picture takes 3, so there is no
  // Text3 and the second page goes on with Text4. Restarting the count on a page would give two
  // shapes the same id.
  EXPECT_NE(doc.find("id=\"Text1\""), std::string::npos);
  EXPECT_NE(doc.find("id=\"Text2\""), std::string::npos);
  EXPECT_EQ(doc.find("id=\"Text3\""), std::string::npos);
  EXPECT_NE(doc.find("id=\"Text4\""), std::string::npos);
  // The 90 degree run: a box 12 high, turned to 270, a quarter longer than
  // its 100 points.
  EXPECT_NE(doc.find("width:125.000pt;height:12.000pt;rotation:270.000;z-index:1;"), std::string::npos) << doc;
  // The image: frame 200 x 100 at x 100..300, y 500..600 on a 792 pt page.
  EXPECT_NE(doc.find("relativeHeight=\"2\""), std::string::npos);
  // In EMU: left 100 x 12700 = 1270000, top (792 - 600) x 12700 = 2438400, and an extent of 200 x
  // 100 points as 2540000 x 1270000.
  EXPECT_NE(doc.find("<wp:posOffset>1270000</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\">"
                     "<wp:posOffset>2438400</wp:posOffset></wp:positionV><wp:extent cx=\"2540000\" cy=\"1270000\"/>"),
            std::string::npos);
  EXPECT_NE(doc.find("<a:xfrm rot=\"0\">"), std::string::npos);
  EXPECT_NE(w.part("word/_rels/document.xml.rels").find("Id=\"rIdImg1\""), std::string::npos);

  // z-index: large text behind, body-size text in front; hostile numbers
  // give the smallest box at the page's corner.
  ExportTextItem big = run("Big", 72, 700, 100, 30);
  big.angle = 1;
  // All four edges end up as nan or an infinity, so no part of the box can be taken from the run.
  ExportTextItem lost = run("lost", nan, nan, nan, 10);
  lost.x1 = inf;
  lost.y0 = -inf;
  std::vector<ExportTextItem> runs{big, lost};
  for (int i = 0; i < 10; ++i) runs.push_back(run("body", 72, 600 - 20.0 * i, 40, 10));
  const Written z = write_checked({letter(runs)});
  const std::string zd = z.part("word/document.xml");
  EXPECT_NE(zd.find("z-index:-2;"), std::string::npos);
  EXPECT_NE(zd.find("margin-left:0.000pt;margin-top:0.000pt;width:1.000pt;height:1.000pt;"), std::string::npos) << zd;
}

// A turned line's box is a quarter longer than its run, the room past the
// run's end, as an upright one is: a reader's substitute font set "Rotated
// page foxtrot golf" on a turned page wider than its box, and LibreOffice
// showed "foxtrot go". The box turns about its middle, so its text still
// begins where the run's does.
TEST(ExportDocx, ATurnedLineKeepsRoomPastItsEndAndItsStart) {
  struct Case {
    double angle;
    double x0, y0, x1, y1;       // the run's box on the page (y up)
    double start_x, start_y;     // where its text begins, from the top left
  };
  // The expected start is the middle of the short side at the end where reading begins, with y
  // counted from the top. For 90 degrees that is x = (100 + 112) / 2 = 106 and y = 792 - 100 =
  // 692; for -90 it is the upper end, 792 - 200 = 592. -90 and 270 are the same turn and must
  // agree.
  const Case cases[] = {
      {90, 100, 100, 112, 200, 106, 692},   // upwards: begins at its foot
      {-90, 100, 100, 112, 200, 106, 592},  // downwards: begins at its head
      {270, 100, 100, 112, 200, 106, 592},
      {180, 100, 500, 200, 512, 200, 286},  // leftwards: begins at its right
  };
  const std::regex box(
      R"re(margin-left:(-?[0-9.]+)pt;margin-top:(-?[0-9.]+)pt;width:([0-9.]+)pt;height:([0-9.]+)pt;rotation:([0-9.]+);)re");
  for (const Case& c : cases) {
    ExportTextItem turned = run("Rotated page foxtrot golf", c.x0, c.y1, c.x1 - c.x0, 12);
    turned.y0 = c.y0;
    turned.angle = c.angle;
    const Written w = write_checked({letter({turned, run("body", 72, 700, 30, 12)})});
    const std::string doc = w.part("word/document.xml");
    // The matches point into doc, so doc has to stay alive and unchanged while m is read.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(doc, m, box)) << doc;
    const double width = std::stod(m[3]), height = std::stod(m[4]);
    // The written margins place the box as if it were not turned, and the rotation about its
    // middle comes afterwards. So the middle is found first, then half the width is walked back
    // along the turned direction. For the 90 degree case the box lies at left 43.5, top 623.5 with
    // width 125: middle (106, 629.5), rotation 270, start y = 629.5 + 62.5 = 692.
    const double mid_x = std::stod(m[1]) + width / 2, mid_y = std::stod(m[2]) + height / 2;
    const double rad = std::stod(m[5]) * 0.017453292519943295;
    EXPECT_NEAR(height, 12, 0.001) << c.angle;
    EXPECT_NEAR(width, 125, 0.001) << c.angle;
    EXPECT_NEAR(mid_x - width / 2 * std::cos(rad), c.start_x, 0.01) << c.angle;
    EXPECT_NEAR(mid_y - width / 2 * std::sin(rad), c.start_y, 0.01) << c.angle;
  }
}

// A positioned page larger than Word's 22 inches (an A0 drawing with a turned
// label near its lower right corner, lines down its whole height and a
// picture near its foot) is set smaller as a whole: its size keeps the
// drawing's proportions, and every text box's middle and every picture lies
// on the page, where a box held to 22 inches on each axis would have left the
// page.
TEST(ExportDocx, APositionedPageLargerThanWordsKeepsItsBoxesOnThePage) {
  ExportPageObject a0;
  a0.view_width = 2384;
  a0.view_height = 3370;
  for (int i = 0; i < 40; ++i) a0.texts.push_back(run("Line of the drawing", 100, 3300 - 80.0 * i, 400, 30));
  // The label is 290 points long after y0 is lowered to 500. Its x of 2270 is beyond 1584, the 22
  // inch limit in points, so it leaves the page unless positions shrink along with the page.
  ExportTextItem label = run("Turned label", 2270, 790, 30, 30);
  label.y0 = 500;
  label.angle = 90;
  a0.texts.push_back(label);
  a0.images.push_back(image_at(1900, 100, 2300, 300));
  const Written w = write_checked({a0});
  const std::string doc = w.part("word/document.xml");
  const std::regex size(R"re(<w:pgSz w:w="([0-9]+)" w:h="([0-9]+)"/>)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(doc, m, size)) << doc;
  // Twips back to points. The height meets the limit, 1584, so the scale is 1584 / 3370, about
  // 0.47, and the width becomes about 1120.6. The tolerances leave room for rounding to whole
  // twips.
  const double page_w = std::stod(m[1]) / 20, page_h = std::stod(m[2]) / 20;
  EXPECT_NEAR(page_h, 1584, 0.05);
  EXPECT_NEAR(page_w / page_h, 2384.0 / 3370.0, 0.001);
  const std::regex box(R"re(margin-left:(-?[0-9.]+)pt;margin-top:(-?[0-9.]+)pt;width:([0-9.]+)pt;height:([0-9.]+)pt)re");
  std::size_t boxes = 0;
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), box); it != std::sregex_iterator(); ++it, ++boxes) {
    // Middles are compared, not edges, because the margins describe the box before it is turned.
    // The label's unturned frame is about 170 points wide around x 1074 and would reach past the
    // page's right edge, although the turned label does not.
    const double mid_x = std::stod((*it)[1]) + std::stod((*it)[3]) / 2;
    const double mid_y = std::stod((*it)[2]) + std::stod((*it)[4]) / 2;
    EXPECT_TRUE(mid_x > 0 && mid_x < page_w && mid_y > 0 && mid_y < page_h) << it->str();
  }
  // Forty lines and the label. Without this count the loop above would also pass if no box had
  // been found.
  EXPECT_EQ(boxes, 41u);
  const std::regex picture(R"re(<wp:posOffset>(-?[0-9]+)</wp:posOffset></wp:positionH><wp:positionV relativeFrom="page"><wp:posOffset>(-?[0-9]+)</wp:posOffset></wp:positionV><wp:extent cx="([0-9]+)" cy="([0-9]+)"/>)re");
  ASSERT_TRUE(std::regex_search(doc, m, picture)) << doc;
  EXPECT_GE(std::stod(m[1]), 0);
  EXPECT_GE(std::stod(m[2]), 0);
  EXPECT_LE((std::stod(m[1]) + std::stod(m[3])) / 12700, page_w);
  EXPECT_LE((std::stod(m[2]) + std::stod(m[4])) / 12700, page_h);
}

TEST(ExportDocx, ImagesInFlowAndTheirLimits) {
  ExportPageObject page = letter({run("caption", 72, 750, 40)});
  // 600 x 300 points, wider than the text column. The width becomes 468 points (5943600 EMU) and
  // the height shrinks by the same factor to 234 (2971800).
  page.images.push_back(image_at(0, 100, 600, 400));
  const Written w = write_checked({page});
  // Scaled into the 468 pt text column.
  EXPECT_NE(w.part("word/document.xml").find("<wp:extent cx=\"5943600\" cy=\"2971800\"/>"), std::string::npos);
  EXPECT_NE(std::find(w.names.begin(), w.names.end(), "word/media/image1.png"), w.names.end());

  // 1001 images: the 1000th is written, the 1001st is not; an image
  // without data is skipped.
  ExportPageObject many = letter();
  // Comes first on purpose: a skipped image must not use up a number or a place under the limit,
  // otherwise rIdImg1000 would be missing below.
  ExportImage none = image_at(0, 0, 10, 10);
  none.data = nullptr;
  many.images.push_back(none);
  // Steps of 0.7 keep all 1001 strips on the page, the last one at y 80 to 81. The formats
  // alternate so that both extensions occur hundreds of times, yet the content types must declare
  // each of them once.
  for (int i = 0; i < 1001; ++i) many.images.push_back(image_at(0, 780 - 0.7 * i, 10, 781 - 0.7 * i, 4, i % 2 ? "png" : "jpg"));
  const ExportBytes bytes = write_docx(std::vector<ExportPageObject>{many}, "T", std::nullopt);
  ASSERT_TRUE(bytes);
  const base_testing::TempDir dir("export-docx");
  save(dir / "many.docx", *bytes);
  const auto names = zip_names(dir / "many.docx");
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("word/media/"); }),
            1000);
  const std::string rels = zip_entry(dir / "many.docx", "word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("rIdImg1000"), std::string::npos);
  EXPECT_EQ(rels.find("rIdImg1001"), std::string::npos);
  const std::string types = zip_entry(dir / "many.docx", "[Content_Types].xml");
  EXPECT_EQ(count(types, "Extension=\"png\""), 1u);
  EXPECT_EQ(count(types, "Extension=\"jpg\""), 1u);
}

TEST(ExportDocx, Backgrounds) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::array<double, 3>>> backgrounds;
    bool written;
  };
  // 0.933 x 255 is 237.9, which rounds to 238, or EE in hexadecimal.
  const std::array<double, 3> grey{0.933, 0.933, 0.933};
  // A document has one background for all its pages, so it is written when the pages agree on a
  // colour. A page without one, a second colour or plain white leaves it out.
  const Case cases[] = {
      {"all EEEEEE", {grey, grey}, true},
      {"one page without", {grey, std::nullopt}, false},
      {"two colours", {grey, std::array<double, 3>{0.5, 0.5, 0.5}}, false},
      {"white", {std::array<double, 3>{1, 1, 1}}, false},
  };
  for (const Case& c : cases) {
    std::vector<ExportPageObject> pages;
    for (const auto& b : c.backgrounds) {
      pages.push_back(letter({run("x", 72, 700, 10)}));
      pages.back().background = b;
    }
    const Written w = write_checked(pages);
    const bool has = w.part("word/document.xml").find("<w:background w:color=\"EEEEEE\"/>") != std::string::npos;
    EXPECT_EQ(has, c.written) << c.name;
    // The settings part has to come and go with the background element; neither is expected
    // without the other.
    EXPECT_EQ(std::find(w.names.begin(), w.names.end(), "word/settings.xml") != w.names.end(), c.written) << c.name;
  }
}

TEST(ExportDocx, AnEntryThatCannotBeWrittenIsAnError) {
  // A format name that is not UTF-8 makes a media entry the ZIP layer refuses.
  ExportPageObject page = letter({run("x", 72, 700, 10)});
  page.images.push_back(image_at(72, 100, 172, 200, 16, "\xFF"));
  const ExportBytes bytes = write_docx(std::vector<ExportPageObject>{page}, "T", std::nullopt);
  // An assertion that ends the test, since error() must not be read from a result that holds
  // bytes.
  ASSERT_FALSE(bytes);
  EXPECT_TRUE(bytes.error().message.starts_with("the ZIP archive could not be written: ")) << bytes.error().message;
}

// The caller's entry writer sees every part of both packages; its refusal of
// one is the export's error, word for word, and no bytes come back.
TEST(ExportDocx, ARefusedEntryOfEitherPackageIsTheExportsError) {
  const std::vector<ExportPageObject> pages{letter({run("x", 72, 700, 10)})};
  for (const std::string failing : {"word/document.xml", "docProps/core.xml", "ppt/presentation.xml",
                                    "ppt/slides/slide1.xml"}) {
    // Set by the writer below, to tell a part that was never offered to it from a refusal that the
    // export ignored.
    bool refused = false;
    // Captures the loop's variables by reference, which is fine because the writer is used up
    // within the same round. Entries other than the failing one are passed on to the ordinary
    // function, so the export gets as far as the part under test.
    const varnosta::packages::ZipEntryWriter writer =
        [&](varnosta::packages::ZipArchiveWriter& archive, std::string_view name, std::span<const std::uint8_t> data,
            bool compress) -> varnosta::packages::ZipResult<void> {
      if (name == failing) {
        refused = true;
        return std::unexpected(varnosta::packages::ZipLayerError{failing + ": no room"});
      }
      return varnosta::packages::zip_writer_add_entry(archive, name, data, compress);
    };
    // The part's name decides which export runs: "word/" and "docProps/" go to write_docx, the
    // "ppt/" names to write_pptx.
    const bool word = failing.starts_with("word/") || failing.starts_with("docProps/");
    const ExportBytes bytes = word ? write_docx(pages, "T", std::nullopt, writer) : write_pptx(pages, "T", writer);
    EXPECT_TRUE(refused) << failing;
    ASSERT_FALSE(bytes) << failing;
    EXPECT_EQ(bytes.error().message, "the ZIP archive could not be written: " + failing + ": no room");
  }
}

TEST(ExportDocx, PythonDocxReadsTheDocument) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import docx'").status == 0, "python3-docx");
  // 20 pt against 10 pt body text is what makes the first line come back in the style "Heading 1".
  // The second page has its sides swapped, so a section with the wrong size would show in the
  // output.
  std::vector<ExportTextItem> runs{run("Big Heading", 72, 740, 200, 20), run("Body text here.", 72, 700, 100, 10)};
  ExportPageObject second = letter({run("Second page.", 72, 700, 100, 10)});
  second.view_width = 792;
  second.view_height = 612;
  const Written w = write_checked({letter(runs), second});
  // An independent reader prints style and text of each paragraph that has text, then the size and
  // left margin of each section. Empty paragraphs are passed over because the section break adds
  // one that belongs to no run. The path is quoted, as the command goes through a shell.
  const auto out = base_testing::run_command(
      "/usr/bin/python3 -c 'import sys, docx\n"
      "d = docx.Document(sys.argv[1])\n"
      "for p in d.paragraphs:\n"
      "  if p.text: print(p.style.name + \"|\" + p.text)\n"
      "for s in d.sections: print(s.page_width.pt, s.page_height.pt, s.left_margin.twips if hasattr(s.left_margin, \"twips\") else int(s.left_margin.pt * 20))\n' " +
      base_testing::shell_quote(w.file.string()));
  EXPECT_EQ(out.status, 0) << out.output;
  EXPECT_EQ(out.output,
            "Heading 1|Big Heading\nNormal|Body text here.\nNormal|Second page.\n612.0 792.0 1440\n792.0 612.0 1440\n");
}

}  // namespace
