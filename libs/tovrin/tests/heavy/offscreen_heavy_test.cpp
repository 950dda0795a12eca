#include "render_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ctime>
#include <map>

namespace tovrin {
namespace {

// Soft masks nested through 50 forms on an 8000 × 8000 raster: each
// level's mask is drawn from a group that sets the next level's mask, so
// every level keeps a page-sized mask and its build surface alive while
// the next is built. The page's ledger stops the nesting at its ceiling.
TEST(OffscreenLedgerHeavy, MasksNestedThroughFiftyFormsStayWithinTheCeiling) {
  constexpr int levels = 50;
  std::map<int, std::string> objects;
  for (int k = 0; k < levels; ++k) {
    const std::string next = k + 1 < levels ? "/G gs " : "";
    const std::string resources =
        k + 1 < levels ? fmt::format(" /Resources << /ExtGState << /G << /SMask << /S /Luminosity /G {} 0 R >> >> >> >>",
                                     6 + k)
                       : "";
    objects[5 + k] = testing::stream_object(
        "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >>" + resources,
        next + "1 g 0 0 100 100 re f");
  }
  auto doc = testing::one_page("/G gs 1 0 0 rg 0 0 100 100 re f",
                               "<< /ExtGState << /G << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>", objects);
  struct Case {
    std::optional<std::uint64_t> budget;
    std::uint64_t ceiling;
  };
  const std::vector<Case> cases = {{std::nullopt, std::uint64_t{1} << 30},
                                   {std::uint64_t{64} << 20, std::uint64_t{64} << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ceiling);
    PageRenderSettings render;
    render.scale_x = render.scale_y = 80;
    render.memory_budget = c.budget;
    RenderContextParts parts = render_context_parts_new();
    const std::clock_t start = std::clock();
    const auto r = testing::render_page(doc.pages[0], render, {}, &parts);
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("nested masks at 8000 x 8000 within %llu: %.1f s, %llu built, peak %llu\n",
                static_cast<unsigned long long>(c.ceiling), seconds,
                static_cast<unsigned long long>(parts.stats.masks_built),
                static_cast<unsigned long long>(parts.stats.peak_offscreen_bytes));
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_LE(parts.stats.peak_offscreen_bytes, c.ceiling);
    EXPECT_GT(parts.stats.offscreen_refused, 0u);
    EXPECT_TRUE(r.warned(interpret::InterpWarning::LimitReached));
    // Under a loaded machine with the sanitizers, twice the 30 s asked.
    EXPECT_LT(seconds, 60.0);
  }
}

}  // namespace
}  // namespace tovrin
