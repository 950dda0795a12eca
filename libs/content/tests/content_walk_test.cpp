#include "content/content_walk.hpp"
#include "content/pages.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta::content;
using varnosta::pdf_testing::make_pdf;
using varnosta::pdf_testing::open_text;

std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// A one-page document whose content is `content`, with `resources` and any
// further objects (numbered from 5).
varnosta::pdf::CosDocument page_document(const std::string& content, const std::string& resources,
                                         const std::vector<std::string>& more = {}) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << " + resources +
          " >> >>",
      stream("", content)};
  bodies.insert(bodies.end(), more.begin(), more.end());
  return open_text(make_pdf(bodies));
}

std::expected<std::vector<ContentCover>, WalkError> covers_of(const varnosta::pdf::CosDocument& d) {
  auto budget = varnosta::pdf::default_decode_budget();
  return page_covers(d, list_pages(d).at(0).dictionary, budget);
}

TEST(ContentWalk, CoversTable) {
  struct Case {
    std::string content;
    std::vector<Rect> covers;
    // Painted only within an outline of its own, not all of its box.
    bool shaped = false;
  };
  const std::string ext =
      "/ExtGState << /Half << /ca 0.5 >> /Full << /ca 1 >> /Mul << /BM /Multiply >> "
      "/Dark << /BM [/Darken /Normal] >> /Scr << /BM /Screen >> /Burn << /BM /ColorBurn >> "
      "/Dodge << /BM /ColorDodge >> /Hard << /BM /HardLight >> /Diff << /BM /Difference >> "
      "/Norm << /BM /Normal >> /Masked << /SMask << /S /Luminosity /G 1 0 R >> >> >> /Shading << "
      "/Ax << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Extend [true true] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.2] /N 1 >> >> "
      "/Short << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.2] /N 1 >> >> >>";
  const std::vector<Case> cases = {
      {"2 0 0 2 0 0 cm 0 g 10 10 100 20 re f", {{20, 20, 220, 60}}},
      {"/Half gs 10 10 100 20 re f", {}},
      {"/Full gs 10 10 100 20 re f", {{10, 10, 110, 30}}},
      {"10 10 m 110 10 l 110 30 l 10 30 l h f", {{10, 10, 110, 30}}},
      {"10 10 m 110 10 l 110 30 l 10 30 l 10 10 l f", {{10, 10, 110, 30}}},
      // The same shape turned by 45 degrees paints its own outline, not
      // all of its box; a path that crosses itself is not taken.
      {"0.7071 0.7071 -0.7071 0.7071 0 0 cm 10 10 m 110 10 l 110 30 l 10 30 l h f",
       {{-14.142, 14.142, 70.71, 98.994}},
       true},
      {"10 10 m 110 30 l 110 10 l 10 30 l h f", {}},
      {"10 10 m 110 10 l 110 30 l 10 30 l h S", {}},
      {"10 10 100 20 re S", {}},
      // A clipping path leaves open only what lies within it, a curve's
      // what lies within its control points.
      {"10 10 100 20 re W n 0 0 5 5 re f", {}},
      {"10 10 100 20 re W n 0 0 50 50 re f", {{10, 10, 50, 30}}},
      {"q 10 10 100 20 re W n Q 0 0 50 50 re f", {{0, 0, 50, 50}}},
      {"10 10 m 60 10 l 60 60 l h W n 0 0 100 100 re f", {{10, 10, 60, 60}}, true},
      {"0.7071 0.7071 -0.7071 0.7071 0 0 cm 0 0 10 10 re W n 0.7071 -0.7071 0.7071 0.7071 0 0 cm "
       "0 0 100 100 re f",
       {{0, 0, 7.071, 14.142}},
       true},
      {"0 0 20 20 re W n 50 50 m 60 60 70 50 80 50 c W n 0 0 100 100 re f", {}},
      {"10 10 100 20 re W 0 0 50 50 re f", {{0, 0, 50, 50}}},
      // A shading extended at both ends paints all that a clip leaves
      // open, the page without a clip; nothing is known of one under a
      // clip of curves.
      {"10 10 100 20 re W n /Ax sh", {{10, 10, 110, 30}}},
      {"/Ax sh", {{0, 0, 612, 792}}},
      {"10 10 m 60 10 l 60 60 l h W n /Ax sh", {{10, 10, 60, 60}}, true},
      {"10 10 m 60 10 60 60 10 60 c h W n /Ax sh", {}},
      {"10 10 100 20 re W n /Short sh", {}},
      {"10 10 100 20 re W n /Half gs /Ax sh", {}},
      // Black multiplied or darkened stays black, white screened or
      // lightened stays white, whatever lies under it; other blends and
      // colours let it show. A graphics state changes only what it names.
      {"/Mul gs 0 0 10 10 re f", {{0, 0, 10, 10}}},
      {"/Dark gs 0 0 10 10 re f", {{0, 0, 10, 10}}},
      {"/Mul gs 1 g 0 0 10 10 re f", {}},
      {"/Scr gs 1 g 0 0 10 10 re f", {{0, 0, 10, 10}}},
      {"/Scr gs 0 0 10 10 re f", {}},
      {"/Burn gs 0 0 10 10 re f", {{0, 0, 10, 10}}},
      {"/Burn gs 1 g 0 0 10 10 re f", {}},
      {"/Dodge gs 1 g 0 0 10 10 re f", {{0, 0, 10, 10}}},
      {"/Dodge gs 0 g 0 0 10 10 re f", {}},
      {"/Hard gs 0 g 0 0 10 10 re f /Hard gs 1 0 0 rg 0 0 10 10 re f",
       {{0, 0, 10, 10}, {0, 0, 10, 10}}},
      {"/Hard gs 0.5 g 0 0 10 10 re f", {}},
      {"/Diff gs 0 g 0 0 10 10 re f /Diff gs 1 g 0 0 10 10 re f", {}},
      // A colour the walk does not read is not known to stay as it is.
      {"/Mul gs /DeviceGray cs 1 sc 0 0 10 10 re f", {}},
      {"/Mul gs /DeviceGray cs 1 sc 0 g 0 0 10 10 re f", {{0, 0, 10, 10}}},
      {"/Mul gs /Norm gs 0.5 g 0 0 10 10 re f", {{0, 0, 10, 10}}},
      {"/Half gs /Norm gs 0 0 10 10 re f", {}},
      {"/Masked gs /Half gs /Full gs 0 0 10 10 re f", {}},
      {"10 10 100 20 re 1 0 0 1 5 5 cm f", {}},
      {"Q Q 10 10 100 20 re f", {{10, 10, 110, 30}}},
      {"q 2 0 0 2 0 0 cm Q 10 10 100 20 re f", {{10, 10, 110, 30}}},
      {"10 10 m 20 20 30 30 40 40 c f", {}},
      // Squeezed onto a line, a rectangle paints nothing.
      {"1 1 1 1 0 0 cm 10 10 100 20 re f", {}},
      {"1 0 0 0 0 0 cm 10 10 100 20 re f", {}},
  };
  for (const auto& c : cases) {
    const auto document = page_document(c.content, ext);
    auto covers = covers_of(document);
    ASSERT_TRUE(covers) << c.content;
    std::vector<Rect> got;
    for (const auto& cover : *covers) got.push_back(cover.rect);
    ASSERT_EQ(got.size(), c.covers.size()) << c.content;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ((*covers)[i].outlines.empty(), !c.shaped) << c.content;
      EXPECT_NEAR(got[i].x0, c.covers[i].x0, 1e-9) << c.content;
      EXPECT_NEAR(got[i].y0, c.covers[i].y0, 1e-9) << c.content;
      EXPECT_NEAR(got[i].x1, c.covers[i].x1, 1e-9) << c.content;
      EXPECT_NEAR(got[i].y1, c.covers[i].y1, 1e-9) << c.content;
    }
  }
}

TEST(ContentWalk, OpaquePicturesCoverAndBlendedFillsDoNot) {
  const std::string image = "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8";
  const auto document = page_document(
      "q 100 0 0 50 10 20 cm /Im Do Q q 100 0 0 50 10 20 cm /Masked Do Q /Mul gs 0.5 g 0 0 10 10 "
      "re f",
      "/XObject << /Im 5 0 R /Masked 6 0 R >> /ExtGState << /Mul << /BM /Multiply >> >>",
      {stream(image, "x"), stream(image + " /SMask 5 0 R", "x")});
  auto covers = covers_of(document);
  ASSERT_TRUE(covers);
  ASSERT_EQ(covers->size(), 1u);
  EXPECT_EQ((*covers)[0].rect, (Rect{10, 20, 110, 70}));
  EXPECT_TRUE((*covers)[0].image);
}

TEST(ContentWalk, APictureSqueezedOntoALineCoversNothing) {
  const std::string image =
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8";
  for (const char* content : {"q 80 25 0 0 35 95 cm /Im Do Q", "q 80 0 0 0 35 95 cm /Im Do Q"}) {
    const auto document =
        page_document(content, "/XObject << /Im 5 0 R >>", {stream(image, std::string(1, '\0'))});
    auto covers = covers_of(document);
    ASSERT_TRUE(covers) << content;
    EXPECT_TRUE(covers->empty()) << content;
  }
}

// The bounding box is what the finding reports; what is painted is the
// turned square within it, so a line under a corner of the box alone is
// not hidden.
TEST(ContentWalk, RotatedRectangleGivesItsBoundingBox) {
  const auto document = page_document("0.7071 0.7071 -0.7071 0.7071 0 0 cm 0 0 10 10 re f", "");
  auto covers = covers_of(document);
  ASSERT_TRUE(covers);
  ASSERT_EQ(covers->size(), 1u);
  const ContentCover& cover = (*covers)[0];
  EXPECT_NEAR(cover.rect.x0, -7.071, 1e-9);
  EXPECT_NEAR(cover.rect.y1, 14.142, 1e-9);
  ASSERT_EQ(cover.outlines.size(), 1u);
  EXPECT_EQ(cover.outlines[0].size(), 4u);
  CoverTextLine corner;
  corner.glyph_boxes = {{3.5, 0, 7, 3.5}};
  corner.bbox = corner.glyph_boxes[0];
  EXPECT_TRUE(cover_hides_text(cover.rect, corner));
  EXPECT_FALSE(cover_hides_text(cover.rect, corner, cover.outlines));
  CoverTextLine middle;
  middle.glyph_boxes = {{-2, 5, 2, 9}};
  middle.bbox = middle.glyph_boxes[0];
  EXPECT_TRUE(cover_hides_text(cover.rect, middle, cover.outlines));
}

// Pieces of a painting that overlap are not counted twice: three copies
// of a triangle over three tenths of a box leave it showing.
TEST(CoverTests, OverlappingPiecesCountOnce) {
  const Outline triangle{{0, 0}, {10, 0}, {0, 6}};
  const std::vector<Outline> thrice{triangle, triangle, triangle};
  const Rect box{0, 0, 10, 10};
  EXPECT_NEAR(covered_area(box, box, std::vector<Outline>{triangle}), 30, 1e-9);
  EXPECT_LE(covered_area(box, box, thrice), 30);
  EXPECT_GE(covered_area(box, box, thrice), 25);
  CoverTextLine line;
  line.glyph_boxes = {box};
  line.bbox = box;
  EXPECT_FALSE(cover_hides_text(box, line, thrice));
  // Two halves side by side are the whole, but for the cells the seam
  // cuts.
  const std::vector<Outline> halves{{{0, 0}, {5, 0}, {5, 10}, {0, 10}},
                                    {{5, 0}, {10, 0}, {10, 10}, {5, 10}}};
  EXPECT_GE(covered_area(box, box, halves), 90);
  EXPECT_TRUE(cover_hides_text(box, line, halves));
}

TEST(ContentWalk, FillColours) {
  for (auto [content, colour] : std::vector<std::pair<std::string, std::array<double, 3>>>{
           {"0.25 g 0 0 1 1 re f", {0.25, 0.25, 0.25}},
           {"1 0 0.5 rg 0 0 1 1 re f", {1, 0, 0.5}},
           {"0 1 0 0.5 k 0 0 1 1 re f", {0.5, 0, 0.5}},
           {"2 g 0 0 1 1 re f", {1, 1, 1}}}) {
    auto covers = covers_of(page_document(content, ""));
    ASSERT_TRUE(covers && covers->size() == 1) << content;
    EXPECT_EQ((*covers)[0].colour, colour) << content;
  }
}

TEST(ContentWalk, FormCoverTakesThePlaceOfItsDo) {
  // The page has two content streams; the form, drawn by the second one's
  // second operation, fills a rectangle under its Matrix and the page's cm.
  const auto document = open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Contents [4 0 R 5 0 R] /Resources << /XObject << /Fm 6 0 R >> >> >>",
      stream("", "2 0 0 2 0 0 cm"),
      stream("", "q /Fm Do Q"),
      stream("/Type /XObject /Subtype /Form /BBox [0 0 5 5] /Matrix [1 0 0 1 10 0]",
             "0 0 100 100 re f"),
  }));
  auto covers = covers_of(document);
  ASSERT_TRUE(covers);
  ASSERT_EQ(covers->size(), 1u);
  // The form's box clips the fill.
  EXPECT_EQ((*covers)[0].rect, (Rect{20, 0, 30, 10}));
  EXPECT_EQ((*covers)[0].part, 1u);
  EXPECT_EQ((*covers)[0].operation, 2u);
}

TEST(ContentWalk, ContentTheDefaultViewHidesCoversNothing) {
  struct Case {
    const char* content;
    std::size_t covers;
  };
  const Case cases[] = {
      {"/OC /Off BDC 10 10 100 20 re f EMC", 0},
      {"/OC /On BDC 10 10 100 20 re f EMC", 1},
      {"/OC /Off BDC /Span BMC EMC 10 10 100 20 re f EMC 0 0 5 5 re f", 1},
      {"/OC /Off BDC /Fm Do EMC", 0},
      {"/HiddenForm Do /Im Do", 0},
      {"/Fm Do", 1},
  };
  for (const Case& c : cases) {
    const auto document = open_text(make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R 7 0 R] /D << /OFF [6 0 R] >> "
        ">> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Contents 4 0 R /Resources << /Properties << /Off 6 0 R /On 7 0 R >> "
        "/XObject << /Fm 5 0 R /HiddenForm 8 0 R /Im 9 0 R >> >> >>",
        stream("", c.content),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 50 50 re f"),
        "<< /Type /OCG /Name (Off) >>",
        "<< /Type /OCG /Name (On) >>",
        stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /OC 6 0 R", "0 0 50 50 re f"),
        stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8 /OC 6 0 R",
               std::string(1, '\0')),
    }));
    auto covers = covers_of(document);
    ASSERT_TRUE(covers) << c.content;
    EXPECT_EQ(covers->size(), c.covers) << c.content;
  }
}

TEST(ContentWalk, SelfDrawingFormStops) {
  // A form that draws itself: the nesting bound, or the form count when the
  // budget is smaller.
  const auto document = open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Contents 4 0 R /Resources << /XObject << /Me 5 0 R >> >> >>",
      stream("", "0 0 1 1 re f /Me Do"),
      stream("/Subtype /Form /Resources << /XObject << /Me 5 0 R >> >>", "0 0 1 1 re f /Me Do"),
  }));
  const auto page = list_pages(document).at(0).dictionary;
  auto budget = varnosta::pdf::default_decode_budget();
  auto deep = page_covers(document, page, budget);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "form XObjects nest deeper than the audit follows");
  budget = varnosta::pdf::default_decode_budget();
  budget.streams_left = 3;
  auto counted = page_covers(document, page, budget);
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error().text(), "content walk entered more form XObjects than the audit follows");
}

TEST(CoverTests, HidesText) {
  const Rect cover{0, 0, 10, 10};
  CoverTextLine half;
  half.glyph_boxes = {{5, 0, 15, 10}};
  half.bbox = {5, 0, 15, 10};
  EXPECT_TRUE(cover_hides_text(cover, half));

  // Two boxes each 30 % under the cover: not covered by the boxes.
  CoverTextLine thirty;
  thirty.glyph_boxes = {{7, 0, 17, 10}, {7, 20, 17, 30}};
  thirty.bbox = {7, 0, 17, 30};
  EXPECT_FALSE(cover_hides_text(cover, thirty));
  // Boxes each 30 % under the cover: the bounding box decides, when at
  // least 40 % of it is under the cover and a box touches it.
  CoverTextLine sparse;
  sparse.glyph_boxes = {{0, 0, 10, 10}, {90, 0, 100, 10}};
  sparse.bbox = {0, 0, 100, 10};
  EXPECT_TRUE(cover_hides_text(Rect{7, 0, 93, 10}, sparse));
  EXPECT_FALSE(cover_hides_text(Rect{10, 0, 90, 10}, sparse));
  // Without glyph boxes, 40 % of the line's middle band (2.5 to 6.5 of
  // its height of 10) must be under the cover.
  CoverTextLine no_boxes;
  no_boxes.bbox = {0, 0, 10, 10};
  EXPECT_TRUE(cover_hides_text(Rect{0, 0, 10, 4.2}, no_boxes));
  EXPECT_FALSE(cover_hides_text(Rect{0, 0, 10, 4}, no_boxes));
  // A figure right above a caption overlaps the top half of its glyph boxes,
  // where lower-case letters have no ink: the caption is not hidden.
  CoverTextLine caption;
  caption.glyph_boxes = {{0, 0, 10, 10}, {10, 0, 20, 10}};
  caption.bbox = {0, 0, 20, 10};
  EXPECT_FALSE(cover_hides_text(Rect{-50, 5, 70, 200}, caption));
  EXPECT_TRUE(cover_hides_text(Rect{-50, 2, 70, 200}, caption));
  EXPECT_DOUBLE_EQ(overlap_area_sum({{0, 0, 2, 2}, {1, 1, 3, 3}}, {1, 1, 2, 2}), 2);
  EXPECT_EQ(overlap_area_sum({}, cover), 0);
}

TEST(CoverTests, CoveredTextJoinsSpans) {
  CoverTextLine line;
  line.text = " alpha beta gamma ";
  line.glyph_boxes = {{0, 0, 1, 1}, {10, 0, 11, 1}, {20, 0, 21, 1}};
  line.spans = {{"alpha", 1, false}, {"beta", 2, true}, {"gamma", 3, false}};
  std::string out;
  covered_text({0, 0, 12, 1}, line, out);
  EXPECT_EQ(out, "alpha beta");
  out.clear();
  covered_text({0, 0, 1, 1}, line, out);
  EXPECT_EQ(out, "alpha");
  out.clear();
  covered_text({50, 50, 60, 60}, line, out);
  EXPECT_EQ(out, "alpha beta gamma");
}

TEST(CoverTests, SmallHelpers) {
  EXPECT_DOUBLE_EQ(relative_luminance(1, 1, 1), 1);
  EXPECT_DOUBLE_EQ(relative_luminance(0, 0, 0), 0);
  ReportBudget budget{200, 0};
  EXPECT_EQ(charge_report_budget(budget, std::string("abc")), "abc");
  EXPECT_EQ(budget.used, 75u);
  EXPECT_EQ(charge_report_budget(budget, std::nullopt), "");
  EXPECT_FALSE(charge_report_budget(budget, std::string("x")));
}

}  // namespace
