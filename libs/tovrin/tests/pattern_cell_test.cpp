/*
 * Checks how tiling patterns are drawn, by building one-page documents whose pattern sits in
 * object 5 and is named /P in the page's resources. tiling() writes one pattern object and
 * pattern_chain() a row of patterns that draw one another; both feed one_page(). From there a test
 * takes one of three ways: render_doc() for pixels, run_on_device() for cell counts and peak
 * bytes, or the tovrin-render program for its printed statistics. The cell cache is also tested by
 * itself, and the last test holds a corpus page against pdftoppm and mutool.
 */
#include "pattern_cell.hpp"
#include "raster_device.hpp"
#include "peer_support.hpp"
#include "render_support.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include "tovrin-interpret/interpret.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace tovrin {
namespace {

using testing::one_page;
using testing::render_doc;
using testing::stream_object;

// The tables give points at half units, so at one pixel per unit each lies in the middle of a
// pixel and clear of the cells' edges.
struct Probe {
  double x;  // page units, y upwards
  double y;
  std::array<int, 3> rgb;
};

constexpr std::array<int, 3> white{255, 255, 255};
constexpr std::array<int, 3> red{255, 0, 0};
constexpr std::array<int, 3> green{0, 255, 0};
constexpr std::array<int, 3> blue{0, 0, 255};

// A tiling pattern object: the dictionary's entries and its content.
std::string tiling(int paint_type, const std::string& bbox, double x_step, double y_step, const std::string& content,
                   const std::string& extra = "") {
  // std::to_string writes fixed notation with six decimals, so 1e9 becomes 1000000000.000000 and
  // 0.005 becomes 0.005000; PDF numbers have no exponent form. A step below half a millionth would
  // come out as 0. `extra` goes last into the same dictionary.
  return stream_object("/PatternType 1 /PaintType " + std::to_string(paint_type) + " /TilingType 1 /BBox " + bbox +
                           " /XStep " + std::to_string(x_step) + " /YStep " + std::to_string(y_step) + " " + extra,
                       content);
}

// Red lower-left and blue upper-right quarters of a 10-unit square.
const std::string quarters = "1 0 0 rg 0 0 5 5 re f 0 0 1 rg 5 5 5 5 re f";
// /P is an indirect reference, so a test that uses these resources must supply object 5. /U is a
// Pattern space over DeviceRGB for uncoloured patterns: its scn takes three components before the
// name, as in `0 1 0 /P scn`.
const std::string pattern_resources = "<< /Pattern << /P 5 0 R >> /ColorSpace << /U [/Pattern /DeviceRGB] >> >>";

// `pattern` becomes object 5 and `more` holds further objects by number; an entry 5 in `more`
// would be overwritten. The empty default lets rows without extra objects stop after the probes.
struct PatternCase {
  std::string name;
  std::string content;
  std::string pattern;
  std::vector<Probe> probes;
  std::map<int, std::string> more = {};
};

// A chain of `count` coloured patterns from object `first` on, each cell
// filled with the next pattern and the last one red: the n-th pattern is
// drawn at nesting depth n.
std::map<int, std::string> pattern_chain(int first, int count) {
  std::map<int, std::string> objects;
  for (int k = 0; k < count; ++k) {
    const int number = first + k;
    // With first 5 and count 16 the objects are 5 to 20: 5 to 19 each name the following number as
    // /Q, and 20 paints red. Depth counts from 1, so object 20 is drawn at depth 16 and red
    // reaches the page only if that depth is still allowed.
    objects[number] = k + 1 == count ? tiling(1, "[0 0 10 10]", 10, 10, "1 0 0 rg 0 0 10 10 re f")
                                     : tiling(1, "[0 0 10 10]", 10, 10, "/Pattern cs /Q scn 0 0 10 10 re f",
                                              "/Resources << /Pattern << /Q " + std::to_string(number + 1) +
                                                  " 0 R >> >>");
  }
  return objects;
}
// The chain without its first pattern.
std::map<int, std::string> rest_of_chain(int first, int count) {
  std::map<int, std::string> objects = pattern_chain(first, count);
  // The first link travels in PatternCase::pattern, so that the table gives each object once.
  objects.erase(first);
  return objects;
}

// Each row is drawn on a page of its own and sampled at its probes. The white probes show that
// gaps, clipped parts and cells beyond the depth limit stay unpainted.
TEST(RasterPatterns, CellsRepeatWhereTheyShould) {
  const std::string fill_all = "/Pattern cs /P scn 0 0 100 100 re f";
  // Probes follow from the position within the step: at step 10 the point (22.5, 32.5) falls on
  // (2.5, 2.5) of its cell, the red quarter. With a box of 15 and a step of 10, the mark at 11 to
  // 15 is also drawn by the copy one step to the left, at 1 to 5, so x 3.5 is red and x 7.5 white.
  // Under the matrix that doubles the cell, 14.5 / 2 = 7.25 lands in the blue quarter. In the
  // PaintType 2 rows the colour given to `scn` must win over colours set inside the cell.
  const std::vector<PatternCase> cases = {
      {"coloured cell repeated every step", fill_all, tiling(1, "[0 0 10 10]", 10, 10, quarters),
       {{2.5, 2.5, red}, {7.5, 7.5, blue}, {7.5, 2.5, white}, {22.5, 32.5, red}, {97.5, 97.5, blue}}},
      {"gaps between cells and content clipped to the box", fill_all,
       tiling(1, "[0 0 5 5]", 20, 20, "0 0 1 rg 0 0 10 10 re f"),
       {{2.5, 2.5, blue}, {7.5, 2.5, white}, {12.5, 2.5, white}, {22.5, 2.5, blue}, {22.5, 7.5, white}}},
      {"a box larger than the step overlaps the next cell", fill_all,
       tiling(1, "[0 0 15 10]", 10, 10, "1 0 0 rg 11 0 4 4 re f"),
       {{3.5, 2.5, red}, {12.5, 2.5, red}, {7.5, 2.5, white}, {3.5, 7.5, white}}},
      {"negative steps repeat by their magnitude", fill_all, tiling(1, "[0 0 10 10]", -10, -10, quarters),
       {{2.5, 2.5, red}, {47.5, 47.5, blue}, {42.5, 47.5, white}}},
      {"pattern matrix scales the cell", fill_all,
       tiling(1, "[0 0 10 10]", 10, 10, quarters, "/Matrix [2 0 0 2 0 0]"),
       {{4.5, 4.5, red}, {14.5, 14.5, blue}, {14.5, 4.5, white}, {44.5, 44.5, red}}},
      {"pattern matrix moves the cell", fill_all,
       tiling(1, "[0 0 10 10]", 10, 10, quarters, "/Matrix [1 0 0 1 3 0]"),
       {{1.5, 2.5, white}, {4.5, 2.5, red}, {9.5, 7.5, blue}}},
      // Pattern space hangs from the page's space, not from the cm in force.
      {"the transform in use does not scale the pattern", "2 0 0 2 0 0 cm /Pattern cs /P scn 0 0 50 50 re f",
       tiling(1, "[0 0 10 10]", 10, 10, quarters), {{2.5, 2.5, red}, {7.5, 7.5, blue}, {7.5, 2.5, white}}},
      {"only the filled area shows the pattern", "/Pattern cs /P scn 0 0 50 100 re f",
       tiling(1, "[0 0 10 10]", 10, 10, quarters), {{2.5, 2.5, red}, {52.5, 2.5, white}}},
      {"uncoloured cell painted in the pattern's fill colour", "/U cs 0 1 0 /P scn 0 0 100 100 re f",
       tiling(2, "[0 0 10 10]", 10, 10, "0 0 1 rg 0 0 5 5 re f"),
       {{2.5, 2.5, green}, {12.5, 12.5, green}, {7.5, 7.5, white}}},
      {"uncoloured stroke takes the stroking colour", "/U CS 1 0 0 /P SCN /U cs 0 1 0 /P scn 20 w 0 50 m 100 50 l S",
       tiling(2, "[0 0 10 10]", 10, 10, "0 0 5 5 re f"), {{2.5, 52.5, red}, {7.5, 57.5, white}, {2.5, 72.5, white}}},
      {"uncoloured cell: an image leaves no mark, an image mask takes the colour",
       "/U cs 0 1 0 /P scn 0 0 100 100 re f",
       tiling(2, "[0 0 10 10]", 10, 10,
              "q 5 0 0 5 0 0 cm BI /W 1 /H 1 /CS /RGB /BPC 8 /F /AHx ID 0000FF> EI Q "
              "q 5 0 0 5 5 5 cm BI /W 1 /H 1 /IM true /F /AHx ID 00> EI Q"),
       {{2.5, 2.5, white}, {7.5, 7.5, green}}},
      {"uncoloured cell: blend modes and groups have no effect", "/U cs 0 0 1 /P scn 0 0 100 100 re f",
       tiling(2, "[0 0 10 10]", 10, 10, "/G gs 0 0 5 5 re f /F Do", "/Resources << /ExtGState << /G << /BM /Difference "
                                                                     "/ca 0.5 >> >> /XObject << /F 6 0 R >> >>"),
       {{2.5, 2.5, blue}, {7.5, 7.5, blue}, {7.5, 2.5, white}},
       {{6, stream_object("/Type /XObject /Subtype /Form /BBox [5 5 10 10] /Group << /S /Transparency /K true >>",
                          "0 0 10 10 re f")}}},
      {"uncoloured cell: a shading paints the cell flat in the pattern's colour",
       "/U cs 1 0 0 /P scn 0 0 100 100 re f",
       tiling(2, "[0 0 10 10]", 10, 10, "0 0 5 10 re W n /S sh",
              "/Resources << /Shading << /S << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] /Function "
              "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 1 0] /N 1 >> >> >> >>"),
       {{1.5, 2.5, red}, {4.5, 8.5, red}, {7.5, 2.5, white}, {11.5, 12.5, red}}},
      // The cell's own area bounds what the shading paints, wherever the
      // pattern was selected.
      {"uncoloured cell: the shading fills the cell under a clip away from the origin",
       "60 60 40 40 re W n /U cs 1 0 0 /P scn 0 0 100 100 re f",
       tiling(2, "[0 0 10 10]", 10, 10, "/S sh",
              "/Resources << /Shading << /S << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] /Function "
              "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 1 0] /N 1 >> >> >> >>"),
       {{61.5, 62.5, red}, {95.5, 95.5, red}, {50.5, 50.5, white}}},
      {"a pattern drawing itself stops at the nesting limit", fill_all,
       tiling(1, "[0 0 10 10]", 10, 10, "1 0 0 rg 0 0 5 5 re f /Pattern cs /P scn 5 5 5 5 re f",
              "/Resources << /Pattern << /P 5 0 R >> >>"),
       {{2.5, 2.5, red}, {7.5, 2.5, white}}},
      {"empty content paints nothing", fill_all, tiling(1, "[0 0 10 10]", 10, 10, ""), {{2.5, 2.5, white}}},
      {"a pattern at depth 16 still draws", fill_all, pattern_chain(5, 16).at(5),
       {{2.5, 2.5, red}, {57.5, 47.5, red}}, rest_of_chain(5, 16)},
      {"a pattern at depth 17 draws nothing", fill_all, pattern_chain(5, 17).at(5),
       {{2.5, 2.5, white}, {57.5, 47.5, white}}, rest_of_chain(5, 17)},
      {"content left open leaves nothing open", fill_all,
       tiling(1, "[0 0 10 10]", 10, 10, "q q 0 0 5 5 re W n 1 0 0 rg 0 0 10 10 re f"),
       {{2.5, 2.5, red}, {7.5, 7.5, white}, {12.5, 2.5, red}}},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the table row is const and object 5 still has to be added.
    std::map<int, std::string> objects = c.more;
    objects[5] = c.pattern;
    auto doc = one_page(c.content, pattern_resources, objects);
    const auto r = render_doc(doc);
    // The message is evaluated on failure alone, so an empty `r.error` is not dereferenced. A
    // fatal failure leaves the whole test, and the rows after it do not run.
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_EQ(r.width, 100u);
    for (const Probe& p : c.probes) {
      // Raster rows run downwards: y 2.5 gives 97.5, cut to row 97, which covers page y 2 to 3.
      // This needs one pixel per unit, hence the width check above.
      const auto px = r.at(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(100 - p.y));
      // The expected channels are 0 or 255, so a tolerance of 10 cannot confuse two of the
      // colours.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], p.rgb[k], 10) << "at " << p.x << " " << p.y << " channel " << k;
    }
  }
}

TEST(RasterPatterns, CellCacheKeepsEightOldestOut) {
  PatternCellCache cache;
  // One pixmap serves all keys: the test looks at which keys are held, not at what a cell
  // contains. It must not be null, or a hit would look like a miss.
  auto cell = std::make_shared<const raster::Pixmap>();
  // No lookup comes between the inserts, so age here is plainly the order of insertion. The ninth
  // insert has to push out k = 1.
  for (std::uint64_t k = 1; k <= 9; ++k) cache.insert(PatternCellKey{1, 1, k, 4, 4, 0, 0}, cell);
  EXPECT_EQ(cache.size(), 8u);
  EXPECT_FALSE(cache.find(PatternCellKey{1, 1, 1, 4, 4, 0, 0}));
  for (std::uint64_t k = 2; k <= 9; ++k) EXPECT_TRUE(cache.find(PatternCellKey{1, 1, k, 4, 4, 0, 0})) << k;
  // Every field counts.
  EXPECT_FALSE(cache.find(PatternCellKey{2, 1, 5, 4, 4, 0, 0}));
  // k = 5 is still held, as the loop above shows, so a miss here comes from the one field that was
  // changed.
  EXPECT_FALSE(cache.find(PatternCellKey{1, 1, 5, 4, 4, 1, 0}));
  EXPECT_FALSE(cache.find(PatternCellKey{1, 1, 5, 4, 4, 0, 1}));
}

struct DeviceRun {
  std::uint64_t cells_rendered = 0;
  std::size_t cached = 0;
  std::uint64_t peak_live_bytes = 0;
};

// The page's content run straight on a device, to read its cell counts;
// with `ceiling`, its off-screen ledger holds at most that many bytes.
DeviceRun run_on_device(const std::string& content, const std::string& pattern,
                        std::optional<std::uint64_t> ceiling = std::nullopt) {
  auto doc = one_page(content, pattern_resources, {{5, pattern}});
  // Refers into `doc`, which therefore has to live until the content has run.
  const syntax::SyntaxPage& page = doc.pages.at(0);
  // The matrix turns the page upside down for the raster: y becomes 100 - y, so page y 0 is the
  // lower edge of the last row.
  auto context = interpret::context_new(interpret::Matrix{1, 0, 0, -1, 0, 100}, interpret::Rect{0, 0, 100, 100},
                                        page.context.document_handle(), interpret::default_settings(),
                                        interpret::create_shared_caches());
  // The raster and the glyph cache are declared before the device built from them, so they are
  // destroyed after it.
  raster::Raster raster(100, 100);
  GlyphOutlineCache glyphs;
  RasterDevice device(raster, glyphs, RecolourSettings{}, false, context->shared_limits());
  // The ledger is replaced before the content runs, so that each off-screen surface counts against
  // the ceiling. It shares the context's limits with the device.
  if (ceiling) {
    device.set_offscreen(OffscreenLedger::make(*ceiling, OffscreenLedger::pixel_allowance(100, 100),
                                               context->shared_limits()));
  }
  device.attach(context.get());
  interpret::run_page_content(*context, page, device);
  raster.unwind();
  const PatternCellWork* work = device.cell_work();
  // The work record may be null, which counts as no cells. The values stand in the order of
  // DeviceRun's fields, since the braces fill them by position.
  return {work ? work->cells_rendered : 0, device.pattern_cells().size(), device.offscreen().peak_bytes()};
}

TEST(RasterPatterns, ColouredCellsAreRenderedOncePerScale) {
  struct Case {
    std::string name;
    std::string content;
    int paint_type;
    std::uint64_t rendered;
    std::size_t cached;
  };
  // Nine separate selections of the same pattern at the same scale. Each renders a cell of its
  // own, so nine are rendered while the cache holds its limit of eight.
  std::string nine;
  for (int k = 0; k < 9; ++k) nine += "/Pattern cs /P scn 0 0 10 10 re f ";
  // The last two numbers are the cells rendered and the cells left in the cache. Two fills under
  // one `scn` share a coloured cell, giving 1 and 1; the same two fills with an uncoloured pattern
  // render twice and leave nothing cached, giving 2 and 0.
  const std::vector<Case> cases = {
      {"two fills at one scale", "/Pattern cs /P scn 0 0 10 10 re f 50 50 10 10 re f", 1, 1, 1},
      {"a second scale", "/Pattern cs /P scn 0 0 10 10 re f q 2 0 0 2 0 0 cm /Pattern cs /P scn 0 0 10 10 re f Q", 1,
       2, 2},
      {"fill and stroke cells differ", "/Pattern cs /P scn /Pattern CS /P SCN 0 0 10 10 re B", 1, 2, 2},
      {"nine cells keep the last eight", nine, 1, 9, 8},
      {"uncoloured cells are never cached", "/U cs 1 0 0 /P scn 0 0 10 10 re f 50 50 10 10 re f", 2, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeviceRun run = run_on_device(c.content, tiling(c.paint_type, "[0 0 10 10]", 10, 10, quarters));
    EXPECT_EQ(run.cells_rendered, c.rendered);
    EXPECT_EQ(run.cached, c.cached);
  }
}

// A pattern whose 3000 × 3000 cell draws the pattern again keeps one cell
// surface alive per level: under a 256 MiB ledger seven fit, the eighth
// level is left out. Beside them lives the innermost cell's fill of its
// 1500 × 1500 corner, sampled from the cell below it.
TEST(RasterPatterns, CellsInsideCellsStayWithinTheLiveBound) {
  // 256 × 1024 × 1024 bytes.
  constexpr std::uint64_t ceiling = 268435456;
  // The matrix would make the cell 10 × 1000 = 10000 pixels wide; the cell bound brings it down to
  // 3000.
  const DeviceRun run = run_on_device(
      "/Pattern cs /P scn 0 0 100 100 re f",
      tiling(1, "[0 0 10 10]", 10, 10, "1 0 0 rg 0 0 10 10 re f /Pattern cs /P scn 5 5 5 5 re f",
             "/Matrix [1000 0 0 1000 0 0] /Resources << /Pattern << /P 5 0 R >> >>"),
      ceiling);
  // A cell takes 3000 × 3000 × 4 = 36,000,000 bytes. Seven take 252,000,000; an eighth would reach
  // 288,000,000, past the ceiling of 268,435,456.
  EXPECT_EQ(run.cells_rendered, 7u);
  EXPECT_LE(run.peak_live_bytes, ceiling);
  // The corner adds 9,000,000 bytes, for a peak of 261,000,000. The exact figure also shows that
  // no other surface is alive at that moment.
  EXPECT_EQ(run.peak_live_bytes, 7u * 3000u * 3000u * 4u + 1500u * 1500u * 4u);
}

// `tovrin-render --stats` counts the cells rendered (two fills under one
// selection share a cell; a chain of three nests three; a mask's group
// renders one for its own device) and the nested runs: a form inside a
// form, the cells at depth 2 and 3, and the one in the mask's group.
TEST(RasterPatterns, ToolCountsCellsAndNestedRuns) {
  // The chain takes objects 8, 9 and 10, which leaves 5 to 7 and 11 for the objects below.
  std::map<int, std::string> objects = pattern_chain(8, 3);
  objects[5] = tiling(1, "[0 0 10 10]", 10, 10, quarters);
  objects[6] = stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /G 7 0 R >> >>",
                             "/G Do");
  objects[7] = stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 g 90 90 5 5 re f");
  // A soft mask whose group fills with the first pattern: its cell is
  // rendered for the mask's own device, and counts for the page.
  objects[11] = stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> "
                              "/Resources << /Pattern << /P 5 0 R >> >>",
                              "/Pattern cs /P scn 0 0 100 100 re f");
  base_testing::TempDir dir("tovrin-cell-stats");
  const std::string pdf = (dir.path() / "page.pdf").string();
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the tool reads it. /M is set last in the content, so the mask touches the final fill alone.
  std::ofstream(pdf, std::ios::binary) << testing::one_page_text(
      "/Pattern cs /P scn 0 0 50 50 re f 50 50 40 40 re f /F Do /Pattern cs /C scn 0 60 10 10 re f "
      "/M gs 0 0 1 rg 60 0 10 10 re f",
      "<< /Pattern << /P 5 0 R /C 8 0 R >> /XObject << /F 6 0 R >> "
      "/ExtGState << /M << /SMask << /S /Luminosity /G 11 0 R >> >> >> >>",
      objects);
  const std::string tool = (std::filesystem::path(TOLVANESK_BIN_DIR) / "tovrin-render").string();
  // The error stream is merged in, so the statistics are found whichever stream they are printed
  // to.
  const auto run = base_testing::run_command(tool + " page " + base_testing::shell_quote(pdf) + " 1 -o " +
                                             base_testing::shell_quote((dir.path() / "o.ppm").string()) +
                                             " --stats 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  // Five cells are one for /P, three for the chain and one for the mask. The newlines on both
  // sides stop a line such as `cells rendered 50` from matching.
  for (const char* line : {"\ncells rendered 5\n", "\nnested runs 4\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
  }
}

// Steps far smaller or far larger than a pixel, and scales past the cell
// bound, stay within the cell bounds and finish quickly.
TEST(RasterPatterns, HostileStepsAndScalesStayBounded) {
  // At a step of 0.005 the page is 100 / 0.005 = 20,000 steps wide and as many high, so work that
  // grows with the number of steps would not end in time.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a million steps across the page", tiling(1, "[0 0 1 1]", 0.005, 0.005, "1 0 0 rg 0 0 1 1 re f")},
      {"huge steps", tiling(1, "[0 0 10 10]", 1e9, 1e9, quarters)},
      {"huge matrix", tiling(1, "[0 0 10 10]", 10, 10, quarters, "/Matrix [100000 0 0 100000 0 0]")},
      {"singular matrix", tiling(1, "[0 0 10 10]", 10, 10, quarters, "/Matrix [0 0 0 0 0 0]")},
      {"inverted box", tiling(1, "[10 10 0 0]", 10, 10, quarters)},
  };
  for (const auto& [name, pattern] : cases) {
    SCOPED_TRACE(name);
    auto doc = one_page("/Pattern cs /P scn 0 0 100 100 re f", pattern_resources, {{5, pattern}});
    // Started after the document is built, so the limit covers the rendering alone; steady_clock
    // is not moved by changes of the system time.
    const auto start = std::chrono::steady_clock::now();
    const auto r = render_doc(doc);
    EXPECT_FALSE(r.error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  // The inverted box repeats as its upright self.
  auto doc = one_page("/Pattern cs /P scn 0 0 100 100 re f", pattern_resources,
                      {{5, tiling(1, "[10 10 0 0]", 10, 10, quarters)}});
  const auto r = render_doc(doc);
  // Column 12 and row 97 are page (12.5, 2.5), the red quarter of the second cell. Red is 255 on
  // white paper too, so the blue channel below tells the two apart.
  EXPECT_EQ(r.at(12, 97)[0], 255);
  EXPECT_EQ(r.at(12, 97)[2], 0);
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

// A page whose figures fill with uncoloured tiling patterns, beside both
// peers; more such pages run under the heavy label.
TEST(RasterPatterns, CorpusPageNearThePeers) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const std::string file = "pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  // An empty known difference makes the score count. A fatal failure in the helper returns from
  // the helper only, and the pixel count below still runs.
  testing::expect_near_peers({{file, 13, ""}}, 150);
  // Inside the first hatched bar of the figure, our hatching covers about
  // as many pixels as mutool's (the whole page's score hardly sees it).
  const auto bytes = base_testing::read_file_bytes(base_testing::corpus_dir() / file);
  auto doc = syntax::syntax_pdf_open(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), {});
  ASSERT_TRUE(doc);
  PageRenderSettings render;
  // The same 150 dpi as mutool's run below. The window in `reddish` is in pixels at this
  // resolution and has to move with it.
  render.scale_x = render.scale_y = 150.0F / 72;
  const auto ours = testing::rgb_of(testing::render_page(doc->pages.at(12), render));
  base_testing::TempDir dir("tovrin-pattern-peer");
  const auto out = dir / "m.ppm";
  (void)base_testing::run_command(fmt::format("mutool draw -q -r 150 -o {} {} 13",
                                                  base_testing::shell_quote(out.string()),
                                                  base_testing::shell_quote((base_testing::corpus_dir() / file).string())),
                                  120);
  // The command's status is dropped; a missing or unreadable picture is what fails the test.
  const auto peer = testing::read_ppm(out);
  ASSERT_TRUE(peer);
  auto reddish = [](const testing::RgbImage& image) {
    int n = 0;
    for (std::uint32_t y = 160; y < 390; ++y) {
      for (std::uint32_t x = 562; x < 600; ++x) {
        const std::size_t k = (std::size_t{y} * image.width + x) * 3;
        // Blue is not looked at. White paper has green 255 and drops out. The index test covers a
        // picture that ends before the window does.
        if (k + 2 < image.rgb.size() && image.rgb[k] > 200 && image.rgb[k + 1] < 150) ++n;
      }
    }
    return n;
  };
  const int theirs = reddish(*peer);
  const int mine = reddish(ours);
  std::printf("hatched pixels: ours %d, mutool %d\n", mine, theirs);
  // Without a minimum, a window that missed the figure would give 0 on both sides and pass.
  ASSERT_GT(theirs, 500);
  // The tolerance is relative: if mutool has 1000 such pixels, ours may have 600 to 1400.
  EXPECT_NEAR(mine, theirs, theirs * 0.4);
}

}  // namespace
}  // namespace tovrin
