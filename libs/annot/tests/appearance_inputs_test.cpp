/*
 * Checks the functions beneath the appearance builders one at a time: reading entries from
 * annotation dictionaries, choosing fonts and styles, and writing path, colour and resource text.
 * Most take a parsed dictionary and return a value, an optional or a string, so tables of input
 * and expected result suffice. The cases fix what counts as absent, what as invalid and what is
 * corrected, since callers draw, fall back or refuse on that difference. Drawing helpers are
 * compared by their exact operators, with numbers rounded to three decimals.
 */
#include "annot/appearance_inputs.hpp"
#include "annot/appearance_objects.hpp"
#include "annot/free_text_style.hpp"
#include "annot/line_endings.hpp"
#include "annot/standard_stamps.hpp"

#include "annot_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta::annot;
using namespace annot_test;

TEST(AppearanceInputs, RectAndBorderWidth) {
  // The corners come in any order and are sorted, so 200 300 100 50 becomes 100 50 200 300. A
  // reference is refused because the reader is given no document to resolve it in.
  EXPECT_EQ(read_normalised_rect(dict("<< /Rect [200 300 100 50] >>")), (Rect{100, 50, 200, 300}));
  EXPECT_FALSE(read_normalised_rect(dict("<< /Rect [1 2 3] >>")));
  EXPECT_FALSE(read_normalised_rect(dict("<< /Rect [1 2 (x) 4] >>")));
  EXPECT_FALSE(read_normalised_rect(dict("<< /Rect 4 0 R >>")));
  // A /BS dictionary decides even without /W: its width is then 1, and the 3 in /Border is not
  // consulted. A /BS given as a reference doesn't count as a dictionary, so there /Border supplies
  // the 4. Negative widths and strings give 1.
  const struct {
    const char* dict;
    double width;
  } widths[] = {
      {"<< /BS << /W 0 >> >>", 0},
      {"<< /BS << /S /D >> /Border [0 0 3] >>", 1},
      {"<< /Border [0 0 2.5] >>", 2.5},
      {"<< /BS << /W -2 >> >>", 1},
      {"<< /BS << /W (x) >> >>", 1},
      {"<< /BS 5 0 R /Border [0 0 4] >>", 4},
      {"<< >>", 1},
  };
  for (const auto& w : widths) EXPECT_EQ(border_width(dict(w.dict)), w.width) << w.dict;
}

TEST(AppearanceInputs, ColourEntries) {
  // None and invalid are kept apart, as a missing colour may have a default where a broken one
  // refuses the drawing. Four entries are read as CMYK, and there a name is tolerated: with black
  // at 1 the result is black. A name among three entries is invalid. The 2 in [2 0 0] is kept as
  // read.
  const struct {
    const char* dict;
    ColourEntry entry;
  } cases[] = {
      {"<< >>", ColourEntry::none()},
      {"<< /C [] >>", ColourEntry::none()},
      {"<< /C [0.5] >>", ColourEntry::colour({0.5, 0.5, 0.5})},
      {"<< /C [0 0 0 1] >>", ColourEntry::colour({0, 0, 0})},
      {"<< /C [1 0] >>", ColourEntry::invalid()},
      {"<< /C /Red >>", ColourEntry::invalid()},
      {"<< /C [2 0 0] >>", ColourEntry::colour({2, 0, 0})},
      {"<< /C [0 0 /X 1] >>", ColourEntry::colour({0, 0, 0})},
      {"<< /C [0 0 3 0 R 1] >>", ColourEntry::invalid()},
      {"<< /C [0 /X 0] >>", ColourEntry::invalid()},
      {"<< /C [0 0 0 0 0] >>", ColourEntry::invalid()},
  };
  for (const auto& c : cases) EXPECT_EQ(read_colour_entry(dict(c.dict), "C"), c.entry) << c.dict;
  // The second argument answers for an empty and for an invalid /IC alike, so this reader can't
  // tell a caller which of them it met.
  EXPECT_EQ(interior_colour_or(dict("<< /IC [] >>"), Colour{1, 0, 0}), (Colour{1, 0, 0}));
  EXPECT_EQ(interior_colour_or(dict("<< /IC [1 2] >>"), std::nullopt), std::nullopt);
  EXPECT_EQ(interior_colour_or(dict("<< /IC [0 0 1] >>"), Colour{1, 0, 0}), (Colour{0, 0, 1}));
}

TEST(AppearanceInputs, CloudsEndingsAndOpacityStates) {
  // The intensity is limited to 2. Without /I, or with 0, the border isn't cloudy even though /S
  // is /C.
  EXPECT_EQ(cloudy_border_effect(dict("<< /BE << /S /C /I 3 >> >>")), (std::pair{true, 2.0}));
  EXPECT_EQ(cloudy_border_effect(dict("<< /BE << /S /C >> >>")).first, false);
  EXPECT_EQ(cloudy_border_effect(dict("<< /BE << /S /S /I 1 >> >>")).first, false);
  EXPECT_EQ(cloudy_border_effect(dict("<< /BE << /S /C /I 0 >> >>")).first, false);
  EXPECT_FALSE(has_line_ending(dict("<< /LE [/None /None] >>")));
  EXPECT_TRUE(has_line_ending(dict("<< /LE [/None /OpenArrow] >>")));
  // One drawable name in the array is enough, even next to a number, but a bare name is not read
  // as an ending.
  EXPECT_TRUE(has_line_ending(dict("<< /LE [1 /Circle] >>")));
  EXPECT_FALSE(has_line_ending(dict("<< /LE /OpenArrow >>")));

  // The three opacities are stroke, fill and text. Full opacity without a blend needs no state at
  // all. GS1 appears when the text differs from the fill: 0.5 with 0.5 shares GS0, 1 with 0.4 does
  // not.
  EXPECT_FALSE(opacity_ext_gstates({1, 1, 1}, false));
  EXPECT_EQ(text(pdf::CosObject::dictionary(*opacity_ext_gstates({1, 0.5, 0.5}, false))),
            canonical("<< /GS0 << /Type /ExtGState /CA 1 /ca 0.5 >> >>"));
  EXPECT_EQ(text(pdf::CosObject::dictionary(*opacity_ext_gstates({1, 1, 0.4}, false))),
            canonical("<< /GS0 << /Type /ExtGState /CA 1 /ca 1 >> /GS1 << /Type /ExtGState /CA 1 /ca 0.4 >> >>"));
  EXPECT_EQ(text(pdf::CosObject::dictionary(*opacity_ext_gstates({1, 1, 1}, true))),
            canonical("<< /GS0 << /Type /ExtGState /BM /Multiply /CA 1 /ca 1 >> >>"));

  std::vector<Point> points;
  // The parameters 0 and 1 add no point, as the ends of the curve are known to the caller. At 0.5
  // the weights are 1, 3, 3, 1 over 8: x = (30 + 10) / 8 = 5 and y = (30 + 30) / 8 = 7.5.
  const std::vector<double> ts{0, 0.5, 1};
  sample_cubic_at({0, 0}, {0, 10}, {10, 10}, {10, 0}, ts, points);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0], (Point{5, 7.5}));
}

TEST(AppearanceInputs, TextBoxFontFromTheFormResources) {
  // The font named in /DA is looked up in the form's /DR and its /BaseFont turned into an index. A
  // font that is found but doesn't map to a text face gives 0. 14 says that no font was found, and
  // read_free_text_style takes it as no hint.
  auto font_of = [](const std::string& base_font, const std::string& da) {
    const pdf::CosDocument d = doc({
        "<< /Type /Catalog /AcroForm << /DR << /Font << /F1 2 0 R >> >> >> >>",
        "<< /Type /Font /BaseFont " + base_font + " >>",
    });
    return free_text_standard_font(d, dict("<< /DA (" + da + ") >>"));
  };
  EXPECT_EQ(font_of("/Times-Bold", "/F1 9 Tf"), 5);
  EXPECT_EQ(font_of("/Symbol", "/F1 9 Tf"), 0);
  EXPECT_EQ(font_of("(Times)", "/F1 9 Tf"), 0);
  EXPECT_EQ(font_of("/Courier-Oblique", "/F2 9 Tf"), 14);
  EXPECT_EQ(font_of("/Times-Bold", "0 g"), 14);
  EXPECT_EQ(font_of("/ArialMT", "/F1 9 Tf"), 0);
}

TEST(FreeTextStyle, DaAndDsReadings) {
  // Font indices go by family in steps of four, Helvetica 0, Times 4, Courier 8, plus 1 for bold
  // and 2 for italic, so 7 is bold italic Times. /DS overrides /DA, but 0.999 survives #F00: both
  // round to 255, and the finer value is kept. A size in px is not read, and 900 is limited to
  // 400.
  const struct {
    const char* dict;
    FreeTextStyle style;
  } cases[] = {
      {"<< /DA (/HeBo 10 Tf 1 0 0 rg) >>", {10, {1, 0, 0}, 1}},
      {"<< /DA (/Helv 0 Tf) >>", {12, {0, 0, 0}, 0}},
      {"<< /DA (/Helv 900 Tf 0.5 g) >>", {400, {0.5, 0.5, 0.5}, 0}},
      {"<< /DA (/Cour 9 Tf 2 -1 0.5 rg) >>", {9, {1, 0, 0.5}, 8}},
      {"<< /DS (font: italic bold 9pt/11pt Times New Roman) >>", {9, {0, 0, 0}, 7}},
      {"<< /DA (/HeBo 12 Tf) /DS (font-weight: 500) >>", {12, {0, 0, 0}, 0}},
      {"<< /DA (1 0 0 rg) /DS (color: #F00) >>", {12, {1, 0, 0}, 0}},
      {"<< /DA (0.999 0 0 rg) /DS (color: #F00) >>", {12, {0.999, 0, 0}, 0}},
      {"<< /DS (color: rgb\\(0,50%,255\\)) >>", {12, {0, 0.5, 1}, 0}},
      {"<< /DS (font-size: 14px) >>", {12, {0, 0, 0}, 0}},
      {"<< /DS (font-size: 14; font-family: 'Courier New', serif) >>", {14, {0, 0, 0}, 8}},
      {"<< /DS (font-family: monospace; font-style: oblique; FONT-WEIGHT: bold) >>", {12, {0, 0, 0}, 11}},
      {"<< /DA (/TiIt 11 Tf) /DS (font-style: normal) >>", {11, {0, 0, 0}, 4}},
      {"<< /DA (/Arial,Bold 8 Tf) >>", {8, {0, 0, 0}, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_free_text_style(dict(c.dict), 14), c.style) << c.dict;
  // The hint stands in for the DA font.
  EXPECT_EQ(read_free_text_style(dict("<< /DA (/HeBo 10 Tf) >>"), 4).font, 4);
  // Declarations past the first 4096 bytes of DS are not read.
  const std::string padding(4100, ' ');
  EXPECT_EQ(read_free_text_style(dict("<< /DS (" + padding + "; font-size: 20) >>"), 14).size, 12);
  EXPECT_EQ(read_free_text_style(dict("<< /DS (font-size: 20;" + padding + ") >>"), 14).size, 20);

  EXPECT_EQ(read_da_stroke_colour(dict("<< /DA (1 0 0.5 RG /Helv 9 Tf 0 g) >>")), (Colour{1, 0, 0.5}));
  EXPECT_EQ(read_da_stroke_colour(dict("<< /DA (0 g) >>")), std::nullopt);
  // The last Tf wins, as it would when the string is executed. The name is found by its slash,
  // whatever the order of the operands, and an empty name counts as none.
  EXPECT_EQ(read_da_font_name(dict("<< /DA (/Helv 12 Tf /TiRo 9 Tf) >>")), "TiRo");
  EXPECT_EQ(read_da_font_name(dict("<< /DA (12 /Cour Tf) >>")), "Cour");
  EXPECT_EQ(read_da_font_name(dict("<< /DA (/HeBo Tf) >>")), "HeBo");
  EXPECT_EQ(read_da_font_name(dict("<< /DA (Helv 12 Tf) >>")), std::nullopt);
  EXPECT_EQ(read_da_font_name(dict("<< /DA (/ 12 Tf) >>")), std::nullopt);
  // Full turns are taken off first, 450 to 90 and -90 to 270, and what remains is brought to a
  // quarter turn: 100 gives 90, and 45 gives 0.
  for (auto [value, angle] : {std::pair{"450", 90}, {"45", 0}, {"100", 90}, {"-90", 270},
                              {"2.5", 0}, {"180.0", 180}}) {
    EXPECT_EQ(read_text_rotation(dict(std::string("<< /VNTextRotate ") + value + " >>")), angle) << value;
  }
}

TEST(LineEndings, DrawEveryStyle) {
  // With size 12 the arrow arms reach 12 * cos 30 = 10.392 back and 12 / 2 = 6 aside. The slash
  // goes 6 * cos 45 = 4.243 each way. The reversed arrow mirrors the open one across the tip.
  const struct {
    const char* name;
    const char* drawn;
  } cases[] = {
      {"None", ""},
      {"Square", "-6 -6 12 12 re h B\n"},
      {"Diamond", "-6 0 m 0 -6 l 6 0 l 0 6 l h B\n"},
      {"OpenArrow", "-10.392 -6 m 0 0 l -10.392 6 l S\n"},
      {"ClosedArrow", "-10.392 -6 m 0 0 l -10.392 6 l h B\n"},
      {"ROpenArrow", "10.392 6 m 0 0 l 10.392 -6 l S\n"},
      {"Butt", "0 6 m 0 -6 l S\n"},
      {"Slash", "-4.243 4.243 m 4.243 -4.243 l S\n"},
  };
  // A line along x, the tip at the origin and the line coming from -100:
  // width 2 gives size 12.
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(draw_line_ending(out, c.name, {0, 0}, {-100, 0}, 2)) << c.name;
    EXPECT_EQ(out, c.drawn) << c.name;
  }
  std::string circle;
  ASSERT_TRUE(draw_line_ending(circle, "Circle", {0, 0}, {-100, 0}, 2));
  EXPECT_EQ(lines_of(circle).front(), "6 0 m");
  EXPECT_EQ(lines_of(circle).back(), "B");
  // Equal points give no direction, so nothing is drawn, yet the call succeeds. False is kept for
  // an unknown name and for a distance that overflows a double. The string stays usable after the
  // first call because it was left empty.
  std::string none;
  EXPECT_TRUE(draw_line_ending(none, "Square", {5, 5}, {5, 5}, 1));
  EXPECT_EQ(none, "");
  EXPECT_FALSE(draw_line_ending(none, "Foo", {0, 0}, {1, 0}, 1));
  EXPECT_FALSE(draw_line_ending(none, "Square", {0, 0}, {1.7e308, 1.7e308}, 1));
  EXPECT_FALSE(is_known_line_ending("\xFFSquare"));
}

TEST(BorderShapes, DashesEllipsesAndTextBoxes) {
  // A dashed style without /D gets [3]. Arrays that are all zero or hold a negative number yield
  // no operator, which leaves the line solid. A solid /BS also hides the dashes in /Border.
  EXPECT_EQ(dash_operator(dict("<< /BS << /S /D >> >>")), "[3] 0 d\n");
  EXPECT_EQ(dash_operator(dict("<< /BS << /S /D /D [4 2.5] >> >>")), "[4 2.5] 0 d\n");
  EXPECT_EQ(dash_operator(dict("<< /BS << /S /D /D [0 0] >> >>")), "");
  EXPECT_EQ(dash_operator(dict("<< /BS << /S /D /D [2 -1] >> >>")), "");
  EXPECT_EQ(dash_operator(dict("<< /BS << /S /S >> /Border [0 0 1 [4 2]] >>")), "");
  EXPECT_EQ(dash_operator(dict("<< /Border [0 0 1 [4 2]] >>")), "[4 2] 0 d\n");
  // Four cubics approximate the ellipse with control points at 0.5523 of the radius: 10 + 5.523 =
  // 15.523 and 5 + 2.761 = 7.761.
  EXPECT_EQ(ellipse_path({0, 0, 20, 10}),
            "20 5 m\n20 7.761 15.523 10 10 10 c\n4.477 10 0 7.761 0 5 c\n"
            "0 2.239 4.477 0 10 0 c\n15.523 0 20 2.239 20 5 c\nh\n");
  // Both shapes lose 2 on every side first. The circle then has radius 18, and the text box
  // inscribed in it keeps the ratio 100 to 40: 16.713 and 6.685 squared add up to 324. In the oval
  // the half sides are 48 and 18 times 0.7071.
  const Rect circle = shape_text_box({0, 0, 100, 40}, BorderShape::Circle, 1);
  EXPECT_NEAR(circle[2] - 50, 16.713, 0.001);
  EXPECT_NEAR(circle[3] - 20, 6.685, 0.001);
  const Rect oval = shape_text_box({0, 0, 100, 40}, BorderShape::Oval, 1);
  EXPECT_NEAR(oval[2] - 50, 33.941, 0.001);
  EXPECT_NEAR(oval[3] - 20, 12.728, 0.001);
  // A rounding error just below zero is taken as 0 by this reader, while read_rect_differences
  // refuses the same array.
  EXPECT_EQ(read_shape_insets(dict("<< /RD [-0.0005 1 1 1] >>")), (std::array<double, 4>{0, 1, 1, 1}));
  EXPECT_FALSE(read_rect_differences(dict("<< /RD [-0.0005 1 1 1] >>")));
  EXPECT_EQ(read_border_shape(dict("<< /VNBorderShape /oval >>")), BorderShape::Rectangle);
  EXPECT_EQ(read_border_shape(dict("<< /VNBorderShape /Oval >>")), BorderShape::Oval);
  EXPECT_EQ(read_border_shape(dict("<< /VNBorderShape /Circle /CL [0 0 1 1] >>")), BorderShape::Rectangle);
  // c 7.5 and width 1: inset 0.5 + 11.25 on every side.
  EXPECT_EQ(cloudy_text_box(dict("<< >>"), {0, 0, 100, 100}, 7.5, 1), (Rect{11.75, 11.75, 88.25, 88.25}));
  // An /RD inset replaces the cloud's where it is larger, 20 over 11.75, and is not added to it. A
  // width of 20 can't hold two insets of 11.75, so the next case has no box.
  EXPECT_EQ(cloudy_text_box(dict("<< /RD [20 0 0 0] >>"), {0, 0, 100, 100}, 7.5, 1),
            (Rect{20, 11.75, 88.25, 88.25}));
  EXPECT_FALSE(cloudy_text_box(dict("<< >>"), {0, 0, 20, 100}, 7.5, 1));
}

TEST(AppearanceObjects, XObjectAndResources) {
  const pdf::CosStream empty = make_appearance_xobject({0, 0, 20, 20}, "", {});
  EXPECT_EQ(text(pdf::CosObject::dictionary(empty.dict)),
            canonical("<< /Type /XObject /Subtype /Form /FormType 1 /BBox [0 0 20 20] /Resources << >> "
                      "/Filter /FlateDecode >>"));
  EXPECT_EQ(content_of(empty), "");
  // The resource key stays Helv for font 12 although the base font is Symbol. Content that selects
  // this font must use the key, not the name of the face.
  EXPECT_EQ(text(pdf::CosObject::dictionary(standard_font_resource(12))),
            canonical("<< /Helv << /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >> >>"));
  EXPECT_EQ(text(pdf::CosObject::dictionary(standard_font_resource(7))),
            canonical("<< /TiBI << /Type /Font /Subtype /Type1 /BaseFont /Times-BoldItalic /Encoding "
                      "/WinAnsiEncoding >> >>"));
  EXPECT_EQ(fill_colour_operator({1, 0.82, 0}), "1 0.82 0 rg\n");
  EXPECT_EQ(stroke_colour_operator({0, 0.47, 0.84}), "0 0.47 0.84 RG\n");
  EXPECT_EQ(icon_circle(10, 5),
            "15 10 m 15 12.761 12.761 15 10 15 c 7.239 15 5 12.761 5 10 c 5 7.239 7.239 5 10 5 c "
            "12.761 5 15 7.239 15 10 c h");

  const pdf::CosDocument d = doc({"<< /Type /Catalog >>", "[0 0 10 0 0 5 10 5]"});
  EXPECT_EQ(read_quad_points(d, dict("<< /QuadPoints 2 0 R >>"))->size(), 1u);
  // Twelve numbers hold one quadrilateral and four left over, which are dropped. A string inside
  // the first eight, or a number as large as 1e39, leaves no quadrilateral to return.
  EXPECT_EQ(read_quad_points(d, dict("<< /QuadPoints [1 2 3 4 5 6 7 8 9 10 11 12] >>"))->size(), 1u);
  EXPECT_FALSE(read_quad_points(d, dict("<< /QuadPoints [1 (x) 3 4 5 6 7 8 9 10 11] >>")));
  EXPECT_FALSE(read_quad_points(d, dict("<< /QuadPoints [1e39 2 3 4 5 6 7 8] >>")));
  EXPECT_FALSE(read_quad_points(d, dict("<< /QuadPoints 5 >>")));
  // Entries past the reading bound are not read: a quad that starts at
  // entry 80008 is never seen.
  pdf::CosArray long_quads(80008, pdf::CosObject::name("x"));
  for (int k = 0; k < 8; ++k) long_quads.push_back(pdf::CosObject::integer(1));
  pdf::CosDictionary with_long;
  pdf::dict_set(with_long, "QuadPoints", pdf::CosObject::array(std::move(long_quads)));
  EXPECT_FALSE(read_quad_points(d, with_long));
}

TEST(StandardStamps, TablesAndHelpers) {
  // Index 17 shares its caption with index 0 but has a name of its own, so a caption can't be
  // mapped back to one stamp.
  EXPECT_EQ(stamp_caption(17), "APPROVED");
  EXPECT_EQ(stamp_caption(0), "APPROVED");
  EXPECT_EQ(stamp_name(17), "VNDynApproved");
  EXPECT_EQ(stamp_name(0), "Approved");
  EXPECT_EQ(stamp_name(21), "VNDynRevised");
  EXPECT_EQ(stamp_kind_for_name("NotForPublicRelease"), 9);
  // An image is scaled by the sides of the Rect. A form is scaled by side over size, 100 / 200 =
  // 0.5 and 50 / 25 = 2, so the ratio may change. A size of 0 has no scale and gives nullopt.
  EXPECT_EQ(picture_placement({10, 20, 110, 70}, true, std::nullopt), "100 0 0 50 10 20 cm");
  EXPECT_EQ(picture_placement({10, 20, 110, 70}, false, std::array<double, 2>{200, 25}), "0.5 0 0 2 10 20 cm");
  EXPECT_EQ(picture_placement({0, 0, 1, 1}, false, std::array<double, 2>{0, 100}), std::nullopt);
  // A dot has no strokes, so just the operator remains; the builder paints dots with a fill.
  EXPECT_EQ(mark_strokes({0, 0, 10, 10}, MarkKind::Dot), " S\n");
  EXPECT_EQ(mark_strokes({0, 0, 10, 20}, MarkKind::Line), "0 10 m 10 10 l S\n");
  EXPECT_EQ(mark_strokes({0, 0, 100, 100}, MarkKind::Cross), "18 18 m 82 82 l 18 82 m 82 18 l S\n");
  EXPECT_EQ(mark_strokes({0, 0, 100, 100}, MarkKind::Check), "15 50 m 40 20 l 88 85 l S\n");
  // The offset brings the turned box back onto the Rect. For 90 degrees x' = 30 - y and y' = x +
  // 20. An angle of 45 gets the move to the Rect's corner without a turn, and 0 writes no /Matrix
  // at all.
  const struct {
    int angle;
    const char* matrix;
  } turns[] = {{90, "[0 1 -1 0 30 20]"}, {180, "[-1 0 0 -1 30 40]"}, {270, "[0 -1 1 0 10 40]"}, {45, "[1 0 0 1 10 20]"}};
  for (const auto& t : turns) {
    const pdf::CosStream turned = apply_quarter_turn(make_appearance_xobject({0, 0, 1, 1}, "", {}), t.angle, {10, 20, 30, 40});
    EXPECT_EQ(text(*turned.dict.get("Matrix")), t.matrix) << t.angle;
  }
  EXPECT_EQ(apply_quarter_turn(make_appearance_xobject({0, 0, 1, 1}, "", {}), 0, {1, 2, 3, 4}).dict.get("Matrix"), nullptr);

  // A 30-point stamp: border 2.1, inset 1.55; a 100-point one: border 3
  // and corner radius 8.
  const pdf::CosStream small = write_stamp_text_appearance("OK", false, {0, 0, 200, 30}, {0, 0, 1}, 1, std::nullopt, {});
  const auto small_lines = lines_of(content_of(small));
  EXPECT_EQ(small_lines[0], "0.88 0.88 1 rg");
  EXPECT_EQ(small_lines[2], "2.1 w");
  EXPECT_EQ(small_lines[3], "7.55 1.55 m");
  const pdf::CosStream big = write_stamp_text_appearance("OK", false, {0, 0, 400, 100}, {0, 0, 1}, 1, std::nullopt, {});
  EXPECT_EQ(lines_of(content_of(big))[3], "10 2 m");
  EXPECT_EQ(text(*big.dict.get("BBox")), "[0 0 400 100]");
  // A caption that fits keeps 0.52 H; a long one shrinks to the room.
  EXPECT_NE(content_of(big).find("/HelvB 52 Tf"), std::string::npos);
  // The opacity of 0.5 puts the graphics state first. In a width of 100 the caption can't keep its
  // full size, and the by-line still has to be written.
  const std::string long_caption = content_of(write_stamp_text_appearance(
      "NOT FOR PUBLIC RELEASE", false, {0, 0, 100, 100}, {0, 0, 1}, 0.5, std::string("By Ana"), {}));
  EXPECT_EQ(lines_of(long_caption)[0], "/GS0 gs");
  EXPECT_EQ(long_caption.find("/HelvB 50 Tf"), std::string::npos);
  EXPECT_NE(long_caption.find("(By Ana) Tj"), std::string::npos);
  // The tag frame writes white text.
  const std::string tag = content_of(write_stamp_text_appearance("SIGN HERE", true, {0, 0, 200, 40}, {0.85, 0.35, 0.05}, 1, std::nullopt, {}));
  EXPECT_NE(tag.find("BT\n1 1 1 rg\n/HelvB"), std::string::npos);
}

}  // namespace
