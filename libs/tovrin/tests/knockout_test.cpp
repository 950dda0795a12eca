#include "peer_support.hpp"
#include "render_support.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using testing::stream_object;

// Resources every page and form below shares: half and no fill opacity,
// the Multiply blend mode, a luminosity soft mask (object 11: 0.25 left of
// x = 50, 0.75 from there) alone, with Multiply and with half opacity, the forms (objects 5,
// 6, 8, 9), a 1 × 1 blue image (object 7), a 1 × 1 stencil mask that paints
// (object 10) and a blue axial shading over x 40..60 without Extend.
const std::string shared_resources =
    "<< /ExtGState << /H << /ca 0.5 >> /T << /ca 0 >> /M << /BM /Multiply >> "
    "/SM << /SMask << /S /Luminosity /G 11 0 R >> >> "
    "/SMM << /SMask << /S /Luminosity /G 11 0 R >> /BM /Multiply >> "
    "/SMH << /SMask << /S /Luminosity /G 11 0 R >> /ca 0.5 >> >> "
    "/XObject << /K 5 0 R /G 6 0 R /Im 7 0 R /G2 8 0 R /K2 9 0 R /St 10 0 R >> "
    "/Shading << /S0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [40 0 60 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 0 1] /N 1 >> >> >> >>";

// A transparency group form over the page with the given group entries.
std::string group_form(const std::string& group_entries, const std::string& content) {
  return stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency " +
                           group_entries + " >> /Resources " + shared_resources,
                       content);
}

const std::string blue_image = stream_object(
    "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
    "/Filter /ASCIIHexDecode",
    "0000FF>");

std::string knockout_document(const std::string& page, const std::map<int, std::string>& forms) {
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /MediaBox [0 0 100 100] /Resources " + shared_resources + " /Contents 4 0 R >>");
  b.add(4, stream_object("", page));
  b.add(7, blue_image);
  b.add(10, stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true /BitsPerComponent 1 "
                          "/Filter /ASCIIHexDecode",
                          "00>"));
  b.add(11, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                          "/Group << /S /Transparency /CS /DeviceGray >>",
                          "0.25 g 0 0 50 100 re f 0.75 g 50 0 50 100 re f"));
  for (const auto& [number, body] : forms) b.add(number, body);
  return b.finish_table();
}

struct Probe {
  // A point in page space (the raster is the 100 × 100 page at scale 1).
  int x;
  int y;
  std::array<int, 3> rgb;
};

struct Case {
  std::string name;
  std::string page;
  std::map<int, std::string> forms;
  std::vector<Probe> probes;
  std::uint64_t passes;
  int tolerance = 3;
};

// Red, then blue at half opacity overlapping it at (40..90, 40..90).
const std::string red_then_half_blue = "1 0 0 rg 10 10 60 60 re f /H gs 0 0 1 rg 40 40 50 50 re f";
const std::string yellow_backdrop = "1 1 0 rg 0 0 100 100 re f ";
// Green, then a red Multiply object over its corner.
const std::string green_then_multiply_red = "0 1 0 rg 10 10 60 60 re f /M gs 1 0 0 rg 40 40 50 50 re f";

constexpr std::array<int, 3> red{255, 0, 0};
constexpr std::array<int, 3> green{0, 255, 0};
constexpr std::array<int, 3> half_blue_on_white{127, 127, 255};
constexpr std::array<int, 3> white{255, 255, 255};
// Blue through the soft mask over red: blue × m + red × (1 − m), m = 0.25
// and 0.75; blue alone at 0.75 over white.
constexpr std::array<int, 3> quarter_blue_over_red{191, 0, 64};
constexpr std::array<int, 3> three_quarters_blue_over_red{64, 0, 191};
constexpr std::array<int, 3> three_quarters_blue_on_white{64, 64, 255};
const std::vector<Probe> masked_blue_probes = {{45, 55, quarter_blue_over_red},
                                               {65, 55, three_quarters_blue_over_red},
                                               {80, 80, three_quarters_blue_on_white},
                                               {20, 20, red}};
// The same at half opacity: blue × m / 2 + red × (1 − m), over white.
const std::vector<Probe> masked_half_blue_probes = {
    {45, 55, {223, 32, 64}}, {65, 55, {159, 96, 191}}, {80, 80, {159, 159, 255}}, {20, 20, red}};

TEST(RasterKnockout, GroupsKnockOutWhatTheyDraw) {
  const std::vector<Case> cases = {
      {"overlapping fills in a knockout group show only the last",
       "/K Do",
       {{5, group_form("/K true", red_then_half_blue)}},
       {{55, 55, half_blue_on_white}, {20, 20, red}, {80, 80, half_blue_on_white}},
       1},
      {"the same fills in a plain group blend",
       "/K Do",
       {{5, group_form("", red_then_half_blue)}},
       {{55, 55, {127, 0, 127}}, {20, 20, red}},
       0},
      {"an isolated knockout group draws its content once, objects replacing",
       "/K Do",
       {{5, group_form("/I true /K true", red_then_half_blue)}},
       {{55, 55, half_blue_on_white}, {20, 20, red}},
       0},
      {"Normal and Multiply: two passes, the other mode leaving a hole in each",
       yellow_backdrop + "/K Do",
       {{5, group_form("/K true", green_then_multiply_red)}},
       // Red times yellow where the red lies over the green: the green
       // pass has a hole there, the Multiply pass holds only the red.
       {{55, 55, red}, {20, 20, green}, {80, 80, red}, {5, 5, {255, 255, 0}}},
       2},
      {"a group inside a knockout group erases its footprint first",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f /G Do")},
        {6, group_form("", "/H gs 0 0 1 rg 40 40 50 50 re f")}},
       // The footprint is the inner group's shape, not its box.
       {{55, 55, half_blue_on_white}, {20, 20, red}, {20, 60, red}},
       1},
      {"a group drawn while a footprint is erased only counts its layers",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f /G2 Do")},
        {8, group_form("", "/H gs 0 0 1 rg 0 0 1 RG 40 40 50 50 re B")}},
       {{55, 55, half_blue_on_white}, {20, 20, red}},
       1},
      {"a stencil mask in a group inside a knockout group is part of its footprint",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f /G Do")},
        {6, group_form("", "/H gs 0 0 1 rg q 50 0 0 50 40 40 cm /St Do Q")}},
       {{55, 55, half_blue_on_white}, {20, 20, red}},
       1},
      {"a Multiply group inside a knockout group is drawn in the Multiply pass",
       yellow_backdrop + "/K Do",
       {{5, group_form("/K true", "0 1 0 rg 10 10 60 60 re f /M gs /G Do")},
        {6, group_form("", "1 0 0 rg 40 40 50 50 re f")}},
       {{55, 55, red}, {20, 20, green}, {80, 80, red}},
       2},
      {"an image inside a knockout group erases its footprint",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f q /H gs 50 0 0 50 40 40 cm /Im Do Q")}},
       {{55, 55, half_blue_on_white}, {20, 20, red}},
       1},
      {"a shading in a knockout group erases only what it covers",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f /H gs /S0 sh")}},
       {{50, 30, half_blue_on_white}, {20, 20, red}, {80, 50, white}},
       1},
      {"a knockout group under Multiply gets a layer and one run",
       yellow_backdrop + "/M gs /K Do",
       {{5, group_form("/K true", "0 1 0 rg 10 10 60 60 re f /H gs 0 0 1 rg 40 40 50 50 re f")}},
       // Half blue alone in the layer, multiplied onto yellow (the green
       // beneath it knocked out): (0.5, 0.5, 0).
       {{55, 55, {127, 127, 0}}, {20, 20, green}},
       0},
      {"a knockout group inside a knockout group",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f /K2 Do")},
        {9, group_form("/K true", "0 1 0 rg 40 40 50 50 re f /H gs 0 0 1 rg 40 40 50 50 re f")}},
       {{55, 55, half_blue_on_white}, {20, 20, red}},
       1},
      {"a path filled and stroked under half opacity knocks out too",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f /H gs 0 0 1 rg 0 0 1 RG 40 40 50 50 re B")}},
       {{55, 55, half_blue_on_white}, {20, 20, red}},
       1},
      {"a path filled and stroked under Multiply is drawn in the Multiply pass",
       yellow_backdrop + "/K Do",
       {{5, group_form("/K true", "0 1 0 rg 10 10 60 60 re f /M gs 1 0 0 rg 1 0 0 RG 40 40 50 50 re B")}},
       {{55, 55, red}, {20, 20, green}},
       2},
      {"a fully transparent fill in a knockout group clears its shape",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f /T gs 0 0 1 rg 40 40 50 50 re f")}},
       {{55, 55, white}, {20, 20, red}},
       1},
      {"a masked fill in a knockout group replaces in proportion to the mask",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f /SM gs 0 0 1 rg 40 40 50 50 re f")}},
       masked_blue_probes,
       1,
       2},
      {"a masked stroke in a knockout group replaces in proportion to the mask",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f /SM gs 0 0 1 RG 20 w 40 55 m 90 55 l S")}},
       {{45, 55, quarter_blue_over_red}, {65, 55, three_quarters_blue_over_red}, {20, 20, red}},
       1,
       2},
      {"a masked path filled and stroked in a knockout group goes through the mask",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f /SM gs 0 0 1 rg 0 0 1 RG 40 40 50 50 re B")}},
       masked_blue_probes,
       1,
       2},
      {"a path filled and stroked under a soft mask on the page looks as before",
       "1 0 0 rg 10 10 60 60 re f /SM gs 0 0 1 rg 0 0 1 RG 40 40 50 50 re B",
       {},
       masked_blue_probes,
       0,
       2},
      {"a masked image in a knockout group replaces in proportion to the mask",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f q /SM gs 50 0 0 50 40 40 cm /Im Do Q")}},
       masked_blue_probes,
       1,
       2},
      {"a masked half-opaque fill in a knockout group",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f /SMH gs 0 0 1 rg 40 40 50 50 re f")}},
       masked_half_blue_probes,
       1,
       2},
      {"a masked half-opaque image in a knockout group",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f q /SMH gs 50 0 0 50 40 40 cm /Im Do Q")}},
       masked_half_blue_probes,
       1,
       2},
      {"a masked shading in a knockout group replaces in proportion to the mask",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f /SM gs /S0 sh")}},
       {{45, 30, quarter_blue_over_red}, {55, 30, three_quarters_blue_over_red}, {20, 20, red}, {80, 50, white}},
       1,
       2},
      {"a masked object of another blend mode erases in proportion to the mask",
       yellow_backdrop + "/K Do",
       {{5, group_form("/K true", "0 1 0 rg 10 10 60 60 re f /SMM gs 1 0 0 rg 40 40 50 50 re f")}},
       // The Normal pass keeps green × (1 − m) over the yellow; the Multiply
       // pass holds red × m, multiplied onto that: (1/4, 3/4, 0) at m = 1/4,
       // (3/4, 1/4, 0) at m = 3/4, and red × m onto bare yellow beyond.
       {{45, 55, {64, 191, 0}}, {65, 55, {191, 64, 0}}, {80, 80, {255, 64, 0}}, {20, 20, green}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = syntax::testing::open_text(knockout_document(c.page, c.forms));
    ASSERT_EQ(doc.pages.size(), 1U);
    RenderContextParts parts = render_context_parts_new();
    const testing::Rendered r = testing::render_page(doc.pages[0], {}, {}, &parts);
    ASSERT_FALSE(r.error) << *r.error;
    for (const Probe& p : c.probes) {
      const auto px = r.at(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(100 - p.y));
      SCOPED_TRACE("at " + std::to_string(p.x) + ", " + std::to_string(p.y));
      // Over the page's white: the premultiplied pixel as it shows.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k] + 255 - px[3], p.rgb[k], c.tolerance) << "channel " << k;
    }
    EXPECT_EQ(parts.stats.knockout_passes, c.passes);
  }
}

// A pass layer is an off-screen surface (the group's box: 100 × 100 × 4
// bytes here) held under the page's budget; past it the group is drawn
// plainly, in one run, with warning 2.
TEST(RasterKnockout, PassLayersStayWithinTheOffscreenBudget) {
  const std::string text = knockout_document("/K Do", {{5, group_form("/K true", red_then_half_blue)}});
  auto doc = syntax::testing::open_text(text);
  ASSERT_EQ(doc.pages.size(), 1U);
  struct Budget {
    std::uint64_t bytes;
    bool fits;
  };
  for (const Budget& b : {Budget{40000, true}, Budget{39999, false}}) {
    SCOPED_TRACE(b.bytes);
    PageRenderSettings render;
    render.memory_budget = b.bytes;
    RenderContextParts parts = render_context_parts_new();
    const testing::Rendered r = testing::render_page(doc.pages[0], render, {}, &parts);
    ASSERT_FALSE(r.error) << *r.error;
    const auto px = r.at(55, 45);
    const std::array<int, 3> expected = b.fits ? half_blue_on_white : std::array<int, 3>{127, 0, 127};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k] + 255 - px[3], expected[k], 3) << "channel " << k;
    EXPECT_EQ(parts.stats.knockout_passes, b.fits ? 1U : 0U);
    EXPECT_EQ(r.warned(interpret::InterpWarning::LimitReached), !b.fits);
    EXPECT_EQ(parts.stats.peak_offscreen_bytes, b.fits ? 40000U : 0U);
  }
}

// A page of 200 × 200 with four knockout groups, each in a quarter. The
// shading is extended over the whole group: mutool clears the whole clip
// under an unextended one, where we clear only what the shading covers.
std::string peers_page() {
  const std::string resources =
      "<< /ExtGState << /H << /ca 0.5 >> /M << /BM /Multiply >> >> "
      "/XObject << /A 5 0 R /B 6 0 R /C 7 0 R /D 8 0 R /G 9 0 R >> "
      "/Shading << /S0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [40 0 60 0] /Extend [true true] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 1 1] /N 1 >> >> >> >>";
  auto form = [&](const std::string& group, const std::string& content) {
    return stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency " + group +
                             " >> /Resources " + resources,
                         content);
  };
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /MediaBox [0 0 200 200] /Resources " + resources + " /Contents 4 0 R >>");
  b.add(4, stream_object("", "q 0.2 0.5 0.8 rg 0 0 200 200 re f Q "
                             "q 1 0 0 1 0 100 cm /A Do Q "
                             "q 1 0 0 1 100 100 cm 1 1 0 rg 0 0 100 100 re f /B Do Q "
                             "q 1 0 0 1 0 0 cm /C Do Q "
                             "q 1 0 0 1 100 0 cm /D Do Q"));
  b.add(5, form("/K true", red_then_half_blue));
  b.add(6, form("/K true", green_then_multiply_red));
  b.add(7, form("/K true", "1 0 0 rg 10 10 60 60 re f /G Do"));
  b.add(8, form("/K true", "1 0 0 rg 10 10 60 60 re f /H gs /S0 sh"));
  b.add(9, form("", "/H gs 0 0 1 rg 40 40 50 50 re f"));
  return b.finish_table();
}

// Knockout groups beside mutool, which draws them as knockout groups
// (pdftoppm draws them as plain groups, so it is reported only).
TEST(RasterKnockout, WrittenPageNearMutool) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  base_testing::TempDir dir("tovrin-knockout");
  const std::filesystem::path file = dir / "knockout.pdf";
  std::ofstream(file, std::ios::binary) << peers_page();
  const testing::PeerScores s = testing::compare_with_peers({file.string(), 1, ""}, 150);
  ASSERT_TRUE(s.problem.empty()) << s.problem;
  std::printf("knockout: ours-pdftoppm %.2f ours-mutool %.2f peers %.2f\n", s.ours_poppler, s.ours_mupdf, s.peers);
  EXPECT_GE(s.ours_mupdf, 30.0);
  // The plain drawing is measurably further from mutool's.
  EXPECT_GT(s.ours_mupdf, s.peers + 3);
}

TEST(RasterKnockout, ToolCountsThePasses) {
  base_testing::TempDir dir("tovrin-knockout-tool");
  const std::string pdf = (dir.path() / "page.pdf").string();
  std::ofstream(pdf, std::ios::binary) << knockout_document(yellow_backdrop + "/K Do /K Do",
                                                            {{5, group_form("/K true", green_then_multiply_red)}});
  const std::string tool = (std::filesystem::path(TOLVANESK_BIN_DIR) / "tovrin-render").string();
  const auto run = base_testing::run_command(tool + " page " + base_testing::shell_quote(pdf) + " 1 -o " +
                                             base_testing::shell_quote((dir.path() / "o.ppm").string()) +
                                             " --stats 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("knockout passes 4\n"), std::string::npos) << run.output;
}

// Knockout groups inside each other, each with two blend modes: a group
// inside a knockout layer runs its content twice (the footprint erase, then
// the drawing), and an erase runs each deeper level once, so the runs grow
// with the square of the depth (508 passes for 24 levels), within the
// page's count of nested forms in any case.
TEST(RasterKnockout, NestedPassesStayWithinTheFormCount) {
  constexpr int levels = 24;
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /MediaBox [0 0 20 20] /Resources << /XObject << /F 10 0 R >> >> /Contents 4 0 R >>");
  b.add(4, stream_object("", "/F Do"));
  for (int k = 0; k < levels; ++k) {
    const std::string next = k + 1 < levels ? "/F Do" : "";
    const std::string resources = "<< /ExtGState << /M << /BM /Multiply >> >>" +
                                  (k + 1 < levels ? " /XObject << /F " + std::to_string(11 + k) + " 0 R >>" : "") +
                                  " >>";
    b.add(10 + k, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Group << /S /Transparency /K true >> "
                                "/Resources " + resources,
                                "0 1 0 rg 0 0 10 10 re f q /M gs 1 0 0 rg 5 5 10 10 re f Q " + next));
  }
  auto doc = syntax::testing::open_text(b.finish_table());
  ASSERT_EQ(doc.pages.size(), 1U);
  RenderContextParts parts = render_context_parts_new();
  const testing::Rendered r = testing::render_page(doc.pages[0], {}, {}, &parts);
  ASSERT_FALSE(r.error) << *r.error;
  // The outer group's two passes, and one for each group drawn while a
  // footprint is erased, within the count of nested forms.
  EXPECT_GE(parts.stats.knockout_passes, 2U);
  EXPECT_LE(parts.stats.knockout_passes, 24U * 24U);
  // Green alone, and the Multiply red over white where they overlap.
  EXPECT_EQ(r.at(5, 18), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(r.at(12, 8), (std::array<int, 4>{255, 0, 0, 255}));
}

}  // namespace
}  // namespace tovrin
