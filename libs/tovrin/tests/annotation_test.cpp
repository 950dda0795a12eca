/*
 * Draws one-page documents carrying annotations and reads single pixels to tell which appearance,
 * if any, reached the page. One test runs a table of cases through the same loop, each with its
 * own objects and draw options, and compares the centre and a corner. The other turns the page and
 * checks where a NoRotate annotation lands.
 */
#include "render_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrin {
namespace {

using testing::one_page;
using testing::render_doc;
using testing::stream_object;

// A square appearance filling its box with one colour.
std::string appearance(const std::string& colour) {
  // The fill covers the form's box exactly. Fitted to the 50 wide Rect most cases use, the 10 wide
  // box grows five times, so the page's centre lies well inside the colour.
  return stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", colour + " rg 0 0 10 10 re f");
}

// White is also the bare page, so a case expecting it says that nothing was drawn at the centre.
constexpr std::array<int, 3> white{255, 255, 255};
constexpr std::array<int, 3> red{255, 0, 0};
constexpr std::array<int, 3> blue{0, 0, 255};

// The rows are filled by position and many stop after at_centre. A new field belongs at the end
// with a default, or the values in existing rows shift.
struct AnnotCase {
  std::string name;
  std::string annots;  // the Annots array's entries
  // Keyed by object number: 5 and 6 hold annotations, 20 and 21 the appearance streams they refer
  // to.
  std::map<int, std::string> objects;
  std::array<int, 3> at_centre;
  PageDrawOptions options = {};
  std::string page_extra = "";
};

// Where two annotations share one rectangle, the red and blue appearances show which was painted
// last: a grouped reply covers its square in blue, while a reply without RT is left out and the
// red stays.
TEST(RasterAnnotations, PassesFlagsAndAppearances) {
  const std::string red_ap = appearance("1 0 0");
  const std::string blue_ap = appearance("0 0 1");
  // The extra entries go after AP inside the same dictionary, so a case adds only what it tests,
  // such as a flag or a reply link.
  auto square = [](int ap, const std::string& extra = "") {
    return "<< /Type /Annot /Subtype /Square /Rect [25 25 75 75] /AP << /N " + std::to_string(ap) + " 0 R >> " +
           extra + " >>";
  };
  // The middle 0 is the generation, matching the "5 0 R" by which the cases refer to the
  // annotation.
  auto visible_list = [](int number, bool visible) {
    return std::make_shared<const std::vector<AnnotationVisibility>>(
        std::vector<AnnotationVisibility>{{static_cast<std::uint32_t>(number), 0, visible}});
  };
  // In /F, 1 is Invisible, 2 Hidden and 32 NoView. Invisible hides only subtypes that are not
  // standard, hence the pair of cases with it. A highlight's QuadPoints come eight numbers to a
  // quadrilateral, so 12 numbers are refused as a whole, not drawn up to the first eight. Its
  // colour needs one, three or four components, so two give nothing.
  std::vector<AnnotCase> cases = {
      {"drawn", "5 0 R", {{5, square(20)}, {20, red_ap}}, red},
      {"hidden flag", "5 0 R", {{5, square(20, "/F 2")}, {20, red_ap}}, white},
      {"NoView flag", "5 0 R", {{5, square(20, "/F 32")}, {20, red_ap}}, white},
      {"hidden but listed visible", "5 0 R", {{5, square(20, "/F 2")}, {20, red_ap}}, red,
       PageDrawOptions{.annotation_visibility = visible_list(5, true)}},
      {"listed invisible", "5 0 R", {{5, square(20)}, {20, red_ap}}, white,
       PageDrawOptions{.annotation_visibility = visible_list(5, false)}},
      {"listed-visible popup is still not drawn", "5 0 R",
       {{5, "<< /Subtype /Popup /Rect [25 25 75 75] /F 2 /AP << /N 20 0 R >> >>"}, {20, red_ap}}, white,
       PageDrawOptions{.annotation_visibility = visible_list(5, true)}},
      {"unknown subtype with Invisible", "5 0 R",
       {{5, "<< /Subtype /Whatever /Rect [25 25 75 75] /F 1 /AP << /N 20 0 R >> >>"}, {20, red_ap}}, white},
      {"standard subtype with Invisible", "5 0 R", {{5, square(20, "/F 1")}, {20, red_ap}}, red},
      {"reply without RT", "5 0 R 6 0 R", {{5, square(20)}, {6, square(21, "/IRT 5 0 R")}, {20, red_ap}, {21, blue_ap}},
       red},
      {"reply grouped", "5 0 R 6 0 R",
       {{5, square(20)}, {6, square(21, "/IRT 5 0 R /RT /Group")}, {20, red_ap}, {21, blue_ap}}, blue},
      {"widget before square is drawn after it", "6 0 R 5 0 R",
       {{5, square(20)},
        {6, "<< /Subtype /Widget /Rect [25 25 75 75] /AP << /N 21 0 R >> >>"},
        {20, red_ap},
        {21, blue_ap}},
       blue},
      {"appearance states without AS", "5 0 R",
       {{5, "<< /Subtype /Square /Rect [25 25 75 75] /AP << /N << /On 20 0 R >> >> >>"}, {20, red_ap}}, white},
      {"appearance state chosen by AS", "5 0 R",
       {{5, "<< /Subtype /Square /Rect [25 25 75 75] /AS /On /AP << /N << /On 20 0 R /Off 21 0 R >> >> >>"},
        {20, red_ap},
        {21, blue_ap}},
       red},
      {"zero-width box is skipped", "5 0 R",
       {{5, square(20)}, {20, stream_object("/Subtype /Form /BBox [0 0 0 10]", "1 0 0 rg 0 0 10 10 re f")}}, white},
      {"widgets and links only", "5 0 R", {{5, square(20)}, {20, red_ap}}, white,
       PageDrawOptions{.widgets_and_links_only = true}},
      {"annotations off", "5 0 R", {{5, square(20)}, {20, red_ap}}, white, PageDrawOptions{.draw_annotations = false}},
      {"inline annotation dictionary", "<< /Subtype /Square /Rect [25 25 75 75] /AP << /N 20 0 R >> >>",
       {{20, red_ap}}, red},
      {"highlight from its quadrilaterals", "5 0 R",
       {{5, "<< /Subtype /Highlight /Rect [0 0 100 100] /QuadPoints [25 75 75 75 25 25 75 25] /C [0 0 1] >>"}},
       blue},
      {"highlight with 12 numbers", "5 0 R",
       {{5, "<< /Subtype /Highlight /Rect [0 0 100 100] /QuadPoints [25 75 75 75 25 25 75 25 1 1 1 1] /C [0 0 1] "
            ">>"}},
       white},
      {"highlight with two colour components", "5 0 R",
       {{5, "<< /Subtype /Highlight /Rect [0 0 100 100] /QuadPoints [25 75 75 75 25 25 75 25] /C [0 1] >>"}}, white},
      {"highlight with AP states but no AS falls back to quads", "5 0 R",
       {{5, "<< /Subtype /Highlight /Rect [0 0 100 100] /AP << /N << /On 20 0 R >> >> "
            "/QuadPoints [25 75 75 75 25 25 75 25] /C [1 0 0] >>"},
        {20, blue_ap}},
       red},
  };
  // The page as printed draws what prints and is not viewed, written in
  // place in Annots as well as referred to; Hidden still hides it, and a
  // comment that does not print stays off paper.
  const PageDrawOptions printed{.printed_comments_shown = true};
  // Left open after /F: each case adds its flag number and the closing brackets. Written in place,
  // the annotation has no object number of its own, so the objects hold only its appearance.
  const std::string in_place = "<< /Subtype /Square /Rect [25 25 75 75] /AP << /N 20 0 R >> /F ";
  // 36 is 4 (Print) plus 32 (NoView). The same annotation must be missing when viewed and present
  // when printed, so only the option differs between this case and the next.
  cases.push_back(
      {"print and NoView, viewed", "5 0 R", {{5, square(20, "/F 36")}, {20, red_ap}}, white});
  cases.push_back({"print and NoView, printed",
                   "5 0 R",
                   {{5, square(20, "/F 36")}, {20, red_ap}},
                   red,
                   printed});
  cases.push_back({"print and NoView in place, viewed", in_place + "36 >>", {{20, red_ap}}, white});
  cases.push_back(
      {"print and NoView in place, printed", in_place + "36 >>", {{20, red_ap}}, red, printed});
  // 38 is 36 plus 2 (Hidden), and Hidden wins even when printing.
  cases.push_back({"hidden too, printed", in_place + "38 >>", {{20, red_ap}}, white, printed});
  // 32 alone lacks the Print bit, so the annotation shows neither on screen nor on paper.
  cases.push_back(
      {"NoView unprinted, printed", in_place + "32 >>", {{20, red_ap}}, white, printed});
  cases.push_back({"listed invisible wins over printing",
                   "5 0 R",
                   {{5, square(20, "/F 36")}, {20, red_ap}},
                   white,
                   PageDrawOptions{.annotation_visibility = visible_list(5, false),
                                   .printed_comments_shown = true}});
  // The appearance override replaces the annotation's own.
  cases.push_back({"appearance override", "5 0 R", {{5, square(20)}, {20, red_ap}, {21, blue_ap}}, blue,
                   PageDrawOptions{.appearance_overrides = std::make_shared<const std::vector<AppearanceOverride>>(
                                       std::vector<AppearanceOverride>{{5, 0, 21, 0}})}});
  // For the highlights, whose Rect is the whole page, the corner pixel checks that the fill keeps
  // to the quadrilateral from 25 to 75.
  for (const AnnotCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = one_page("", "<< >>", c.objects, "/MediaBox [0 0 100 100] /Annots [" + c.annots + "]" + c.page_extra);
    const auto r = render_doc(doc, 0, {}, c.options);
    // A fatal check: a page that fails to draw ends the test, and the cases after it do not run.
    ASSERT_FALSE(r.error);
    const auto px = r.at(50, 50);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], c.at_centre[k], 2) << "channel " << k;
    // Nothing lands outside the annotation's rectangle.
    EXPECT_EQ(r.at(10, 10), (std::array<int, 4>{255, 255, 255, 255}));
  }
}

// Both subtypes get the same flag, rectangle and appearance, so a difference in the result comes
// from the subtype alone.
TEST(RasterAnnotations, NoRotateTurnsAgainstThePage) {
  // A page turned by 90 degrees; a NoRotate Text note stays upright about
  // its rectangle's upper-left corner, a NoRotate Link does not.
  const std::string ap = stream_object("/Subtype /Form /BBox [0 0 20 10]", "1 0 0 rg 0 0 20 10 re f");
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "text");
    const std::string subtype = link ? "/Link" : "/Text";
    // The rectangle is 20 by 10 like the form's box, so the appearance is placed at its own size
    // and only its turning moves the edges.
    auto doc = one_page("", "<< >>",
                        {{5, "<< /Subtype " + subtype + " /F 16 /Rect [40 40 60 50] /AP << /N 20 0 R >> >>"},
                         {20, ap}},
                        "/MediaBox [0 0 100 100] /Rotate 90 /Annots [5 0 R]");
    // Channel 1, green, is read below because red and white both have 255 in the first channel:
    // green is 0 where the appearance was painted and 255 on the bare page.
    const auto r = render_doc(doc);
    // Page point (x, y) lands at raster (y, x) on this page.
    if (link) {
      // The rectangle as placed: raster x 40..50, y 40..60.
      EXPECT_EQ(r.at(45, 50)[1], 0);
      // x 60 lies past the placed rectangle's right edge at 50, so paint here would mean the link
      // had been turned.
      EXPECT_EQ(r.at(60, 45)[1], 255);
    } else {
      // Turned about (40, 50) to page x 40..50, y 50..70: raster x 50..70,
      // y 40..50, 20 wide along the raster's x as drawn upright.
      EXPECT_EQ(r.at(60, 45)[1], 0);
      // x 45 lies left of the turned note, which begins at 50, so paint here would mean the note
      // had turned with the page.
      EXPECT_EQ(r.at(45, 50)[1], 255);
    }
  }
}

}  // namespace
}  // namespace tovrin
