#include "block_colour_support.hpp"
#include "peer_support.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <ctime>

namespace tovrin {
namespace {

using testing::PeerPage;

TEST(RasterCorpus, FivePagesNearThePeers) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  testing::expect_near_peers(
      {
          {"pypdf/003-pdflatex-image/pdflatex-image.pdf", 1, ""},
          {"pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 3, ""},
          {"pypdf/015-arabic/habibi-rotated.pdf", 1, ""},
          {"pypdf/024-annotations/annotated_pdf.pdf", 1, ""},
          {"qpdf/qpdf/qtest/qpdf/boxes.pdf", 1, ""},
      },
      150);
}

// The paper and ink colours the engine samples from a scale-3 tile, for
// the text blocks of a page, against the same sampling of the peers' tiles.
TEST(RasterCorpus, BlockColoursNearThePeers) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const int compared = testing::expect_block_colours_near_peers({
      {"pypdf/003-pdflatex-image/pdflatex-image.pdf", 1, ""},
      {"pypdf/024-annotations/annotated_pdf.pdf", 1, ""},
  }, testing::page_number_blocks());
  EXPECT_GE(compared, 4);
}

TEST(RasterCorpus, TileEqualsTheCutOfTheWholePage) {
  TOLVANESK_REQUIRE_CORPUS();
  const auto bytes =
      base_testing::read_file_bytes(base_testing::corpus_dir() / "pypdf/003-pdflatex-image/pdflatex-image.pdf");
  auto doc = syntax::syntax_pdf_open(
      std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), {});
  ASSERT_TRUE(doc);
  PageRenderSettings whole;
  whole.scale_x = whole.scale_y = 1.5F;
  const auto page = testing::render_page(doc->pages[0], whole);
  ASSERT_FALSE(page.error);
  struct Tile {
    std::uint32_t x, y, w, h;
  };
  // Across the picture, across text, and at the page's edge.
  for (const Tile t : {Tile{200, 300, 300, 200}, Tile{150, 700, 512, 160}, Tile{800, 1100, 118, 93}}) {
    PageRenderSettings tile = whole;
    tile.width = static_cast<std::uint16_t>(t.w);
    tile.height = static_cast<std::uint16_t>(t.h);
    tile.offset_x = static_cast<float>(t.x);
    tile.offset_y = static_cast<float>(t.y);
    const auto part = testing::render_page(doc->pages[0], tile);
    ASSERT_FALSE(part.error);
    const double db = testing::psnr(testing::rgb_of(part), testing::crop(testing::rgb_of(page), t.x, t.y, t.w, t.h));
    EXPECT_GE(db, 50.0) << "tile at " << t.x << " " << t.y;
  }
}

// Page 1 of every corpus file at scale 0.5: nothing crashes, nothing is
// refused by the rasteriser, and no page takes more than 30 s of processor
// time under the sanitizers (a page that runs away takes far longer).
TEST(RasterCorpus, FirstPagesRenderEverywhere) {
  TOLVANESK_REQUIRE_CORPUS();
  int rendered = 0;
  for (const base_testing::CorpusFile& f : base_testing::corpus_manifest().files) {
    if (!f.is_pdf()) continue;
    const auto bytes = base_testing::read_file_bytes(base_testing::corpus_path(f));
    auto doc = syntax::syntax_pdf_open(
        std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), {});
    if (!doc || doc->pages.empty()) continue;
    PageRenderSettings render;
    render.scale_x = render.scale_y = 0.5F;
    const auto [w, h] = raster_size(doc->pages[0], render);
    if (std::uint64_t{w} * h > 64000000 || w == 0 || h == 0) continue;
    const std::clock_t start = std::clock();
    const auto r = testing::render_page(doc->pages[0], render);
    // Processor time, so that a busy machine does not count.
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_FALSE(r.error) << f.path << ": " << r.error.value_or("");
    EXPECT_LT(seconds, 30.0) << f.path;
    ++rendered;
  }
  EXPECT_GE(rendered, 400);
}

}  // namespace
}  // namespace tovrin
