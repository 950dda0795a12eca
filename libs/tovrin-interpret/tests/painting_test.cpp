#include "tovrin-interpret/interpret.hpp"

#include "painting_support.hpp"

#include <gtest/gtest.h>

namespace tovrin::interpret {
namespace {

using syntax::as_bytes;

// The identity transform keeps device coordinates equal to the numbers written in the content, so
// the expected lines can be read straight off the operators.
std::unique_ptr<InterpContext> identity_context(InterpSettings settings = default_settings()) {
  return context_new(Matrix::identity(), Rect{0, 0, 612, 792}, nullptr, std::move(settings), create_shared_caches());
}

// After the content, restores until one state is left and no refused save is pending, so a q
// without its Q still gives the pop_clip of its clip. The loop doesn't restore the last state, so
// whatever was set outside any q can still be read from the context afterwards.
std::vector<std::string> run_lines(InterpContext& context, const std::string& content) {
  RecordingDevice device;
  syntax::SyntaxContentParser parser(as_bytes(content));
  run_content_ops(parser, syntax::SyntaxResources(), context, device);
  while (context.state_count() > 1 || context.refusal_count() > 0) context.restore(device);
  return device.lines();
}

// Each call gets a fresh context and fresh caches, so colours, line widths and clips of one case
// can't reach the next.
std::vector<std::string> run_lines(const std::string& content) {
  auto context = identity_context();
  return run_lines(*context, content);
}

TEST(InterpPainting, FillsStrokesAndHairlines) {
  // The end of the line for a nonzero fill in the initial colour, black in DeviceGray.
  const std::string gray = " paint DeviceGray 0 fill nonzero";
  // In the rotated case the segment runs from 0 0 to about 70.7107 70.7107. Half a unit across it
  // is 0.5 × 0.7071 = 0.353553 in x and y, which gives the corners 71.0642 70.3571 and 70.3571
  // 71.0642; the band isn't lengthened at its ends. The round dot is a segment 0.01 long centred
  // on the point, from 4.995 to 5.005, which gives the cap a direction.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      // A zero-height rectangle becomes the one-unit device box.
      {"10 10 100 0 re f", {"draw_rect rect 10 10 110 11 transform [1 0 0 1 0 0]" + gray}},
      {"0 0 m 0.3 0 l f", {"draw_rect rect 0 0 1 1 transform [1 0 0 1 0 0]" + gray}},
      // A rotated zero-height path: a band one unit wide about the segment.
      {"0.70710678 0.70710678 -0.70710678 0.70710678 0 0 cm 0 0 m 100 0 l f",
       {"draw_path path 0.353553 -0.353553 m 71.0642 70.3571 l 70.3571 71.0642 l -0.353553 0.353553 l h transform "
        "[1 0 0 1 0 0]" + gray}},
      // A diagonal is filled as it is.
      {"0 0 m 100 100 l f", {"draw_path path 0 0 m 100 100 l transform [1 0 0 1 0 0]" + gray}},
      // A single point: a two-element line of zero length.
      {"5 5 m 5 5 l f", {"draw_path path 5 5 m 5 5 l transform [1 0 0 1 0 0]" + gray}},
      {"1 0 0 rg 10 20 30 40 re f*",
       {"draw_rect rect 10 20 40 60 transform [1 0 0 1 0 0] paint DeviceRGB 1 0 0 fill even-odd"}},
      // Round dots for zero-length subpaths; other caps draw nothing.
      {"10 w 1 J 5 5 m 5 5 l S",
       {"draw_path path 4.995 5 m 5.005 5 l transform [1 0 0 1 0 0] paint DeviceGray 0 stroke width 10 cap 1 join 0 "
        "miter 10 dash [] 0"}},
      {"10 w 0 J 5 5 m 5 5 l S", {}},
      {"2 w 0 0 m 10 0 l 10 10 l S",
       {"draw_path path 0 0 m 10 0 l 10 10 l transform [1 0 0 1 0 0] paint DeviceGray 0 stroke width 2 cap 0 join 0 "
        "miter 10 dash [] 0"}},
      // An empty path paints nothing.
      {"f S B n", {}},
      // b closes first, then fills and strokes (no group when opaque).
      {"0 0 m 10 0 l 10 10 l b",
       {"draw_path path 0 0 m 10 0 l 10 10 l h transform [1 0 0 1 0 0]" + gray,
        "draw_path path 0 0 m 10 0 l 10 10 l h transform [1 0 0 1 0 0] paint DeviceGray 0 stroke width 1 cap 0 join 0 "
        "miter 10 dash [] 0"}},
      // A Pattern space with no pattern paints nothing visible.
      {"/Pattern cs 0 0 10 10 re f",
       {"draw_rect rect 0 0 10 10 transform [1 0 0 1 0 0] paint DeviceGray 0 alpha 0 fill nonzero"}},
  };
  // Whole lists are compared, so a call too many fails like a wrong one, and an empty list demands
  // that the device gets nothing.
  for (const auto& [content, expected] : cases) EXPECT_EQ(run_lines(content), expected) << content;
}

// A clip that would cut nothing more isn't sent to the device but is still noted in clip_flags as
// false. Pushes and pops must stay paired: a clip without a push must not cause a pop on restore.
TEST(InterpPainting, ClipsAndTheirRedundancy) {
  // The page box as clip on a context whose clip rectangle is the page box.
  {
    auto context = identity_context();
    // Empty even after run_lines has unwound the q: neither a push nor a pop reached the device.
    EXPECT_TRUE(run_lines(*context, "q 0 0 612 792 re W n").empty());
    auto again = identity_context();
    RecordingDevice device;
    // The rectangle runs from -0.003 to 611.997, so its right edge falls 0.003 short of 612. That
    // is less than 1/256, about 0.0039, and the clip still counts as covering the page box.
    syntax::SyntaxContentParser parser(as_bytes("q -0.003 0 612 792 re W n"));
    // Run directly and not through run_lines, which would restore the q and drop the state whose
    // clip_flags are read next.
    run_content_ops(parser, syntax::SyntaxResources(), *again, device);
    ASSERT_EQ(again->state().clip_flags.size(), 1u);
    EXPECT_FALSE(again->state().clip_flags[0]) << "within 1/256 of the clip rectangle";
    EXPECT_TRUE(device.calls().empty());
  }
  EXPECT_EQ(run_lines("q 0 0 m 100 0 l 50 50 l h W* n Q"),
            (std::vector<std::string>{"push_clip path 0 0 m 100 0 l 50 50 l h even-odd", "pop_clip"}));
  // The clip applies after the paint of the operator that ends the path.
  EXPECT_EQ(run_lines("q 10 10 50 50 re W f Q"),
            (std::vector<std::string>{
                "draw_rect rect 10 10 60 60 transform [1 0 0 1 0 0] paint DeviceGray 0 fill nonzero",
                "push_clip path 10 10 m 60 10 l 60 60 l 10 60 l h nonzero", "pop_clip"}));
  // A zero-height clip becomes its hairline, nonzero.
  EXPECT_EQ(run_lines("q 0 5 m 50 5 l W* n")[0], "push_clip path 0 5 m 50 5 l 50 6 l 0 6 l h nonzero");
  // The clip rectangle narrows: a later clip that covers it is redundant.
  {
    auto context = identity_context();
    // The first clip leaves 10 10 110 110. The second, 0 0 200 200, is smaller than the page box
    // but contains that remainder, so the comparison must use the narrowed rectangle and not the
    // initial one.
    const auto lines = run_lines(*context, "q 10 10 100 100 re W n 0 0 200 200 re W n");
    EXPECT_EQ(lines.size(), 2u) << "one push (the second is redundant) and its pop";
  }
  // A clip with no q: popped when the run unwinds.
  const auto doc = testing::page_document("5 5 20 20 re W n 0 0 m 1 1 l S");
  // This clip belongs to the first state, which the loop in run_lines leaves alone, so the pop is
  // checked through a whole page run.
  const auto run = testing::record_page(doc);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back(), "pop_clip");
}

// With transparency, B can't just fill and then stroke: where the two overlap, the stroke would
// blend with the fill beneath it. Both are drawn inside a group, and the group as a whole is
// blended with the page.
TEST(InterpPainting, FillAndStrokeWithTransparency) {
  auto context = identity_context();
  // Set on the state directly, since run_lines passes empty resources and a gs operator would find
  // no dictionary there.
  context->state().fill_alpha = 0.5F;
  context->state().blend_mode = InterpBlendMode::Multiply;
  const auto lines = run_lines(*context, "0 0 10 10 re B");
  ASSERT_EQ(lines.size(), 4u);
  // The blend mode moves to the group, while the alpha stays with the paint inside it. The group's
  // own opacity is therefore 1; with 0.5 there too, the alpha would count twice.
  EXPECT_EQ(lines[0], "push_transparency_group opacity 1 blend 1");
  EXPECT_TRUE(lines[1].find("alpha 0.5 fill nonzero") != std::string::npos) << lines[1];
  EXPECT_TRUE(lines[2].find("stroke width") != std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], "pop_transparency_group");
  EXPECT_EQ(context->state().blend_mode, InterpBlendMode::Multiply) << "put back after the group";
  // CMYK shown as gray when the context asks for it.
  auto gray = identity_context();
  // The gray is 1 - (0.3 × cyan + 0.59 × magenta + 0.11 × yellow + black), here 1 - (0.15 + 0.25)
  // = 0.6.
  gray->cmyk_as_gray = true;
  EXPECT_EQ(run_lines(*gray, "0.5 0 0 0.25 k 0 0 1 1 re f")[0],
            "draw_rect rect 0 0 1 1 transform [1 0 0 1 0 0] paint DeviceGray 0.6 fill nonzero");
}

TEST(InterpGeometry, BoundsAndRectangles) {
  InterpPath curve;
  curve.move_to({0, 0});
  // The height of this curve is 300 × t × (1 - t), which peaks at t = 0.5 with 75. The control
  // points reach 100, so the two kinds of bounds must differ in y1 only.
  curve.cubic_to({0, 100}, {100, 100}, {100, 0});
  const Rect control = *path_control_bounds(curve);
  EXPECT_EQ(control, (Rect{0, 0, 100, 100}));
  const Rect exact = *path_exact_bounds(curve);
  EXPECT_NEAR(exact.y1, 75, 1e-9) << "the curve's top, not its control points";
  EXPECT_EQ(exact.x0, 0);
  EXPECT_EQ(exact.x1, 100);
  EXPECT_FALSE(path_control_bounds(InterpPath{}).has_value());

  // A path counts as a rectangle only if its edges follow the axes, have a length and come back to
  // the start.
  const std::vector<std::pair<std::vector<Point>, bool>> rects = {
      {{{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}, true},   // closed by a line back
      {{{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 1}}, false},  // not back to the start
      {{{0, 0}, {10, 1}, {10, 5}, {0, 5}, {0, 0}}, false},  // a diagonal edge
      {{{0, 0}, {0, 0}, {10, 5}, {0, 5}, {0, 0}}, false},   // a zero-length edge
  };
  for (const auto& [points, is_rect] : rects) {
    // None of these paths calls close(), so the last line alone decides whether the shape is
    // closed.
    InterpPath p;
    p.move_to(points[0]);
    for (std::size_t k = 1; k < points.size(); ++k) p.line_to(points[k]);
    EXPECT_EQ(path_as_rect(p).has_value(), is_rect);
  }
  EXPECT_EQ(path_as_rect(rect_to_path(Rect{1, 2, 3, 4})), (Rect{1, 2, 3, 4}));
  // The matrix takes x y to -y x, so the corner 1 2 lands on -2 1. The result is put back in
  // order, with the smaller value first on each axis.
  EXPECT_EQ(transform_rect(Rect{0, 0, 1, 2}, Matrix{0, 1, -1, 0, 0, 0}), (Rect{-2, 0, 0, 1}));
}

// Text through the stand-in font side.

const std::string font_resources =
    "<< /Font << /F1 6 0 R /T3 7 0 R >> /ExtGState << /Half << /ca 0.5 >> >> >>";
// Widths from 32: space 250, "a" and "b" 500.
std::string widths_from_space() {
  // The array is read by code minus /FirstChar, so the codes 33 to 96 need their zeros: "a" is
  // code 97 and must stand at index 65.
  std::string widths = "[250";
  for (int code = 33; code <= 98; ++code) widths += code >= 97 ? " 500" : " 0";
  return widths + "]";
}
// The numbers must match the references in font_resources and stay clear of 1 to 4, which
// page_document takes for its own objects. The Type 3 font has a width for code 0 only, hence the
// <00> strings in the tests that use it.
const std::map<int, std::string> font_objects = {
    {6, "<< /Type /Font /Subtype /Type1 /FirstChar 32 /Widths " + widths_from_space() + " >>"},
    {7, "<< /Type /Font /Subtype /Type3 /FirstChar 0 /Widths [1000] >>"},
};

// The prefix also matches draw_glyph_fill_stroke, so glyphs of mode 2 are kept, in call order with
// the others.
std::vector<RecordingDevice::Call> glyph_calls(const testing::RecordedRun& run) {
  std::vector<RecordingDevice::Call> out;
  for (const auto& c : run.calls) {
    if (c.operation.starts_with("draw_glyph")) out.push_back(c);
  }
  return out;
}

TEST(InterpText, AdvancesAndAdjustments) {
  // Widths 500, 250, 500 with Tc 1, Tw 2, Tz 50 and size 10: advances 3,
  // 2.75 and 3.
  const auto run = testing::record_page(
      testing::page_document("BT /F1 10 Tf 1 Tc 2 Tw 50 Tz (a b) Tj ET", font_resources, font_objects),
      testing::with_fake_fonts);
  // For "a" the advance is (0.5 × 10 + 1) × 0.5 = 3. The space, code 32, adds the word spacing:
  // (0.25 × 10 + 1 + 2) × 0.5 = 2.75.
  const auto glyphs = glyph_calls(run);
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_DOUBLE_EQ(glyphs[0].transform->e, 0);
  EXPECT_DOUBLE_EQ(glyphs[1].transform->e, 3);
  EXPECT_DOUBLE_EQ(glyphs[2].transform->e, 5.75);
  EXPECT_DOUBLE_EQ(glyphs[0].transform->a, 0.005) << "1/1000 × size × scaling";
  // Tz scales the horizontal direction only, so d stays at 10 / 1000 while a is halved.
  EXPECT_DOUBLE_EQ(glyphs[0].transform->d, 0.01);

  // TJ 1000 at size 12 moves 12 to the left; positions under a moved CTM.
  const auto tj = testing::record_page(
      testing::page_document("1 0 0 1 100 50 cm BT /F1 12 Tf [(a) 1000 (a)] TJ 5 TL (b) ' ET", font_resources,
                             font_objects),
      testing::with_fake_fonts);
  const auto g = glyph_calls(tj);
  // The first "a" starts at 100 and is 0.5 × 12 = 6 wide, so after the shift of 12 the second one
  // starts at 94, left of the first. The ' operator then returns to the line's start at x 100 and
  // goes down by the leading, 50 - 5 = 45.
  ASSERT_EQ(g.size(), 3u);
  EXPECT_DOUBLE_EQ(g[0].transform->e, 100);
  EXPECT_DOUBLE_EQ(g[1].transform->e, 100 + 6 - 12);
  EXPECT_DOUBLE_EQ(g[2].transform->f, 45) << "' moves to the next line first";
  EXPECT_DOUBLE_EQ(g[2].transform->e, 100);
}

// In the first case the second glyph stands at 5 + 5 = 10 and the third at 15; the last comes at
// 20 - 2.505 = 17.495. Numbers in a row add up, 5 - 1 - 2 = 2, and entries that are neither
// strings nor numbers move nothing. Signs and a missing leading zero must parse: 4 + 5 + 0.005 =
// 9.005.
TEST(InterpText, ElementsOfATextArray) {
  // "a" is 5 wide at size 10; a number n moves -n / 100.
  const std::vector<std::pair<std::string, std::vector<double>>> cases = {
      {"[(a) -500 (a) <61> 250.5 (a)]", {0, 10, 15, 17.495}},
      {"[(a)(a)<61>]", {0, 5, 10}},
      {"[-500(a)]", {5}},
      {"[(a) 100 200 (a)]", {0, 2}},
      {"[(a) 100 % a comment\n (a)]", {0, 4}},
      {"[(a) 100 << /X 1 >> /N (a)]", {0, 4}},
      {"[(a) +100 (a) -.5 (a)]", {0, 4, 9.005}},
  };
  for (const auto& [array, places] : cases) {
    const auto run = testing::record_page(
        testing::page_document("BT /F1 10 Tf " + array + " TJ ET", font_resources, font_objects),
        testing::with_fake_fonts);
    const auto glyphs = glyph_calls(run);
    // The sizes must match before the loop, which reads glyphs by the index of the expected
    // places.
    ASSERT_EQ(glyphs.size(), places.size()) << array;
    for (std::size_t i = 0; i < places.size(); ++i) EXPECT_NEAR(glyphs[i].transform->e, places[i], 1e-9) << array;
  }
}

// The number that ends a draw_glyph line is the draw mode: 0 fills, 1 strokes and 2 is invisible.
// Invisible text still reaches the device, so that one collecting text doesn't lose it.
TEST(InterpText, RenderingModes) {
  auto modes = [](const std::string& content) {
    const auto run = testing::record_page(testing::page_document(content, font_resources, font_objects),
                                          testing::with_fake_fonts);
    return run.lines;
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "draw_glyph"}, {"1", "draw_glyph"}, {"2", "draw_glyph_fill_stroke"}, {"3", "draw_glyph"},
      {"7", "draw_glyph"},
  };
  for (const auto& [mode, op] : cases) {
    const auto lines = modes("BT /F1 10 Tf " + mode + " Tr (a) Tj ET");
    ASSERT_FALSE(lines.empty()) << mode;
    EXPECT_TRUE(lines[0].starts_with(op)) << mode << ": " << lines[0];
  }
  EXPECT_TRUE(modes("BT /F1 10 Tf 3 Tr (a) Tj ET")[0].ends_with(" 2")) << "invisible";
  // Mode 7: the square outline becomes the clip at ET, under the CTM.
  const auto clip = modes("2 0 0 2 0 0 cm BT /F1 10 Tf 7 Tr 5 5 Td (a) Tj ET");
  // The three lines are the glyph itself, the push at ET and the pop when the page run unwinds.
  ASSERT_EQ(clip.size(), 3u);
  // The origin 5 5 doubles to 10 10 under the CTM. The outline's side is 1000 × 10 / 1000 = 10
  // units of text space and so 20 on the device, which puts the far corner at 30 30.
  EXPECT_EQ(clip[1], "push_clip path 10 10 m 30 10 l 30 30 l 10 30 l h nonzero");
  EXPECT_EQ(clip[2], "pop_clip");
  // Mode 7 without glyphs leaves the clip as it is.
  EXPECT_TRUE(modes("BT /F1 10 Tf 7 Tr ET").empty());
  // Mode 2 with fill alpha 0.5: inside a group.
  const auto grouped = modes("/Half gs BT /F1 10 Tf 2 Tr (a) Tj ET");
  ASSERT_EQ(grouped.size(), 3u);
  EXPECT_TRUE(grouped[0].starts_with("push_transparency_group"));
  EXPECT_TRUE(grouped[1].starts_with("draw_glyph_fill_stroke"));
  EXPECT_EQ(grouped[2], "pop_transparency_group");
  // Type 3 glyphs: mode 1 draws as a fill, mode 7 adds no outline.
  EXPECT_TRUE(modes("BT /T3 10 Tf 1 Tr <00> Tj ET")[0].ends_with(" 0"));
  EXPECT_EQ(modes("BT /T3 10 Tf 7 Tr <00> Tj ET").size(), 1u);
}

// A device that takes glyphs by place and code only.
struct PlacesOnly : NullDevice {
  // Read at compile time through device_paints_glyphs. It tells the interpreter that paints and
  // glyph ids needn't be worked out for this device.
  static constexpr bool paints_glyphs = false;
  struct Seen {
    std::uint32_t code = 0;
    std::uint32_t glyph_id = 0;
    bool painted = false;
  };
  std::vector<Seen> seen;
  std::size_t clips = 0;
  void draw_glyph(const InterpGlyph& glyph, const Matrix&, const InterpPaint& paint, GlyphDrawMode) {
    // A paint that was never filled in is recognised by its null colour space.
    seen.push_back({glyph.code, glyph.glyph_id, paint.space != nullptr});
  }
  // Passed on to draw_glyph so that glyphs of mode 2 land in the same list, in their order on the
  // page.
  void draw_glyph_fill_stroke(const InterpGlyph& glyph, const Matrix& m, const InterpPaint& fill,
                              const InterpPaint&, const StrokeProperties&) {
    draw_glyph(glyph, m, fill, GlyphDrawMode::Fill);
  }
  void push_clip(const InterpPath&, FillRule) { ++clips; }
};
// A device has to opt out: NullDevice counts as painting glyphs.
static_assert(!device_paints_glyphs<PlacesOnly> && device_paints_glyphs<NullDevice>);

TEST(InterpText, ADeviceThatPaintsNoGlyphs) {
  // No paint and no glyph id but for the clipping modes, whose outlines
  // still make the clip.
  const auto doc = testing::page_document("1 0 0 RG 0 1 0 rg BT /F1 10 Tf (a) Tj 2 Tr (b) Tj 7 Tr (ab) Tj ET",
                                          font_resources, font_objects);
  // The run is set up by hand because record_page works with a RecordingDevice only.
  InterpSettings settings = default_settings();
  testing::with_fake_fonts(settings);
  auto context = page_context(doc.pages[0], doc.xref, settings, create_shared_caches(), Matrix::identity());
  PlacesOnly device;
  run_page_content(*context, doc.pages[0], device);
  // One "a" in mode 0, one "b" in mode 2, then "a" and "b" in mode 7. Only the last two need glyph
  // ids, since their outlines are looked up by id.
  ASSERT_EQ(device.seen.size(), 4u);
  EXPECT_EQ(device.seen[0].code, 'a');
  EXPECT_EQ(device.seen[0].glyph_id, 0u);
  EXPECT_EQ(device.seen[1].glyph_id, 0u);
  EXPECT_EQ(device.seen[2].glyph_id, std::uint32_t{'a'});
  EXPECT_EQ(device.seen[3].glyph_id, std::uint32_t{'b'});
  for (const auto& g : device.seen) EXPECT_FALSE(g.painted);
  // Both outlines of mode 7 are gathered into one path, pushed once at ET.
  EXPECT_EQ(device.clips, 1u);
}

// A device written before glyphs carried stroke properties.
struct GlyphModesOnly : NullDevice {
  std::vector<GlyphDrawMode> modes;
  // Declaring draw_glyph here hides every overload of that name in NullDevice, so the device
  // offers this one form only.
  void draw_glyph(const InterpGlyph&, const Matrix&, const InterpPaint&, GlyphDrawMode mode) {
    modes.push_back(mode);
  }
};
// Keeps the stroked-glyph call optional: if InterpDevice came to demand it, this would no longer
// compile.
static_assert(InterpDevice<GlyphModesOnly> && !InterpGlyphStrokeDevice<GlyphModesOnly>);

TEST(InterpText, StrokedGlyphsCarryStrokeProperties) {
  // Every stroke property differs from its initial value, so a call that carried the defaults
  // couldn't match.
  const std::string state = "3 w 1 J 2 j 4 M [2 1] 0.5 d 0.25 G ";
  const std::string stroke = " paint DeviceGray 0.25 stroke width 3 cap 1 join 2 miter 4 dash [2 1] 0.5";
  // Modes 1 and 5 stroke with the state's properties; mode 2 keeps its own
  // call; Type 3 glyphs in mode 1 are filled, without them.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"BT /F1 10 Tf 1 Tr (a) Tj ET", "code 97 glyph 97 1", true},
      {"BT /F1 10 Tf 5 Tr (a) Tj ET", "code 97 glyph 97 1", true},
      {"BT /F1 10 Tf 2 Tr (a) Tj ET", "code 97 glyph 97 stroke paint DeviceGray 0.25", true},
      {"BT /T3 10 Tf 1 Tr <00> Tj ET", "code 0 glyph 0 0", false},
  };
  for (const auto& [content, tail, stroked] : cases) {
    const auto run = testing::record_page(testing::page_document(state + content, font_resources, font_objects),
                                          testing::with_fake_fonts);
    ASSERT_FALSE(run.lines.empty()) << content;
    const std::string& line = run.lines[0];
    EXPECT_TRUE(line.ends_with(tail)) << content << ": " << line;
    // Only the part from " stroke " on is searched for, because the colour before it is written
    // differently in the mode 2 line. For Type 3 the same text must be absent.
    EXPECT_EQ(line.find(stroke.substr(stroke.find(" stroke "))) != std::string::npos, stroked) << line;
  }

  // A device without the stroked-glyph call still receives mode 1 glyphs.
  const auto doc =
      testing::page_document(state + "BT /F1 10 Tf 1 Tr (a) Tj 5 Tr (a) Tj ET", font_resources, font_objects);
  ASSERT_FALSE(doc.pages.empty());
  InterpSettings settings = default_settings();
  testing::with_fake_fonts(settings);
  auto context = page_context(doc.pages[0], doc.xref, settings, create_shared_caches(), Matrix::identity());
  GlyphModesOnly device;
  run_page_content(*context, doc.pages[0], device);
  // Mode 5 is stroke and clip together, and it reaches the device as a plain Stroke.
  EXPECT_EQ(device.modes, (std::vector{GlyphDrawMode::Stroke, GlyphDrawMode::Stroke}));
}

TEST(InterpText, DefaultFontAndMissingFonts) {
  auto services = std::make_shared<testing::FakeFontServices>();
  auto stand_in = std::make_shared<testing::FakeFont>();
  stand_in->first_char = 0;
  // A width for every byte value, so that codes past ASCII also advance.
  stand_in->widths.assign(256, 600);
  services->default_stand_in = stand_in;
  auto with_default = [&](InterpSettings& s) { s.font_services = services; };
  const auto ascii = testing::record_page(testing::page_document("BT 10 0 0 10 0 0 Tm (01) Tj ET"), with_default);
  EXPECT_EQ(glyph_calls(ascii).size(), 2u);
  // A byte past ASCII: nothing drawn, but the position still moves.
  const auto accented =
      testing::record_page(testing::page_document("BT 10 0 0 10 0 0 Tm <30E9> Tj (1) Tj ET"), with_default);
  const auto g = glyph_calls(accented);
  // The glyph left is the "1" of the second string. One byte past ASCII suppresses the whole of
  // <30E9>, including its 30, which is an ASCII "0".
  ASSERT_EQ(g.size(), 1u);
  // There's no Tf, so the scale of 10 comes from Tm alone: each code moves 0.6 × 10 = 6.
  EXPECT_DOUBLE_EQ(g[0].transform->e, 12) << "two codes of 600 advanced";
  // Without a font side of the caller's, the library's own shows the string
  // in the default font; an unloadable font reports warning 5.
  const auto own = glyph_calls(testing::record_page(testing::page_document("BT (a) Tj ET")));
  ASSERT_EQ(own.size(), 1u);
  const auto broken = testing::record_page(
      testing::page_document("BT /B 10 Tf (a) Tj ET", "<< /Font << /B << /Subtype /Broken >> >> >>"),
      testing::with_fake_fonts);
  EXPECT_TRUE(glyph_calls(broken).empty());
  EXPECT_NE(std::find(broken.warnings.begin(), broken.warnings.end(), InterpWarning::FontNotLoaded),
            broken.warnings.end());
}

// There's no ET, so the gathered outlines stay in the graphics state and each q has to copy them.
TEST(InterpText, HostileClipTextStaysBounded) {
  // Ten million glyphs in mode 7, then 4096 saves: the clip path stops at
  // its point limit and every save pays for what it copies.
  std::string content = "BT /F1 1 Tf 7 Tr (";
  content += std::string(10000000, 'a');
  content += ") Tj ";
  for (int k = 0; k < 4096; ++k) content += "q ";
  const auto doc = testing::page_document(content, font_resources, font_objects);
  InterpSettings settings = default_settings();
  testing::with_fake_fonts(settings);
  auto context = page_context(doc.pages[0], doc.xref, settings, create_shared_caches(), Matrix::identity());
  NullDevice device;
  syntax::SyntaxContentParser parser(as_bytes(content));
  // Called directly so that the states aren't unwound, and the counters can be read as the content
  // left them.
  run_content_ops(parser, doc.pages[0].resources, *context, device);
  // Ten million glyphs would ask for forty million points.
  EXPECT_EQ(context->state().text_clip_points, InterpGraphicsState::max_text_clip_points) << "four points a glyph";
  EXPECT_TRUE(context->limits().limit_flag);
  EXPECT_LE(context->saved_total(), InterpContext::max_saved_bytes);
  // Of the 4096 saves only a few make a state; the others are refused once the total of saved
  // bytes would pass its bound.
  EXPECT_LT(context->state_count(), 8u) << "each save costs more than 16 MiB";
}

TEST(InterpMarkedContent, TagsIdentifiersAndVisibility) {
  const std::string resources =
      "<< /Properties << /Off 6 0 R /On 7 0 R /Plain << /ActualText (plain) >> >> >>";
  const std::map<int, std::string> groups = {{6, "<< /Type /OCG /Name (off) >>"}, {7, "<< /Type /OCG /Name (on) >>"}};
  const std::string catalog = "/OCProperties << /OCGs [6 0 R 7 0 R] /D << /OFF [6 0 R] >> >>";
  auto run = [&](const std::string& content) {
    return testing::record_page(testing::page_document(content, resources, groups, catalog)).lines;
  };
  const std::string box = "0 0 10 10 re f";
  const std::string drawn = "draw_rect rect 0 0 10 10 transform [1 0 0 1 0 0] paint DeviceGray 0 fill nonzero";
  // A hidden section drops the drawing but keeps its begin and end marks, so the device still sees
  // balanced content. The box after EMC is drawn again.
  EXPECT_EQ(run("/OC /Off BDC " + box + " EMC " + box),
            (std::vector<std::string>{"begin_marked_content OC", "end_marked_content", drawn}));
  EXPECT_EQ(run("/OC /On BDC " + box + " EMC"),
            (std::vector<std::string>{"begin_marked_content OC", drawn, "end_marked_content"}));
  // A hidden section hides what is nested in it.
  EXPECT_EQ(run("/OC /Off BDC /X BMC " + box + " EMC EMC").size(), 4u);
  // The string is UTF-16 with its byte order mark, and the device gets the text as UTF-8. The
  // single end_marked_content also ends the replacement text.
  EXPECT_EQ(run("/Span << /MCID 5 /ActualText <FEFF00E9> >> BDC EMC"),
            (std::vector<std::string>{"begin_marked_content Span mcid 5", "begin_replacement_text é",
                                      "end_marked_content"}));
  EXPECT_EQ(run("/P /Plain BDC EMC")[1], "begin_replacement_text plain");
  // An unknown property name still opens a section, which the first EMC closes. The two EMC after
  // it must neither fail nor leave the content hidden.
  EXPECT_EQ(run("/P /Missing BDC EMC EMC EMC " + box).back(), drawn) << "extra EMC pop nothing";
  // Hidden images and forms are skipped as well; inline OC entries hide.
  EXPECT_EQ(run("/P << /OC 6 0 R >> BDC " + box + " EMC").size(), 2u);
}

TEST(InterpOptionalContent, Configuration) {
  const std::map<int, std::string> groups = {
      {6, "<< /Type /OCG /Usage << /View << /ViewState /OFF >> >> >>"}, {7, "<< /Type /OCG >>"}, {8, "<< /Type /OCG >>"}};
  // Returns those of the groups 6, 7 and 8 that the configuration hides, in rising order. The page
  // content is empty, as build_optional_content works from the catalog and the settings alone.
  auto hidden = [&](const std::string& oc, bool auto_states = true, std::vector<OcgOverride> overrides = {}) {
    const auto doc = testing::page_document("", "<< >>", groups, oc);
    InterpSettings settings = default_settings();
    settings.apply_view_auto_states = auto_states;
    settings.ocg_overrides = std::make_shared<const std::vector<OcgOverride>>(overrides);
    const auto config = build_optional_content(doc.xref, settings);
    std::vector<int> out;
    for (int n : {6, 7, 8}) {
      if (config.hidden.contains(syntax::ObjectId{n, 0})) out.push_back(n);
    }
    return out;
  };
  const std::string ocgs = "/OCGs [6 0 R 7 0 R 8 0 R]";
  EXPECT_EQ(hidden(""), std::vector<int>{});
  EXPECT_EQ(hidden("/OCProperties << " + ocgs + " >>"), std::vector<int>{});
  // /BaseState hides all three groups and /ON brings 7 back.
  EXPECT_EQ(hidden("/OCProperties << " + ocgs + " /D << /BaseState /OFF /ON [7 0 R] >> >>"), (std::vector<int>{6, 8}));
  // A group in both lists ends up hidden, so /OFF has the last word over /ON.
  EXPECT_EQ(hidden("/OCProperties << " + ocgs + " /D << /ON [7 0 R] /OFF [7 0 R] >> >>"), (std::vector<int>{7}));
  // View is the 16th entry here and the 17th in the next array. Only the first 16 categories are
  // looked at, so the second array must have no effect.
  const std::string view16 = "/Category [/A /B /C /D /E /F /G /H /I /J /K /L /M /N /O /View]";
  const std::string view17 = "/Category [/A /B /C /D /E /F /G /H /I /J /K /L /M /N /O /P /View]";
  // Group 6 is hidden by its own /ViewState /OFF, which counts only because an /AS entry for the
  // View event names the group.
  EXPECT_EQ(hidden("/OCProperties << " + ocgs + " /D << /AS [<< /Event /View " + view16 + " /OCGs [6 0 R] >>] >> >>"),
            (std::vector<int>{6}));
  EXPECT_EQ(hidden("/OCProperties << " + ocgs + " /D << /AS [<< /Event /View " + view17 + " /OCGs [6 0 R] >>] >> >>"),
            std::vector<int>{});
  EXPECT_EQ(hidden("/OCProperties << " + ocgs + " /D << /AS [<< /Event /View " + view16 + " /OCGs [6 0 R] >>] >> >>",
                   false),
            std::vector<int>{});
  // An override is applied after the document's configuration: 7 is off twice over, by /BaseState
  // and /OFF, and still shows.
  EXPECT_EQ(hidden("/OCProperties << " + ocgs + " /D << /BaseState /OFF /OFF [7 0 R] >> >>", true, {{7, 0, true}}),
            (std::vector<int>{6, 8}));
  // Overrides also work when the catalog has no /OCProperties.
  EXPECT_EQ(hidden("", true, {{8, 0, false}}), std::vector<int>{8});
}

TEST(InterpOptionalContent, MembershipAndExpressions) {
  const std::map<int, std::string> objects = {
      {6, "<< /Type /OCG >>"},
      {7, "<< /Type /OCG >>"},
      {10, "<< /Type /OCMD /OCGs [6 0 R 7 0 R] /P /AllOn >>"},
      {11, "<< /Type /OCMD /OCGs [6 0 R 7 0 R] >>"},
      {12, "<< /Type /OCMD /OCGs [6 0 R 7 0 R] /P /AnyOff >>"},
      {13, "<< /Type /OCMD /OCGs [6 0 R 7 0 R] /P /AllOff >>"},
      {14, "<< /Type /OCMD /VE [/Not 6 0 R] >>"},
      {15, "<< /Type /OCMD /VE [/And 7 0 R [/Or 6 0 R 7 0 R]] >>"},
      {16, "<< /Type /OCMD /VE [/Not 6 0 R 7 0 R] /OCGs 7 0 R >>"},
  };
  const std::string catalog = "/OCProperties << /OCGs [6 0 R 7 0 R] /D << /OFF [6 0 R] >> >>";
  std::string props = "<< /Properties <<";
  for (int n = 10; n <= 16; ++n) props += " /M" + std::to_string(n) + " " + std::to_string(n) + " 0 R";
  props += " >> >>";
  // Group 6 is off and 7 is on. That fails /AllOn and /AllOff and satisfies /AnyOff; without /P
  // one visible group is enough. In 15 the inner /Or holds through 7, and so does the /And. In 16
  // the /Not has an operand too many, and the content is expected to show.
  const std::vector<std::pair<int, bool>> cases = {{10, false}, {11, true}, {12, true}, {13, false},
                                                   {14, true},  {15, true}, {16, true}};
  for (const auto& [n, visible] : cases) {
    const auto lines = testing::record_page(
        testing::page_document("/OC /M" + std::to_string(n) + " BDC 0 0 1 1 re f EMC", props, objects, catalog)).lines;
    // Three lines are the marks with the box between them, two the marks alone.
    EXPECT_EQ(lines.size(), visible ? 3u : 2u) << n;
  }
}

}  // namespace
}  // namespace tovrin::interpret
