// varnosta-image run as a program: its Netpbm output is byte for byte what
// djpeg and pngtopam write for the same files.
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "tool_test_support.hpp"
#include "jpeg_testing/dcmtk_stream.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using base_testing::run_command;

using tool_test::ok;
using tool_test::q;
using tool_test::tool;

// Runs the built program through the shell and compares its output, messages and exit status with
// what other tools or fixed texts say. Decoding is held against djpeg and pngtopam, float output
// against netpbm and ImageMagick, and the `detect`, `probe`, `encode` and `jpeg` commands against
// expected answers. Each test makes its own inputs in a temporary directory, mostly from
// ImageMagick's built-in 70x46 picture `rose:`, so the sizes below derive from 70 * 46 = 3220
// pixels. Success is status 0, a refusal is 2.
TEST(VarnostaImage, DecodesAsDjpegAndPngtopamDo) {
  REQUIRE_TOOLS("convert", "cjpeg", "djpeg", "pngtopam");
  base_testing::TempDir dir;
  ok("convert rose: " + q(dir / "rose.ppm") + " && convert rose: " + q(dir / "rgb.png") +
     " && convert rose: -alpha set -fill none -draw 'rectangle 0,0 9,9' PNG32:" + q(dir / "rgba.png") +
     " && convert rose: -colorspace gray -depth 16 " + q(dir / "gray16.png") + " && cjpeg " + q(dir / "rose.ppm") +
     " > " + q(dir / "rgb.jpg") + " && cjpeg -grayscale " + q(dir / "rose.ppm") + " > " + q(dir / "gray.jpg"));
  // Each file is paired with the command that serves as its reference; pngtopam needs -alphapam to
  // write the alpha channel along with the colours.
  const std::pair<const char*, std::string> cases[] = {
      {"rgb.png", "pngtopam"}, {"rgba.png", "pngtopam -alphapam"}, {"gray16.png", "pngtopam"},
      {"rgb.jpg", "djpeg"},    {"gray.jpg", "djpeg"}};
  for (const auto& [name, peer] : cases) {
    const std::string ours = ok(tool + " decode " + q(dir / name));
    // Guards against two empty outputs comparing equal. The smallest case, 8-bit gray, has 3220
    // bytes of samples, so 3000 is below all five.
    EXPECT_GT(ours.size(), 3000U) << name;
    EXPECT_EQ(ours, ok(peer + " " + q(dir / name))) << name;
  }
}

TEST(VarnostaImage, DetectEncodeAndErrors) {
  REQUIRE_TOOLS("convert", "djpeg");
  base_testing::TempDir dir;
  ok("convert rose: " + q(dir / "rose.png") + " && convert rose: " + q(dir / "rose.avif") + " && echo text > " +
     q(dir / "note.txt"));
  EXPECT_EQ(ok(tool + " detect " + q(dir / "rose.png")), "Png\n");
  EXPECT_EQ(ok(tool + " detect " + q(dir / "rose.avif")), "Avif\n");
  // An unknown file is an answer here and not an error: ok() also requires status 0.
  EXPECT_EQ(ok(tool + " detect " + q(dir / "note.txt")), "none\n");

  ok(tool + " encode " + q(dir / "rose.png") + " " + q(dir / "rose.jpg") + " --to jpeg --quality 90 --mode 2");
  EXPECT_EQ(ok(tool + " detect " + q(dir / "rose.jpg")), "Jpeg\n");
  // An outside decoder must read the encoded file to the same bytes, so an error shared by our
  // encoder and decoder would show.
  EXPECT_EQ(ok(tool + " decode " + q(dir / "rose.jpg")), ok("djpeg " + q(dir / "rose.jpg")));
  ok(tool + " encode " + q(dir / "rose.jpg") + " " + q(dir / "back.png") + " --to png --compression 3 --interlace");
  // PNG is lossless, so the pixels decoded from the JPEG must survive the trip through an
  // interlaced PNG unchanged.
  EXPECT_EQ(ok(tool + " decode " + q(dir / "back.png")), ok(tool + " decode " + q(dir / "rose.jpg")));

  // The second case uses a file that `detect` names correctly: recognising a format doesn't imply
  // that it can be decoded.
  const std::pair<std::string, std::string> failures[] = {
      {"decode " + q(dir / "note.txt"), "unrecognized image format\n"},
      {"decode " + q(dir / "rose.avif"), "Avif: decoding is not available for this format\n"},
      {"encode " + q(dir / "rose.png") + " " + q(dir / "x.tif") + " --to tiff", "--to: png or jpeg, not tiff\n"},
  };
  for (const auto& [args, message] : failures) {
    // The order of the redirections matters. Standard error is first pointed at the captured pipe,
    // then standard output is dropped; the other way round, both would be discarded.
    const auto r = run_command(tool + " " + args + " 2>&1 >/dev/null", 60, base_testing::ErrorOutput::inherited);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.output, message) << args;
  }
  // A successful decode also describes the image on standard error, apart from the picture on
  // standard output. Only the size line is looked for, so other lines may come and go.
  const auto r = run_command(tool + " decode " + q(dir / "rose.png") + " 2>&1 >/dev/null", 60,
                             base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("size: 70x46 Rgb U8"), std::string::npos) << r.output;
}

}  // namespace

namespace {

// `probe` answers the size from the header, or the probe's refusal; `decode`
// writes float images as PFM, which pamtopfm's own file comes back as.
TEST(VarnostaImage, ProbesAndWritesFloatsAsPfm) {
  REQUIRE_TOOLS("convert", "pamtopfm", "pfmtopam");
  base_testing::TempDir dir;
  ok("convert rose: " + q(dir / "rose.gif") + " && convert rose: " + q(dir / "rose.png") + " && convert rose: " +
     q(dir / "rose.ppm") + " && pamtopfm < " + q(dir / "rose.ppm") + " > " + q(dir / "rose.pfm"));
  EXPECT_EQ(ok(tool + " probe " + q(dir / "rose.gif")), "70 46\n");
  // The streams are merged because the refusal goes to standard error, and the exact comparison
  // also shows that nothing else was printed.
  const auto refused = run_command(tool + " probe " + q(dir / "rose.png"), 60, base_testing::ErrorOutput::merged);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output, "Png: no header-only size probe\n");
  ok(tool + " decode " + q(dir / "rose.pfm") + " > " + q(dir / "ours.pfm"));
  // The whole file: the header and three floats a pixel, nothing cut.
  const std::string header = "PF\n70 46\n-1.0\n";
  EXPECT_EQ(ok("head -c " + std::to_string(header.size()) + " " + q(dir / "ours.pfm")), header);
  // The header is 14 bytes and the samples 70 * 46 * 12 = 38640, so the file has 38654.
  EXPECT_EQ(std::filesystem::file_size(dir / "ours.pfm"), header.size() + 70U * 46 * 12);
  // netpbm's reader (at its own maxval: its complaints are kept) and
  // ImageMagick's at 16 bits read our file as pamtopfm's.
  const std::function<base_testing::CommandResult(const std::filesystem::path&)> readers[] = {
      [](const std::filesystem::path& pfm) {
        return run_command("pfmtopam < " + q(pfm), 60, base_testing::ErrorOutput::merged);
      },
      [](const std::filesystem::path& pfm) { return base_testing::pfm_16_bits(pfm.string()); },
  };
  // `bytes` is the least number of bytes a pixel takes in the reader's output: 3 for pfmtopam,
  // then 6 for the 16-bit reader. That makes 9660 and 19320 bytes, and the strict comparison
  // leaves room for a header. The doubling relies on the order of `readers`.
  for (std::size_t bytes = 3; const auto& read : readers) {
    const auto theirs = read(dir / "rose.pfm");
    ASSERT_EQ(theirs.status, 0) << theirs.output.substr(0, 200);
    EXPECT_GT(theirs.output.size(), 70U * 46 * bytes);
    const auto ours = read(dir / "ours.pfm");
    ASSERT_EQ(ours.status, 0) << ours.output.substr(0, 200);
    // Compared inside EXPECT_TRUE so that a failure prints the sample width and not two binary
    // images.
    EXPECT_TRUE(ours.output == theirs.output) << bytes;
    bytes *= 2;
  }
}

TEST(VarnostaImage, JpegRunsTheDecoderAlone) {
  REQUIRE_TOOLS("convert", "cjpeg", "jpegtran", "dump2dcm", "dcmcjpeg", "dcmdjpeg", "dcmdump");
  base_testing::TempDir dir;
  // jpegtran -arithmetic recodes the files without touching their coefficients, giving
  // arithmetic-coded input in both RGB and CMYK form.
  ok("convert rose: " + q(dir / "rose.ppm") + " && cjpeg " + q(dir / "rose.ppm") + " | jpegtran -arithmetic > " +
     q(dir / "arith.jpg") + " && convert " + q(dir / "rose.ppm") + " -colorspace CMYK " + q(dir / "ycck.jpg") +
     " && jpegtran -arithmetic " + q(dir / "ycck.jpg") + " > " + q(dir / "ycck-arith.jpg"));
  // Without orientation or metadata to apply, the route gives the same.
  const std::string rgb = ok(tool + " jpeg " + q(dir / "arith.jpg"));
  EXPECT_TRUE(rgb.starts_with("P6\n70 46\n255\n")) << rgb.substr(0, 20);
  EXPECT_EQ(rgb, ok(tool + " decode " + q(dir / "arith.jpg")));
  // The Adobe transform is the caller's: 2 is YCCK, as the route reads it.
  const std::string cmyk = ok(tool + " jpeg " + q(dir / "ycck-arith.jpg") + " --adobe 2");
  EXPECT_TRUE(cmyk.starts_with("P7\nWIDTH 70\nHEIGHT 46\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n"));
  EXPECT_EQ(cmyk, ok(tool + " decode " + q(dir / "ycck-arith.jpg")));
  // Leaving the option out must change the pixels; otherwise the equality above would also hold if
  // --adobe were ignored.
  EXPECT_NE(cmyk, ok(tool + " jpeg " + q(dir / "ycck-arith.jpg")));
  // 12-bit samples come out with maxval 65535.
  const auto twelve = jpeg_testing::dcmtk_stream(dir, jpeg_testing::twelve_bit_samples(24, 16), 24, 16, "+ee");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool reads it.
  std::ofstream(dir / "twelve.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(twelve.stream.data()), static_cast<std::streamsize>(twelve.stream.size()));
  const std::string wide = ok(tool + " jpeg " + q(dir / "twelve.jpg"));
  // Each sample takes two bytes: a 15-byte header and 24 * 16 * 2 = 768 bytes make 783.
  EXPECT_EQ(wide.size(), std::string("P5\n24 16\n65535\n").size() + 24 * 16 * 2);
  EXPECT_TRUE(wide.starts_with("P5\n24 16\n65535\n"));

  // A cut file: the image and "incomplete"; limits and bad options refused.
  ok("head -c -2 " + q(dir / "arith.jpg") + " > " + q(dir / "cut.jpg"));
  // The two bytes cut off are the length of JPEG's end marker. The picture still counts as
  // decoded, so the status stays 0 and only the message tells of the cut.
  auto r = run_command(tool + " jpeg " + q(dir / "cut.jpg") + " 2>&1 >/dev/null", 60,
                       base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "incomplete\n");
  // The limits are tested against known sizes: 3220 pixels, and at three bytes each 9660, one more
  // than the 9659 allowed. 256 is the first number that doesn't fit in a byte.
  const std::pair<std::string, std::string> failures[] = {
      {" --max-pixels 100", "limit exceeded: 3220 pixels exceed max 100\n"},
      {" --max-alloc 9659", "limit exceeded: 9660 bytes exceed max_alloc 9659\n"},
      {" --adobe 256", "unknown or incomplete option --adobe\n"},
  };
  for (const auto& [options, message] : failures) {
    r = run_command(tool + " jpeg " + q(dir / "arith.jpg") + options + " 2>&1 >/dev/null", 60,
                    base_testing::ErrorOutput::inherited);
    EXPECT_EQ(r.status, 2) << options;
    // Only the start is compared, since more text may follow the message.
    EXPECT_TRUE(r.output.starts_with(message)) << options << ": " << r.output;
  }
}

}  // namespace
