/*
 * Checks how width measures are read from JSON, how two coverage lists are correlated, how
 * candidate fonts are scored and how single pixels are judged. Most tests use small literal
 * inputs; the numpy test builds long lists and lets Python judge the result. In the scoring test
 * one GlyphImageStore carries state from step to step: a call queues requests for images it lacks,
 * the test puts images in by hand, and the call is made again. Those steps cannot be reordered.
 */
#include "funcoes/correlacao.hpp"
#include "funcoes/servicos_escaneado.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

namespace {

using namespace tolvanesk::motor;
using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Two measures remain: x of A, where the later 0.6 replaces 0.5, and é, whose extra third element
// is ignored. An entry without a string name or with widths in another form is skipped without
// giving up the rest.
TEST(FontMeasures, MalformedEntriesAreSkipped) {
  const auto m = read_font_measures(Json::parse(R"([
      {"fonte": "A", "larguras": [["x", 0.5], ["y"], [1, 2], ["x", 0.6], ["z", "1"], "w", ["é", 3, 9]]},
      {"larguras": [["x", 1]]},
      {"fonte": "B", "larguras": {"x": 1}},
      {"fonte": 7, "larguras": [["x", 1]]},
      3])"));
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at({"A", "x"}), 0.6);
  EXPECT_EQ(m.at({"A", "é"}), 3.0);
  EXPECT_TRUE(read_font_measures(Json::object()).empty());
}

TEST(Correlation, PearsonAndCoverage) {
  struct Case {
    std::vector<float> a, b;
    double r;
  };
  // A constant, empty or single-element list and one with NaN give 0, not NaN. The last case has
  // deviations -1.5, -0.5, 0.5, 1.5 and -1.5, 0.5, -0.5, 1.5: the products sum to 4, the squares
  // to 5 on each side, so 0.8.
  const std::vector<Case> cases{{{1, 2, 3}, {2, 4, 6}, 1},   {{1, 2, 3}, {6, 4, 2}, -1}, {{1, 2, 3}, {5, 5, 5}, 0},
                                {{}, {}, 0},                 {{4}, {4}, 0},              {{1, NAN, 3}, {1, 2, 3}, 0},
                                {{1, 2, 3, 4}, {1, 3, 2, 4}, 0.8}};
  for (const Case& c : cases) EXPECT_NEAR(pearson_correlation(c.a, c.b), c.r, 1e-12) << c.a.size();
  EXPECT_EQ(coverage_from_grey(Bytes{255, 0, 51}), (std::vector<float>{0.0F, 1.0F, 0.8F}));
}

// Against numpy's corrcoef on glyph-sized lists.
TEST(Correlation, AgreesWithNumpy) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import numpy'").status == 0, "python3-numpy");
  std::vector<float> a(4154), b(4154);
  std::ostringstream py;
  // Nine significant digits carry a float through text unchanged, so numpy works on the same
  // values.
  py << std::setprecision(9) << "import numpy\na=numpy.array([";
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<float>((i * 37 % 255) / 255.0);
    b[i] = static_cast<float>(((i * 37 + i / 61) % 255) / 255.0);
    py << a[i] << ",";
  }
  py << "],dtype=numpy.float32).astype(float)\nb=numpy.array([";
  for (const float v : b) py << v << ",";
  py << "],dtype=numpy.float32).astype(float)\nprint(repr(numpy.corrcoef(a,b)[0,1]))\n";
  const auto r = base_testing::run_command("/usr/bin/python3 -c " + base_testing::shell_quote(py.str()));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NEAR(pearson_correlation(a, b), std::stod(r.output), 1e-9);
}

Bytes image(std::uint8_t grey, std::size_t ink_at) {
  Bytes b(glyph_image_size, grey);
  for (std::size_t i = ink_at; i < ink_at + 200; ++i) b[i] = 0;
  return b;
}

Face candidate(std::string key) {
  Face f;
  f.chave = std::move(key);
  return f;
}

TEST(CatalogueScores, RequestsAbsenceAndScores) {
  const std::vector<std::uint32_t> chars{'a', 'b', 'a'};
  const std::vector<Face> faces{candidate("serif"), candidate("sans"), candidate("mono"), candidate("serif")};
  GlyphImageStore store;
  // Nothing known: every image is requested once, in order.
  EXPECT_FALSE(score_catalogue_fonts(store, 3, chars, faces));
  EXPECT_EQ(store.document_requests, (std::vector<DocumentImageKey>{{3, 'a'}, {3, 'b'}}));
  // Repeats of 'a' and of serif ask for nothing twice: three distinct candidates by two characters
  // make six, grouped by candidate.
  ASSERT_EQ(store.font_requests.size(), 6u);
  EXPECT_EQ(store.font_requests[1], (FontImageKey{"serif", 'b'}));
  EXPECT_EQ(store.font_requests[5], (FontImageKey{"mono", 'b'}));
  EXPECT_FALSE(score_catalogue_fonts(store, 3, chars, faces));
  EXPECT_EQ(store.document_requests.size(), 2u);
  EXPECT_EQ(store.font_requests.size(), 6u);

  // With no candidates and all sample images present: an empty table.
  store.document_images[{3, 'a'}] = image(255, 0);
  store.document_images[{3, 'b'}] = image(255, 1000);
  const auto none = score_catalogue_fonts(store, 3, chars, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // One candidate's image still unknown: absent, even though the others are complete.
  store.font_images[{"serif", 'a'}] = image(255, 0);
  store.font_images[{"serif", 'b'}] = image(255, 1000);
  store.font_images[{"sans", 'a'}] = image(255, 10);
  // A stored nullopt costs only sans its score, while a missing key means the image is not yet
  // known and holds back the whole table.
  store.font_images[{"sans", 'b'}] = std::nullopt;  // known absent
  EXPECT_FALSE(score_catalogue_fonts(store, 3, chars, faces));
  // Once it came: scores, but none for the candidate without a 'b'.
  store.font_images[{"mono", 'a'}] = image(255, 3000);
  store.font_images[{"mono", 'b'}] = image(255, 3000);
  const auto scores = score_catalogue_fonts(store, 3, chars, faces);
  ASSERT_TRUE(scores);
  EXPECT_EQ(scores->size(), 2u);
  // serif has the very images of the document, hence 1. The ink of mono lies where the document
  // has none, which makes its correlation negative.
  EXPECT_DOUBLE_EQ(scores->at("serif"), 1.0);
  EXPECT_LT(scores->at("mono"), 0.0);
  EXPECT_FALSE(scores->contains("sans"));

  // A font image of another length leaves that candidate without a score.
  store.font_images[{"mono", 'b'}] = Bytes(10, 0);
  EXPECT_FALSE(score_catalogue_fonts(store, 3, chars, faces)->contains("mono"));
  // A sample image of another length, or known absent: absent, nothing requested.
  const std::size_t requests = store.font_requests.size();
  store.document_images[{3, 'b'}] = Bytes(4153, 0);
  EXPECT_FALSE(score_catalogue_fonts(store, 3, chars, faces));
  store.document_images[{3, 'b'}] = std::nullopt;
  EXPECT_FALSE(score_catalogue_fonts(store, 3, chars, faces));
  EXPECT_EQ(store.font_requests.size(), requests);
  // Scoring off: nothing at all.
  GlyphImageStore off;
  off.scoring_off = true;
  EXPECT_FALSE(score_catalogue_fonts(off, 0, chars, faces));
  EXPECT_TRUE(off.document_requests.empty() && off.font_requests.empty());
}

TEST(PixelTests, InkAndBitmap) {
  // 2 × 2 RGBA: white, black, mid grey, red; then a truncated buffer.
  const Bytes rgba{255, 255, 255, 0, 0, 0, 0, 0, 128, 128, 128, 0, 255, 0, 0, 0};
  struct Case {
    double threshold;
    std::int64_t x, y;
    bool ink;
  };
  // The threshold is inclusive: grey 128 is ink at 128 but not at 127.9. The red pixel lies
  // between 76.2 and 76.3, as 0.299 × 255 = 76.245 does. Alpha is 0 throughout and does not count.
  const std::vector<Case> cases{{254.9, 0, 0, false}, {255, 0, 0, true},    {0, 1, 0, true},  {-1, 1, 0, false},
                                {128, 0, 1, true},    {127.9, 0, 1, false}, {76.3, 1, 1, true}, {76.2, 1, 1, false},
                                {255, 2, 0, false},   {255, -1, 0, false},  {255, 0, 2, false}, {255, 0, -1, false}};
  for (const Case& c : cases) EXPECT_EQ(is_ink_pixel(rgba, 2, 2, c.threshold, c.x, c.y), c.ink) << c.threshold << " " << c.x << "," << c.y;
  // Only the last alpha byte goes, yet that whole pixel is refused.
  const Bytes cut(rgba.begin(), rgba.end() - 1);
  EXPECT_FALSE(is_ink_pixel(cut, 2, 2, 255, 1, 1));
  EXPECT_TRUE(is_ink_pixel(cut, 2, 2, 255, 0, 1));
  // In 64-bit arithmetic 1 × width + 1 wraps to 0, the white pixel at the start, which is ink at
  // 255. Expecting false makes sure that a wrapped offset is not used.
  EXPECT_FALSE(is_ink_pixel(rgba, std::numeric_limits<std::uint64_t>::max(), 2, 255, 1, 1));
  const Bytes bitmap{0, 1, 0, 0, 0, 7};
  EXPECT_FALSE(is_bitmap_pixel_set(bitmap, 3, 0, 0));
  EXPECT_TRUE(is_bitmap_pixel_set(bitmap, 3, 1, 0));
  EXPECT_TRUE(is_bitmap_pixel_set(bitmap, 3, 2, 1));
  EXPECT_FALSE(is_bitmap_pixel_set(bitmap, 3, 0, 2));
  EXPECT_FALSE(is_bitmap_pixel_set(bitmap, 3, -1, 0));
}

}  // namespace
