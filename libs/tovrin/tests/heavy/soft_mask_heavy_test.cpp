#include "peer_support.hpp"

#include <base_testing/require.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace tovrin {
namespace {

TEST(RasterSoftMaskHeavy, CorpusPagesWithMasksNearThePeers) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  testing::expect_near_peers(
      {
          {"qpdf/qpdf/qtest/qpdf/i3.pdf", 1, ""},
          {"qpdf/qpdf/qtest/qpdf/nested-images.pdf", 1, ""},
      },
      150);
}

TEST(RasterSoftMaskHeavy, TwoThousandMasksOnALargePage) {
  // 2,000 distinct masks at 4000 × 4000: the cache keeps at most 256 MiB
  // of them and the builds stop at the page's off-screen work bound.
  std::string content;
  for (int k = 0; k < 2000; ++k) {
    content += fmt::format("q 1 0 0 1 {} 0 cm /G0 gs 1 0 0 rg -50 0 100 100 re f Q\n", 0.001 * k);
  }
  auto doc = testing::one_page(
      content, "<< /ExtGState << /G0 << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
      {{5, testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >>",
                                  "1 g 0 0 50 100 re f")}});
  PageRenderSettings render;
  render.scale_x = render.scale_y = 40;
  RenderContextParts parts = render_context_parts_new();
  const std::clock_t start = std::clock();
  const auto r = testing::render_page(doc.pages[0], render, {}, &parts);
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  ASSERT_FALSE(r.error) << *r.error;
  std::printf("2,000 masks at 4000 x 4000: %.1f s, %llu built, %llu refused\n", seconds,
              static_cast<unsigned long long>(parts.stats.masks_built),
              static_cast<unsigned long long>(parts.stats.masks_refused));
  EXPECT_LE(parts.stats.mask_cache_peak_bytes, std::uint64_t{256} << 20);
  EXPECT_LE(parts.stats.peak_offscreen_bytes, std::uint64_t{1} << 30);
  // max(64 × 16,000,000, 2^30) pixels: 67 full-size builds.
  EXPECT_EQ(parts.stats.masks_built, 67u);
  EXPECT_EQ(parts.stats.masks_refused, 2000u - 67u);
  EXPECT_TRUE(r.warned(interpret::InterpWarning::LimitReached));
  const auto left = r.at(1000, 2000);
  EXPECT_EQ(left[1], 0) << left[0] << " " << left[1] << " " << left[2] << " " << left[3];
  // The work is counted above; its cost is 67 surfaces of 16,000,000
  // pixels drawn and read. Under the sanitizers 36 to 37 s of processor
  // time on this machine, alone as on two cores (57 to 65 s under load
  // before each surface was read row by row into its mask).
  EXPECT_LT(seconds, 60.0);
}

}  // namespace
}  // namespace tovrin
