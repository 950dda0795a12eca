/*
 * Reads shadings from short PDF dictionaries, encodes them under a matrix and an opacity, and
 * checks the colours that come out. The data runs one way: a dictionary becomes an InterpShading,
 * encode_shading turns it into a transform, a kind and a background, and gradient_color_at and
 * refine_gradient_stops sample that result. A rejected dictionary shows as a null pointer, while
 * an accepted shading with nothing to paint shows as a dummy kind. The last test goes the longer
 * way round, running page content and inspecting the calls a recording device received.
 */
#include "tovrin-interpret/interpret.hpp"

#include "painting_support.hpp"

#include <gtest/gtest.h>

namespace tovrin::interpret {
namespace {

// With N 1 this is a straight ramp from black to white: input x gives x in all three outputs, so
// expected colours can be read off the input.
const std::string linear = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>";

// The dictionary becomes object 6 of a file that lives only for this call, so the shading returned
// must stay usable after that file is gone. Each call also gets its own RunLimits, and nothing
// spent on one dictionary carries over to the next.
std::shared_ptr<const InterpShading> shading_of(const std::string& dict) {
  testing::ObjectFile file({{6, dict}});
  return read_shading_object(file.object(6), std::make_shared<RunLimits>());
}

TEST(InterpShadings, Reading) {
  const std::string axial = "/ShadingType 2 /ColorSpace /DeviceRGB /Function " + linear;
  EXPECT_FALSE(shading_of("<< /ShadingType 0 /ColorSpace /DeviceRGB >>"));
  EXPECT_FALSE(shading_of("<< /ShadingType 8 /ColorSpace /DeviceRGB >>"));
  EXPECT_TRUE(shading_of("<< " + axial + " /Coords [0 0 1 0] >>"));
  EXPECT_TRUE(shading_of("<< /ShadingType 2.5 /ColorSpace /DeviceRGB /Function " + linear + " /Coords [0 0 1 0] >>"))
      << "2.5 reads as 2";
  EXPECT_FALSE(shading_of("<< " + axial + " /Coords [0 0 1] >>"));
  EXPECT_FALSE(shading_of("<< " + axial + " /Coords [0 0 1 0 0] >>"));
  EXPECT_FALSE(shading_of("<< /ShadingType 2 /Function " + linear + " /Coords [0 0 1 0] >>")) << "no ColorSpace";
  EXPECT_FALSE(shading_of("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] >>")) << "no Function";
  // The two end points lie 0.001 apart. Such an axis is not refused like Coords of the wrong
  // length: it reads as a shading whose kind is the dummy.
  const auto dummy = shading_of("<< " + axial + " /Coords [10 10 10.001 10] >>");
  ASSERT_TRUE(dummy);
  EXPECT_TRUE(std::holds_alternative<ShadingDummy>(dummy->kind));
  // Domain has three numbers and Extend one entry, both the wrong length. Neither refuses the
  // shading: each falls back to its default, 0 1 and false false, where a Coords array of the
  // wrong length gives null.
  const auto radial = shading_of("<< /ShadingType 3 /ColorSpace /DeviceRGB /Function " + linear +
                                 " /Coords [0 0 0 0 0 5] /Domain [0 1 2] /Extend [true] >>");
  ASSERT_TRUE(radial);
  const auto& r = std::get<ShadingRadialAxial>(radial->kind);
  EXPECT_FALSE(r.axial);
  EXPECT_EQ(r.domain, (std::array<float, 2>{0, 1}));
  EXPECT_EQ(r.extend, (std::array<bool, 2>{false, false}));
  // Numbers in place of booleans in Extend do not refuse the shading either. Only the alternative
  // held by the variant is checked here, not the flags.
  EXPECT_EQ(shading_of("<< " + axial + " /Coords [0 0 1 0] /Extend [1 0] >>")->kind.index(), 1u);
  // Three functions for four components.
  EXPECT_FALSE(shading_of("<< /ShadingType 2 /ColorSpace /DeviceCMYK /Function [" + linear + linear + linear +
                          "] /Coords [0 0 1 0] >>"));
  // The background ends at the first entry that is not a number: 1 and 0 are kept, and the 0.5
  // after the name is dropped with it. The list stays two long although DeviceRGB has three
  // components.
  const auto bg = shading_of("<< " + axial + " /Coords [0 0 1 0] /Background [1 0 /x 0.5] >>");
  EXPECT_EQ(*bg->background, (std::vector<float>{1, 0}));
  EXPECT_FALSE(bg->clip_path);
  // The same bytes in another device space give another key.
  EXPECT_NE(shading_of("<< " + axial + " /Coords [0 0 1 0] >>")->cache_key,
            shading_of("<< /ShadingType 2 /ColorSpace /DeviceGray /Function " + linear + " /Coords [0 0 1 0] >>")
                ->cache_key);
}

TEST(InterpShadings, Encoding) {
  RunLimits limits;
  const auto axial = shading_of("<< /ShadingType 2 /ColorSpace /DeviceRGB /Function " + linear + " /Coords [0 0 100 0] >>");
  const auto e = encode_shading(limits, *axial, Matrix::identity(), nullptr, 1);
  // The encoding takes the axis to the unit segment, here by dividing by its length of 100. Both
  // directions scale alike, so 50 becomes 0.5 and 7 becomes 0.07.
  const Point p = e.transform.apply({50, 7});
  EXPECT_NEAR(p.x, 0.5, 1e-12);
  EXPECT_NEAR(p.y, 0.07, 1e-12);
  const auto radial = shading_of("<< /ShadingType 3 /ColorSpace /DeviceRGB /Function " + linear +
                                 " /Coords [10 10 1 20 10 4] >>");
  // The first centre moves to the origin, which puts the second at (20 - 10, 10 - 10) = (10, 0).
  // The values are that offset followed by the two radii, 1 and 4.
  const auto er = encode_shading(limits, *radial, Matrix::identity(), nullptr, 1);
  EXPECT_EQ(er.transform, Matrix::translate(-10, -10));
  EXPECT_EQ(std::get<EncodedRadialAxial>(er.kind).radial_values, (std::array<double, 4>{10, 0, 1, 4}));
  const auto fb = shading_of("<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [2 0 0 2 10 10] /Function "
                             "<< /FunctionType 2 /Domain [0 1] /N 1 >> >>");
  ASSERT_TRUE(fb);
  // The transform is the inverse of the shading's Matrix: 30 goes back to (30 - 10) / 2 = 10 on
  // both axes.
  EXPECT_EQ(encode_shading(limits, *fb, Matrix::identity(), nullptr, 1).transform.apply({30, 30}),
            (Point{10, 10}));
  // No inverse: a dummy.
  EXPECT_TRUE(std::holds_alternative<EncodedDummy>(
      encode_shading(limits, *axial, Matrix::scale(0, 1), nullptr, 1).kind));
  // The colour passes through eight bits: 0.25 * 255 = 63.75 rounds to 64. The tolerance is tight
  // enough to tell 64 / 255, about 0.25098, from a plain 0.25.
  const Rgba mid = gradient_color_at(limits, e, 0.25F);
  EXPECT_NEAR(mid[0], 64 / 255.0F, 1e-6);
  EXPECT_EQ(mid[3], 1);
  EXPECT_EQ(e.background, (Rgba{0, 0, 0, 0})) << "no Background: transparent";

  // A negative radius contains nothing, not even an empty rectangle at the centre. For the next
  // two, the farthest corner is at the square root of 18, about 4.24, so radius 5 holds the
  // rectangle and radius 4 does not.
  EXPECT_FALSE(circle_contains_rect(0, 0, -1, Rect{0, 0, 0, 0}));
  EXPECT_TRUE(circle_contains_rect(0, 0, 5, Rect{-3, -3, 3, 3}));
  EXPECT_FALSE(circle_contains_rect(0, 0, 4, Rect{-3, -3, 3, 3}));

  testing::ObjectFile file({{6, "<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> "
                                "<< /FunctionType 2 /Domain [0 1] /N 1 >>] /Bounds [0.5] /Encode [0 1 1 1] >>"}});
  const auto stitched = build_function_fresh(file.object(6));
  ASSERT_TRUE(stitched);
  // Only the inner bound comes back; the domain ends 0 and 1 are not breakpoints.
  EXPECT_EQ(stitching_breakpoints(*stitched), std::vector<float>{0.5F});
}

// Colours through the colour code: stops, backgrounds, transfer and
// spaces that are not device spaces.
TEST(InterpShadings, GradientColours) {
  RunLimits limits;
  const auto linear_rgb =
      shading_of("<< /ShadingType 2 /ColorSpace /DeviceRGB /Function " + linear + " /Coords [0 0 1 0] >>");
  const auto e = encode_shading(limits, *linear_rgb, Matrix::identity(), nullptr, 1);
  std::vector<InterpGradientStop> stops;
  // A stop is red, green, blue, alpha and position. The start stop is not put in the list, so a
  // ramp that needs no refinement leaves just the end stop.
  refine_gradient_stops(limits, e, stops, {0, 0, 0, 1, 0}, {1, 1, 1, 1, 1});
  EXPECT_EQ(stops, (std::vector<InterpGradientStop>{{1, 1, 1, 1, 1}})) << "a linear function needs no inner stop";

  // A step at 0.5 between two constants: refinement goes to depth 10
  // around the step, nowhere else, and stops ascend.
  const std::string step = "<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] "
                           "/C1 [0 0 0] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 1 1] /N 1 >>] "
                           "/Bounds [0.5] /Encode [0 1 0 1] >>";
  const auto stepped =
      shading_of("<< /ShadingType 2 /ColorSpace /DeviceRGB /Function " + step + " /Coords [0 0 1 0] >>");
  const auto es = encode_shading(limits, *stepped, Matrix::identity(), nullptr, 0.5F);
  // The vector still holds the stop at position 1 from the ramp above; the count and order checks
  // below must see this run alone.
  stops.clear();
  refine_gradient_stops(limits, es, stops, {0, 0, 0, 0.5F, 0}, {1, 1, 1, 0.5F, 1});
  // Halving towards the step leaves stops at each of the ten levels, hence more than 10. Splitting
  // evenly to the same depth would give 1024, so staying under 40 shows that the flat parts were
  // left alone.
  ASSERT_GT(stops.size(), 10u);
  ASSERT_LT(stops.size(), 40u);
  for (std::size_t k = 1; k < stops.size(); ++k) EXPECT_LT(stops[k - 1].position, stops[k].position);
  // Starts false so that a list with no pair around 0.5 fails too. The widest gap allowed is
  // 1/1024, the interval left after ten halvings of 0 to 1.
  bool straddled = false;
  for (std::size_t k = 1; k < stops.size(); ++k) {
    if (stops[k - 1].position < 0.5F && stops[k].position >= 0.5F) {
      straddled = stops[k].position - stops[k - 1].position <= 1.0F / 1024;
    }
  }
  EXPECT_TRUE(straddled) << "the step lies between two stops 2^-10 apart";
  EXPECT_EQ(stops.back().position, 1);
  EXPECT_EQ(gradient_color_at(limits, es, 0.75F)[3], 0.5F) << "the opacity scales alpha";

  // Backgrounds convert through the shading's space; a Separation space
  // through its tint; a Pattern space is no shading space.
  const std::string tint = "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>";
  // The shading's function yields a tint and the space turns it into RGB: tint 0 is white and tint
  // 1 is red. The Background of 1 is a tint as well, so it must come out red.
  const auto spot = shading_of("<< /ShadingType 2 /ColorSpace [/Separation /Red /DeviceRGB " + tint +
                               "] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
                               "/Coords [0 0 1 0] /Background [1] >>");
  ASSERT_TRUE(spot);
  const auto esp = encode_shading(limits, *spot, Matrix::identity(), nullptr, 1);
  EXPECT_EQ(esp.background, (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(gradient_color_at(limits, esp, 0), (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(gradient_color_at(limits, esp, 1), (Rgba{1, 0, 0, 1}));
  EXPECT_FALSE(shading_of("<< /ShadingType 2 /ColorSpace /Pattern /Function " + linear + " /Coords [0 0 1 0] >>"));

  // Transfer: four functions on RGBA use the first three; alpha stays.
  testing::ObjectFile file({{6, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"}});
  // The function maps x to 1 - x, so 1 0 0 turns into 0 1 1.
  auto invert = build_function_fresh(file.object(6));
  ASSERT_TRUE(invert);
  InterpTransferFunction four;
  for (int k = 0; k < 4; ++k) four.functions.push_back(*invert);
  EXPECT_EQ(apply_transfer(four, {1, 0, 0, 0.5F}), (Rgba{0, 1, 1, 0.5F}));
}

TEST(InterpShadings, ShOperatorAndPatterns) {
  const std::string resources =
      "<< /Shading << /Sh 6 0 R >> /Pattern << /P 7 0 R /T 8 0 R /Flat 9 0 R /Bad 10 0 R >> >>";
  // Object 6 serves both the sh operator and the pattern P. T has its BBox corners reversed and a
  // negative XStep and must still work. Flat has a BBox of no width, and Bad names a number where
  // a shading belongs.
  const std::map<int, std::string> objects = {
      {6, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Function " + linear + " /Coords [0 0 1 0] >>"},
      {7, "<< /PatternType 2 /Shading 6 0 R >>"},
      {8, testing::stream_body("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [10 10 0 0] /XStep -20 /YStep 5",
                               "0 0 1 1 re f")},
      {9, testing::stream_body("/PatternType 1 /PaintType 1 /BBox [0 0 0 10] /XStep 5 /YStep 5", "")},
      {10, "<< /PatternType 2 /Shading 3 >>"},
  };
  auto run = [&](const std::string& content) {
    return testing::record_page(testing::page_document(content, resources, objects));
  };
  // The clip is set before the matrix doubles the scale, so the 50 by 50 box measures 25 by 25 in
  // the user space that sh paints in. The draw is the middle one of three calls.
  const auto sh = run("q 0 0 50 50 re W n 2 0 0 2 0 0 cm /Sh sh Q");
  ASSERT_EQ(sh.calls.size(), 3u);
  EXPECT_EQ(sh.calls[1].operation, "draw_rect");
  EXPECT_EQ(*sh.calls[1].rect, (Rect{0, 0, 25, 25})) << "the clip box in user space";
  ASSERT_TRUE(sh.calls[1].paint->pattern);
  EXPECT_FALSE(sh.calls[1].paint->pattern->is_tiling());
  // A matrix of zeros cannot be inverted to bring the clip box into user space, and Nothing is not
  // in the resources. Neither sh makes a call.
  EXPECT_TRUE(run("0 0 0 0 0 0 cm /Sh sh /Nothing sh").calls.empty());

  const auto shaded = run("/Pattern cs /P scn 0 0 10 10 re f");
  ASSERT_EQ(shaded.calls.size(), 1u);
  EXPECT_TRUE(shaded.calls[0].paint->pattern);
  // The first fill gives the uncoloured pattern a gray tint of 0.5; the second selects a bare
  // Pattern space and passes no tint, which is why its components are empty below.
  const auto tiled = run("[/Pattern /DeviceGray] cs 0.5 /T scn 0 0 10 10 re f /Pattern cs /T scn 0 0 1 1 re f");
  ASSERT_EQ(tiled.calls.size(), 2u);
  ASSERT_TRUE(tiled.calls[0].paint->pattern && tiled.calls[0].paint->pattern->is_tiling());
  const auto& first = *std::get<1>(tiled.calls[0].paint->pattern->value);
  const auto& second = *std::get<1>(tiled.calls[1].paint->pattern->value);
  // The reversed corners 10 10 0 0 come out in ascending order.
  EXPECT_EQ(first.bbox, (Rect{0, 0, 10, 10}));
  EXPECT_FALSE(first.coloured);
  // Both fills name the same object T, yet each scn makes a pattern with a serial of its own.
  EXPECT_NE(first.serial, second.serial);
  EXPECT_EQ(second.fill_color.space->family, ColorFamily::DeviceRGB) << "a bare Pattern space is over RGB";
  EXPECT_TRUE(second.fill_color.components.empty());
  // Unusable patterns paint nothing visible.
  for (const std::string name : {"Flat", "Bad", "Missing"}) {
    // Missing has no entry in the resources at all. In each case the fill is still recorded as one
    // call, with alpha 0, instead of being left out.
    const auto none = run("/Pattern cs /" + name + " scn 0 0 10 10 re f");
    ASSERT_EQ(none.calls.size(), 1u) << name;
    EXPECT_EQ(none.calls[0].paint->alpha, 0) << name;
  }
}

}  // namespace
}  // namespace tovrin::interpret
