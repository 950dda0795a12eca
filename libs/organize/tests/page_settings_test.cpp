// Page boxes and page transitions.
#include "organize/page_boxes.hpp"
#include "organize/page_transitions.hpp"

#include "organize_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace organize_test;
using namespace varnosta::organize;
namespace pdf = varnosta::pdf;

// Goes through PDF number objects so that the corners are printed as in a file, 612 and not
// 612.000000.
std::string box_text(const BoxRect& r) {
  return text(CosObject::array({CosObject::real(r.x0), CosObject::real(r.y0), CosObject::real(r.x1), CosObject::real(r.y1)}));
}

// The order is media, crop, bleed, trim, art; the expected texts below rely on it.
std::string boxes_text(const PageBoxes& b) {
  return box_text(b.media) + box_text(b.crop) + box_text(b.bleed) + box_text(b.trim) + box_text(b.art);
}

TEST(PageBoxes, Reading) {
  struct Case {
    const char* page;
    const char* expected;
  };
  // Without a usable media box a page is 612 by 792, as with three numbers or a box of no height.
  // A crop box wholly outside the media box is ignored, and a trim box that sticks out is cut to
  // it. Corners in the wrong order are swapped. In the last case trim and art fall back to the
  // crop box, not the media box, while the bleed box keeps its own values outside the crop.
  const Case cases[] = {
      {"", "[0 0 612 792][0 0 612 792][0 0 612 792][0 0 612 792][0 0 612 792]"},
      {"/CropBox [700 0 800 100] /TrimBox [500 700 700 900]",
       "[0 0 612 792][0 0 612 792][0 0 612 792][500 700 612 792][0 0 612 792]"},
      {"/MediaBox [0 0 /X 612 792]", "[0 0 612 792][0 0 612 792][0 0 612 792][0 0 612 792][0 0 612 792]"},
      {"/MediaBox [0 0 612] /ArtBox [612 792 0 0]",
       "[0 0 612 792][0 0 612 792][0 0 612 792][0 0 612 792][0 0 612 792]"},
      {"/MediaBox [10 10 110 10]", "[0 0 612 792][0 0 612 792][0 0 612 792][0 0 612 792][0 0 612 792]"},
      {"/CropBox [10 10 20 20] /BleedBox 9 0 R", "[0 0 100 200][10 10 20 20][5 5 6 6][10 10 20 20][10 10 20 20]"},
  };
  for (const Case& c : cases) {
    // The five nulls fill objects 4 to 8 so that the referenced bleed box is object 9. The case
    // that uses it also gets a media box on the parent node, which tests inheritance.
    const CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R >>",
                               "<< /Type /Pages /Kids [3 0 R] " +
                                   std::string(std::string_view(c.page).find("BleedBox 9") != std::string_view::npos
                                                   ? "/MediaBox [0 0 100 200]"
                                                   : "") +
                                   " >>",
                               std::string("<< /Type /Page /Parent 2 0 R ") + c.page + " >>", "null", "null", "null",
                               "null", "null", "[5 5 6 6]"});
    auto boxes = read_page_boxes(d);
    ASSERT_TRUE(boxes);
    ASSERT_EQ(boxes->size(), 1u);
    EXPECT_EQ(boxes_text((*boxes)[0]), c.expected) << c.page;
  }
}

TEST(PageBoxes, SetAndRemove) {
  using K = BoxChange::Kind;
  struct Case {
    PageBoxKind box;
    BoxChange change;
    const char* page;  // the page afterwards, or the refusal
  };
  const double nan = std::nan("");
  // A crop box is cut to the media box, while a media box just has its corners put in order.
  // Margins are left, bottom, right and top: 10, 20, 30 and 40 on 612 by 792 give [10 20 582 752].
  // A right margin of 611.5 leaves half a point of width. The corners at -1e308 and 1e308 are
  // finite, but their distance overflows to infinity. A margin of -0.0 passes as zero and is
  // written as 0.
  const Case cases[] = {
      {PageBoxKind::CropBox, {K::SetRectangle, {-100, -100, 1000, 1000}},
       "<</Type /Page/Parent 2 0 R/CropBox [0 0 612 792]>>"},
      {PageBoxKind::MediaBox, {K::SetRectangle, {1000, 1000, -100, -100}},
       "<</Type /Page/Parent 2 0 R/MediaBox [-100 -100 1000 1000]>>"},
      {PageBoxKind::TrimBox, {K::Margins, {10, 20, 30, 40}}, "<</Type /Page/Parent 2 0 R/TrimBox [10 20 582 752]>>"},
      {PageBoxKind::ArtBox, {K::Margins, {-0.0, 0, 0, 0}}, "<</Type /Page/Parent 2 0 R/ArtBox [0 0 612 792]>>"},
      {PageBoxKind::CropBox, {K::Margins, {0, 0, 611.5, 0}}, "page 1 would be smaller than a point"},
      {PageBoxKind::CropBox, {K::Margins, {0, -1, 0, 0}}, "margins must be zero or more"},
      {PageBoxKind::CropBox, {K::Margins, {0, nan, 0, 0}}, "margins must be zero or more"},
      {PageBoxKind::CropBox, {K::SetRectangle, {0, 0, std::numeric_limits<double>::infinity(), 1}},
       "the rectangle is not a number"},
      {PageBoxKind::MediaBox, {K::SetRectangle, {-1e308, 0, 1e308, 1}}, "the rectangle is not a number"},
      {PageBoxKind::MediaBox, {K::Remove, {}}, "the media box can't be removed"},
  };
  for (const Case& c : cases) {
    CosDocument d = doc(flat_pages(1));
    auto set = set_page_boxes(d, Pages{0}, c.box, c.change);
    if (!set) {
      EXPECT_EQ(set.error().kind, OrganizeErrorKind::Invalid) << c.page;
      EXPECT_EQ(set.error().text(), c.page);
      // A refusal must leave the page as it was.
      EXPECT_EQ(object_text(d, 3), "<</Type /Page/Parent 2 0 R>>");
    } else {
      EXPECT_EQ(object_text(d, 3), c.page);
    }
  }
  // Removing a crop box the page inherits gives it its own, the media box.
  CosDocument inherited = doc({"<< /Type /Catalog /Pages 2 0 R >>",
                               "<< /Type /Pages /Kids [3 0 R 4 0 R] /CropBox [1 1 50 50] /MediaBox [0 0 60 80] >>",
                               "<< /Type /Page /Parent 2 0 R /CropBox [2 2 40 40] >>", "<< /Type /Page /Parent 2 0 R >>"});
  // Just deleting the key would bring back the parent's [1 1 50 50], on the first page as much as
  // on the second.
  ASSERT_TRUE(set_page_boxes(inherited, Pages{0, 1}, PageBoxKind::CropBox, {K::Remove, {}}));
  EXPECT_EQ(object_text(inherited, 3), "<</Type /Page/Parent 2 0 R/CropBox [0 0 60 80]>>");
  EXPECT_EQ(object_text(inherited, 4), "<</Type /Page/Parent 2 0 R/CropBox [0 0 60 80]>>");
  // Every page is checked before any is written.
  CosDocument two = doc(flat_pages(2, "", "/MediaBox [0 0 100 100]"));
  // Gives the second page a box of 10 by 10. Margins of 5 leave 90 by 90 on the first page but
  // nothing on the second, so the first must stay unwritten although it would fit.
  pdf::set_object(two, 4, 0, *pdf::get_object(doc(flat_pages(2, "", "/MediaBox [0 0 10 10]")), 4, 0));
  EXPECT_EQ(set_page_boxes(two, Pages{0, 1}, PageBoxKind::CropBox, {K::Margins, {5, 5, 5, 5}}).error().text(),
            "page 2 would be smaller than a point");
  EXPECT_EQ(object_text(two, 3), "<</Type /Page/Parent 2 0 R/MediaBox [0 0 100 100]>>");
  EXPECT_EQ(set_page_boxes(two, Pages{2}, PageBoxKind::CropBox, {K::Remove, {}}).error().text(), "page 3 does not exist");
  // With no pages chosen there is no box for the huge margin to be measured against, and the call
  // succeeds.
  EXPECT_TRUE(set_page_boxes(two, {}, PageBoxKind::CropBox, {K::Margins, {1e9, 0, 0, 0}}));
}

TEST(PageTransitions, DictionariesAndRefusals) {
  struct Case {
    PageTransition t;
    const char* page;  // afterwards, or the refusal
  };
  // Sets the style alone; the other fields keep their defaults, so a case shows just what it
  // changes.
  const auto with = [](std::string style) {
    PageTransition t;
    t.style = std::move(style);
    return t;
  };
  PageTransition fly = with("Fly");
  PageTransition split = with("Split");
  split.horizontal = false;
  split.inward = false;
  PageTransition wipe0 = with("Wipe");
  wipe0.direction = 0;
  wipe0.duration = 0;
  PageTransition wipe315 = with("Wipe");
  wipe315.direction = 315;
  PageTransition box90 = with("Box");
  box90.direction = 90;
  box90.display_time = 2.5f;
  PageTransition fly_all = with("Fly");
  fly_all.direction = 270;
  fly_all.fly_scale = 0.3f;
  fly_all.opaque_background = true;
  fly_all.duration = 0.3f;
  PageTransition lower = with("split");
  PageTransition box45 = with("Box");
  box45.direction = 45;
  PageTransition scale0 = with("Wipe");
  scale0.fly_scale = 0;
  PageTransition negative = with("Fade");
  negative.duration = -1;
  PageTransition late;
  late.display_time = -0.5f;
  // Default values are left out: the first wipe has no Di for direction 0, while Fly without a
  // direction says so with /None. Keys go in only where the style uses them, so Box drops its
  // direction of 90. The checks don't depend on the style: Box refuses 45 and Wipe a Fly scale of
  // 0. Style names are case-sensitive. The display time is stored on the page as Dur, outside the
  // Trans dictionary, and 0.3f is written as 0.3.
  const Case cases[] = {
      {fly, "<</Type /Page/Parent 2 0 R/Trans <</Type /Trans/S /Fly/Di /None>>>>"},
      {split, "<</Type /Page/Parent 2 0 R/Trans <</Type /Trans/S /Split/Dm /V/M /O>>>>"},
      {wipe0, "<</Type /Page/Parent 2 0 R/Trans <</Type /Trans/S /Wipe/D 0>>>>"},
      {wipe315, "<</Type /Page/Parent 2 0 R/Trans <</Type /Trans/S /Wipe/Di 315>>>>"},
      {box90, "<</Type /Page/Parent 2 0 R/Trans <</Type /Trans/S /Box>>/Dur 2.5>>"},
      {fly_all, "<</Type /Page/Parent 2 0 R/Trans <</Type /Trans/S /Fly/D 0.3/Di 270/SS 0.3/B true>>>>"},
      {PageTransition{}, "<</Type /Page/Parent 2 0 R>>"},
      {lower,
       "unknown transition style \"split\"; one of Split, Blinds, Box, Wipe, Dissolve, Glitter, R, Fly, Push, Cover, "
       "Uncover, Fade"},
      {box45, "the direction must be one of [0, 90, 180, 270, 315] degrees"},
      {scale0, "the Fly scale must be more than zero"},
      {negative, "the transition duration must be zero or more seconds"},
      {late, "the display time must be zero or more seconds"},
  };
  for (const Case& c : cases) {
    // The page starts with an old transition and Dur 3. Both must go when the new setting has
    // none, so an empty PageTransition clears the page.
    CosDocument d = doc(flat_pages(1, "", "/Trans << /S /R >> /Dur 3"));
    auto set = set_page_transitions(d, Pages{0}, c.t);
    EXPECT_EQ(set ? object_text(d, 3) : set.error().text(), c.page);
  }
  CosDocument d = doc(flat_pages(1));
  // Page 1 counts from zero and is missing in both calls. The second one names the direction, so
  // the transition is checked before the pages.
  EXPECT_EQ(set_page_transitions(d, Pages{1}, fly).error().text(), "page 2 does not exist");
  EXPECT_EQ(set_page_transitions(d, Pages{1}, box45).error().text(),
            "the direction must be one of [0, 90, 180, 270, 315] degrees");
}

}  // namespace
