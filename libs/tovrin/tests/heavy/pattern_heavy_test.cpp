#include "peer_support.hpp"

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

}  // namespace
}  // namespace tovrin
