#include "peer_support.hpp"
#include "render_support.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

// Type 3 glyphs drawn by running their procedures: colours, placement,
// resources, nesting and the decode budget each run takes.
namespace tovrin {
namespace {

using testing::one_page;
using testing::render_doc;
using testing::stream_object;

constexpr std::array<int, 4> white{255, 255, 255, 255};
constexpr std::array<int, 4> blue{0, 0, 255, 255};
constexpr std::array<int, 4> red{255, 0, 0, 255};
constexpr std::array<int, 4> green{0, 255, 0, 255};

// Codes 65.. name the procedures in order; every procedure is an object
// from 10 on. The font is object 5, its matrix and extra entries given.
struct Type3Fixture {
  std::vector<std::string> procedures;
  std::string font_matrix = "[0.001 0 0 0.001 0 0]";
  std::string font_entries;
  std::map<int, std::string> extra_objects;
  std::string page_resources_extra;

  syntax::SyntaxDocument document(const std::string& content) const {
    std::string differences = "65";
    std::string char_procs;
    std::string widths;
    std::map<int, std::string> objects = extra_objects;
    for (std::size_t k = 0; k < procedures.size(); ++k) {
      const std::string name = "g" + std::to_string(k);
      differences += " /" + name;
      char_procs += " /" + name + " " + std::to_string(10 + k) + " 0 R";
      widths += " 1000";
      objects[static_cast<int>(10 + k)] = stream_object("", procedures[k]);
    }
    objects[5] = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix " + font_matrix +
                 " /CharProcs <<" + char_procs + " >> /Encoding << /Type /Encoding /Differences [" + differences +
                 "] >> /FirstChar 65 /LastChar " + std::to_string(64 + procedures.size()) + " /Widths [" + widths +
                 " ] " + font_entries + " >>";
    return one_page(content, "<< /Font << /T3 5 0 R >> " + page_resources_extra + " >>", objects);
  }
};

// Shows `codes` at (10, 10) in 20-point text, blue fill.
std::string show(const std::string& codes) { return "0 0 1 rg BT /T3 20 Tf 10 10 Td (" + codes + ") Tj ET"; }

TEST(Type3Glyphs, ProceduresDrawWhereAndHowTheySay) {
  const std::string square = "0 0 1000 1000 re f";
  struct Case {
    const char* name;
    std::string procedure;
    std::string font_matrix;
    std::array<int, 4> inside;   // at (15, 80): the glyph's square on the page
    std::array<int, 4> beside;   // at (35, 80): past the square
    bool left_out;               // warning 2 given, nothing drawn
  };
  const std::vector<Case> cases = {
      {"d0 draws in the text's colour", "1000 0 d0 " + square, "[0.001 0 0 0.001 0 0]", blue, white, false},
      {"d0 sets its own colour", "1000 0 d0 1 0 0 rg " + square, "[0.001 0 0 0.001 0 0]", red, white, false},
      {"d0 after other operators", "q Q 1000 0 d0 0 1 0 rg " + square, "[0.001 0 0 0.001 0 0]", green, white, false},
      {"uncoloured d1 draws in the text's colour", "1000 0 0 0 1000 1000 d1 " + square, "[0.001 0 0 0.001 0 0]",
       blue, white, false},
      {"neither d0 nor d1 is uncoloured", "1 0 0 rg " + square, "[0.001 0 0 0.001 0 0]", blue, white, false},
      {"font matrix translation moves the glyph", "1000 0 d0 " + square, "[0.001 0 0 0.001 0.5 0]", white, blue,
       false},
      {"font matrix scale", "1000 0 d0 0 0 750 500 re f", "[0.002 0 0 0.002 0 0]", blue, blue, false},
      {"unbalanced saves and restores stay inside", "1000 0 d0 Q Q q q 1 0 0 rg " + square,
       "[0.001 0 0 0.001 0 0]", red, white, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type3Fixture f;
    f.procedures = {c.procedure};
    f.font_matrix = c.font_matrix;
    // After the glyph the page's own state still fills black.
    const auto r = render_doc(f.document(show("A") + " 60 0 10 10 re f"));
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.at(15, 80), c.inside);
    EXPECT_EQ(r.at(35, 80), c.beside);
    EXPECT_EQ(r.at(65, 95), blue) << "the page's fill colour after the glyph";
    EXPECT_EQ(r.warned(interpret::InterpWarning::LimitReached), c.left_out);
  }
}

// Uncoloured (d1) glyphs are shapes: whatever colours the procedure sets,
// its fills, strokes, shadings and image masks take the text's paint.
TEST(Type3Glyphs, UncolouredGlyphsTakeTheTextsPaint) {
  const std::string d1 = "1000 0 0 0 1000 1000 d1 ";
  const std::string square = "0 0 1000 1000 re f";
  const std::string nul(1, '\0');
  const std::string shading =
      "/Resources << /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1000 0] /Function "
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 1 0] /N 1 >> >> >> >>";
  struct Case {
    const char* name;
    std::string text_colour;
    std::string procedure;
    std::string font_entries;
    std::array<int, 4> inside;  // at (15, 80)
    std::array<int, 4> beside;  // at (25, 80): the right half of the glyph
  };
  const std::vector<Case> cases = {
      {"red text", "1 0 0 rg", d1 + square, "", red, red},
      {"blue text", "0 0 1 rg", d1 + square, "", blue, blue},
      {"the procedure's own fill colour is ignored", "1 0 0 rg", d1 + "0 1 0 rg 0 0 1 RG " + square, "", red, red},
      {"a stroke takes the text's fill paint", "0 0 1 rg",
       d1 + "1 0 0 RG 1 0 0 rg 300 w 250 0 m 250 1000 l S", "", blue, white},
      {"a shading fills the glyph's box in the text's colour", "1 0 0 rg", d1 + "/Sh sh", shading, red, red},
      {"an image mask takes the text's colour, an image leaves no mark", "0 0 1 rg",
       d1 + "q 500 0 0 1000 0 0 cm BI /IM true /W 1 /H 1 ID " + nul + " EI Q q 500 0 0 1000 500 0 cm BI /W 1 /H 1 "
            "/CS /RGB /BPC 8 ID \xff" + nul + nul + " EI Q",
       "", blue, white},
      {"unbalanced saves and restores stay inside", "1 0 0 rg", d1 + "Q Q q q 0 1 0 rg " + square, "", red, red},
      {"the text's fill opacity carries over", "/Half gs 1 0 0 rg", d1 + "0 0 1 rg " + square, "",
       {255, 128, 128, 255}, {255, 128, 128, 255}},
      {"the state's soft mask applies", "/M gs 1 0 0 rg", d1 + "0 1 0 rg " + square, "", red, white},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type3Fixture f;
    f.procedures = {c.procedure};
    f.font_entries = c.font_entries;
    // /M lets through only x < 20 (the glyph's left half).
    f.page_resources_extra = "/ExtGState << /Half << /ca 0.5 >> /M << /SMask << /S /Luminosity /G 6 0 R >> >> >>";
    f.extra_objects = {{6, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S "
                                         "/Transparency /CS /DeviceRGB >>",
                                         "1 g 0 0 20 100 re f")}};
    // After the glyph the page's fill colour is the text's, at full opacity.
    const auto r = render_doc(f.document("q " + c.text_colour + " BT /T3 20 Tf 10 10 Td (A) Tj ET Q " + c.text_colour +
                                         " 60 0 10 10 re f"));
    ASSERT_FALSE(r.error) << *r.error;
    const auto near = [](std::array<int, 4> got, std::array<int, 4> want) {
      for (std::size_t k = 0; k < 4; ++k) {
        if (std::abs(got[k] - want[k]) > 2) return false;
      }
      return true;
    };
    EXPECT_PRED2(near, r.at(15, 80), c.inside);
    EXPECT_PRED2(near, r.at(25, 80), c.beside);
    EXPECT_EQ(r.at(35, 80), white) << "past the glyph";
    EXPECT_FALSE(r.warned(interpret::InterpWarning::LimitReached));
  }
}

// Text an uncoloured glyph shows keeps the state's colours: a d1 glyph
// that sets green and shows another d1 glyph paints it green, not in the
// outer text's red.
TEST(Type3Glyphs, TextInsideAnUncolouredGlyphKeepsTheStatesColour) {
  Type3Fixture f;
  f.procedures = {"1000 0 0 0 1000 1000 d1 0 1 0 rg BT /T3 1000 Tf 0 0 Td (B) Tj ET",
                  "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"};
  const auto r = render_doc(f.document("1 0 0 rg BT /T3 20 Tf 10 10 Td (A) Tj ET"));
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.at(15, 80), green);
  EXPECT_EQ(r.at(35, 80), white);
}

TEST(Type3Glyphs, ResourcesOfTheFontTheStreamAndThePage) {
  const std::string form = stream_object("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]",
                                         "1 0 0 rg 0 0 1000 1000 re f");
  struct Case {
    const char* name;
    std::string font_entries;
    std::string page_extra;
    std::array<int, 4> inside;
  };
  const std::vector<Case> cases = {
      {"form from the font's resources", "/Resources << /XObject << /Fm 6 0 R >> >>", "", red},
      {"form from the page's resources", "", "/XObject << /Fm 6 0 R >>", red},
      {"missing form draws nothing", "", "", white},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type3Fixture f;
    f.procedures = {"1000 0 d0 /Fm Do"};
    f.font_entries = c.font_entries;
    f.page_resources_extra = c.page_extra;
    f.extra_objects = {{6, form}};
    const auto r = render_doc(f.document(show("A")));
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.at(20, 80), c.inside);
  }
}

TEST(Type3Glyphs, NestedGlyphsStopPastSixteenLevels) {
  // Each level draws a bar 100 units wide (2 points at 20-point text) and
  // shows itself 100 units further on: sixteen bars, from x 10 to 42.
  Type3Fixture f;
  f.procedures = {"1000 0 d0 0 0 100 1000 re f BT /T3 1000 Tf 100 0 Td (A) Tj ET"};
  const auto r = render_doc(f.document(show("A")));
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.at(11, 80), blue);
  EXPECT_EQ(r.at(41, 80), blue) << "level 16 is drawn";
  EXPECT_EQ(r.at(43, 80), white) << "level 17 is not";
}

TEST(Type3Glyphs, EveryRunTakesItsLengthFromTheDecodeBudget) {
  // A procedure of about 10,000 bytes shown five times, at 20-point steps,
  // under a budget for three runs and a half: the first three draw.
  const std::string procedure = "1000 0 d0 0 0 500 1000 re f %" + std::string(10000, 'x');
  Type3Fixture f;
  f.procedures = {procedure};
  const auto doc = f.document("0 0 1 rg BT /T3 20 Tf 0 10 Td 0 Tc (AAAAA) Tj ET");
  struct Case {
    std::uint64_t budget;
    int drawn;
  };
  const std::vector<Case> cases = {{procedure.size() * 7 / 2, 3}, {procedure.size() * 5, 5}, {100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    PageDrawOptions options;
    options.decode_limit = c.budget;
    const auto r = testing::render_doc(doc, 0, {}, options);
    ASSERT_FALSE(r.error) << *r.error;
    int drawn = 0;
    for (int k = 0; k < 5; ++k) {
      if (r.at(static_cast<std::uint32_t>(20 * k + 5), 80) == blue) ++drawn;
    }
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(r.warned(interpret::InterpWarning::LimitReached), c.drawn < 5);
  }
}

// The flag emoji of a Google Docs table are Type 3 glyphs (coloured, each
// drawing an image): each flag's box against both peers at 150 dpi. A flag
// left out scores 6.5 to 13 dB there.
TEST(Type3Glyphs, GoogleDocFlagsNearThePeers) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const std::string file = "pypdf/011-google-doc-document/google-doc-document.pdf";
  testing::expect_near_peers({{file, 1, ""}}, 150);

  const std::filesystem::path path = base_testing::corpus_dir() / file;
  const auto bytes = base_testing::read_file_bytes(path);
  auto doc = syntax::syntax_pdf_open(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()),
                                     {});
  ASSERT_TRUE(doc);
  PageRenderSettings render;
  render.scale_x = render.scale_y = static_cast<float>(150 / 72.0);
  const auto ours = testing::render_page(doc->pages[0], render);
  ASSERT_FALSE(ours.error) << *ours.error;
  EXPECT_FALSE(ours.warned(interpret::InterpWarning::LimitReached)) << "no glyph left out";
  base_testing::TempDir dir("tovrin-type3");
  const std::string q = base_testing::shell_quote(path.string());
  (void)base_testing::run_command(
      fmt::format("pdftoppm -cropbox -r 150 -f 1 -l 1 -singlefile {} {}", q,
                  base_testing::shell_quote((dir / "p").string())),
      120);
  (void)base_testing::run_command(
      fmt::format("mutool draw -q -r 150 -o {} {} 1", base_testing::shell_quote((dir / "m.ppm").string()), q), 120);
  const auto poppler = testing::read_ppm(dir / "p.ppm");
  const auto mupdf = testing::read_ppm(dir / "m.ppm");
  ASSERT_TRUE(poppler && mupdf);
  const testing::RgbImage mine = testing::rgb_of(ours);
  // Indonesia, Germany, Austria, Vatican.
  for (const std::uint32_t x : {415U, 582U, 718U, 1028U}) {
    SCOPED_TRACE(x);
    auto cut = [x](const testing::RgbImage& image) { return testing::crop(image, x, 872, 40, 36); };
    const double nearer = std::max(testing::psnr(cut(mine), cut(*poppler)), testing::psnr(cut(mine), cut(*mupdf)));
    const double peers = testing::psnr(cut(*poppler), cut(*mupdf));
    EXPECT_GE(nearer, std::max(peers - 3, 16.0)) << "peers agree at " << peers;
  }
}

}  // namespace
}  // namespace tovrin
