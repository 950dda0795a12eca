#include "render_support.hpp"
#include "soft_mask.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using testing::one_page;
using testing::stream_object;

// A transparency group form over the whole 100 × 100 page.
std::string group_form(const std::string& content, const std::string& resources = "") {
  return stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceRGB >>" +
                           (resources.empty() ? "" : " /Resources " + resources),
                       content);
}

struct MaskProbe {
  double x;  // page units, y upwards
  double y;
  std::array<int, 3> rgb;
  int tolerance = 3;
};

struct MaskCase {
  std::string name;
  std::string content;
  std::string resources;
  std::map<int, std::string> objects;
  std::vector<MaskProbe> probes;
  bool warns = false;
};

constexpr std::array<int, 3> white{255, 255, 255};
constexpr std::array<int, 3> red{255, 0, 0};
constexpr std::array<int, 3> blue{0, 0, 255};

const std::string red_page = "/G0 gs 1 0 0 rg 0 0 100 100 re f";
// A group whose luminosity is white over the left half.
const std::string left_white = "1 g 0 0 50 100 re f";

std::string mask_gs(const std::string& smask) { return "<< /ExtGState << /G0 << /SMask " + smask + " >> >> >>"; }

TEST(RasterSoftMask, MasksWhatIsDrawnUnderThem) {
  const std::string gradient_shading =
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";
  const std::vector<MaskCase> cases = {
      {"luminosity over black lets the white rectangle through", red_page, mask_gs("<< /S /Luminosity /G 5 0 R >>"),
       {{5, group_form(left_white)}}, {{25, 50, red}, {75, 50, white}}},
      {"luminosity of a gradient",
       red_page, mask_gs("<< /S /Luminosity /G 5 0 R >>"),
       {{5, group_form("/Sh0 sh", "<< /Shading << /Sh0 " + gradient_shading + " >> >>")}},
       // The mask's value at x is x / 100: red over white in that share.
       {{25, 50, {255, 191, 191}, 6}, {75, 50, {255, 64, 64}, 6}}},
      {"white backdrop and an empty group mask nothing", red_page,
       mask_gs("<< /S /Luminosity /G 5 0 R /BC [1 1 1] >>"), {{5, group_form("")}}, {{10, 10, red}, {90, 90, red}}},
      {"the backdrop shows where the group draws nothing", red_page,
       mask_gs("<< /S /Luminosity /G 5 0 R /BC [0.5 0.5 0.5] >>"), {{5, group_form(left_white)}},
       {{25, 50, red}, {75, 50, {255, 128, 128}}}},
      {"an alpha mask takes the group's coverage", red_page, mask_gs("<< /S /Alpha /G 5 0 R /BC [1 1 1] >>"),
       {{5, group_form("/A gs 0 g 0 0 50 100 re f", "<< /ExtGState << /A << /ca 0.5 >> >> >>")}},
       {{25, 50, {255, 128, 128}}, {75, 50, white}}},
      {"an alpha mask of an opaque white fill lets everything through", red_page,
       mask_gs("<< /S /Alpha /G 5 0 R >>"), {{5, group_form("1 g 0 0 100 50 re f")}},
       {{50, 25, red}, {50, 75, white}}},
      {"transfer function inverts", red_page,
       mask_gs("<< /S /Luminosity /G 5 0 R /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>"),
       {{5, group_form(left_white)}}, {{25, 50, white}, {75, 50, red}}},
      {"a transfer function that fails masks everything", red_page,
       mask_gs("<< /S /Luminosity /G 5 0 R /BC [1 1 1] /TR 6 0 R >>"),
       {{5, group_form("")}, {6, stream_object("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ add }")}},
       {{10, 10, white}, {90, 90, white}}},
      {"Identity transfer changes nothing", red_page, mask_gs("<< /S /Luminosity /G 5 0 R /TR /Identity >>"),
       {{5, group_form(left_white)}}, {{25, 50, red}, {75, 50, white}}},
      {"a mask inside a mask's group", red_page, mask_gs("<< /S /Luminosity /G 5 0 R >>"),
       {{5, group_form("/G1 gs 1 g 0 0 100 100 re f",
                       "<< /ExtGState << /G1 << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>")},
        {6, group_form("1 g 0 0 100 50 re f")}},
       // The outer mask is white where the inner mask lets the white fill through.
       {{50, 25, red}, {50, 75, white}}},
      {"the mask follows the transform it was set under",
       "q 0.5 0 0 1 0 0 cm /G0 gs Q q /G0 gs 1 0 0 rg 0 0 100 100 re f Q "
       "q 1 0 0 1 50 0 cm /G0 gs 0 0 1 rg -50 0 100 100 re f Q",
       mask_gs("<< /S /Luminosity /G 5 0 R >>"), {{5, group_form(left_white)}},
       {{25, 50, red}, {75, 50, blue}}},
      {"stroke, text and image under one mask",
       "/G0 gs 1 0 0 RG 30 w 0 15 m 100 15 l S 0 0 1 rg BT /F1 40 Tf 10 40 Td (II) Tj ET "
       "q 100 0 0 20 0 80 cm /Im Do Q",
       "<< /ExtGState << /G0 << /SMask << /S /Luminosity /G 5 0 R >> >> >> "
       "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /Im 6 0 R >> >>",
       {{5, group_form(left_white)},
        {6, stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8",
                          std::string("\x00\x00\xff", 3))}},
       {{25, 15, red}, {75, 15, white}, {25, 90, blue}, {75, 90, white}}},
      {"a form group under a mask", "/G0 gs /Fm Do",
       "<< /ExtGState << /G0 << /SMask << /S /Luminosity /G 5 0 R >> >> >> /XObject << /Fm 6 0 R >> >>",
       {{5, group_form(left_white)}, {6, group_form("1 0 0 rg 0 0 100 100 re f")}},
       {{25, 50, red}, {75, 50, white}}},
      {"a form whose mask's group draws that form", "/G0 gs /Fm Do",
       "<< /ExtGState << /G0 << /SMask << /S /Luminosity /G 5 0 R >> >> >> /XObject << /Fm 5 0 R >> >>",
       {{5, group_form("/G0 gs 1 g 0 0 50 100 re f",
                       "<< /ExtGState << /G0 << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>")}},
       {{75, 50, white}}, true},
      {"an image's own mask replaces the state's mask", "/G0 gs q 100 0 0 100 0 0 cm /Im Do Q",
       "<< /ExtGState << /G0 << /SMask << /S /Luminosity /G 5 0 R >> >> >> /XObject << /Im 6 0 R >> >>",
       {{5, group_form("")},
        {6, stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8 /SMask 7 0 R",
                          std::string("\x00\x00\xff", 3))},
        {7, stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8",
                          std::string("\xff", 1))}},
       {{50, 50, blue}}},
      {"SMask None ends the mask", "/G0 gs /N gs 1 0 0 rg 0 0 100 100 re f",
       "<< /ExtGState << /G0 << /SMask << /S /Luminosity /G 5 0 R >> >> /N << /SMask /None >> >> >>",
       {{5, group_form("")}}, {{75, 50, red}}},
      {"Q brings the saved mask back", "q /G0 gs Q 1 0 0 rg 0 0 100 100 re f q /G0 gs 0 0 1 rg 0 0 100 100 re f Q",
       mask_gs("<< /S /Luminosity /G 5 0 R >>"), {{5, group_form(left_white)}}, {{25, 50, blue}, {75, 50, red}}},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = one_page(c.content, c.resources, c.objects);
    const auto r = testing::render_doc(doc);
    ASSERT_FALSE(r.error) << *r.error;
    for (const MaskProbe& p : c.probes) {
      const auto px = r.at(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(100 - p.y));
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(px[k], p.rgb[k], p.tolerance) << "at " << p.x << " " << p.y << " channel " << k;
      }
    }
    EXPECT_EQ(r.warned(interpret::InterpWarning::LimitReached), c.warns);
  }
}

}  // namespace
}  // namespace tovrin
