/*
 * Checks soft masks by rendering small PDFs in which a fill, a stroke, text, an image or a form is
 * drawn under a mask, then probing the pixels. Most tests are tables of MaskCase run by
 * expect_mask_case, and the table for pattern cells is used twice, once against fixed colours and
 * once against mutool. Another group counts how many masks are built, refused and kept:
 * run_with_store does it with a SoftMaskStore under chosen bounds, the others through the page
 * renderer and the command-line tool. A last kind scores a whole page against pdftoppm and mutool.
 * Nearly all of them name the masked graphics state /G0 and the mask's group object 5.
 */
#include "peer_support.hpp"
#include "render_support.hpp"
#include "raster_device.hpp"
#include "soft_mask.hpp"

#include "tovrin-interpret/interpret.hpp"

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
  // An empty `resources` leaves the key out altogether. What `content` does not paint stays
  // transparent in the group, which is what lets the cases tell painted areas from backdrop.
  return stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceRGB >>" +
                           (resources.empty() ? "" : " /Resources " + resources),
                       content);
}

// A point in page units and the colour expected there. Since y is turned into the row 100 − y, it
// has to be above 0 and at most 100, and x has to be below 100.
struct MaskProbe {
  double x;  // page units, y upwards
  double y;
  std::array<int, 3> rgb;
  // Applies to each channel by itself; the gradient cases widen it because the value changes
  // within a pixel.
  int tolerance = 3;
};

// One page to draw: its content stream, its resource dictionary and the further objects these
// refer to by number. The numbers used in `resources` must match the keys of `objects`.
struct MaskCase {
  std::string name;
  std::string content;
  std::string resources;
  std::map<int, std::string> objects;
  std::vector<MaskProbe> probes;
  // Whether LimitReached must be reported. False means that it must not be, so an unexpected
  // warning fails the case too.
  bool warns = false;
};

constexpr std::array<int, 3> white{255, 255, 255};
constexpr std::array<int, 3> red{255, 0, 0};
constexpr std::array<int, 3> blue{0, 0, 255};

// The state is set before the fill, as a mask only affects what is drawn after it. Without a mask
// the whole page would be red, so any white at a probe is the mask's work.
const std::string red_page = "/G0 gs 1 0 0 rg 0 0 100 100 re f";
// A group whose luminosity is white over the left half.
const std::string left_white = "1 g 0 0 50 100 re f";

// Puts the mask under the name /G0, which has to agree with the `gs` operator in the content.
std::string mask_gs(const std::string& smask) { return "<< /ExtGState << /G0 << /SMask " + smask + " >> >> >>"; }

// Renders the case's page and checks its probes and its warning 2.
void expect_mask_case(const MaskCase& c) {
  SCOPED_TRACE(c.name);
  auto doc = one_page(c.content, c.resources, c.objects);
  const auto r = testing::render_doc(doc);
  // A failed ASSERT returns from this helper only, so the remaining cases of the table still run.
  ASSERT_FALSE(r.error) << *r.error;
  for (const MaskProbe& p : c.probes) {
    // Pages count y upwards and pixel rows count downwards: a probe at y = 25 reads row 75.
    const auto px = r.at(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(100 - p.y));
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(px[k], p.rgb[k], p.tolerance) << "at " << p.x << " " << p.y << " channel " << k;
    }
  }
  // Compares in both directions, for a missing warning as well as a surplus one.
  EXPECT_EQ(r.warned(interpret::InterpWarning::LimitReached), c.warns);
}

TEST(RasterSoftMask, MasksWhatIsDrawnUnderThem) {
  // An exponent of 1 makes the function linear, so the grey runs evenly from black at x = 0 to
  // white at x = 100.
  const std::string gradient_shading =
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";
  // A luminosity mask starts from a black backdrop unless /BC says otherwise, so where the group
  // draws nothing the fill vanishes. A backdrop of 0.5 lets half the red through, which over white
  // gives 255, 128, 128. An alpha mask looks at coverage alone: black at /ca 0.5 gives that same
  // half, and its /BC has no effect. A transfer function acts on the finished value, also outside
  // the group's box. The group that draws itself must come to an end and report the limit.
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
      {"outside a small group's box the backdrop's value holds", red_page,
       mask_gs("<< /S /Luminosity /G 5 0 R /BC [1 1 1] >>"),
       {{5, stream_object("/Type /XObject /Subtype /Form /BBox [20 20 50 50] /Group << /S /Transparency >>",
                          "0 g 0 0 100 100 re f")}},
       {{35, 35, white}, {10, 10, red}, {90, 90, red}, {35, 60, red}}},
      {"outside a small alpha group's box the transfer of 0 holds", red_page,
       mask_gs("<< /S /Alpha /G 5 0 R /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>"),
       {{5, stream_object("/Type /XObject /Subtype /Form /BBox [20 20 50 50] /Group << /S /Transparency >>",
                          "0 g 0 0 100 100 re f")}},
       {{35, 35, white}, {10, 10, red}, {90, 90, red}}},
      {"Q brings the saved mask back", "q /G0 gs Q 1 0 0 rg 0 0 100 100 re f q /G0 gs 0 0 1 rg 0 0 100 100 re f Q",
       mask_gs("<< /S /Luminosity /G 5 0 R >>"), {{5, group_form(left_white)}}, {{25, 50, blue}, {75, 50, red}}},
  };
  // The cases are independent; each one builds and renders its own document.
  for (const MaskCase& c : cases) expect_mask_case(c);
}

// Tiling patterns whose cells draw under a soft mask: the mask is built at
// the cell's size, through the cell's transform. The mask's group is
// object 5, the pattern object 6.
std::vector<MaskCase> cell_mask_cases() {
  // Paints the whole page with the pattern, so the colour at a probe depends on its place within
  // the cell.
  const std::string fill = "/Pattern cs /P scn 0 0 100 100 re f";
  const std::string resources = "<< /Pattern << /P 6 0 R >> >>";
  // A 20 × 20 cell repeated every 20 units, without gaps. The masked state sits in the pattern's
  // own resources, so the mask is first met while the cell is being drawn. `extra` is for a
  // /Matrix.
  auto pattern = [](const std::string& smask, const std::string& extra = "") {
    return stream_object("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 " + extra +
                             " /Resources << /ExtGState << /G0 << /SMask " + smask + " >> >> >>",
                         "/G0 gs 1 0 0 rg 0 0 20 20 re f");
  };
  // Unlike group_form, the box is chosen by the caller, so that a group may cover only part of the
  // cell.
  auto group = [](const std::string& bbox, const std::string& content, const std::string& res = "") {
    return stream_object("/Type /XObject /Subtype /Form /BBox " + bbox + " /Group << /S /Transparency >>" +
                             (res.empty() ? "" : " /Resources " + res),
                         content);
  };
  // A complete resource dictionary for the group, with a gradient running over the cell's 20 units
  // instead of the page's 100.
  const std::string gradient =
      "<< /Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 20 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> >>";
  // A probe's colour follows from its position modulo the cell. In the first case x = 25 lies 5
  // units into the second cell, under the mask's white half, and is red; x = 35 lies 15 units in
  // and is white. With a matrix of 8 the white half reaches to x = 80, so 75 is red and 90 is
  // white. In the last case y = 45 lies 5 units up in its cell, in the half-covered band.
  return {
      {"a luminosity mask inside a coloured cell", fill, resources,
       {{5, group("[0 0 20 20]", "1 g 0 0 10 20 re f")}, {6, pattern("<< /S /Luminosity /G 5 0 R >>")}},
       {{5, 10, red}, {15, 10, white}, {25, 30, red}, {35, 30, white}, {85, 85, red}, {95, 95, white}}},
      // The mask's value at u in the cell is u / 20, the cell twice the
      // size on the page: red over white in that share.
      {"a gradient mask in a cell the pattern matrix scales", fill, resources,
       {{5, group("[0 0 20 20]", "/Sh0 sh", gradient)},
        {6, pattern("<< /S /Luminosity /G 5 0 R >>", "/Matrix [2 0 0 2 0 0]")}},
       {{10, 10, {255, 191, 191}, 8}, {30, 10, {255, 64, 64}, 8}, {50, 70, {255, 191, 191}, 8}}},
      // The group covers only the cell's left half: the right half holds
      // the white backdrop's value and lets the fill through.
      {"outside a small group's box in a cell the backdrop holds", fill, resources,
       {{5, group("[0 0 10 20]", "0 g 0 0 20 20 re f")}, {6, pattern("<< /S /Luminosity /G 5 0 R /BC [1 1 1] >>")}},
       {{5, 10, white}, {15, 10, red}, {45, 50, white}, {55, 50, red}}},
      // 160 pixels a side: a mask the page's size would not cover the cell.
      {"a mask in a cell larger than the page", fill, resources,
       {{5, group("[0 0 20 20]", "1 g 0 0 10 20 re f")},
        {6, pattern("<< /S /Luminosity /G 5 0 R >>", "/Matrix [8 0 0 8 0 0]")}},
       {{40, 50, red}, {75, 90, red}, {90, 50, white}}},
      {"an alpha mask inside a coloured cell", fill, resources,
       {{5, group("[0 0 20 20]", "/H gs 0 g 0 0 20 10 re f", "<< /ExtGState << /H << /ca 0.5 >> >> >>")},
        {6, pattern("<< /S /Alpha /G 5 0 R >>")}},
       {{10, 5, {255, 128, 128}}, {10, 15, white}, {70, 45, {255, 128, 128}}}},
  };
}

// Holds the cells to the fixed colours of the table, and needs no other program.
TEST(RasterSoftMask, MasksInsidePatternCells) {
  for (const MaskCase& c : cell_mask_cases()) expect_mask_case(c);
}

// mutool draws the same cells: its pixels at our probes are ours.
TEST(RasterSoftMask, MasksInsidePatternCellsAsMutoolDraws) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  base_testing::TempDir dir("tovrin-cell-masks");
  int compared = 0;
  for (const MaskCase& c : cell_mask_cases()) {
    SCOPED_TRACE(c.name);
    // Every case writes to the same two names, so a picture left by the case before would be there
    // to read if a run failed.
    const std::filesystem::path pdf = dir / "cell.pdf";
    const std::filesystem::path ppm = dir / "cell.ppm";
    // The unnamed stream closes the file at the end of the statement, before mutool is started.
    std::ofstream(pdf, std::ios::binary) << testing::one_page_text(c.content, c.resources, c.objects);
    // 72 dpi gives one pixel to a page unit, as in our own rendering, and the final 1 is the page
    // number.
    const auto run = base_testing::run_command(fmt::format("mutool draw -q -r 72 -o {} {} 1",
                                                           base_testing::shell_quote(ppm.string()),
                                                           base_testing::shell_quote(pdf.string())));
    // Must come before the picture is read, because of the shared file name.
    ASSERT_EQ(run.status, 0) << run.output;
    const auto theirs = testing::read_ppm(ppm);
    ASSERT_TRUE(theirs);
    // The index into their pixels below uses a fixed row length of 100.
    ASSERT_EQ(theirs->width, 100u);
    const auto ours = testing::render_doc(one_page(c.content, c.resources, c.objects));
    for (const MaskProbe& p : c.probes) {
      const std::uint32_t x = static_cast<std::uint32_t>(p.x);
      const std::uint32_t y = static_cast<std::uint32_t>(100 - p.y);
      const auto mine = ours.at(x, y);
      for (int k = 0; k < 3; ++k) {
        // Three more than the table allows, since here two renderings are compared and each may be
        // off from the exact colour in its own direction.
        EXPECT_NEAR(mine[k], theirs->rgb[(std::size_t{y} * 100 + x) * 3 + k], p.tolerance + 3)
            << "at " << p.x << " " << p.y << " channel " << k;
      }
      ++compared;
    }
  }
  // Guards against a table that has shrunk until hardly anything is compared.
  EXPECT_GE(compared, 12);
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

// Many fills, each under a mask of its own: the transform is part of a
// mask's identity, so every `cm` makes a new one.
std::string distinct_masks(int count) {
  // The shift grows by a thousandth of a unit with each fill. Even after 2,000 of them it stays
  // under 2 units, so x = 25 lies under the white half of every mask and x = 75 under none. A test
  // can therefore use any count and still probe the same two places.
  std::string content;
  for (int k = 0; k < count; ++k) {
    content += fmt::format("q 1 0 0 1 {} 0 cm /G0 gs 1 0 0 rg -50 0 100 100 re f Q\n", 0.001 * k);
  }
  return content;
}

// Draws page 1 of `doc` (100 × 100) on a device whose masks come from a
// store with the given bounds.
struct StoreRun {
  testing::Rendered pixels;
  SoftMaskStats stats;
  // Bytes the store still holds once the page is done, as opposed to the highest amount in
  // `stats`.
  std::uint64_t cache_bytes_after = 0;
};
// Puts the drawing chain together by hand, because the bounds have to be given to the store
// directly. The context comes first, as the device and the store both take its shared limits. The
// store is handed to the device before any content runs, and the pixels and figures are read only
// after the page has finished.
StoreRun run_with_store(const syntax::SyntaxDocument& doc, SoftMaskLimits limits) {
  StoreRun out;
  const syntax::SyntaxPage& page = doc.pages.at(0);
  interpret::InterpSettings settings = interpret::default_settings();
  // Shared with the sink, which holds its own reference, so the list stays valid for as long as
  // anything keeps the settings.
  auto warnings = std::make_shared<std::vector<interpret::InterpWarning>>();
  settings.warning_sink = std::make_shared<const interpret::WarningSink>(
      [warnings](interpret::InterpWarning k) { warnings->push_back(k); });
  // Turns page coordinates, with y upwards, into rows counted downwards: y = 0 goes to 100 and y =
  // 100 to 0.
  const interpret::Matrix flip{1, 0, 0, -1, 0, 100};
  auto context = interpret::context_new(flip, interpret::Rect{0, 0, 100, 100}, page.context.document_handle(),
                                        settings, interpret::create_shared_caches());
  raster::Raster raster(100, 100);
  GlyphOutlineCache glyphs;
  RasterDevice device(raster, glyphs, RecolourSettings{}, false, context->shared_limits());
  SoftMaskStore store(100, 100, context->shared_limits(), limits);
  // The device gets only an address, so the store has to stay alive until the content has been
  // run.
  device.set_soft_masks(&store);
  device.attach(context.get());
  // Opaque white, so a place where every fill was left out reads 255 in each channel.
  device.paint_background({1, 1, 1, 1});
  interpret::run_page_content(*context, page, device);
  raster.unwind();
  out.pixels.width = out.pixels.height = 100;
  // Four bytes a pixel, sized beforehand because the raster writes into the buffer it is given.
  out.pixels.rgba.assign(100 * 100 * 4, 0);
  raster.read_rgba(out.pixels.rgba);
  out.pixels.warnings = *warnings;
  out.stats = store.stats();
  out.cache_bytes_after = store.cache_bytes();
  return out;
}

TEST(RasterSoftMask, BuiltOnceAndHeldWithinTheBounds) {
  const std::string resources = mask_gs("<< /S /Luminosity /G 5 0 R >>");
  const std::map<int, std::string> objects = {{5, group_form(left_white)}};
  // A mask's bytes at 100 × 100: one byte a pixel.
  constexpr std::uint64_t mask_bytes = 100 * 100;
  // `built` and `refused` are exact counts, while the cache peak is only an upper bound.
  struct Case {
    std::string name;
    std::string content;
    // In order: bytes of finished masks kept, off-screen bytes available to a build, and pixels of
    // work for the whole page. The ten-mask case shows that a work value of 0 sets no bound.
    SoftMaskLimits limits;
    std::uint64_t built;
    std::uint64_t refused;
    bool left_out;  // some masked fills are missing (warning 2)
    std::uint64_t peak_cache_at_most;
    bool red;  // whether the left half ends red
    // Only the two cases about small groups change it. The probe at row 50 covers page heights 49
    // to 50, so it still lies inside a box that ends at 50.
    std::string group_bbox = "0 0 100 100";
  };
  // A full-page build costs 10,000 pixels and one of backdrop, so 3 × 10,001 pays for three and
  // the other three fills are refused. For the small group the first build costs 52 × 52 + 1 =
  // 2,705 and the five shifted ones 53 × 52 + 1 = 2,757 each, 16,490 in all; with one pixel less
  // the sixth is refused. Four bytes for each of 10,000 pixels already use up 4 × mask_bytes,
  // which leaves no room for the mask itself, so nothing is built.
  const std::vector<Case> cases = {
      {"one mask set twice is built once", "/G0 gs 1 0 0 rg 0 0 100 100 re f q /G0 gs 0 0 100 50 re f Q", {}, 1, 0,
       false, mask_bytes, true},
      {"ten masks in a cache of three", distinct_masks(10), {3 * mask_bytes, 1u << 30, 0}, 10, 0, false,
       3 * mask_bytes, true},
      {"off-screen bytes too few for one build", distinct_masks(3), {1u << 20, 4 * mask_bytes, 0}, 0, 3, true, 0, false},
      {"the pixel work bound stops the fourth build", distinct_masks(6), {1u << 20, 1u << 30, 3 * (mask_bytes + 1)},
       3, 3, true, 3 * mask_bytes, true},
      // A group over 50 × 50 points reaches its box grown by 2 pixels, cut
      // to the page: 52 × 52 pixels unshifted, 53 × 52 shifted by a
      // fraction, and one of bare backdrop each; six fit where two full
      // pages would not.
      {"a small group costs only the pixels it can reach", distinct_masks(6),
       {1u << 20, 1u << 30, 2705 + 5 * 2757},
       6, 0, false, 6 * mask_bytes, true, "0 0 50 50"},
      {"and the bound counts them", distinct_masks(6), {1u << 20, 1u << 30, 2705 + 5 * 2757 - 1}, 5, 1, true,
       6 * mask_bytes, true, "0 0 50 50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, std::string> own = objects;
    // Replaces object 5 in this case's copy of the map, so that the box of one case does not carry
    // over to the next.
    own[5] = stream_object("/Type /XObject /Subtype /Form /BBox [" + c.group_bbox +
                               "] /Group << /S /Transparency /CS /DeviceRGB >>",
                           left_white);
    auto doc = one_page(c.content, resources, own);
    const StoreRun run = run_with_store(doc, c.limits);
    EXPECT_EQ(run.stats.built, c.built);
    EXPECT_EQ(run.stats.refused, c.refused);
    EXPECT_LE(run.stats.peak_cache_bytes, c.peak_cache_at_most);
    // Has to hold in every case, also where builds were refused: a build that does not fit may not
    // go over the bound first and be given up afterwards.
    EXPECT_LE(run.stats.peak_offscreen_bytes, c.limits.offscreen_bytes);
    EXPECT_EQ(run.pixels.warned(interpret::InterpWarning::LimitReached), c.left_out);
    // Red where a built mask let a fill through; white where every fill
    // was left out.
    EXPECT_EQ(run.pixels.at(25, 50)[1], c.red ? 0 : 255);
    // The masks are black here, so the right half stays white whether they were built or refused.
    EXPECT_EQ(run.pixels.at(75, 50)[1], 255);
  }
}

TEST(RasterSoftMask, ManyMasksKeepTheCacheBound) {
  // 2,000 distinct masks on a 500 × 500 page: 500 MB of masks if all
  // were kept.
  auto doc = one_page(distinct_masks(2000), mask_gs("<< /S /Luminosity /G 5 0 R >>"),
                      {{5, group_form(left_white)}});
  PageRenderSettings render;
  // Makes the 100-unit page 500 pixels a side, so a mask takes 250,000 bytes.
  render.scale_x = render.scale_y = 5;
  RenderContextParts parts = render_context_parts_new();
  const auto r = testing::render_page(doc.pages[0], render, {}, &parts);
  ASSERT_FALSE(r.error) << *r.error;
  // All are built although they cannot all be kept: dropping an old mask must make room rather
  // than cause a refusal.
  EXPECT_EQ(parts.stats.masks_built, 2000u);
  // 256 MiB holds about 1,073 masks of this size, a little over half of those drawn.
  EXPECT_LE(parts.stats.mask_cache_peak_bytes, std::uint64_t{256} << 20);
  // The lower bound shows that the cache really filled up. Without it, a store that kept next to
  // nothing would pass as well.
  EXPECT_GE(parts.stats.mask_cache_peak_bytes, std::uint64_t{200} << 20);
  EXPECT_FALSE(r.warned(interpret::InterpWarning::LimitReached));
  // At five pixels to a unit, column 100 is x = 20, under the white half of the masks, and column
  // 400 is x = 80, outside it. Green is the channel that tells red, 0, from white, 255.
  EXPECT_EQ(r.at(100, 250)[1], 0);
  EXPECT_EQ(r.at(400, 250)[1], 255);
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

// Unlike the probes above, this takes in the whole picture, so edges, gradients and overlaps count
// as well.
TEST(RasterSoftMask, WrittenPageNearThePeers) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  // A luminosity mask of a gradient over a photo-like fill, an alpha mask
  // of a half-transparent disc shape, and a mask inside a mask's group.
  const std::string gradient =
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3,
        "<< /Type /Page /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /ExtGState << "
        "/L << /SMask << /S /Luminosity /G 5 0 R >> >> /A << /SMask << /S /Alpha /G 6 0 R >> >> "
        "/N << /SMask << /S /Luminosity /G 7 0 R /BC [0.2] >> >> >> >> >>");
  // Three areas that do not overlap, each under one mask: the upper half for the gradient, the
  // lower left for alpha, the lower right for the nested masks. q and Q keep each mask from
  // reaching the next fill.
  b.add(4, stream_object("", "q /L gs 0.8 0.1 0.1 rg 0 100 200 100 re f Q "
                             "q /A gs 0.1 0.2 0.9 rg 0 0 100 100 re f Q "
                             "q /N gs 0.1 0.6 0.2 rg 100 0 100 100 re f Q"));
  b.add(5, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS "
                         "/DeviceGray >> /Resources << /Shading << /S0 " +
                             gradient + " >> >>",
                         "/S0 sh"));
  // One black and one white fill, since colour must not matter to an alpha mask. Where the two
  // overlap, coverage is 0.5 + 0.5 × 0.5 = 0.75.
  b.add(6, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> "
                         "/Resources << /ExtGState << /H << /ca 0.5 >> >> >>",
                         "/H gs 0 g 10 10 60 40 re f 1 g 30 30 60 60 re f"));
  // This group's white fill is itself masked by object 8, which is 0.7 inside a 60-unit square and
  // 0 around it. Over the backdrop of 0.2 the outer mask becomes 0.7 + 0.3 × 0.2 = 0.76 inside the
  // square and stays 0.2 outside.
  b.add(7, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS "
                         "/DeviceGray >> /Resources << /ExtGState << /I << /SMask << /S /Luminosity /G 8 0 R >> >> >> >>",
                         "/I gs 1 g 100 0 100 100 re f"));
  b.add(8, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS "
                         "/DeviceGray >>",
                         "0.7 g 120 20 60 60 re f"));
  base_testing::TempDir dir("tovrin-soft-mask");
  const std::filesystem::path file = dir / "masks.pdf";
  {
    // The block closes the stream, so the file is complete before the other programs open it.
    std::ofstream out(file, std::ios::binary);
    out << b.finish_table();
  }
  const testing::PeerScores s = testing::compare_with_peers({file.string(), 1, ""}, 150);
  // A comparison that could not be made is reported with its reason, before any score is looked
  // at.
  ASSERT_TRUE(s.problem.empty()) << s.problem;
  std::printf("soft masks: ours-pdftoppm %.2f ours-mutool %.2f peers %.2f\n", s.ours_poppler, s.ours_mupdf, s.peers);
  // Scores grow with likeness, so both checks are lower bounds: one taken from the comparison
  // itself, the other fixed.
  EXPECT_GE(s.nearer(), s.floor());
  // Without the masks the picture is far from both peers.
  EXPECT_GE(s.nearer(), 30.0);
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

// Checks the same counts from outside, as the text the command-line tool prints.
TEST(RasterSoftMask, ToolCountsMasksAndTakesTheBudget) {
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /MediaBox [0 0 100 100] /Contents 4 0 R /Resources " +
               mask_gs("<< /S /Luminosity /G 5 0 R >>") + " >>");
  // The state is set once and two fills follow, so the first builds the mask and the second reuses
  // it.
  b.add(4, stream_object("", "/G0 gs 1 0 0 rg 0 0 100 100 re f 0 0 50 50 re f"));
  b.add(5, group_form(left_white));
  // Without an option the peak is one mask of 100 × 100 bytes. Under the small budget the mask is
  // asked for anew by each fill and refused both times, so the count is 2 although the page has
  // only one mask.
  testing::expect_tool_stats(
      b.finish_table(),
      {
          {"", {"masks built 1\n", "masks reused 1\n", "masks refused 0\n", "mask cache peak bytes 10000\n"}, false},
          // 100 × 100 × 4 surface bytes plus the mask's own do not fit.
          {" --memory-budget 20000", {"masks built 0\n", "masks refused 2\n"}, true},
      });
}

}  // namespace
}  // namespace tovrin
