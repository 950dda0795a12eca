#include "peer_support.hpp"
#include "render_support.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using testing::stream_object;

// Resources every page and form below shares: half and no fill opacity,
// the Multiply blend mode, the forms (objects 5, 6, 8, 9), a 1 × 1 blue image
// (object 7) and a blue axial shading over x 40..60 without Extend.
const std::string shared_resources =
    "<< /ExtGState << /H << /ca 0.5 >> /T << /ca 0 >> /M << /BM /Multiply >> >> "
    "/XObject << /K 5 0 R /G 6 0 R /Im 7 0 R /G2 8 0 R /K2 9 0 R >> "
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

std::string knockout_document(const std::string& page, const std::map<int, std::string>& forms, int side = 100) {
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /MediaBox [0 0 " + std::to_string(side) + " " + std::to_string(side) +
               "] /Resources " + shared_resources + " /Contents 4 0 R >>");
  b.add(4, stream_object("", page));
  b.add(7, blue_image);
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
      {"a fully transparent fill in a knockout group clears its shape",
       "/K Do",
       {{5, group_form("/K true", "1 0 0 rg 10 10 60 60 re f /T gs 0 0 1 rg 40 40 50 50 re f")}},
       {{55, 55, white}, {20, 20, red}},
       1},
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
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k] + 255 - px[3], p.rgb[k], 3) << "channel " << k;
    }
    EXPECT_EQ(parts.stats.knockout_passes, c.passes);
  }
}

}  // namespace
}  // namespace tovrin
