// Every base image of the fixture matrix in every tiffcp variant that
// applies to it.
#include "tiff_fixtures.hpp"

namespace {

TEST(TiffMatrix, EveryBaseInEveryVariant) {
  REQUIRE_TOOLS("convert", "tiffcp", "tiffinfo", "tifftopnm", "tiff2rgba", "pnmtotiff");
  tiff_fixtures::Fixtures f;
  int checked = 0;
  for (const auto& b : tiff_fixtures::bases()) {
    for (const auto& v : tiff_fixtures::variants()) {
      if (!tiff_fixtures::applies(b, v)) continue;
      tiff_fixtures::check_variant(f, b, v);
      ++checked;
    }
  }
  EXPECT_GE(checked, 120);
}

}  // namespace
