/*
 * Runs small page contents through a device that leaves marked content, clips and painted boxes to
 * TextDeviceHooks and keeps only the resulting text. Each callback either forwards to the hooks or
 * asks them whether a glyph is skipped or belongs to a replacement span. The tests then read the
 * text, or query the hooks the device still holds after the run.
 */
#include "tovrin-interpret/text_hooks.hpp"

#include "painting_support.hpp"

#include <gtest/gtest.h>

namespace tovrin::interpret {
namespace {

// A small text device on the hooks: glyph codes kept while not skipped,
// replacement text in their place.
struct HookedTextDevice {
  TextDeviceHooks hooks;
  std::string text;

  void push_clip(const InterpPath& path, FillRule rule) { hooks.push_clip(path, rule); }
  void pop_clip() { hooks.pop_clip(); }
  void push_transparency_group(float, const InterpSoftMask*, InterpBlendMode) {}
  void pop_transparency_group() {}
  void draw_path(const InterpPath& path, const Matrix& m, const InterpPaint&, const DrawMode&) {
    hooks.record_path(path, m);
  }
  void draw_rect(const Rect& rect, const Matrix& m, const InterpPaint&, const DrawMode&) { hooks.record_rect(rect, m); }
  // The skip test comes first, so an excluded glyph reaches neither the span nor the text. Inside
  // a span the code goes to the span, since the replacement text will stand for it.
  void draw_glyph(const InterpGlyph& glyph, const Matrix&, const InterpPaint&, GlyphDrawMode) {
    if (hooks.skipping()) return;
    if (hooks.span()) {
      hooks.span()->glyphs.push_back(glyph.code);
      return;
    }
    // Narrowing to a char suits these tests, whose strings hold plain ASCII letters.
    text.push_back(static_cast<char>(glyph.code));
  }
  // Forwards once, so a glyph that is both filled and stroked adds one character, not two.
  void draw_glyph_fill_stroke(const InterpGlyph& glyph, const Matrix& m, const InterpPaint& p, const InterpPaint&,
                              const StrokeProperties&) {
    draw_glyph(glyph, m, p, GlyphDrawMode::Fill);
  }
  void draw_image(const InterpImage&, const Matrix& m) { hooks.record_image(m); }
  void draw_stencil_mask(const InterpImage&, const Matrix& m, const InterpPaint&) { hooks.record_image(m); }
  void begin_marked_content(std::string_view tag, std::optional<std::int64_t> mcid) {
    hooks.begin_marked_content(tag, mcid);
  }
  void begin_replacement_text(std::string_view t) { hooks.begin_replacement_text(t); }
  void end_marked_content() {
    // The hooks hand back a span only at the EMC that closes it; other EMCs add nothing. The
    // brackets mark replacement text in the expected strings.
    if (auto span = hooks.end_marked_content()) text += "[" + span->text + "]";
  }
};
static_assert(InterpDevice<HookedTextDevice>);

const std::string resources = "<< /Font << /F 6 0 R >> >>";
const std::map<int, std::string> fonts = {{6, "<< /Subtype /Type1 /FirstChar 0 /Widths [] >>"}};

// The device is returned by value and outlives the document and the context, so the tests can
// still query its hooks. The 200 by 100 rectangle is the page box the hooks start from.
HookedTextDevice run(const std::string& content, TextExtractionOptions options) {
  const auto doc = testing::page_document(content, resources, fonts);
  InterpSettings settings = default_settings();
  testing::with_fake_fonts(settings);
  auto context = page_context(doc.pages[0], doc.xref, settings, create_shared_caches(), Matrix::identity());
  HookedTextDevice device{TextDeviceHooks(Rect{0, 0, 200, 100}, std::move(options)), {}};
  run_page_content(*context, doc.pages[0], device);
  return device;
}

TEST(InterpTextHooks, ExclusionsAndReplacementText) {
  const std::string table = "BT /F 10 Tf (a) Tj /TD BMC (b) Tj EMC (c) Tj ET";
  EXPECT_EQ(run(table, {.exclude_table_structure = true}).text, "ac");
  EXPECT_EQ(run(table, {}).text, "abc");
  // TD inside Code: skipping starts at Code and ends at its EMC only.
  EXPECT_EQ(run("BT /F 10 Tf /Code BMC (a) /TD BMC (b) Tj EMC (c) Tj EMC (d) Tj ET",
                {.exclude_table_structure = true, .exclude_code = true})
                .text,
            "d");
  EXPECT_EQ(run("BT /F 10 Tf /Code BMC (a) Tj EMC ET", {.exclude_table_structure = true, .exclude_code = true}).text,
            "");
  // Exclusion goes by the MCID and not by the tag: both sequences are P, and only number 3 is
  // dropped.
  EXPECT_EQ(run("BT /F 10 Tf /P <</MCID 3>> BDC (a) Tj EMC /P <</MCID 4>> BDC (b) Tj EMC ET",
                {.excluded_mcids = {3}})
                .text,
            "b");
  // Nested spans: the inner one is ignored, the outer ends at its own EMC.
  EXPECT_EQ(run("BT /F 10 Tf /Span <</ActualText (x)>> BDC (a) Tj /Span <</ActualText (y)>> BDC (b) Tj EMC EMC "
                "(c) Tj ET",
                {})
                .text,
            "[x]c");
}

TEST(InterpTextHooks, PaintedBoxesAndClips) {
  // The square from 50 to 60 lies wholly outside the clip from 0 to 10. It counts as hidden
  // graphics and adds nothing to the extent.
  const auto outside = run("q 0 0 10 10 re W n 50 50 10 10 re f Q", {});
  EXPECT_TRUE(outside.hooks.hidden_graphics());
  EXPECT_FALSE(outside.hooks.extent());
  EXPECT_FALSE(outside.hooks.excluded_graphics());
  // Doubled, the first rectangle covers 10 to 30 across and 10 to 50 up. The Artifact square is
  // not excluded under default options, so it pulls the minimum down to 0.
  const auto inside = run("q 2 0 0 2 0 0 cm 5 5 10 20 re f Q /Artifact BMC 0 0 1 1 re f EMC", {});
  ASSERT_TRUE(inside.hooks.extent());
  EXPECT_EQ(inside.hooks.extent()->along_min, 0) << "the unexcluded mark after the first";
  EXPECT_EQ(inside.hooks.extent()->along_max, 30);
  EXPECT_EQ(inside.hooks.extent()->across_max, 50);
  EXPECT_EQ(inside.hooks.extent()->quadrant, 0);
  const auto figure = run("/Figure BMC 0 0 10 10 re f EMC", {.exclude_figures = true});
  EXPECT_TRUE(figure.hooks.excluded_graphics());
  EXPECT_FALSE(figure.hooks.extent());
  EXPECT_EQ(figure.hooks.clip_boxes().size(), 1u) << "the page box stays";
}

}  // namespace
}  // namespace tovrin::interpret
