#include "peer_support.hpp"
#include "pattern_cell.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

namespace tovrin {
namespace {

// The other corpus pages painted with tiling patterns, beside both peers.
TEST(RasterPatternsHeavy, PatternPagesNearThePeers) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const std::string geotopo = "pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  testing::expect_near_peers({{geotopo, 23, ""}, {geotopo, 32, ""}, {geotopo, 39, ""}, {geotopo, 42, ""},
                              {geotopo, 55, ""}, {geotopo, 79, ""}},
                             150);
}

// Uncoloured cells are rendered afresh for every fill; 3000 × 3000 cells
// use up the page's cell allowance after 119 fills, and the fills past it
// paint nothing and warn.
TEST(RasterPatternsHeavy, CellAllowanceBoundsUncachedCells) {
  const std::uint64_t cell = 3000ULL * 3000ULL;
  const std::uint64_t drawn = PatternCellWork::allowance(100, 100) / cell;
  ASSERT_EQ(drawn, 119u);
  std::string content = "/U cs 0 1 0 /P scn ";
  for (int k = 0; k < 130; ++k) content += fmt::format("{} {} 7 7 re f ", (k % 10) * 10, (k / 10) * 7);
  auto doc = testing::one_page(
      content, "<< /Pattern << /P 5 0 R >> /ColorSpace << /U [/Pattern /DeviceRGB] >> >>",
      {{5, testing::stream_object("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                                  "/Matrix [1000 0 0 1000 0 0]",
                                  "0 0 10 10 re f")}});
  const auto r = testing::render_doc(doc);
  ASSERT_FALSE(r.error);
  auto at = [&](int k) { return r.at(static_cast<std::uint32_t>((k % 10) * 10 + 3), 100 - static_cast<std::uint32_t>((k / 10) * 7 + 3)); };
  EXPECT_EQ(at(0)[1], 255);
  EXPECT_EQ(at(0)[0], 0);
  EXPECT_EQ(at(118)[0], 0);
  EXPECT_EQ(at(119)[0], 255);
  EXPECT_EQ(at(129)[0], 255);
  EXPECT_TRUE(r.warned(interpret::InterpWarning::LimitReached));
}

// A pattern whose 3000 × 3000 cell draws the pattern again: the levels
// alive at once stay within the page's off-screen ceiling, the deeper ones
// are left out (with warning 2 when the ceiling, not the depth, stops
// them), and the outer cell still shows.
TEST(RasterPatternsHeavy, SelfDrawingLargeCellsStayWithinTheLiveBound) {
  auto doc = testing::one_page(
      "/Pattern cs /P scn 0 0 100 100 re f", "<< /Pattern << /P 5 0 R >> >>",
      {{5, testing::stream_object("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                                  "/Matrix [1000 0 0 1000 0 0] /Resources << /Pattern << /P 5 0 R >> >>",
                                  "1 0 0 rg 0 0 10 10 re f /Pattern cs /P scn 5 5 5 5 re f")}});
  const std::uint64_t cell = 3000ULL * 3000ULL * 4;
  // Painting a cell samples it into a surface over the fill it paints: the
  // inner 5 × 5 square of the deepest level drawn, 1500 × 1500 pixels, is
  // alive beside the cells at the peak.
  const std::uint64_t sample = 1500ULL * 1500ULL * 4;
  struct Case {
    std::optional<std::uint64_t> budget;
    std::uint64_t peak;
    bool warns;
  };
  // 1 GiB holds every level the pattern depth allows (and the empty cell
  // of the first level past it); 256 MiB seven, with the sample.
  const std::vector<Case> cases = {{std::nullopt, 17 * cell + sample, false},
                                   {std::uint64_t{256} << 20, 7 * cell + sample, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget ? *c.budget : 0);
    PageRenderSettings render;
    render.memory_budget = c.budget;
    RenderContextParts parts = render_context_parts_new();
    const auto r = testing::render_page(doc.pages[0], render, {}, &parts);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.at(50, 50)[0], 255);
    EXPECT_EQ(r.at(50, 50)[1], 0);
    EXPECT_EQ(r.warned(interpret::InterpWarning::LimitReached), c.warns);
    EXPECT_EQ(parts.stats.peak_offscreen_bytes, c.peak);
  }
}

}  // namespace
}  // namespace tovrin
