#include "render_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tovrin {
namespace {

using namespace std::string_literals;

// Forms 10 .. 10 + depth - 1, each drawing the next; the last paints red.
std::map<int, std::string> form_chain(int depth, const std::string& extra) {
  std::map<int, std::string> objects;
  for (int k = 0; k < depth; ++k) {
    const int number = 10 + k;
    const bool last = k + 1 == depth;
    const std::string content = last ? "1 0 0 rg 0 0 100 100 re f"
                                     : extra + " q 0 0 100 100 re W n /F Do Q";
    const std::string resources = last ? "" : "/Resources << /XObject << /F " + std::to_string(number + 1) + " 0 R >> >>";
    objects[number] = testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + resources, content);
  }
  return objects;
}

TEST(RasterLimits, NestedFormsStopAtFifty) {
  struct Case {
    int depth;
    bool red;
  };
  for (const Case c : {Case{50, true}, Case{51, false}}) {
    SCOPED_TRACE(c.depth);
    auto doc = testing::one_page("/F Do", "<< /XObject << /F 10 0 R >> >>", form_chain(c.depth, ""));
    const auto r = testing::render_doc(doc);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.at(50, 50)[1], c.red ? 0 : 255);
  }
}

// A colour the page draws deep inside its run (in a form, a transparency
// group, a soft mask, a pattern cell, a Type 3 glyph or a shading) whose
// tint transform fails stands in as the alternate's initial colour, and the
// page tells it: the flag lands on the limits of the run that drew it.
TEST(RasterLimits, AColourFallbackAnywhereInTheRunIsToldByThePage) {
  const std::string untinted = "/ColorSpace << /U [/DeviceN [/A /B] /DeviceRGB] >>";
  const std::string fill = "/U cs 0.5 0.5 sc 0 0 100 100 re f";
  const auto form = [&](const std::string& extra, const std::string& content) {
    return testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + extra +
                                      " /Resources << " + untinted + " >>",
                                  content);
  };
  struct Case {
    const char* where;
    std::string content;
    std::string resources;
    std::map<int, std::string> objects;
    bool told;
  };
  const Case cases[] = {
      {"a tinted colour", "1 0 0 rg 0 0 100 100 re f", "<< >>", {}, false},
      {"the page", fill, "<< " + untinted + " >>", {}, true},
      {"a form", "/F Do", "<< /XObject << /F 5 0 R >> >>", {{5, form("", fill)}}, true},
      {"a transparency group",
       "/F Do",
       "<< /XObject << /F 5 0 R >> >>",
       {{5, form("/Group << /S /Transparency /I true >>", fill)}},
       true},
      {"a soft mask",
       "/M gs 0 0 100 100 re f",
       "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
       {{5, form("/Group << /S /Transparency /CS /DeviceRGB >>", fill)}},
       true},
      {"a pattern cell",
       "/Pattern cs /P scn 0 0 100 100 re f",
       "<< /Pattern << /P 5 0 R >> >>",
       {{5, testing::stream_object(
                "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                "/Resources << " +
                    untinted + " >>",
                "/U cs 0.5 0.5 sc 0 0 10 10 re f")}},
       true},
      {"a Type 3 glyph",
       "BT /T 50 Tf 10 10 Td (a) Tj ET",
       "<< /Font << /T 5 0 R >> >>",
       {{5,
         "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
         "0] "
         "/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
         "/FirstChar 97 "
         "/LastChar 97 /Widths [1000] /Resources << " +
             untinted + " >> >>"},
        {6, testing::stream_object("", "1000 0 d0 /U cs 0.5 0.5 sc 0 0 1000 1000 re f")}},
       true},
      {"a shading",
       "/S sh",
       "<< /Shading << /S << /ShadingType 2 /ColorSpace [/DeviceN [/A /B] /DeviceRGB] /Coords [0 0 "
       "100 0] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >> >> >> >>",
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    auto doc = testing::one_page(c.content, c.resources, c.objects);
    const auto r = testing::render_doc(doc);
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.warned(interpret::InterpWarning::ColorFallback), c.told);
  }
}

TEST(RasterLimits, EveryNestingLimitAtOnce) {
  // Fifty nested forms, each with a thousand saves, a clip and a group,
  // under a page of 5,000 saves and a text clip: the saves and forms stop
  // at their limits, every layer and clip is balanced and the drawing
  // after them still lands.
  std::string saves;
  for (int k = 0; k < 1000; ++k) saves += "q ";
  auto objects = form_chain(60, saves + "/G gs");
  std::string content;
  for (int k = 0; k < 5000; ++k) content += "q ";
  content += "BT 7 Tr /F1 50 Tf 0 0 Td (HHHH) Tj ET /F Do";
  for (int k = 0; k < 5000; ++k) content += " Q";
  content += " 0 0 1 rg 60 60 20 20 re f";
  auto doc = testing::one_page(content,
                               "<< /XObject << /F 10 0 R >> /ExtGState << /G << /ca 0.9 >> >> "
                               "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                               objects);
  const auto r = testing::render_doc(doc);
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.at(70, 30), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_TRUE(r.warned(interpret::InterpWarning::LimitReached));
}

TEST(RasterLimits, HostileSizesStayBounded) {
  struct Case {
    std::string name;
    std::string content;
    std::array<int, 3> at_centre;
  };
  const std::vector<Case> cases = {
      // A stroke a billion units wide is cut to the canvas' scale.
      {"huge stroke width", "1 0 0 RG 1 J 1000000000 w 50 50 m 50.1 50 l S", {255, 0, 0}},
      // A dash pattern that would need millions of dashes draws solid.
      {"too many dashes", "0 G 10 w [0.001 0.001] 0 d 0 50 m 1000000 50 l S", {0, 0, 0}},
      // Coordinates far past the rasteriser's range.
      {"far coordinates", "0 0 1 rg -{big} -{big} m {big} -{big} l {big} {big} l -{big} {big} l f", {0, 0, 255}},
      {"not finite coordinates", "0 g 0 0 m {huge} 0 l 0 100 l f 1 0 0 rg 40 40 20 20 re f", {255, 0, 0}},
      {"singular text matrix", "BT /F1 10 Tf 0 0 0 0 0 0 Tm (H) Tj ET 0 1 0 rg 40 40 20 20 re f", {0, 255, 0}},
      {"zero-size image matrix", "q 0 0 0 0 50 50 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x00 EI Q 0 0 1 rg 40 40 20 20 re f"s,
       {0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // {big} and {huge} stand for numbers of 31 and 401 digits.
    std::string content = c.content;
    for (const auto& [name, digits] : {std::pair{std::string("{big}"), 30}, std::pair{std::string("{huge}"), 400}}) {
      for (std::size_t at; (at = content.find(name)) != std::string::npos;) {
        content.replace(at, name.size(), "1" + std::string(static_cast<std::size_t>(digits), '0'));
      }
    }
    auto doc = testing::one_page(content, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    const auto r = testing::render_doc(doc);
    ASSERT_FALSE(r.error) << *r.error;
    const auto px = r.at(50, 50);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], c.at_centre[k], 2) << "channel " << k;
  }
}

}  // namespace
}  // namespace tovrin
