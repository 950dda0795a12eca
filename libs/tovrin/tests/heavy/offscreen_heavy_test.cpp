#include "render_support.hpp"

#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// Hostile pages for the off-screen bounds, checked through what
// `tovrin-render page --stats` prints, so the figures hold whichever part
// of the renderer keeps them.
namespace tovrin {
namespace {

struct ToolRun {
  int status = 0;
  std::string output;
  std::map<std::string, std::uint64_t> figures;  // the "NAME VALUE" lines
  bool warned_limit = false;                     // "warning 2"
  double cpu_seconds = 0;                        // of the tool, user and system
};

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Renders page 1 of the PDF text at 72 dpi with --stats and the extra
// arguments; the picture itself is thrown away.
ToolRun render_with_stats(const std::string& pdf_text, const std::string& extra = "") {
  base_testing::TempDir dir("tovrin-offscreen");
  const std::string pdf = (dir.path() / "page.pdf").string();
  std::ofstream(pdf, std::ios::binary) << pdf_text;
  const std::string tool = (std::filesystem::path(TOLVANESK_BIN_DIR) / "tovrin-render").string();
  ToolRun out;
  const double before = children_cpu_seconds();
  const auto run = base_testing::run_command(
      tool + " page " + base_testing::shell_quote(pdf) + " 1 --dpi 72 -o /dev/null --stats" + extra + " 2>&1", 600);
  out.cpu_seconds = children_cpu_seconds() - before;
  out.status = run.status;
  out.output = run.output;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "warning 2") out.warned_limit = true;
    const auto space = line.find_last_of(' ');
    if (space == std::string::npos) continue;
    const std::string value = line.substr(space + 1);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) continue;
    out.figures[line.substr(0, space)] = std::stoull(value);
  }
  return out;
}

std::uint64_t figure(const ToolRun& run, const std::string& name) {
  const auto found = run.figures.find(name);
  EXPECT_NE(found, run.figures.end()) << "no \"" << name << "\" in\n" << run.output;
  return found == run.figures.end() ? 0 : found->second;
}

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

// An 8000 × 8000 page filled under a luminosity mask whose group fills
// under the next mask, through 50 forms: every level would hold a full
// surface and its mask (320 MB each) while the ones inside are built.
TEST(RasterOffscreenHeavy, MasksNestedThroughFiftyFormsStayWithinTheCeiling) {
  constexpr int levels = 50;
  std::map<int, std::string> objects;
  for (int k = 1; k <= levels; ++k) {
    const std::string inner =
        k < levels ? fmt::format("<< /ExtGState << /M << /SMask << /S /Luminosity /G {} 0 R >> >> >> >>", 5 + k) : "";
    objects[4 + k] = testing::stream_object(
        "/Type /XObject /Subtype /Form /BBox [0 0 8000 8000] /Group << /S /Transparency >>" +
            (inner.empty() ? "" : " /Resources " + inner),
        k < levels ? "/M gs 1 g 0 0 8000 8000 re f" : "1 g 0 0 8000 8000 re f");
  }
  const std::string pdf = testing::one_page_text(
      "/M gs 1 0 0 rg 0 0 8000 8000 re f", "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
      objects, "/MediaBox [0 0 8000 8000]");
  struct Case {
    std::string extra;
    std::uint64_t ceiling;
    // Masks built: a level costs 320 MB, so a few fit under 1 GiB and
    // none under 64 MiB.
    std::uint64_t least_built;
    std::uint64_t most_built;
  };
  for (const Case& c : {Case{"", std::uint64_t{1} << 30, 2, 3}, Case{" --memory-budget 67108864", 64 * mib, 0, 0}}) {
    SCOPED_TRACE(c.extra);
    const ToolRun run = render_with_stats(pdf, c.extra);
    ASSERT_EQ(run.status, 0) << run.output;
    std::printf("nested masks%s: %.1f s, %s", c.extra.c_str(), run.cpu_seconds, run.output.c_str());
    EXPECT_LE(figure(run, "peak off-screen bytes"), c.ceiling);
    // Levels past the ceiling are left out and say so.
    EXPECT_GE(figure(run, "masks refused"), 1u);
    EXPECT_GE(figure(run, "masks built"), c.least_built);
    EXPECT_LE(figure(run, "masks built"), c.most_built);
    EXPECT_TRUE(run.warned_limit) << run.output;
    EXPECT_NE(run.output.find("size 8000x8000\n"), std::string::npos) << run.output;
    // The refused mask sends the page from the bands to one thread; the
    // bands stop at the refusal instead of drawing on. Under the sanitizers
    // 8 s of processor time on this machine, alone as on two cores; bands
    // drawing their whole page before it is drawn again cost 80 s.
    EXPECT_LT(run.cpu_seconds, 30.0);
  }
}

// 100,000 fills cycling through nine coloured patterns: a device keeps
// eight cells, so every fill renders its cell again. Each 128 × 128 cell
// costs 16,384 pixels of the page's 2^30 allowance: 65,536 are rendered
// and the fills past them left out.
TEST(RasterOffscreenHeavy, FillsCyclingNinePatternsStayWithinTheCellAllowance) {
  std::map<int, std::string> objects;
  std::string patterns;
  for (int k = 0; k < 9; ++k) {
    objects[5 + k] = testing::stream_object(
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 128 128] /XStep 128 /YStep 128",
        fmt::format("{} {} {} rg 0 0 64 64 re f", k % 2, k % 3 / 2.0, k % 5 / 4.0));
    patterns += fmt::format("/P{} {} 0 R ", k, 5 + k);
  }
  std::string content = "/Pattern cs\n";
  for (int k = 0; k < 100000; ++k) content += fmt::format("/P{} scn {} {} 4 4 re f\n", k % 9, k % 24 * 4, k / 24 % 24 * 4);
  const ToolRun run = render_with_stats(testing::one_page_text(content, "<< /Pattern << " + patterns + ">> >>", objects));
  ASSERT_EQ(run.status, 0) << run.output;
  std::printf("nine patterns: %.1f s, %s", run.cpu_seconds, run.output.c_str());
  EXPECT_EQ(figure(run, "cells rendered"), (std::uint64_t{1} << 30) / (128 * 128));
  EXPECT_LE(figure(run, "peak off-screen bytes"), std::uint64_t{1} << 30);
  EXPECT_TRUE(run.warned_limit) << run.output;
  EXPECT_LT(run.cpu_seconds, 60.0);
}

}  // namespace
}  // namespace tovrin
