/*
 * Feeds annotation dictionaries written as PDF text to build_annotation_appearance and compares
 * the resulting form stream with exact content lines, boxes and resource entries. The build helper
 * parses the text, runs the builder and unpacks the stream into a Built, which the tests then
 * search by line or by dictionary text. Expectations are literal strings, so a change in operator
 * order or in the rounding to three decimals shows up as a failure. Two tests on huge
 * quadrilateral lists also limit the time an answer may take. The tests share no state; those that
 * need indirect objects make their own document.
 */
#include "annot/appearance.hpp"
#include "annot/appearance_builders.hpp"

#include "annot_fixtures.hpp"
#include "thai_face.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace varnosta::annot;
using namespace annot_test;

// A refused appearance leaves the three text members empty and present false. Tests of a refusal
// therefore look at present, while tests of the drawing compare lines, where one operator too many
// or too few shifts the later indices.
struct Built {
  std::string content;
  std::vector<std::string> lines;
  std::string dict;
  bool present = false;
};

// Without a page box the builder keeps the Rect as the box, so page_box is passed just where
// growth is under test. A document is needed when the annotation holds references such as 2 0 R;
// otherwise an empty one stands in. A null stream returns early with present still false.
Built build(const std::string& annotation, std::optional<Rect> page_box = std::nullopt,
            const pdf::CosDocument* document = nullptr) {
  const pdf::CosDocument fallback = empty_doc();
  const auto stream = build_annotation_appearance(document ? *document : fallback, dict(annotation), page_box);
  Built b;
  if (!stream) return b;
  b.present = true;
  b.content = content_of(*stream);
  b.lines = lines_of(b.content);
  b.dict = text(pdf::CosObject::dictionary(stream->dict));
  return b;
}

// Compares whole lines: "6 6 88 38 re" does not match a line that goes on with another operator.
// Use it where the position of the line doesn't matter.
bool has_line(const Built& b, const std::string& line) {
  return std::find(b.lines.begin(), b.lines.end(), line) != b.lines.end();
}

// "/BBox [" has seven characters, so at + 6 is the opening bracket, and the length runs up to and
// including the closing one. On a refused Built, find gives npos, at + 6 wraps round to 5, and
// substr throws out_of_range on the empty dict, which fails the test.
std::string bbox_of(const Built& b) {
  const std::size_t at = b.dict.find("/BBox [");
  return b.dict.substr(at + 6, b.dict.find(']', at) - at - 5);
}

TEST(AppearanceDispatch, GatesOfTheBuilder) {
  // The rows pair near misses with accepted input. Subtype must be a name, and Rect four finite
  // numbers: 1e400 is beyond a double. A line with /Measure is drawn once it has a VNMeasureValue.
  // /LE on a line needs two known names. A cloudy border is refused on an ink annotation but drawn
  // on a large enough square, and a Stamp with just the name Approved is left undrawn.
  const struct {
    const char* dict;
    bool drawn;
  } cases[] = {
      {"<< /Subtype /Square /Rect [0 0 10 10] /C [1 0 0] >>", true},
      {"<< /Subtype /Line /Rect [0 0 100 10] /L [0 5 100 5] /C [0 0 1] /Measure << >> >>", false},
      {"<< /Subtype /Line /Rect [0 0 100 10] /L [0 5 100 5] /C [0 0 1] /Measure << >> /VNMeasureValue (5 m) >>", true},
      {"<< /Subtype (Square) /Rect [0 0 10 10] >>", false},
      {"<< /Subtype /Square /Rect [0 0 10] >>", false},
      {"<< /Subtype /Square /Rect [0 0 1e400 10] >>", false},
      {"<< /Subtype /Ink /Rect [0 0 10 10] /C [1 0 0] /InkList [[1 1 5 5]] /BE << /S /C /I 1 >> >>", false},
      {"<< /Subtype /Square /Rect [0 0 100 100] /C [1 0 0] /BE << /S /C /I 1 >> >>", true},
      {"<< /Subtype /Square /Rect [0 0 10 10] /C [1 0] >>", false},
      {"<< /Subtype /Text /Rect [0 0 10 10] /C [1 0] >>", false},
      {"<< /Subtype /Widget /Rect [0 0 10 10] >>", false},
      {"<< /Subtype /Link /Rect [0 0 10 10] >>", false},
      {"<< /Subtype /Popup /Rect [0 0 10 10] >>", false},
      {"<< /Subtype /Line /Rect [0 0 10 10] /L [0 0 10] /C [0 0 1] >>", false},
      {"<< /Subtype /Line /Rect [0 0 10 10] /L [0 0 10 10] >>", false},
      {"<< /Subtype /Line /Rect [0 0 10 10] /L [0 0 10 10] /C [0 0 1] /LE [/OpenArrow] >>", false},
      {"<< /Subtype /Line /Rect [0 0 10 10] /L [0 0 10 10] /C [0 0 1] /LE [/OpenArrow /Foo] >>", false},
      {"<< /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [0 10 10 10 0 0 10 0] >>", false},
      {"<< /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [0 10 10 10 0 0 10 (x)] /C [1 1 0] >>", false},
      {"<< /Subtype /Ink /Rect [0 0 10 10] /InkList [[1 1]] >>", false},
      {"<< /Subtype /Ink /Rect [0 0 10 10] /C [0 0 0] /InkList [[1 1] [(x)]] >>", false},
      {"<< /Subtype /PolyLine /Rect [0 0 10 10] /Vertices [0 0 5] >>", false},
      {"<< /Subtype /PolyLine /Rect [0 0 10 10] /Vertices [0 0 5 5 6] >>", false},
      {"<< /Subtype /Redact /Rect [0 0 10 10] /C [1 0 0] >>", false},
      {"<< /Subtype /Stamp /Rect [0 0 10 10] /Name /Approved >>", false},
      {"<< /Subtype /Stamp /Rect [0 0 10 10] >>", false},
  };
  // The streamed dictionary tells which row failed, and EXPECT lets the remaining rows run.
  for (const auto& c : cases) EXPECT_EQ(build(c.dict).present, c.drawn) << c.dict;
}

TEST(AppearanceDispatch, XObjectDictionaryInItsOrder) {
  // The quadrilateral lists its corners as top left, top right, bottom left, bottom right. The
  // path swaps the last two, going to 110 8 before 10 8, because following the stored order would
  // draw a crossed bow tie. GS0 is written even at full opacity, since it carries the Multiply
  // blend that keeps the text below readable.
  const Built b = build("<< /Subtype /Highlight /Rect [10 8 110 20] /QuadPoints [10 20 110 20 10 8 110 8] /C [1 1 0] >>");
  ASSERT_TRUE(b.present);
  EXPECT_EQ(b.dict, canonical("<< /Type /XObject /Subtype /Form /FormType 1 /BBox [10 8 110 20] /Resources "
                              "<< /ExtGState << /GS0 << /Type /ExtGState /BM /Multiply /CA 1 /ca 1 >> >> >> "
                              "/Filter /FlateDecode >>"));
  EXPECT_EQ(b.lines, (std::vector<std::string>{"/GS0 gs", "1 1 0 rg", "10 20 m 110 20 l 110 8 l 10 8 l h f"}));
}

TEST(AppearanceDispatch, VisualExtentGrowsTheBoxWithinThePage) {
  // The underline's quadrilateral is 10 high, which gives a stroke of 0.07 * 10 = 0.7 and a margin
  // of 0.35. So 10 becomes 9.65, 8 becomes 7.65 and 110 becomes 110.35. The top would reach 18.35,
  // still under the Rect's 20, and stays. The box is a union with the Rect and does not shrink to
  // the drawing.
  const Rect page{0, 0, 612, 792};
  // Quads inside Rect keep it.
  EXPECT_EQ(bbox_of(build("<< /Subtype /Highlight /Rect [0 0 200 200] /QuadPoints [10 20 110 20 10 8 110 8] /C [1 1 0] >>", page)),
            "[0 0 200 200]");
  // An underline sticking out grows by its stroke margin.
  EXPECT_EQ(bbox_of(build("<< /Subtype /Underline /Rect [10 8 50 20] /QuadPoints [10 18 110 18 10 8 110 8] /C [0 0 1] >>", page)),
            "[9.65 7.65 110.35 20]");
  // Without a page box the box is the Rect.
  EXPECT_EQ(bbox_of(build("<< /Subtype /Underline /Rect [10 8 50 20] /QuadPoints [10 18 110 18 10 8 110 8] /C [0 0 1] >>")),
            "[10 8 50 20]");
  // The page box clips the growth.
  EXPECT_EQ(bbox_of(build("<< /Subtype /Underline /Rect [10 8 50 20] /QuadPoints [10 18 700 18 10 8 700 8] /C [0 0 1] >>", page)),
            "[9.65 7.65 612 20]");
  // An ink stroke bulging between its points grows to the curve's extreme
  // plus half the width: between (10 10) and (11 10) the curve peaks at
  // 11.25; the page box holds it at x 0.
  const char* bulging = "<< /Subtype /Ink /Rect [0 0 20 10] /C [0 0 0] /BS << /W 2 >> /InkList [[0 0 10 10 11 10 20 0]] >>";
  // The peak of 11.25 is what a cubic gives when it runs between two points at height 10 with both
  // control points at 10 + 10/6: 0.25 * 10 + 0.75 * 11.667. Half the width of 2 makes it 12.25,
  // and the right end 20 + 1 = 21.
  const Built ink = build(bulging, page);
  // The box is parsed back into numbers so that the curve's extreme can be compared with a
  // tolerance, while the other three sides must match exactly.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(std::sscanf(bbox_of(ink).c_str(), "[%lf %lf %lf %lf]", &x0, &y0, &x1, &y1), 4);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(x1, 21);
  EXPECT_NEAR(y1, 12.25, 0.0005);
  EXPECT_EQ(bbox_of(build(bulging)), "[0 0 20 10]");
  // 80008 numbers of QuadPoints are not read: the box stays the Rect.
  std::string quads;
  // The quadrilaterals reach x 710. Had they been read, the box would have grown to the page edge
  // at 612, as in the case clipped above, so an unchanged Rect shows that they were left aside.
  for (int k = 0; k < 10001; ++k) quads += "10 18 710 18 10 8 710 8 ";
  EXPECT_EQ(bbox_of(build("<< /Subtype /Underline /Rect [10 8 50 20] /QuadPoints [" + quads + "] /C [0 0 1] >>", page)),
            "[10 8 50 20]");
  // A polyline with an open arrow and a width of 2 grows by 1 + 12.
  EXPECT_EQ(bbox_of(build("<< /Subtype /PolyLine /Rect [100 100 200 200] /Vertices [50 150 250 150] /C [0 0 0] "
                          "/BS << /W 2 >> /LE [/None /OpenArrow] >>", page)),
            "[37 100 263 200]");
}

TEST(AppearanceDispatch, MeasurementLabelCentredUnderTheTop) {
  // At size 10 the Helvetica widths of "5 cm" add up to 21.67, so the text starts at (100 - 21.67)
  // / 2 = 39.165. Its baseline lies 12 below the top: 20 - 12 = 8.
  const Built b = build("<< /Subtype /Line /Rect [0 0 100 20] /L [0 10 100 10] /C [0 0 1] /Measure << >> /VNMeasureValue (5 cm) >>");
  ASSERT_TRUE(b.present);
  EXPECT_EQ(b.lines.back(), "BT /Helv 10 Tf 39.165 8 Td (5 cm) Tj ET");
  // The fill colour is set again directly before the text, so the label takes the annotation's
  // colour.
  EXPECT_EQ(b.lines[b.lines.size() - 2], "0 0 1 rg");
  EXPECT_NE(b.dict.find(entries_text("/Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >>")), std::string::npos);
  // A value of 257 characters costs the label but not the shape: the polygon is still present,
  // without a text operator in its content.
  const Built too_long = build("<< /Subtype /Polygon /Rect [0 0 100 20] /Vertices [0 0 100 0 50 20] /C [0 0 1] /VNMeasureValue (" +
                               std::string(257, 'x') + ") >>");
  ASSERT_TRUE(too_long.present);
  EXPECT_EQ(too_long.content.find("Tj"), std::string::npos);
}

TEST(LineAppearance, SegmentsLeadersEndingsAndCaption) {
  // The fill colour is set even for a bare line because closed endings are filled with it. The
  // dash reset after S comes whether or not a dash was set.
  const Built plain = build("<< /Subtype /Line /Rect [0 0 100 10] /L [0 0 100 0] /C [0 0 1] >>");
  EXPECT_EQ(plain.lines, (std::vector<std::string>{"0 0 1 RG", "0 0 1 rg", "1 w 1 J 1 j", "0 0 m", "100 0 l", "S", "[] 0 d"}));
  // The leaders start at the offset LLO = 5 and end at 5 + 20 + 3 = 28, LLE past the line. The
  // line itself moves up to 5 + 20 = 25, and the arrow must sit on that moved line, not on the
  // points of /L. The first three lines, colours and width, are skipped in the comparison.
  const Built leaders = build("<< /Subtype /Line /Rect [0 0 100 40] /L [0 0 100 0] /C [0 0 1] /LL 20 /LLO 5 /LLE 3 /LE [/OpenArrow /None] >>");
  EXPECT_EQ(std::vector<std::string>(leaders.lines.begin() + 3, leaders.lines.begin() + 13),
            (std::vector<std::string>{"0 5 m", "0 28 l", "S", "100 5 m", "100 28 l", "S", "0 25 m", "100 25 l", "S", "[] 0 d"}));
  // The arms of the arrow are 9 long at width 1 and 30 degrees off the line: 9 * cos 30 = 7.794
  // along it and 4.5 to either side of y 25.
  EXPECT_EQ(leaders.lines.back(), "7.794 29.5 m 0 25 l 7.794 20.5 l S");
  // An inline caption breaks the line and is written after the graphics.
  const Built caption = build("<< /Subtype /Line /Rect [0 0 100 20] /L [0 10 100 10] /C [1 0 0] /Cap true /Contents (OK) >>");
  EXPECT_TRUE(has_line(caption, "40.775 10 l"));
  EXPECT_TRUE(has_line(caption, "59.225 10 m"));
  EXPECT_EQ(caption.lines.back(), "q 0 g BT /Helv 10 Tf 1 0 0 1 42.775 6.5 Tm (OK) Tj ET Q");
  // A dashed line has solid endings.
  const Built dashed = build("<< /Subtype /Line /Rect [0 0 100 10] /L [0 0 100 0] /C [0 0 1] /BS << /S /D /D [3 2] >> /LE [/Square /Square] >>");
  EXPECT_EQ(dashed.lines[3], "[3 2] 0 d");
  EXPECT_EQ(dashed.lines[7], "[] 0 d");
}

TEST(MarkupAppearance, StrokesAndZigzags) {
  // The measures follow the height of the quadrilateral. At 12 high the stroke is 0.07 * 12 = 0.84
  // wide and lies 0.08 * 12 = 0.96 above the bottom edge.
  const Built underline = build("<< /Subtype /Underline /Rect [0 0 100 12] /QuadPoints [0 12 100 12 0 0 100 0] /C [0 0 1] >>");
  EXPECT_EQ(underline.lines, (std::vector<std::string>{"0 0 1 RG", "0.84 w", "0 0.96 m 100 0.96 l S"}));
  // The strike lies at 0.42 of the height, 5.04 for 12. Two quadrilaterals give six lines: colour,
  // width and stroke for one, then the same for the other.
  const Built strike = build("<< /Subtype /StrikeOut /Rect [0 0 100 12] /QuadPoints [0 12 100 12 0 0 100 0 0 30 10 30 0 18 10 18] /C [0 0 1] >>");
  EXPECT_EQ(strike.lines[2], "0 5.04 m 100 5.04 l S");
  EXPECT_EQ(strike.lines.size(), 6u);
  // A width of 100 is cut into 34 steps of 100 / 34 = 2.941, which makes 35 points. With the
  // colour and width lines before them and S after, that is the count checked here. The points
  // swing between 1.5 and 0 above the bottom edge.
  const Built squiggly = build("<< /Subtype /Squiggly /Rect [0 0 100 12] /QuadPoints [0 12 100 12 0 0 100 0] /C [0 0 1] >>");
  ASSERT_EQ(squiggly.lines.size(), 2 + 35 + 1u);
  EXPECT_EQ(squiggly.lines[1], "0.6 w 1 j");
  EXPECT_EQ(squiggly.lines[2], "0 1.5 m");
  EXPECT_EQ(squiggly.lines[3], "2.941 0 l");
  // A quadrilateral without height keeps the same swing of 1.5, so the zigzag doesn't collapse
  // into a straight line.
  const Built flat = build("<< /Subtype /Squiggly /Rect [0 0 100 12] /QuadPoints [0 0 100 0 0 0 100 0] /C [0 0 1] >>");
  EXPECT_EQ(flat.lines[2], "0 1.5 m");
}

TEST(MarkupAppearance, SquigglesAreBoundedInAll) {
  // 10,000 quadrilaterals of 10,001 points each pass the bound in all: no
  // appearance. Fifty of them are drawn.
  auto squiggles = [](int count) {
    // The quadrilaterals are a million units wide. At the usual step of about 3 one of them would
    // take over 300,000 points, so the 10,001 points come from a bound on the single zigzag, and a
    // second bound holds for the sum.
    pdf::CosArray quads;
    for (int k = 0; k < count; ++k) {
      for (double v : {0.0, 12.0, 1e6, 12.0, 0.0, 0.0, 1e6, 0.0}) quads.push_back(pdf::CosObject::real(v));
    }
    pdf::CosDictionary d = dict("<< /Subtype /Squiggly /Rect [0 0 100 12] /C [0 0 1] >>");
    pdf::dict_set(d, "QuadPoints", pdf::CosObject::array(std::move(quads)));
    return d;
  };
  const pdf::CosDocument document = empty_doc();
  const auto started = std::chrono::steady_clock::now();
  // Past the total the whole appearance is refused, not cut short: 10,000 * 10,001 is about 100
  // million points. The clock also covers the making of the array, as squiggles runs inside the
  // timed span.
  EXPECT_FALSE(build_annotation_appearance(document, squiggles(10000), Rect{0, 0, 612, 792}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // Fifty zigzags come to 500,050 points, which the total still admits. This guards against a
  // bound set so low that it refuses usable input.
  EXPECT_TRUE(build_annotation_appearance(document, squiggles(50), std::nullopt));
}

TEST(HeavyMarkupAppearance, AMillionQuadrilateralsAnswerQuickly) {
  // This array is a hundred times as long as the largest in the test before, yet has a fifth of
  // the time. Work done for the points of a million zigzags would not fit, so the refusal has to
  // come early. The array is built before the clock starts, and reserve avoids regrowing it.
  pdf::CosArray quads;
  quads.reserve(8000000);
  for (int k = 0; k < 1000000; ++k) {
    for (double v : {0.0, 12.0, 1e6, 12.0, 0.0, 0.0, 1e6, 0.0}) quads.push_back(pdf::CosObject::real(v));
  }
  pdf::CosDictionary d = dict("<< /Subtype /Squiggly /Rect [0 0 100 12] /C [0 0 1] >>");
  pdf::dict_set(d, "QuadPoints", pdf::CosObject::array(std::move(quads)));
  const pdf::CosDocument document = empty_doc();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(build_annotation_appearance(document, d, Rect{0, 0, 612, 792}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST(ShapeAppearance, RectanglesOvalsAndClouds) {
  // The stroke is centred on its path, so the rectangle is inset by half the width to stay inside
  // the Rect. With /RD the insets add up: 5 + 1 = 6, and 100 - 12 = 88 by 50 - 12 = 38.
  const Built square = build("<< /Subtype /Square /Rect [0 0 100 50] /C [1 0 0] /BS << /W 2 >> >>");
  EXPECT_EQ(square.lines, (std::vector<std::string>{"1 0 0 RG", "2 w", "1 1 98 48 re", "S"}));
  EXPECT_TRUE(has_line(build("<< /Subtype /Square /Rect [0 0 100 50] /C [1 0 0] /BS << /W 2 >> /RD [5 5 5 5] >>"), "6 6 88 38 re"));
  // Insets of 60 from both sides exceed the width of 100. They are then ignored as a whole and the
  // plain rectangle comes back, instead of one with a negative width.
  EXPECT_TRUE(has_line(build("<< /Subtype /Square /Rect [0 0 100 50] /C [1 0 0] /BS << /W 2 >> /RD [60 0 60 0] >>"), "1 1 98 48 re"));
  // With /IC alone the oval is filled and not stroked, yet the default width of 1 still insets it
  // by 0.5, so the path starts at x 19.5.
  const Built circle = build("<< /Subtype /Circle /Rect [0 0 20 10] /IC [0 1 0] >>");
  EXPECT_EQ(circle.lines.front(), "0 1 0 rg");
  EXPECT_EQ(circle.lines[1], "19.5 5 m");
  EXPECT_EQ(circle.lines.back(), "f");
  EXPECT_TRUE(build("<< /Subtype /Square /Rect [0 0 20 10] >>").lines.empty());
  // A cloudy circle in a 100 by 100 cloud box, width 1, intensity 1:
  // c = 7.5 and 21 points, each edge of the polygon one arc.
  const Built cloud = build("<< /Subtype /Circle /Rect [-11.75 -11.75 111.75 111.75] /C [0 0 1] /BE << /S /C /I 1 >> >>");
  EXPECT_EQ(cloud.lines[2], "1 j");
  EXPECT_EQ(std::count_if(cloud.lines.begin(), cloud.lines.end(), [](const std::string& l) { return l.ends_with(" c"); }), 21);
  // In a square of 20 the two insets of 11.75 need 23.5, which leaves no room for the cloud. The
  // appearance is refused; no plain border takes its place.
  EXPECT_FALSE(build("<< /Subtype /Square /Rect [0 0 20 20] /C [0 0 1] /BE << /S /C /I 1 >> >>").present);
}

TEST(PolylineAppearance, FillsStrokesAndEndings) {
  // The closing operator follows from what there is to paint: B for fill and stroke, f for fill
  // alone, n for neither. A width of 0 counts as no stroke, so the last of these cases ends in n
  // although it has a /C.
  const Built polygon = build("<< /Subtype /Polygon /Rect [0 0 10 10] /Vertices [0 0 10 0 5 10] /C [1 0 0] /IC [0 0 1] >>");
  EXPECT_EQ(polygon.lines, (std::vector<std::string>{"0 0 1 rg", "1 0 0 RG", "1 w 1 J 1 j", "0 0 m", "10 0 l", "5 10 l", "h", "B"}));
  EXPECT_EQ(build("<< /Subtype /Polygon /Rect [0 0 10 10] /Vertices [0 0 10 0 5 10] /IC [0 0 1] >>").lines.back(), "f");
  EXPECT_EQ(build("<< /Subtype /Polygon /Rect [0 0 10 10] /Vertices [0 0 10 0 5 10] >>").lines.back(), "n");
  EXPECT_EQ(build("<< /Subtype /Polygon /Rect [0 0 10 10] /Vertices [0 0 10 0 5 10] /C [0 0 0] /BS << /W 0 >> >>").lines.back(), "n");
  // The ending comes after the dash reset and its own fill colour. Its tip is the last vertex: 100
  // - 7.794 = 92.206.
  const Built arrow = build("<< /Subtype /PolyLine /Rect [0 0 100 10] /Vertices [0 0 100 0] /C [0 0 0] /LE [/None /OpenArrow] >>");
  EXPECT_EQ(std::vector<std::string>(arrow.lines.end() - 3, arrow.lines.end()),
            (std::vector<std::string>{"[] 0 d", "0 0 0 rg", "92.206 -4.5 m 100 0 l 92.206 4.5 l S"}));
  // A single name in /LE is passed over here and the polyline ends in a plain S, whereas the same
  // array makes a Line refuse. The next case has a valid pair but no /C to draw the arrow with,
  // and is refused.
  EXPECT_EQ(build("<< /Subtype /PolyLine /Rect [0 0 100 10] /Vertices [0 0 100 0] /C [0 0 0] /LE [/OpenArrow] >>").lines.back(), "S");
  EXPECT_FALSE(build("<< /Subtype /PolyLine /Rect [0 0 100 10] /Vertices [0 0 100 0] /LE [/None /OpenArrow] >>").present);
  // Cloudy polygons with width 2: arc 9; intensity 3 is taken as 2 (arc
  // 18), 0.2 as 0.5.
  auto first_arc_end = [](const char* intensity) {
    // Index 3 is the first arc, after colour, width and the move to the start. An arc of radius r
    // spans 2r, with its control points 4/3 r outside: for 9 that is 18 and 12. The edge of 180
    // holds whole numbers of the three spans, 10, 5 and 20, so the arcs are not stretched to fit.
    // The at call throws if the content is too short.
    const Built b = build(std::string("<< /Subtype /Polygon /Rect [0 0 200 200] /Vertices [0 0 180 0 180 180] /C [0 0 0] "
                                      "/BS << /W 2 >> /BE << /S /C /I ") + intensity + " >> >>");
    return b.lines.at(3);
  };
  EXPECT_EQ(first_arc_end("1"), "0 -12 18 -12 18 0 c");
  EXPECT_EQ(first_arc_end("3"), "0 -24 36 -24 36 0 c");
  EXPECT_EQ(first_arc_end("0.2"), "0 -6 9 -6 9 0 c");
}

TEST(RedactionAppearance, OutlinesTheAreas) {
  // Without a usable /OC or /C the outline is red. /OC comes first and its components are limited
  // to 1, so [0 0 2] gives 0 0 1. An /OC of two numbers is invalid and lets /C take over.
  const Built quads = build("<< /Subtype /Redact /Rect [0 0 100 20] /QuadPoints [0 20 100 20 0 0 100 0] >>");
  EXPECT_EQ(quads.lines, (std::vector<std::string>{"0.89 0.13 0.13 RG", "1 w", "0 20 m 100 20 l 100 0 l 0 0 l h S"}));
  EXPECT_EQ(build("<< /Subtype /Redact /Rect [0 0 100 20] /QuadPoints [0 20 100 20 0 0 100 0] /OC [0 0 2] >>").lines[0], "0 0 1 RG");
  EXPECT_EQ(build("<< /Subtype /Redact /Rect [0 0 100 20] /QuadPoints [0 20 100 20 0 0 100 0] /OC [0 0] /C [0 1 0] >>").lines[0], "0 1 0 RG");
  // Without quadrilaterals the Rect is outlined, inset by half the width of 1. This needs an /OC:
  // with /C alone, as in the case below, there is no appearance.
  EXPECT_EQ(build("<< /Subtype /Redact /Rect [10 10 110 30] /OC [0 0 1] >>").lines[2],
            "10.5 29.5 m 109.5 29.5 l 109.5 10.5 l 10.5 10.5 l h S");
  EXPECT_FALSE(build("<< /Subtype /Redact /Rect [10 10 110 30] /C [0 0 1] >>").present);
}

TEST(CaretAndInk, ArchesSignsAndStrokes) {
  const Built caret = build("<< /Subtype /Caret /Rect [0 0 20 20] >>");
  EXPECT_EQ(caret.lines, (std::vector<std::string>{"0 0.47 0.84 rg", "0 0 m 8 4 10 15 10 20 c 10 15 12 4 20 0 c h f"}));
  // The pilcrow is 0.537 * 12 = 6.444 wide, and 1.2 separates it from the arch. That leaves 20 -
  // 7.644 = 12.356 for the arch, and the sign starts at 13.556. \xB6 is its single byte in
  // WinAnsiEncoding.
  const Built sign = build("<< /Subtype /Caret /Rect [0 0 20 20] /Sy /P >>");
  EXPECT_EQ(sign.lines[1], "0 0 m 4.942 4 6.178 15 6.178 20 c 6.178 15 7.414 4 12.356 0 c h f");
  EXPECT_EQ(sign.lines[2], "BT /Helv 12 Tf 13.556 2.16 Td (\xB6) Tj ET");
  EXPECT_EQ(build("<< /Subtype /Caret /Rect [0 0 20 20] /RD [0 0 0 0] >>").lines, caret.lines);
  // A negative inset is ignored for a caret, whereas a callout with one is refused.
  EXPECT_EQ(build("<< /Subtype /Caret /Rect [0 0 20 20] /RD [0 -1 0 0] >>").lines, caret.lines);

  // A stroke of one point gets a stub 0.01 long, so that the round caps have a segment to paint as
  // a dot. The empty second stroke is skipped and doesn't spoil the first.
  const Built tap = build("<< /Subtype /Ink /Rect [0 0 20 20] /C [0 0 0] /InkList [[10 10] []] >>");
  EXPECT_EQ(tap.lines, (std::vector<std::string>{"0 0 0 RG", "1 w 1 J 1 j", "10 10 m", "10.01 10 l", "S"}));
  // Four points make one move and three curves, between two lines of setup and the final S.
  const Built four = build("<< /Subtype /Ink /Rect [0 0 20 20] /C [0 0 0] /InkList [[0 0 5 5 10 0 15 5]] >>");
  EXPECT_EQ(four.lines.size(), 2 + 1 + 3 + 1u);
  EXPECT_TRUE(four.lines[3].ends_with(" c"));
  const Built highlighter = build("<< /Subtype /Ink /IT /FreehandHighlight /Rect [0 0 20 20] /C [1 1 0] /InkList [[0 0 5 5]] >>");
  EXPECT_EQ(highlighter.lines[0], "/GS0 gs");
  EXPECT_NE(highlighter.dict.find("/BM /Multiply"), std::string::npos);
}

TEST(IconAppearance, NotesAndAttachments) {
  // The icon is drawn in a square of 20, so the 40 wide Rect still yields the box [0 0 20 20].
  // Names are matched by case, and an unknown name or a string in place of a name falls back to
  // the note.
  const Built note = build("<< /Subtype /Text /Rect [0 0 40 20] >>");
  EXPECT_EQ(note.lines, (std::vector<std::string>{"1 0.82 0 rg", "0.25 0.25 0.25 RG 0.8 w 1 j 1 J",
                                                   "3 19 m 13 19 l 17 15 l 17 1 l 3 1 l h B",
                                                   "13 19 m 13 15 l 17 15 l S",
                                                   "5.5 12 m 14.5 12 l 5.5 9 m 14.5 9 l 5.5 6 m 11.5 6 l S"}));
  EXPECT_EQ(bbox_of(note), "[0 0 20 20]");
  EXPECT_EQ(build("<< /Subtype /Text /Rect [0 0 20 20] /Name /note >>").lines, note.lines);
  EXPECT_EQ(build("<< /Subtype /Text /Rect [0 0 20 20] /Name /Paperclip >>").lines, note.lines);
  EXPECT_EQ(build("<< /Subtype /Text /Rect [0 0 20 20] /Name (Star) >>").lines, note.lines);
  // The star's ten corners alternate between radii 9.5 and 3.9 about the point 10 9.5: the top is
  // at 9.5 + 9.5 = 19, the inner corner below the centre at 9.5 - 3.9 = 5.6.
  EXPECT_EQ(build("<< /Subtype /Text /Rect [0 0 20 20] /Name /Star >>").lines.back(),
            "10 19 m 7.708 12.655 l 0.965 12.436 l 6.291 8.295 l 4.416 1.814 l 10 5.6 l 15.584 1.814 l "
            "13.709 8.295 l 19.035 12.436 l 12.292 12.655 l h B");
  // One grey number is spread over three components. The two circles, of radius 8.5 and 5, form
  // one path, and the even-odd B* leaves the inner one open as a ring.
  EXPECT_EQ(build("<< /Subtype /Text /Rect [0 0 20 20] /Name /Circle /C [0.5] >>").lines,
            (std::vector<std::string>{"0.5 0.5 0.5 rg", "0.25 0.25 0.25 RG 0.8 w 1 j 1 J",
                                      "18.5 10 m 18.5 14.695 14.695 18.5 10 18.5 c 5.305 18.5 1.5 14.695 1.5 10 c 1.5 "
                                      "5.305 5.305 1.5 10 1.5 c 14.695 1.5 18.5 5.305 18.5 10 c h",
                                      "15 10 m 15 12.761 12.761 15 10 15 c 7.239 15 5 12.761 5 10 c 5 7.239 7.239 5 10 5 "
                                      "c 12.761 5 15 7.239 15 10 c h",
                                      "B*"}));
  EXPECT_EQ(build("<< /Subtype /Text /Rect [0 0 20 20] /C [0 0 0 1] >>").lines[0], "0 0 0 rg");
  // /Note is no attachment icon, so the pin is drawn. /CA sets both the stroke and the fill
  // opacity, and GS0 must come first to apply to the drawing.
  const Built pin = build("<< /Subtype /FileAttachment /Rect [0 0 20 20] /Name /Note /CA 0.5 >>");
  EXPECT_EQ(std::vector<std::string>(pin.lines.begin(), pin.lines.begin() + 4),
            (std::vector<std::string>{"/GS0 gs", "0 0.47 0.84 rg", "0 0.47 0.84 RG", "1.2 w 1 j 1 J"}));
  EXPECT_EQ(pin.lines[4], "10 2 m 10 9 l S");
  EXPECT_NE(pin.dict.find(entries_text("/ExtGState << /GS0 << /Type /ExtGState /CA 0.5 /ca 0.5 >> >>")), std::string::npos);
}

TEST(StampAppearance, OutlinesPicturesMarksAndStandardStamps) {
  // Outline points are fractions of the Rect: 1 1 becomes 200 150. A contour of two points isn't
  // closed with h, and the stray 5 in the next case is skipped.
  const Built outline = build("<< /Subtype /Stamp /Rect [100 100 200 150] /VNOutline [[0 0 1 0 1 1 0 1]] >>");
  EXPECT_EQ(outline.lines, (std::vector<std::string>{"0 0 0 rg", "100 100 m", "200 100 l", "200 150 l", "100 150 l", "h", "f"}));
  EXPECT_EQ(build("<< /Subtype /Stamp /Rect [0 0 10 10] /VNOutline [[0 0 1 1] 5] >>").lines,
            (std::vector<std::string>{"0 0 0 rg", "0 0 m", "10 10 l", "f"}));

  // The picture form is the second object in the list, which the annotations below refer to as 2 0
  // R.
  const pdf::CosDocument d = doc({"<< /Type /Catalog >>", "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] >>"});
  // The by-line takes a band of 11 at the bottom, leaving 39 of the 50. The scale is 39 / 100 =
  // 0.39, the picture is 78 wide, and (100 - 78) / 2 = 11 centres it. A by-line of blanks, further
  // down, takes no band and the scale is 0.5.
  const Built picture = build("<< /Subtype /Stamp /Rect [0 0 100 50] /VNPicture 2 0 R /VNPictureSize [200 100] /VNByLine (Ana) >>",
                              std::nullopt, &d);
  EXPECT_EQ(picture.lines[0], "q 0.39 0 0 0.39 11 11 cm /Pic Do Q");
  EXPECT_EQ(picture.lines[1], "BT");
  EXPECT_NE(picture.dict.find(entries_text("/Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                           "/Encoding /WinAnsiEncoding >> >> /XObject << /Pic 2 0 R >>")),
            std::string::npos);
  EXPECT_EQ(build("<< /Subtype /Stamp /Rect [0 0 100 50] /VNPicture 2 0 R /VNPictureSize [200 100] /VNByLine (   ) >>",
                  std::nullopt, &d).lines,
            (std::vector<std::string>{"q 0.5 0 0 0.5 0 0 cm /Pic Do Q"}));
  // A form picture needs its size to work out the scale, so it is refused without one. An image
  // fills the unit square and is scaled straight to the Rect.
  EXPECT_FALSE(build("<< /Subtype /Stamp /Rect [0 0 100 50] /VNPicture 2 0 R >>", std::nullopt, &d).present);
  const Built image = build("<< /Subtype /Stamp /Rect [0 0 100 50] /VNPicture 2 0 R /VNPictureImage true /VNPictureRotate -90 >>",
                            std::nullopt, &d);
  EXPECT_EQ(image.lines[0], "q 100 0 0 50 0 0 cm /Pic Do Q");
  EXPECT_NE(image.dict.find("/Matrix [0 -1 1 0 0 0]"), std::string::npos) << image.dict;

  // 450 degrees count as 90. The mark is drawn upright in a box with the sides swapped, 10 by 20,
  // and the matrix turns it back: x' = 20 - y and y' = x cover the 20 by 10 Rect again.
  const Built check = build("<< /Subtype /Stamp /Rect [0 0 20 10] /Name /VNCheck /VNStampRotate 450 /C [0 0 1] >>");
  EXPECT_EQ(bbox_of(check), "[0 0 10 20]");
  EXPECT_NE(check.dict.find("/Matrix [0 1 -1 0 20 0]"), std::string::npos);
  EXPECT_EQ(check.lines, (std::vector<std::string>{"0 0 1 RG", "1.2 w 1 J 1 j", "1.5 10 m 4 4 l 8.8 17 l S"}));
  EXPECT_FALSE(build("<< /Subtype /Stamp /Rect [0 0 0.5 10] /Name /VNCheck /VNStampRotate 90 >>").present);
  EXPECT_EQ(build("<< /Subtype /Stamp /Rect [0 0 20 10] /Name /VNDot >>").lines.back(), "f");
  EXPECT_EQ(build("<< /Subtype /Stamp /Rect [0 0 20 1] /Name /VNLine >>").lines[1], "1 w 1 J");

  // The fill is a 12 percent tint of the border colour: 1 - 0.12 * (1 - 0.13) = 0.896. /VNStamp
  // true is what admits the standard name; an unknown name is refused even so.
  const Built approved = build("<< /Subtype /Stamp /Rect [0 0 200 50] /Name /Approved /VNStamp true >>");
  EXPECT_EQ(approved.lines[0], "0.896 0.946 0.896 rg");
  EXPECT_EQ(approved.lines[1], "0.13 0.55 0.13 RG");
  EXPECT_NE(approved.content.find("(APPROVED) Tj"), std::string::npos);
  EXPECT_NE(approved.dict.find(entries_text("/HelvB << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")), std::string::npos);
  EXPECT_FALSE(build("<< /Subtype /Stamp /Rect [0 0 200 50] /Name /Unknown /VNStamp true >>").present);
  const Built turned = build("<< /Subtype /Stamp /Rect [0 0 50 200] /Name /VNSignHere /VNStamp true /VNStampRotate 270 >>");
  EXPECT_EQ(bbox_of(turned), "[0 0 200 50]");
  EXPECT_NE(turned.dict.find("/Matrix [0 -1 1 0 0 200]"), std::string::npos);
}

TEST(FreeTextAppearance, BoxesRotationAndCallouts) {
  // The Rect is 200 by 50, so the text is laid out in a box of 50 by 200. The matrix maps x' = 300
  // - y and y' = x + 100, back onto 100..300 by 100..150.
  const Built rotated = build("<< /Subtype /FreeText /Rect [100 100 300 150] /VNTextRotate 90 /DA (/Helv 12 Tf) /Contents (Hi) >>");
  EXPECT_EQ(bbox_of(rotated), "[0 0 50 200]");
  EXPECT_NE(rotated.dict.find("/Matrix [0 1 -1 0 300 100]"), std::string::npos);

  // Width 1: padding 3; Helvetica 12 at the first baseline 150 - 3 - 10.8.
  const Built box = build("<< /Subtype /FreeText /Rect [0 0 200 150] /DA (0 0 1 rg /Helv 12 Tf) /Contents (Hello world) >>");
  EXPECT_EQ(box.lines, (std::vector<std::string>{"0 0 1 RG", "1 w", "0.5 0.5 199 149 re S", "[] 0 d",
                                                  "0 0 200 150 re W n", "BT", "/Helv 12 Tf", "0 0 1 rg",
                                                  "1 0 0 1 3 136.2 Tm (Hello world) Tj", "ET"}));
  // No border: no stroke, padding 2, still filled with C.
  const Built borderless = build("<< /Subtype /FreeText /Rect [0 0 200 150] /C [1 1 0] /BS << /W 0 >> /DA (/Helv 12 Tf) /Contents (x) >>");
  EXPECT_EQ(borderless.lines[0], "1 1 0 rg");
  EXPECT_EQ(borderless.lines[1], "0 0 200 150 re f");
  EXPECT_TRUE(has_line(borderless, "1 0 0 1 2 137.2 Tm (x) Tj"));
  // An overlong word is broken between characters; lines below the box
  // are not written.
  const Built wrapped = build("<< /Subtype /FreeText /Rect [0 0 40 30] /DA (/Cour 10 Tf) /Contents (abcdefghij) >>");
  EXPECT_TRUE(has_line(wrapped, "1 0 0 1 3 18 Tm (abcde) Tj"));
  EXPECT_TRUE(has_line(wrapped, "1 0 0 1 3 6 Tm (fghij) Tj"));
  // An oval centres every line, whatever Q says.
  const Built oval = build("<< /Subtype /FreeText /Rect [0 0 200 100] /VNBorderShape /Oval /Q 2 /DA (/Helv 10 Tf) /Contents (x) >>");
  EXPECT_TRUE(std::any_of(oval.lines.begin(), oval.lines.end(),
                          [](const std::string& l) { return l.starts_with("1 0 0 1 97.5 "); }));
  // A cloudy box with width 0 strokes its cloud with width 1.
  const Built cloudy = build("<< /Subtype /FreeText /Rect [0 0 200 100] /BS << /W 0 >> /BE << /S /C /I 1 >> /Contents (x) >>");
  EXPECT_EQ(cloudy.lines[2], "1 w 1 j");

  // /RD moves the text box away from the pointer: 100 from the left and 40 from the bottom. The
  // pointer takes its stroke colour from RG in /DA and fills the arrow head white.
  const Built callout = build("<< /Subtype /FreeText /Rect [0 0 200 100] /CL [10 10 50 50 100 50] /RD [100 40 0 0] "
                              "/LE /ClosedArrow /DA (1 0 0 RG /Helv 10 Tf) /Contents (x) >>");
  EXPECT_EQ(std::vector<std::string>(callout.lines.begin(), callout.lines.begin() + 7),
            (std::vector<std::string>{"1 0 0 RG", "1 1 1 rg", "1 w 1 J 1 j", "10 10 m", "50 50 l", "100 50 l", "S"}));
  EXPECT_TRUE(callout.lines[7].ends_with(" h B"));
  EXPECT_TRUE(has_line(callout, "100 40 100 60 re W n"));
  // A callout is refused outright for an odd coordinate count, a negative inset, or an /LE given
  // as an array, as a callout has one ending and takes a single name.
  EXPECT_FALSE(build("<< /Subtype /FreeText /Rect [0 0 200 100] /CL [10 10 50 50 100] >>").present);
  EXPECT_FALSE(build("<< /Subtype /FreeText /Rect [0 0 200 100] /CL [10 10 50 50] /RD [-1 0 0 0] >>").present);
  EXPECT_FALSE(build("<< /Subtype /FreeText /Rect [0 0 200 100] /CL [10 10 50 50] /LE [/OpenArrow] >>").present);
  EXPECT_TRUE(has_line(build("<< /Subtype /FreeText /Rect [0 0 200 100] /CL [10 10 50 50] /RD [0 0 0 0] >>"), "0 0 200 100 re W n"));
  // Text opacity of its own: GS1 before the text.
  const Built faded = build("<< /Subtype /FreeText /Rect [0 0 200 100] /VNTextOpacity 0.4 /Contents (x) >>");
  EXPECT_TRUE(has_line(faded, "/GS1 gs"));
  EXPECT_NE(faded.dict.find(entries_text("/GS1 << /Type /ExtGState /CA 1 /ca 0.4 >>")), std::string::npos);
  // Two line feeds make an empty line between paragraphs.
  const Built paragraphs = build("<< /Subtype /FreeText /Rect [0 0 200 100] /DA (/Helv 10 Tf) /Contents (a\n\nb) >>");
  EXPECT_TRUE(has_line(paragraphs, "1 0 0 1 3 88 Tm (a) Tj"));
  EXPECT_TRUE(has_line(paragraphs, "1 0 0 1 3 64 Tm (b) Tj"));
}

TEST(FreeTextAppearance, ThaiRunsAreDrawnWithTheShapedFont) {
  ThaiFace face;
  TOLVANESK_REQUIRE(face.present(), "Noto Sans Thai");
  // "OK", a space, then a Thai word: the Latin run in Helvetica, the Thai
  // run in a shaped Type 3 font of the appearance's own resources.
  const Built b = build("<< /Subtype /FreeText /Rect [0 0 200 100] /DA (/Helv 12 Tf) /Contents "
                        "(OK \340\270\252\340\270\247\340\270\261\340\270\252) >>");
  ASSERT_TRUE(b.present);
  EXPECT_NE(b.content.find("(OK ) Tj"), std::string::npos) << b.content;
  // The name of the shaped font is not fixed, so the search goes by the form of the line: some
  // font other than Helv, set at size 12 and followed by a text matrix.
  const auto shaped = std::find_if(b.lines.begin(), b.lines.end(), [](const std::string& l) {
    return l.starts_with("/") && l.find(" 12 Tf 1 0 0 1 ") != std::string::npos && !l.starts_with("/Helv");
  });
  ASSERT_NE(shaped, b.lines.end()) << b.content;
  EXPECT_NE(b.dict.find("/Type3"), std::string::npos) << b.dict;
}

}  // namespace
