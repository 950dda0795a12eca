/*
 * Runs the rendering program as a separate process and checks its exit status, its printed text
 * and the images it writes. One small PDF is written to a temporary directory and reused by every
 * run. The first run's image is the reference for the tile and for the self-comparison, so that
 * run must succeed before the later checks mean anything.
 */
#include "render_support.hpp"

#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace tovrin {
namespace {

std::string tool() { return (std::filesystem::path(TOLVANESK_BIN_DIR) / "tovrin-render").string(); }

// `media` is pasted in as PDF array text, brackets included.
std::string one_page_file(const base_testing::TempDir& dir, const std::string& content, const std::string& media) {
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /MediaBox " + media + " /Contents 4 0 R >>");
  b.add(4, testing::stream_object("", content));
  const std::string path = (dir.path() / "page.pdf").string();
  // The temporary stream closes at the end of this statement, so the file is complete before
  // another process opens it. Binary mode keeps newlines untouched, since PDF cross-reference
  // offsets count bytes.
  std::ofstream(path, std::ios::binary) << b.finish_table();
  return path;
}

TEST(RenderTool, PageTilesAndPsnr) {
  base_testing::TempDir dir("tovrin-render-tool");
  const std::string pdf = one_page_file(dir, "1 0 0 rg 0 0 50 50 re f", "[0 0 100 200]");
  const std::string q = base_testing::shell_quote(pdf);
  const std::string out = (dir.path() / "a.ppm").string();

  // 144 dpi is two pixels per point, so the 100 x 200 point page becomes 200x400.
  auto run = base_testing::run_command(tool() + " page " + q + " 1 --dpi 144 -o " + base_testing::shell_quote(out) +
                                       " 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("size 200x400"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ms "), std::string::npos);
  auto whole = testing::read_ppm(out);
  ASSERT_TRUE(whole);
  // The indexes below use 200 as the row stride. They read green, because red is 255 in both the
  // square and the white page.
  ASSERT_EQ(whole->width, 200u);
  // The lower-left red square: rows 300..399, columns 0..99.
  EXPECT_EQ(whole->rgb[(350 * 200 + 50) * 3 + 1], 0);
  EXPECT_EQ(whole->rgb[(50 * 200 + 150) * 3 + 1], 255);

  // A tile at the same scale is that part of the page.
  const std::string tile = (dir.path() / "t.ppm").string();
  // The tile is in output pixels from the top left: columns 50..149, rows 250..349. The square
  // fills its lower-left quarter, so a shifted or flipped tile would score low.
  run = base_testing::run_command(tool() + " page " + q + " 1 --scale 2 --tile 50 250 100 100 -o " +
                                  base_testing::shell_quote(tile) + " 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  auto part = testing::read_ppm(tile);
  ASSERT_TRUE(part);
  EXPECT_GE(testing::psnr(*part, testing::crop(*whole, 50, 250, 100, 100)), 50.0);

  run = base_testing::run_command(tool() + " psnr " + base_testing::shell_quote(out) + " " +
                                  base_testing::shell_quote(out));
  EXPECT_EQ(run.status, 0);
  // Identical images have zero error, hence an infinite ratio.
  EXPECT_EQ(run.output, "inf\n");

  struct Failure {
    std::string args;
    // A substring of the merged output, not the whole of it.
    std::string message;
  };
  // Each `args` starts with a space because it is appended directly to the program path.
  const std::vector<Failure> failures = {
      {" page " + q + " 9 -o " + base_testing::shell_quote(out), "page 9 does not exist"},
      {" page " + q + " 1 --scale 1000 --strict -o " + base_testing::shell_quote(out),
       "requested page 1 raster scale 1000 exceeds renderer limits (maximum scale 40.96)"},
  };
  for (const Failure& f : failures) {
    run = base_testing::run_command(tool() + f.args + " 2>&1");
    EXPECT_EQ(run.status, 2) << f.args;
    EXPECT_NE(run.output.find(f.message), std::string::npos) << run.output;
  }
  // Without --strict the scale is reduced to the limits.
  run = base_testing::run_command(tool() + " page " + q + " 1 --scale 1000 -o " + base_testing::shell_quote(out) +
                                  " 2>&1");
  EXPECT_EQ(run.status, 0);
  // 100 x 40.96 = 4096 and 200 x 40.96 = 8192, the same maximum the strict run reports.
  EXPECT_NE(run.output.find("size 4096x8192"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace tovrin
