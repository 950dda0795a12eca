/*
 * Runs the built command-line tool as a separate process and checks its exit status and printed
 * output. Some tests build a small PDF in a temporary directory and compare with exact text or
 * bytes. Others take corpus files and compare colours with transicc, or colour space names with
 * mutool, using qpdf to pull out the objects needed. The helpers keep both sides in the order of
 * the inputs, since results are matched by position.
 */
#include "interpret_test_support.hpp"

#include "tovrin-interpret/icc.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <filesystem>
#include <fmt/format.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace tovrin::interpret {
namespace {

std::string tool() {
  std::filesystem::path path(TOLVANESK_BIN_DIR);
  path /= "tovrin-interpret";
  return path.string();
}

// Binary mode writes the bytes unchanged, which the PDF's offsets and the raw image samples depend
// on. The stream is a temporary, so the file is closed before the path is returned and a command
// can read it at once.
std::string write_file(const base_testing::TempDir& dir, const std::string& name, const std::string& text) {
  const auto path = (dir.path() / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(InterpTool, OpsCallsAndFunctions) {
  base_testing::TempDir dir;
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 6 0 R >> >> "
           "/Contents 5 0 R >>");
  // Nope is not a defined colour space, which causes the one warning expected at the end of the
  // output.
  b.add(5, testing::stream_body("", "q 0 0 1 rg 10 10 50 50 re f /Nope cs BT /F1 9 Tf ET"));
  b.add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.add(7, "<< /FunctionType 2 /Domain [0 1] /C0 [0 1] /C1 [1 0] /N 1 >>");
  const std::string file = write_file(dir, "page.pdf", b.finish_table());

  // In this frame y runs downwards: the matrix 1 0 0 -1 0 100 flips the page about its height of
  // 100.
  auto ops = base_testing::run_command(base_testing::shell_quote(tool()) + " ops " + file + " 1 --frame mupdf");
  EXPECT_EQ(ops.status, 0) << ops.output;
  EXPECT_NE(ops.output.find("save\n"), std::string::npos) << ops.output;
  EXPECT_NE(ops.output.find("fill nonzero ctm [1 0 0 -1 0 100] fill DeviceRGB 0 0 1\n"), std::string::npos)
      << ops.output;
  // Warnings last: the colour fallback at the end; Helvetica loads (the
  // standard substitute), so no font warning.
  EXPECT_TRUE(ops.output.ends_with("ET\nwarning 3\n")) << ops.output;

  // Chunking must not show: the output has to match the plain run byte for byte.
  auto chunked = base_testing::run_command(base_testing::shell_quote(tool()) + " ops " + file + " 1 --frame mupdf --chunk 3");
  EXPECT_EQ(chunked.output, ops.output);

  auto function = base_testing::run_command(base_testing::shell_quote(tool()) + " function " + file + " 7 0 0.25");
  EXPECT_EQ(function.status, 0);
  // At 0.25 the first output is 0 + 0.25 * 1 and the second 1 - 0.25 * 1.
  EXPECT_EQ(function.output, "0.25 0.75\n");

  const std::string broken = write_file(dir, "broken.pdf", "%PDF-1.7\nnothing here\n");
  auto refused = base_testing::run_command(base_testing::shell_quote(tool()) + " ops " + broken + " 1");
  // A file that cannot be read as a PDF gives status 2; the colour space that cannot be read,
  // further down, gives 1.
  EXPECT_EQ(refused.status, 2) << refused.output;
  // The single quotes keep the shell from interpreting the brackets and angle brackets of the
  // array.
  auto color = base_testing::run_command(base_testing::shell_quote(tool()) + " color " + file + " '[/CalRGB << >>]' 1 1 1 --cmyk");
  EXPECT_EQ(color.status, 0) << color.output;
  EXPECT_TRUE(color.output.starts_with("CalRGB 3\nrgb 255 250 255 alpha 255\ncmyk ")) << color.output;
  auto unreadable = base_testing::run_command(base_testing::shell_quote(tool()) + " color " + file + " /CalRGB 1");
  EXPECT_EQ(unreadable.status, 1);
}

// The sRGB bytes the tool prints for a list of component lines.
std::vector<std::array<int, 3>> tool_colors(const std::string& file, const std::string& space,
                                            const std::vector<std::vector<double>>& inputs) {
  std::vector<std::array<int, 3>> out;
  for (const auto& input : inputs) {
    std::string command = base_testing::shell_quote(tool()) + " color " + file + " " + base_testing::shell_quote(space);
    for (double v : input) command += fmt::format(" {}", v);
    auto result = base_testing::run_command(command);
    // A failed run keeps its place in the list as -1 -1 -1, so the colours after it still line up
    // with their inputs.
    std::array<int, 3> rgb{-1, -1, -1};
    // The rgb line is searched for because the tool prints the name of the space and its component
    // count first.
    const auto at = result.output.find("rgb ");
    if (result.status == 0 && at != std::string::npos) {
      std::sscanf(result.output.c_str() + at, "rgb %d %d %d", &rgb[0], &rgb[1], &rgb[2]);
    }
    out.push_back(rgb);
  }
  return out;
}

// transicc's values for the same inputs, each line scaled as it reads them.
std::vector<std::array<double, 3>> transicc_colors(const std::string& profile,
                                                   const std::vector<std::vector<double>>& inputs, double scale) {
  // All inputs go to transicc in one run, one colour per line, while tool_colors starts a process
  // for each colour.
  std::string lines;
  for (const auto& input : inputs) {
    for (double v : input) lines += fmt::format("{} ", v * scale);
    lines += "\n";
  }
  base_testing::TempDir dir;
  const std::string in = write_file(dir, "in.txt", lines);
  // The output profile is transicc's built-in sRGB, intent 0 is perceptual, and -n gives bare
  // numbers that the loop below can read. Error output is dropped so that no message gets among
  // them.
  auto result = base_testing::run_command("transicc -i " + base_testing::shell_quote(profile) +
                                          " -o '*sRGB' -t 0 -n < " + in + " 2>/dev/null");
  // Reading ends at the first thing that is not a number, so a failed run gives a short or empty
  // list, which the size check in expect_within_one_level catches.
  std::vector<std::array<double, 3>> out;
  std::istringstream stream(result.output);
  std::array<double, 3> v{};
  while (stream >> v[0] >> v[1] >> v[2]) out.push_back(v);
  return out;
}

void expect_within_one_level(const std::vector<std::array<int, 3>>& ours,
                             const std::vector<std::array<double, 3>>& theirs, const std::string& what) {
  // The sizes must agree before the loop indexes both lists. The minimum of 8 keeps two empty
  // lists from passing as equal.
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  ASSERT_GE(ours.size(), 8U) << what;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(ours[i][k], theirs[i][k], 1.0) << what << " colour " << i << " channel " << k;
  }
}

// Inputs on whole levels (v / 255), so that our 8-bit path and transicc's
// reals see the same colour.
std::vector<std::vector<double>> level_inputs(std::size_t channels) {
  const int levels[] = {0, 51, 102, 128, 204, 255, 17, 230};
  std::vector<std::vector<double>> out;
  for (std::size_t i = 0; i < 12; ++i) {
    std::vector<double> input;
    // The step of 3 shares no factor with 8, so every channel goes through all eight levels within
    // the first eight inputs. The offset of 5 sets the channels apart: input 0 with four channels
    // is 0, 255, 102, 230.
    for (std::size_t k = 0; k < channels; ++k) input.push_back(levels[(i * 3 + k * 5) % 8] / 255.0);
    out.push_back(input);
  }
  return out;
}

TEST(InterpTool, ColorAgainstTransicc) {
  TOLVANESK_REQUIRE_PROGRAM("transicc");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_CORPUS();
  base_testing::TempDir dir;
  const std::string file =
      (base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/minimal-signed-restrictions-removed.pdf").string();
  const std::string profile = (dir.path() / "p67.icc").string();
  // Writes the decoded stream of object 67, the ICC profile, to a file, so that transicc reads the
  // same profile the tool finds inside the PDF.
  auto extracted = base_testing::run_command("qpdf --show-object=67 --filtered-stream-data " +
                                             base_testing::shell_quote(file) + " > " + profile);
  ASSERT_EQ(extracted.status, 0) << extracted.output;
  const auto rgb = level_inputs(3);
  // transicc takes RGB from 0 to 255, hence the scale; the tool takes the same inputs from 0 to 1.
  expect_within_one_level(tool_colors(file, "[/ICCBased 67 0 R]", rgb), transicc_colors(profile, rgb, 255),
                          "object 67");

  // The built-in CMYK profile: transicc reads CMYK as percentages.
  const auto bytes = builtin_cmyk_profile_bytes();
  const std::string builtin = write_file(dir, "builtin.icc", std::string(bytes.begin(), bytes.end()));
  const auto cmyk = level_inputs(4);
  expect_within_one_level(tool_colors(file, "/DeviceCMYK", cmyk), transicc_colors(builtin, cmyk, 100),
                          "built-in CMYK");
}

TEST(InterpTool, RgbProfilesUnderOneComponentAreGray) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_CORPUS();
  const std::string file =
      (base_testing::corpus_dir() / "pypdf/007-imagemagick-images/imagemagick-images.pdf").string();
  const std::string quoted = base_testing::shell_quote(file);
  // Each page's image, its colour space as this build reads it, and what
  // mutool draws the image in.
  const std::string pages = base_testing::run_command("qpdf --show-pages --with-images " + quoted).output;
  // Captures the object number of each image in qpdf's page listing.
  const std::regex image_line(R"(/Im\d+: (\d+) 0 R)");
  int compared = 0;
  int page = 0;
  for (auto it = std::sregex_iterator(pages.begin(), pages.end(), image_line); it != std::sregex_iterator(); ++it) {
    // Counts images, and the count serves as mutool's page number below. That holds as long as
    // every page lists exactly one image.
    ++page;
    const std::string dict = base_testing::run_command("qpdf --show-object=" + (*it)[1].str() + " " + quoted).output;
    std::smatch space;
    // Expects the colour space as an indirect reference, whose text is then passed to the tool as
    // it stands.
    ASSERT_TRUE(std::regex_search(dict, space, std::regex(R"(/ColorSpace (\d+ \d+ R))"))) << dict;
    const auto ours = base_testing::run_command(base_testing::shell_quote(tool()) + " color " + quoted + " '" +
                                                space[1].str() + "' 0.5");
    const auto theirs = base_testing::run_command(fmt::format("mutool trace {} {}", quoted, page)).output;
    std::smatch drawn;
    ASSERT_TRUE(std::regex_search(theirs, drawn, std::regex(R"re(<fill_image[^>]*colorspace="([^"]+)")re"))) << page;
    // The tool's first line is the family name and the component count, so this checks for
    // mutool's name followed by a single component.
    EXPECT_TRUE(ours.output.starts_with(drawn[1].str() + " 1\n")) << page << ": " << ours.output;
    ++compared;
  }
  // Without a minimum, a listing in which the pattern matches nothing would pass with no
  // comparison made.
  EXPECT_GE(compared, 6);
}

TEST(InterpTool, ImagesAsPamAndCalls) {
  base_testing::TempDir dir;
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /XObject << /Im 6 0 R >> >> "
           "/Contents 5 0 R >>");
  // The inline stencil has one bit per sample: 0x40 starts with the bits 0 and 1, and by default a
  // 0 paints.
  b.add(5, testing::stream_body("", "/Im Do BI /W 2 /H 1 /IM true ID \x40 EI"));
  // The byte strings carry an explicit length because some contain a zero byte, which would
  // otherwise end them early.
  b.add(6, testing::stream_body("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                "/SMask 7 0 R",
                                std::string("\x10\x20", 2)));
  b.add(7, testing::stream_body("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                std::string("\xff\x00", 2)));
  const std::string file = write_file(dir, "images.pdf", b.finish_table());
  const std::string header = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
  auto image = base_testing::run_command(base_testing::shell_quote(tool()) + " image " + file + " 6 0", 60,
                                         base_testing::ErrorOutput::discarded);
  EXPECT_EQ(image.status, 0);
  // Gray and soft mask are interleaved: sample 0x10 with alpha 0xff, then 0x20 with alpha 0.
  EXPECT_EQ(image.output, header + std::string("\x10\xff\x20\x00", 4));
  auto stencil = base_testing::run_command(base_testing::shell_quote(tool()) + " image " + file + " --inline 1 1", 60,
                                           base_testing::ErrorOutput::discarded);
  EXPECT_EQ(stencil.status, 0);
  EXPECT_TRUE(stencil.output.ends_with(std::string("\xff\x00", 2))) << "0 1: the first sample painted";
  // Object 5 is the page's content stream and not an image, so the tool gives status 1.
  auto missing = base_testing::run_command(base_testing::shell_quote(tool()) + " image " + file + " 5 0");
  EXPECT_EQ(missing.status, 1);
  auto calls = base_testing::run_command(base_testing::shell_quote(tool()) + " calls " + file + " 1");
  // Two samples share the unit square's width, 0.5 each, and one row takes its full height. With y
  // running down a page 100 high, the top edge is at 100 - 1 = 99.
  EXPECT_NE(calls.output.find("draw_image transform [0.5 0 0 1 0 99] size 2 1"), std::string::npos) << calls.output;
  auto shade = base_testing::run_command(base_testing::shell_quote(tool()) + " shade " + file + " 1 1");
  EXPECT_EQ(shade.status, 1) << "a page without shading paints";
  EXPECT_NE(shade.output.find("the page has 0 shading paints"), std::string::npos) << shade.output;
}

}  // namespace
}  // namespace tovrin::interpret
