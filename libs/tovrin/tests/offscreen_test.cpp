#include "offscreen.hpp"
#include "pattern_cell.hpp"
#include "raster_device.hpp"
#include "render_support.hpp"

#include "tovrin-interpret/settings.hpp"

#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using testing::one_page;
using testing::stream_object;

TEST(OffscreenLedger, HoldsBytesWhileTheirSurfacesLive) {
  auto ledger = OffscreenLedger::make(1000, 500, std::make_shared<interpret::RunLimits>());
  {
    auto a = ledger->hold(600);
    ASSERT_TRUE(a);
    EXPECT_FALSE(ledger->hold(401));
    auto b = ledger->hold(400);
    EXPECT_TRUE(b);
    EXPECT_EQ(ledger->live_bytes(), 1000u);
    a.shrink(100);
    EXPECT_EQ(ledger->live_bytes(), 500u);
    auto moved = std::move(b);
    EXPECT_EQ(ledger->live_bytes(), 500u);
  }
  EXPECT_EQ(ledger->live_bytes(), 0u);
  EXPECT_EQ(ledger->peak_bytes(), 1000u);
  // Pixels: spent only when granted, and a refused render spends none.
  EXPECT_TRUE(ledger->spend_pixels(300));
  EXPECT_FALSE(ledger->hold_render(10, 201));
  EXPECT_TRUE(ledger->hold_render(10, 200));
  EXPECT_FALSE(ledger->spend_pixels(1));
  EXPECT_EQ(ledger->pixels_spent(), 500u);
  EXPECT_EQ(ledger->refused(), 3u);
  EXPECT_FALSE(ledger->hold(~std::uint64_t{0}));
}

TEST(OffscreenLedger, PressureEmptiesCachesButUsersKeepTheirBytes) {
  const auto run = std::make_shared<interpret::RunLimits>();
  auto ledger = OffscreenLedger::make(1000, 1000, run);
  // A cache of two shared values, each holding 400 bytes.
  std::vector<std::shared_ptr<const int>> cache;
  ledger->add_cache(&cache, [&] { cache.clear(); });
  cache.push_back(held_by(std::make_shared<const int>(1), ledger->hold(400)));
  cache.push_back(held_by(std::make_shared<const int>(2), ledger->hold(400)));
  // One is still in use when the cache is emptied.
  const std::shared_ptr<const int> in_use = cache[0];
  auto third = ledger->hold(300);
  ASSERT_TRUE(third);
  EXPECT_TRUE(cache.empty());
  EXPECT_EQ(ledger->live_bytes(), 700u);
  EXPECT_FALSE(run->limit_flag);
  // Still over with the cache empty: refused, and the run warns.
  EXPECT_FALSE(ledger->hold(301));
  EXPECT_TRUE(run->limit_flag);
  ledger->remove_cache(&cache);
}

TEST(OffscreenLedger, RefusedCellCostsOnePixel) {
  raster::Raster raster(100, 100);
  GlyphOutlineCache glyphs;
  const auto run = std::make_shared<interpret::RunLimits>();
  RasterDevice device(raster, glyphs, RecolourSettings{}, false, run);
  device.set_offscreen(
      OffscreenLedger::make(1000, OffscreenLedger::pixel_allowance(100, 100), run));
  interpret::InterpTilingPattern pattern;
  PatternCellRequest request;
  request.pattern = &pattern;
  request.width = request.height = 3000;
  const auto cell = render_pattern_cell(device, request);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->width * cell->height, 1u);
  EXPECT_EQ(cell->words, std::vector<std::uint32_t>{0});
  EXPECT_EQ(device.offscreen().refused(), 1u);
  EXPECT_TRUE(run->limit_flag);
}

const std::string red_left = "1 0 0 rg 0 0 50 100 re f";

// Each kind of off-screen surface refused under a budget too small for
// it: left out with warning 2 (a CMYK group falls back to plain drawing),
// the page's peak within the budget; drawn without the budget.
TEST(OffscreenLedger, RefusedSurfacesAreLeftOutWithinTheBudget) {
  struct Case {
    std::string name;
    std::string content;
    std::string resources;
    std::map<int, std::string> objects;
    std::uint64_t budget;
    bool drawn_under_budget;
  };
  const std::string group = "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency";
  const std::vector<Case> cases = {
      // The half-opaque group's layer covers the page: 40,000 bytes.
      {"a group layer", "/H gs /Fm Do", "<< /ExtGState << /H << /ca 0.5 >> >> /XObject << /Fm 5 0 R >> >>",
       {{5, stream_object(group + " >>", red_left)}}, 30000, false},
      // 10,000 bytes of mask and the 40,000 of the surface it is drawn on.
      {"a soft mask", "/G gs " + red_left,
       "<< /ExtGState << /G << /SMask << /S /Luminosity /G 5 0 R /BC [1 1 1] >> >> >> >>",
       {{5, stream_object(group + " >>", "")}}, 30000, false},
      // The group's layer and image fit (80,000), its first pass does not.
      {"a CMYK pass", "/Fm Do", "<< /XObject << /Fm 5 0 R >> >>",
       {{5, stream_object(group + " /I true /CS /DeviceCMYK >>", "0 1 1 0 k 0 0 50 100 re f")}}, 100000, true},
      // A 10 × 10 cell: 400 bytes.
      {"a pattern cell", "/Pattern cs /P scn 0 0 50 100 re f", "<< /Pattern << /P 5 0 R >> >>",
       {{5, stream_object("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                          "/Resources << >>",
                          "1 0 0 rg 0 0 10 10 re f")}},
       300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = one_page(c.content, c.resources, c.objects);
    for (const bool budgeted : {false, true}) {
      SCOPED_TRACE(budgeted ? "with the budget" : "without");
      PageRenderSettings render;
      if (budgeted) render.memory_budget = c.budget;
      RenderContextParts parts = render_context_parts_new();
      const auto r = testing::render_page(doc.pages[0], render, {}, &parts);
      ASSERT_FALSE(r.error) << *r.error;
      const bool drawn = r.at(25, 50)[1] < 128;
      EXPECT_EQ(drawn, !budgeted || c.drawn_under_budget);
      EXPECT_EQ(r.warned(interpret::InterpWarning::LimitReached), budgeted);
      EXPECT_EQ(parts.stats.offscreen_refused > 0, budgeted);
      if (budgeted) {
        EXPECT_LE(parts.stats.peak_offscreen_bytes, c.budget);
      } else {
        EXPECT_GT(parts.stats.peak_offscreen_bytes, c.budget);
      }
      // The right half is never drawn.
      EXPECT_EQ(r.at(75, 50), (std::array<int, 4>{255, 255, 255, 255}));
    }
  }
}

TEST(OffscreenLedger, ToolReportsPassesAndThePeak) {
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /XObject << /Fm 5 0 R >> >> >>");
  b.add(4, stream_object("", "/Fm Do"));
  b.add(5, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 50] /Group << /S /Transparency /I true "
                         "/CS /DeviceCMYK >>",
                         "0 1 1 0 k 0 0 50 50 re f"));
  testing::expect_tool_stats(
      b.finish_table(),
      {
          // The layer (40,000), the group image and each pass (20,000 each;
          // the first pass's pixels live on while the second is drawn).
          {"", {"CMYK passes 2\n", "peak off-screen bytes 100000\n", "off-screen refused 0\n"}, false},
          {" --memory-budget 60000", {"CMYK passes 0\n", "peak off-screen bytes 60000\n", "off-screen refused 1\n"},
           true},
      });
}

}  // namespace
}  // namespace tovrin
