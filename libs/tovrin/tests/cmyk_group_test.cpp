#include "cmyk_group.hpp"
#include "peer_support.hpp"
#include "raster_device.hpp"
#include "render_support.hpp"
#include "soft_mask.hpp"

#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/interpret.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using testing::one_page;
using testing::stream_object;

// A form over `bbox` whose group is isolated and blended in `space`.
std::string group_form(const std::string& content, const std::string& space = "/DeviceCMYK",
                       const std::string& bbox = "0 0 100 100", const std::string& resources = "") {
  return stream_object("/Type /XObject /Subtype /Form /BBox [" + bbox + "] /Group << /S /Transparency /I true /CS " +
                           space + " >>" + (resources.empty() ? "" : " /Resources " + resources),
                       content);
}

const std::string form_resources = "<< /XObject << /Fm 5 0 R >> >>";

std::array<int, 3> converted(const std::array<int, 4>& cmyk) {
  std::array<std::uint8_t, 4> in{};
  for (int k = 0; k < 4; ++k) in[k] = static_cast<std::uint8_t>(std::clamp(cmyk[k], 0, 255));
  std::array<std::uint8_t, 3> out{};
  EXPECT_TRUE(interpret::color_convert_row(in, out));
  return {out[0], out[1], out[2]};
}

// Whether `rgb` is what the transform gives for some separation within
// one of `cmyk` in each byte, give or take 1.
bool converts_from(const std::array<int, 4>& cmyk, const std::array<int, 4>& rgb) {
  std::array<int, 3> lo{255, 255, 255};
  std::array<int, 3> hi{0, 0, 0};
  for (int n = 0; n < 81; ++n) {
    std::array<int, 4> near = cmyk;
    int code = n;
    for (int k = 0; k < 4; ++k, code /= 3) near[k] += code % 3 - 1;
    const auto v = converted(near);
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  }
  for (int k = 0; k < 3; ++k) {
    if (rgb[k] < lo[k] - 1 || rgb[k] > hi[k] + 1) return false;
  }
  return rgb[3] == 255;
}

TEST(RasterCmykGroup, SeparatesPassPixels) {
  struct Case {
    std::uint32_t pass0;
    std::uint32_t pass1;
    std::array<std::uint8_t, 4> cmyk;
  };
  const std::vector<Case> cases = {
      {0x00000000, 0x00000000, {0, 0, 0, 0}},        // transparent
      {0xFF00FFFF, 0xFFFFFFFF, {255, 0, 0, 0}},      // pure cyan
      {0x80408080, 0x80333333, {127, 0, 0, 153}},    // half covered, premultiplied
      {0xFFFFFFFF, 0x00000000, {0, 0, 0, 0}},        // no black where pass 1 is empty
      {0x10FFFFFF, 0xFF000000, {0, 0, 0, 255}},      // levels past alpha clamp to 0
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 4> out{};
    separate_cmyk(std::span(&c.pass0, 1), std::span(&c.pass1, 1), out);
    EXPECT_EQ(out, c.cmyk) << std::hex << c.pass0 << " " << c.pass1;
  }
}

TEST(RasterCmykGroup, OverlappingFillsConvertAsTheirSeparations) {
  // Cyan over the left 60 points, then a half-transparent magenta and
  // black over the right 60: they meet in 40..60.
  const std::string content =
      "1 0 0 0 k 0 0 60 100 re f /H gs 0 0.5 0 0.2 k 40 0 60 100 re f";
  auto doc = one_page("/Fm Do", form_resources,
                      {{5, group_form(content, "/DeviceCMYK", "0 0 100 100",
                                      "<< /ExtGState << /H << /ca 0.5 >> >> >>")}});
  RenderContextParts parts = render_context_parts_new();
  const auto r = testing::render_page(doc.pages[0], {}, {}, &parts);
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(parts.stats.cmyk_passes, 2u);
  EXPECT_FALSE(r.warned(interpret::InterpWarning::LimitReached));
  // The separations as the passes blend them in 8 bits: cyan alone; where
  // they meet, pass 0 holds (128, 191, 255) and pass 1 grey 229.
  struct Probe {
    std::uint32_t x;
    std::array<int, 4> cmyk;
  };
  const std::vector<Probe> probes = {{20, {255, 0, 0, 0}}, {50, {127, 64, 0, 26}}};
  for (const Probe& p : probes) {
    const auto px = r.at(p.x, 50);
    EXPECT_TRUE(converts_from(p.cmyk, px)) << "at " << p.x << ": " << px[0] << " " << px[1] << " " << px[2];
  }
  // The right edge: half magenta and black over nothing, composited at
  // half alpha onto white.
  const auto edge = r.at(90, 50);
  const auto full = converted({0, 127, 0, 52});
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(edge[k], (full[k] * 128 + 127) / 255 + 255 - 128, 3) << k;
}

// A page whose group is drawn once as DeviceCMYK and once as DeviceRGB:
// the content cannot be separated, so both draw alike.
TEST(RasterCmykGroup, ContentThatCannotBeSeparatedIsDrawnNormally) {
  const std::string image =
      stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                    std::string("\xff\x00\x00\x00\x80\xff", 6));
  const std::string tiling = stream_object(
      "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>",
      "0 0 1 rg 0 0 5 5 re f");
  struct Case {
    std::string name;
    std::string content;
    std::string resources;
    std::map<int, std::string> objects;
  };
  const std::vector<Case> cases = {
      {"an image", "0 1 0 0 k 0 0 100 100 re f q 80 0 0 40 10 30 cm /Im Do Q", "<< /XObject << /Im 6 0 R >> >>",
       {{6, image}}},
      {"a tiling pattern", "/Pattern cs /P scn 10 10 80 80 re f", "<< /Pattern << /P 6 0 R >> >>", {{6, tiling}}},
      {"a Separation colour", "/S cs 0.7 scn 10 10 80 80 re f",
       "<< /ColorSpace << /S [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
       "/C1 [0 1 1 0] /N 1 >>] >> >>",
       {}},
      {"a nested isolated RGB group", "0 0 1 0 k 0 0 100 100 re f /In Do", "<< /XObject << /In 6 0 R >> >>",
       {{6, group_form("1 0 0 rg 20 20 40 40 re f", "/DeviceRGB")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto with = [&](const std::string& space) {
      std::map<int, std::string> objects = c.objects;
      objects[5] = group_form(c.content, space, "0 0 100 100", c.resources);
      auto doc = one_page("/Fm Do", form_resources, objects);
      RenderContextParts parts = render_context_parts_new();
      auto r = testing::render_page(doc.pages[0], {}, {}, &parts);
      return std::pair(std::move(r), parts.stats.cmyk_passes);
    };
    const auto [cmyk, passes] = with("/DeviceCMYK");
    const auto [rgb, none] = with("/DeviceRGB");
    ASSERT_FALSE(cmyk.error) << *cmyk.error;
    EXPECT_GE(passes, 1u);
    EXPECT_EQ(none, 0u);
    EXPECT_TRUE(cmyk.rgba == rgb.rgba);
    EXPECT_FALSE(cmyk.warned(interpret::InterpWarning::LimitReached));
  }
}

TEST(RasterCmykGroup, SeparableColoursAndTheClip) {
  struct Case {
    std::string name;
    std::string page;
    std::string content;
    std::string bbox;
    std::uint64_t passes;
    std::array<int, 4> probe_cmyk;  // at the page's centre; k < 0: white
  };
  const std::vector<Case> cases = {
      {"DeviceGray paints its black", "/Fm Do", "0.25 g 0 0 100 100 re f", "0 0 100 100", 2, {0, 0, 0, 191}},
      {"DeviceRGB goes through the inverse transform", "/Fm Do", "0 0 0 rg 0 0 100 100 re f", "0 0 100 100", 2, {}},
      {"a group outside the clip draws nothing", "0 0 10 10 re W n /Fm Do", "0 0 0 1 k 0 0 100 100 re f",
       "50 50 100 100", 0, {0, 0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = one_page(c.page, form_resources, {{5, group_form(c.content, "/DeviceCMYK", c.bbox)}});
    RenderContextParts parts = render_context_parts_new();
    const auto r = testing::render_page(doc.pages[0], {}, {}, &parts);
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(parts.stats.cmyk_passes, c.passes);
    const auto px = r.at(50, 50);
    if (c.probe_cmyk[3] < 0) {
      EXPECT_EQ(px, (std::array<int, 4>{255, 255, 255, 255}));
      EXPECT_EQ(r.at(5, 95), (std::array<int, 4>{255, 255, 255, 255}));
    } else if (c.passes > 0 && c.probe_cmyk != std::array<int, 4>{}) {
      EXPECT_TRUE(converts_from(c.probe_cmyk, px)) << px[0] << " " << px[1] << " " << px[2];
    } else {
      // Black through the inverse comes back dark.
      EXPECT_LT(px[0] + px[1] + px[2], 3 * 80);
    }
  }
}

// The page's content drawn on a device whose CMYK bands hold at most
// `band_pixels`; the pixels and the passes it rendered.
std::pair<std::vector<std::uint8_t>, std::uint64_t> draw_with_bands(const syntax::SyntaxDocument& doc,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     std::uint64_t band_pixels) {
  const syntax::SyntaxPage& page = doc.pages.at(0);
  const interpret::Matrix flip{1, 0, 0, -1, 0, static_cast<double>(height)};
  auto context = interpret::context_new(flip, interpret::Rect{0, 0, static_cast<double>(width),
                                                              static_cast<double>(height)},
                                        page.context.document_handle(), interpret::default_settings(),
                                        interpret::create_shared_caches());
  raster::Raster raster(width, height);
  GlyphOutlineCache glyphs;
  RasterDevice device(raster, glyphs, RecolourSettings{}, false, context->shared_limits());
  SoftMaskStore masks(width, height, context->shared_limits());
  device.set_soft_masks(&masks);
  device.set_cmyk_band_pixels(band_pixels);
  device.attach(context.get());
  device.paint_background({1, 1, 1, 1});
  interpret::run_page_content(*context, page, device);
  raster.unwind();
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  raster.read_rgba(rgba);
  return {std::move(rgba), device.offscreen().cmyk_passes};
}

TEST(RasterCmykGroup, BandsJoinIntoTheUnbandedGroup) {
  // Diagonal strokes and a disc cross every band boundary.
  const std::string content =
      "0.2 0.7 0 0 k 5 w 0 0 m 100 300 l S 0 0.4 0.9 0.1 k 50 150 m 50 205 95 250 150 250 c 205 250 250 205 250 "
      "150 c 250 95 205 50 150 50 c 95 50 50 95 50 150 c f 0 0 0 0.6 k 10 10 30 280 re f";
  auto doc = one_page("/Fm Do", form_resources, {{5, group_form(content, "/DeviceCMYK", "0 0 300 300")}},
                      "/MediaBox [0 0 300 300]");
  const auto whole = draw_with_bands(doc, 300, 300, std::uint64_t{1} << 24);
  const auto banded = draw_with_bands(doc, 300, 300, 300 * 7);
  EXPECT_EQ(whole.second, 2u);
  EXPECT_EQ(banded.second, 2u * 43);
  ASSERT_EQ(whole.first.size(), banded.first.size());
  std::size_t differing = 0;
  for (std::size_t k = 0; k < whole.first.size(); ++k) differing += whole.first[k] != banded.first[k];
  EXPECT_EQ(differing, 0u);
  // Something was drawn: the black bar.
  EXPECT_LT(whole.first[(150 * 300 + 20) * 4], 200);
}

// A luminosity mask set inside the group is built for each band from the
// band's own transform: the left half shows, the right does not.
TEST(RasterCmykGroup, SoftMasksInsideTheGroupApplyOnEveryBand) {
  auto doc = one_page(
      "/Fm Do", form_resources,
      {{5, group_form("/G gs 0 0 0 1 k 0 0 100 100 re f", "/DeviceCMYK", "0 0 100 100",
                      "<< /ExtGState << /G << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>")},
       {6, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >>",
                         "1 g 0 0 50 100 re f")}});
  const auto whole = draw_with_bands(doc, 100, 100, std::uint64_t{1} << 24);
  const auto banded = draw_with_bands(doc, 100, 100, 100 * 30);
  EXPECT_EQ(whole.second, 2u);
  EXPECT_EQ(banded.second, 8u);
  EXPECT_TRUE(whole.first == banded.first);
  for (const std::uint32_t y : {5u, 45u, 95u}) {
    const std::size_t left = (std::size_t{y} * 100 + 20) * 4;
    const std::size_t right = (std::size_t{y} * 100 + 80) * 4;
    EXPECT_LT(banded.first[left], 60) << y;
    EXPECT_EQ(banded.first[right], 255) << y;
  }
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

TEST(RasterCmykGroup, WrittenPageNearThePeers) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  // Half-transparent CMYK, grey and RGB fills overlapping inside an
  // isolated DeviceCMYK group over an RGB backdrop, and a group that
  // falls back (an image inside).
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /A 5 0 R /B 6 0 R >> "
           ">> >>");
  b.add(4, stream_object("", "0.2 0.6 0.9 rg 0 0 200 60 re f /A Do /B Do"));
  b.add(5, group_form("1 0 0 0 k 10 10 120 120 re f /H gs 0 1 0 0.1 k 60 60 120 120 re f 0.3 g 30 110 60 60 re f "
                      "0 0.8 0.2 rg 110 20 60 40 re f",
                      "/DeviceCMYK", "0 0 200 200", "<< /ExtGState << /H << /ca 0.6 >> >> >>"));
  b.add(6, group_form("0 0.2 1 0 k 140 140 50 50 re f q 30 0 0 30 150 150 cm /Im Do Q", "/DeviceCMYK",
                      "0 0 200 200",
                      "<< /XObject << /Im 7 0 R >> >>"));
  b.add(7, stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                         std::string("\x20\x90\x40", 3)));
  base_testing::TempDir dir("tovrin-cmyk-group");
  const std::filesystem::path file = dir / "cmyk.pdf";
  std::ofstream(file, std::ios::binary) << b.finish_table();
  const testing::PeerScores s = testing::compare_with_peers({file.string(), 1, ""}, 150);
  ASSERT_TRUE(s.problem.empty()) << s.problem;
  std::printf("CMYK groups: ours-pdftoppm %.2f ours-mutool %.2f peers %.2f\n", s.ours_poppler, s.ours_mupdf, s.peers);
  EXPECT_GE(s.nearer(), s.floor());
  // Measured 32.3 dB against mutool (pdftoppm converts CMYK otherwise);
  // the group image three pixels off scores 25. Neither peer blends
  // DeviceGray as black alone inside the group, so the plain drawing is as
  // near: the separated blending is held by the probe tests above.
  EXPECT_GE(s.nearer(), 30.0);
}

}  // namespace
}  // namespace tovrin
