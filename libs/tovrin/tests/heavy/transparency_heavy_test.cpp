#include "peer_support.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

namespace tovrin {
namespace {

// The corpus's pages with tiling patterns and soft masks as the program
// draws them, beside both peers at 150 dpi.
TEST(RasterTransparencyHeavy, ProgramDrawsPatternAndMaskPagesNearThePeers) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const std::string geotopo = "pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  testing::expect_near_peers({{geotopo, 13, ""},
                              {geotopo, 23, ""},
                              {geotopo, 42, ""},
                              {"qpdf/qpdf/qtest/qpdf/i3.pdf", 1, ""},
                              {"qpdf/qpdf/qtest/qpdf/nested-images.pdf", 1, ""}},
                             150, testing::OurRender::Tool);
}

}  // namespace
}  // namespace tovrin
