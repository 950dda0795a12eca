#include "peer_support.hpp"
#include "render_support.hpp"

#include <base_testing/require.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace tovrin {
namespace {

// A 64 KiB procedure (kept after its first decode) and a 70,000-byte one
// (decoded for every run) shown 10^6 times under a 64 MiB decode limit:
// each run takes its length from the budget, so about a thousand run and
// the rest are skipped at once; the page goes on drawing after them.
TEST(Type3GlyphsHeavy, MillionShowsOfALargeProcedure) {
  for (const std::size_t length : {std::size_t{65536}, std::size_t{70000}}) {
    SCOPED_TRACE(length);
    std::string procedure = "1000 0 d0 0 0 1000 1000 re f\n%";
    procedure.resize(length - 1, 'x');
    procedure += "\n";
    std::string hex;
    hex.reserve(procedure.size() * 2 + 1);
    for (const unsigned char ch : procedure) hex += fmt::format("{:02X}", ch);
    hex += ">";
    std::string content = "0 0 1 rg BT /T3 20 Tf 0 0 Td\n";
    const std::string line = "(" + std::string(1000, 'A') + ") Tj\n";
    for (int k = 0; k < 1000; ++k) content += line;
    content += "ET 1 0 0 rg 50 50 20 20 re f";
    auto doc = testing::one_page(
        content, "<< /Font << /T3 5 0 R >> >>",
        {{5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
             "/CharProcs << /a 6 0 R >> /Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 "
             "/Widths [1000] >>"},
         {6, testing::stream_object("/Filter /ASCIIHexDecode", hex)}});
    PageDrawOptions options;
    options.decode_limit = std::uint64_t{64} << 20;
    const std::clock_t start = std::clock();
    const auto r = testing::render_doc(doc, 0, {}, options);
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_LT(seconds, 10.0);
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.at(10, 90), (std::array<int, 4>{0, 0, 255, 255})) << "the first glyph runs";
    EXPECT_EQ(r.at(60, 40), (std::array<int, 4>{255, 0, 0, 255})) << "the page goes on";
    EXPECT_TRUE(r.warned(interpret::InterpWarning::LimitReached));
  }
}

// pdflatex's bitmap fonts are uncoloured Type 3 glyphs (d1 image masks):
// the labels of page 40's figure (points 150..460 by 275..345) against
// both peers at 150 dpi. Ours is 35.6 dB from mutool there (poppler
// smooths the bitmaps: 23.6, the peers 23.3); with the glyphs left out it
// was 24.7, so the bar is 30.
TEST(Type3GlyphsHeavy, BitmapFontLabelsNearThePeers) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const testing::PeerScores s = testing::compare_with_peers(
      {"pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 40, "", 312, 572, 650, 148}, 150);
  ASSERT_TRUE(s.problem.empty()) << s.problem;
  std::printf("GeoTopo p40 labels: ours-pdftoppm %.2f ours-mutool %.2f peers %.2f\n", s.ours_poppler, s.ours_mupdf,
              s.peers);
  EXPECT_GE(s.nearer(), 30.0);
  EXPECT_GE(s.nearer(), s.floor());
}

}  // namespace
}  // namespace tovrin
