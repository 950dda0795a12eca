// The decoder against outside programs: files made by cjpeg and ImageMagick
// and their lossless copies by jpegtran (which keeps the coefficients), the
// samples of djpeg and ImageMagick, and dcmtk's 12-bit JPEG codec.
#include "jpeg/jpeg.hpp"

#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "jpeg_testing/dcmtk_stream.hpp"

#include <base_testing/require.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using varnosta::jpeg::decode_jpeg;
using varnosta::jpeg::JpegImage;
using varnosta::jpeg::JpegLimits;
using Bytes = std::vector<std::uint8_t>;

// Both limits lie far above the 140 x 92 x 4 = 51520 samples of the largest image here, so they
// never decide a result. The second needs the 64-bit operand, as shifting a 32-bit one by 32 is
// undefined.
constexpr JpegLimits roomy{1u << 30, std::uint64_t{1} << 32};

// A file that can't be opened gives an empty vector and no error here; it shows up later, when the
// bytes are decoded.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a command line that must succeed; its output is returned.
std::string run(const std::string& command) {
  // Error output is kept out of the result because callers parse it as raw image bytes.
  const auto result = run_command(command, 120, base_testing::ErrorOutput::discarded);
  // The check is non-fatal, as gtest's fatal ones need a function returning void. After a failure
  // the caller still goes on with whatever output there was.
  EXPECT_EQ(result.status, 0) << command;
  return result.output;
}

// A tool missing is a failure in CI and a skip elsewhere.
bool tools_present(std::initializer_list<const char*> names, std::string& missing) {
  // Names are appended to the caller's string, as in "djpeg, jpegtran". It must come in empty,
  // because its emptiness is also the return value.
  for (const char* name : names) {
    if (!base_testing::have_program(name)) missing += std::string(missing.empty() ? "" : ", ") + name;
  }
  return missing.empty();
}

// The list's commas sit inside the parentheses of tools_present, so they don't split the argument
// of the outer macro. The do-while gives missing_tools its own scope and lets the use end in a
// semicolon.
#define REQUIRE_TOOLS(...)                                                       \
  do {                                                                           \
    std::string missing_tools;                                                   \
    TOLVANESK_REQUIRE(tools_present({__VA_ARGS__}, missing_tools), missing_tools); \
  } while (false)

// The Adobe segment's transform byte, as the metadata reader finds it.
std::optional<std::uint8_t> adobe_transform(const Bytes& data) {
  // Walks the marker segments from just past the two SOI bytes.
  std::size_t pos = 2;
  while (pos + 4 <= data.size() && data[pos] == 0xFF) {
    const std::uint8_t code = data[pos + 1];
    // After SOS comes entropy-coded data, which has no length fields to step over, so the walk has
    // to end there.
    if (code == 0xDA || code == 0xD9) break;
    const std::size_t length = std::size_t{data[pos + 2]} << 8 | data[pos + 3];
    // The length counts its own two bytes but not the marker. A 14-byte segment starting at pos
    // therefore ends with the byte at pos + 15, the transform, and these two bounds cover that
    // read as well as the name at pos + 4 to pos + 8.
    if (code == 0xEE && length >= 14 && pos + 2 + length <= data.size() &&
        std::string(data.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                    data.begin() + static_cast<std::ptrdiff_t>(pos + 9)) == "Adobe") {
      return data[pos + 15];
    }
    pos += 2 + length;
  }
  return std::nullopt;
}

// Presence and value are passed separately, so a file without the segment (false, 0) stays
// distinct from one whose transform byte is 0.
std::expected<JpegImage, varnosta::jpeg::JpegError> decode(const Bytes& data) {
  const auto adobe = adobe_transform(data);
  return decode_jpeg(data, roomy, adobe.has_value(), adobe.value_or(0));
}

// Widens either sample type to int, so that 8-bit and 16-bit images share one comparison and
// differences can go negative.
std::vector<int> samples_of(const JpegImage& image) {
  if (const auto* narrow = std::get_if<std::vector<std::uint8_t>>(&image.samples)) {
    return std::vector<int>(narrow->begin(), narrow->end());
  }
  const auto& wide = std::get<std::vector<std::uint16_t>>(image.samples);
  return std::vector<int>(wide.begin(), wide.end());
}

// The samples of a binary PGM or PPM file.
struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;
  // Left empty when the text isn't P5 or P6 or is too short, which callers notice by checking the
  // size.
  std::vector<int> samples;
};

Pnm read_pnm(const std::string& text) {
  Pnm pnm;
  std::size_t pos = 2;
  // Skips white space, then reads digits, moving pos along. The calls below must therefore keep
  // the header's order: width, height, maxval.
  const auto number = [&] {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    int value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) value = value * 10 + (text[pos++] - '0');
    return value;
  };
  if (text.size() < 2 || text[0] != 'P' || (text[1] != '5' && text[1] != '6')) return pnm;
  pnm.channels = text[1] == '5' ? 1 : 3;
  pnm.width = number();
  pnm.height = number();
  const int maxval = number();
  // Exactly one white-space byte separates maxval from the samples. Skipping more could swallow
  // samples whose value happens to be 10 or 32.
  ++pos;
  const std::size_t count = std::size_t(pnm.width) * pnm.height * pnm.channels;
  const std::size_t bytes = maxval > 255 ? 2 : 1;
  if (text.size() < pos + count * bytes) return pnm;
  for (std::size_t i = 0; i < count; ++i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
    // Two-byte samples are big-endian: 0F FF gives 15 * 256 + 255 = 4095.
    pnm.samples.push_back(bytes == 2 ? at(2 * i) << 8 | at(2 * i + 1) : at(i));
  }
  return pnm;
}

struct Difference {
  int largest = 0;
  double psnr = 0;
};

// Only the length common to both is compared, so a size mismatch doesn't show in the result and
// has to be checked apart.
Difference compare(const std::vector<int>& a, const std::vector<int>& b, double peak = 255) {
  Difference d;
  double squares = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int delta = std::abs(a[i] - b[i]);
    d.largest = std::max(d.largest, delta);
    squares += double(delta) * delta;
  }
  const double mean = squares / double(std::max<std::size_t>(a.size(), 1));
  // Equal inputs would divide by zero, so 99 stands in for infinity. A difference of 1 everywhere
  // gives a mean of 1 and, at peak 255, 10 * log10(65025), about 48.1 dB.
  d.psnr = mean == 0 ? 99 : 10 * std::log10(peak * peak / mean);
  return d;
}

// The sources: rose at twice its size through cjpeg with each sampling,
// and a YCCK file through ImageMagick.
struct Source {
  // Also the stem of the file names: "420" gives 420.jpg and, with a twin's name,
  // 420-progressive.jpg.
  const char* name;
  const char* cjpeg;  // options, or nullptr for the YCCK file
};
// Factors are horizontal x vertical. A single pair applies to luma and leaves chroma at 1x1;
// "chroma-first" instead gives the second component more samples than luma.
const std::vector<Source> sources = {
    {"gray", "-grayscale"},        {"444", "-sample 1x1"}, {"422", "-sample 2x1"},
    {"440", "-sample 1x2"},        {"420", "-sample 2x2"}, {"311", "-sample 3x1"},
    {"411", "-sample 4x1"},        {"chroma-first", "-sample 1x1,2x2,1x1"}, {"ycck", nullptr},
};

struct Twin {
  const char* name;
  const char* jpegtran;
  // These two flags select the frame marker that the copy is expected to carry.
  bool arithmetic;
  bool progressive;
};
// "-restart 1" puts a restart marker after each MCU row, "-restart 1B" after each MCU.
const std::vector<Twin> twins = {
    {"arithmetic", "-arithmetic", true, false},
    {"progressive", "-progressive", false, true},
    {"arithmetic-progressive", "-arithmetic -progressive", true, true},
    {"restart-row", "-restart 1", false, false},
    {"restart-block", "-restart 1B", false, false},
    {"optimized", "-optimize", false, false},
};

class JpegReference : public ::testing::Test {
 protected:
  // Runs once, before any SetUp, and makes the files that all tests of the suite share. With a
  // tool missing it returns with dir_ still null, and SetUp then deals with the absence.
  static void SetUpTestSuite() {
    std::string missing;
    if (!tools_present({"convert", "cjpeg", "djpeg", "jpegtran"}, missing)) return;
    dir_ = std::make_unique<base_testing::TempDir>("jpeg-reference");
    const fs::path rose = path("rose.ppm");
    // The built-in rose is 70 x 46, so doubling gives the 140 x 92 that the tests count on.
    // Neither is a multiple of 8, which leaves partial blocks at the right and bottom edges.
    run("convert rose: -resize 200% " + shell_quote(rose.string()));
    for (const Source& s : sources) {
      const fs::path jpeg = path(std::string(s.name) + ".jpg");
      if (s.cjpeg != nullptr) {
        run(std::string("cjpeg ") + s.cjpeg + " " + shell_quote(rose.string()) + " > " + shell_quote(jpeg.string()));
      } else {
        run("convert " + shell_quote(rose.string()) + " -colorspace CMYK " + shell_quote(jpeg.string()));
      }
      for (const Twin& t : twins) {
        run(std::string("jpegtran ") + t.jpegtran + " " + shell_quote(jpeg.string()) + " > " +
            shell_quote(path(std::string(s.name) + "-" + t.name + ".jpg").string()));
      }
    }
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // A skip or fatal failure raised in SetUp keeps gtest from running the test body, which would
  // otherwise reach path() with a null dir_.
  void SetUp() override { REQUIRE_TOOLS("convert", "cjpeg", "djpeg", "jpegtran"); }

  static fs::path path(const std::string& name) { return dir_->file(name); }
  static Bytes file(const std::string& name) { return read_file(path(name)); }

  // Static because gtest builds a new fixture object for each test, while the files have to
  // outlive them.
  static std::unique_ptr<base_testing::TempDir> dir_;
};

std::unique_ptr<base_testing::TempDir> JpegReference::dir_;

TEST_F(JpegReference, LosslessCopiesDecodeToTheSameSamples) {
  int compared = 0;
  for (const Source& s : sources) {
    const Bytes source = file(std::string(s.name) + ".jpg");
    const auto expected = decode(source);
    ASSERT_TRUE(expected) << s.name << ": " << expected.error().message;
    EXPECT_FALSE(expected->incomplete) << s.name;
    EXPECT_EQ(expected->width, 140u);
    EXPECT_EQ(expected->height, 92u);
    for (const Twin& t : twins) {
      const std::string name = std::string(s.name) + "-" + t.name;
      const Bytes twin = file(name + ".jpg");
      const auto frame = varnosta::jpeg::probe_jpeg_frame(twin);
      ASSERT_TRUE(frame) << name;
      // Frame markers: C0 baseline, C2 progressive, C9 arithmetic sequential, CA arithmetic
      // progressive. The restart and optimized copies also land on C0, but the check below leaves
      // them out.
      const std::uint8_t code = t.arithmetic ? (t.progressive ? 0xCA : 0xC9) : (t.progressive ? 0xC2 : 0xC0);
      if (t.arithmetic || t.progressive) {
        EXPECT_EQ(frame->first, code) << name;
      }
      // The transform steers colour conversion, so a copy that lost it could differ in samples
      // though its coefficients are the same. Two absent values count as equal.
      EXPECT_EQ(adobe_transform(twin), adobe_transform(source)) << name;
      const auto result = decode(twin);
      ASSERT_TRUE(result) << name << ": " << result.error().message;
      EXPECT_FALSE(result->incomplete) << name;
      EXPECT_EQ(result->components, expected->components) << name;
      // Comparing inside EXPECT_TRUE keeps a failure to one line with the name instead of printing
      // the vectors.
      EXPECT_TRUE(samples_of(*result) == samples_of(*expected)) << name << " differs from its source";
      ++compared;
    }
  }
  // Nine sources times six twins; the count shows that the loops really ran over everything.
  EXPECT_EQ(compared, 54);
  EXPECT_EQ(adobe_transform(file("ycck-arithmetic.jpg")), 2);
}

TEST_F(JpegReference, MatchesDjpegWithinFour) {
  int compared = 0;
  for (const char* source : {"gray", "444", "422", "440", "420"}) {
    for (const std::string& name : {std::string(source), std::string(source) + "-arithmetic"}) {
      const auto ours = decode(file(name + ".jpg"));
      ASSERT_TRUE(ours) << name << ": " << ours.error().message;
      const Pnm reference = read_pnm(run("djpeg -dct float " + shell_quote(path(name + ".jpg").string())));
      // Without this, a failed djpeg would give no samples, and compare would report a perfect 99
      // dB over nothing.
      ASSERT_EQ(reference.samples.size(), std::size_t{140} * 92 * ours->components) << name;
      const Difference d = compare(samples_of(*ours), reference.samples);
      EXPECT_LE(d.largest, 4) << name;
      // 50 dB at peak 255 allows a mean square of about 0.65, so differences near 4 may occur only
      // rarely.
      EXPECT_GE(d.psnr, 50.0) << name;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 10);
}

TEST_F(JpegReference, YcckMatchesImageMagickWithinFour) {
  const auto ours = decode(file("ycck.jpg"));
  ASSERT_TRUE(ours) << ours.error().message;
  ASSERT_EQ(ours->components, 4);
  // The cmyk: output is headerless, four interleaved bytes per pixel, so it is taken as samples
  // directly.
  const std::string cmyk = run("convert " + shell_quote(path("ycck.jpg").string()) + " -depth 8 cmyk:-");
  std::vector<int> theirs;
  // Plain char may be signed, and a sample of 200 would then come out as -56.
  for (char c : cmyk) theirs.push_back(static_cast<unsigned char>(c));
  ASSERT_EQ(theirs.size(), std::size_t{140} * 92 * 4);
  EXPECT_LE(compare(samples_of(*ours), theirs).largest, 4);
}

TEST_F(JpegReference, TruncatedFilesKeepWhatWasDecoded) {
  // With a single component each MCU is one 8 x 8 block, so the scan's order is plain row order,
  // on which the block arithmetic below relies.
  const Bytes whole = file("gray.jpg");
  const auto full = decode(whole);
  ASSERT_TRUE(full) << full.error().message;
  // Where the scan's data starts: past the SOS segment.
  std::size_t scan = 0;
  for (std::size_t i = 2; i + 3 < whole.size(); ++i) {
    if (whole[i] == 0xFF && whole[i + 1] == 0xDA) {
      scan = i + 2 + (std::size_t{whole[i + 2]} << 8 | whole[i + 3]);
      break;
    }
  }
  ASSERT_GT(scan, 0u);
  // Confirms that the last two bytes are EOI, so that dropping two bytes removes the marker and no
  // scan data.
  ASSERT_EQ(whole[whole.size() - 2], 0xFF);
  ASSERT_EQ(whole[whole.size() - 1], 0xD9);

  // Without EOI: the same image, not incomplete.
  const auto no_eoi = decode(Bytes(whole.begin(), whole.end() - 2));
  ASSERT_TRUE(no_eoi) << no_eoi.error().message;
  EXPECT_FALSE(no_eoi->incomplete);
  EXPECT_TRUE(samples_of(*no_eoi) == samples_of(*full));

  // Cut halfway through the scan: the blocks before the failing one are
  // those of the whole file, the ones after it are flat.
  const std::size_t cut_at = scan + (whole.size() - 2 - scan) / 2;
  const auto cut = decode(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut_at)));
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_TRUE(cut->incomplete);
  const std::vector<int> a = samples_of(*full);
  const std::vector<int> b = samples_of(*cut);
  const auto block_equal = [&](const std::vector<int>& x, const std::vector<int>& y, int bx, int by) {
    // Blocks at the edges are clipped: 92 rows leave 4 in the last block row, 140 columns leave 4
    // in the last block column.
    for (int row = by * 8; row < std::min(by * 8 + 8, 92); ++row) {
      for (int col = bx * 8; col < std::min(bx * 8 + 8, 140); ++col) {
        if (x[std::size_t(row) * 140 + col] != y[std::size_t(row) * 140 + col]) return false;
      }
    }
    return true;
  };
  // 128 is what a block with all coefficients zero decodes to after the level shift.
  const std::vector<int> flat(a.size(), 128);
  // Rounds up to whole blocks: 18 columns by 12 rows, 216 in all. Block 40, for example, lies in
  // column 4 of row 2.
  const int columns = (140 + 7) / 8;
  const int blocks = columns * ((92 + 7) / 8);
  // Stays at the block count when nothing differs, which the upper check below then rejects.
  int first_different = blocks;
  for (int m = 0; m < blocks; ++m) {
    if (!block_equal(a, b, m % columns, m / columns)) {
      first_different = m;
      break;
    }
  }
  EXPECT_GT(first_different, blocks / 4);
  EXPECT_LT(first_different, blocks);
  // The first differing block is left out, because data ran out inside it and it may hold part of
  // its coefficients.
  for (int m = first_different + 1; m < blocks; ++m) {
    EXPECT_TRUE(block_equal(b, flat, m % columns, m / columns)) << "block " << m;
  }

  // Cut inside the first MCU: the scan's error.
  const auto early = decode(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(scan + 2)));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().kind, varnosta::jpeg::JpegErrorKind::Malformed);
  EXPECT_EQ(early.error().message, "entropy-coded data ends before the scan does");

  // A progressive file cut after its first scan, inside the next scan's
  // header or inside its data.
  const Bytes progressive = file("gray-progressive.jpg");
  std::vector<std::size_t> scans;
  for (std::size_t i = 2; i + 1 < progressive.size(); ++i) {
    // Inside entropy-coded data an FF byte is followed by a stuffed 00 or a restart code, so FF DA
    // found there is a real SOS.
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) scans.push_back(i);
  }
  ASSERT_GE(scans.size(), 3u);
  const std::size_t second_data = scans[1] + 2 + (std::size_t{progressive[scans[1] + 2]} << 8 | progressive[scans[1] + 3]);
  // The first length stops 6 bytes into the second SOS segment, after its marker, length and two
  // more bytes; the other stops midway between that scan's data and the third SOS.
  for (const std::size_t length : {scans[1] + 6, second_data + (scans[2] - second_data) / 2}) {
    const auto result = decode(Bytes(progressive.begin(), progressive.begin() + static_cast<std::ptrdiff_t>(length)));
    ASSERT_TRUE(result) << length << ": " << result.error().message;
    EXPECT_TRUE(result->incomplete) << length;
  }

  // An arithmetic scan that ends at EOI needs no more data; cut at the end
  // of the file, it runs out.
  const Bytes arithmetic = file("gray-arithmetic.jpg");
  const auto at_eoi = decode(arithmetic);
  ASSERT_TRUE(at_eoi) << at_eoi.error().message;
  EXPECT_FALSE(at_eoi->incomplete);
  const auto ran_out = decode(Bytes(arithmetic.begin(), arithmetic.end() - 2));
  ASSERT_TRUE(ran_out) << ran_out.error().message;
  EXPECT_TRUE(ran_out->incomplete);
}

TEST_F(JpegReference, AMissingArithmeticRestartMarkerEndsTheScan) {
  const fs::path restarts = path("gray-arithmetic-restarts.jpg");
  // One block per restart interval, so losing a marker affects as little as possible.
  run("jpegtran -arithmetic -restart 1B " + shell_quote(path("gray.jpg").string()) + " > " +
      shell_quote(restarts.string()));
  const Bytes data = read_file(restarts);
  const auto whole = decode(data);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_FALSE(whole->incomplete);
  // Without the last RSTn the last block reports the data as ended.
  std::size_t last = 0;
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] == 0xFF && data[i + 1] >= 0xD0 && data[i + 1] <= 0xD7) last = i;
  }
  ASSERT_GT(last, 0u);
  Bytes damaged = data;
  // Only the two marker bytes go; the last block's data stays, now joined to the interval before
  // it.
  damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(last), damaged.begin() + static_cast<std::ptrdiff_t>(last + 2));
  const auto result = decode(damaged);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->incomplete);
  const std::vector<int> a = samples_of(*whole);
  const std::vector<int> b = samples_of(*result);
  // Everything but the last block row is the same.
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 140 * 88, b.begin()));
  EXPECT_FALSE(a == b);
}

// 12-bit files come from dcmtk's JPEG codec.
TEST(JpegTwelveBit, MatchesDcmtkWithinThree) {
  REQUIRE_TOOLS("dump2dcm", "dcmcjpeg", "dcmdjpeg", "dcmdump");
  base_testing::TempDir dir("jpeg-12bit");
  constexpr int width = 140;
  constexpr int height = 92;
  const Bytes raw = jpeg_testing::twelve_bit_samples(width, height);
  struct Mode {
    const char* option;
    std::uint8_t frame;
  };
  int compared = 0;
  // Extended sequential, spectral selection and full progression; the latter two share the
  // progressive frame marker.
  for (const Mode& mode : {Mode{"+ee", 0xC1}, Mode{"+es", 0xC2}, Mode{"+ep", 0xC2}}) {
    const jpeg_testing::DcmtkStream made = jpeg_testing::dcmtk_stream(dir, raw, width, height, mode.option);
    const auto frame = varnosta::jpeg::probe_jpeg_frame(made.stream);
    ASSERT_TRUE(frame) << mode.option;
    EXPECT_EQ(frame->first, mode.frame) << mode.option;
    EXPECT_EQ(frame->second, 12) << mode.option;
    ASSERT_EQ(made.reference.size(), raw.size()) << mode.option;

    const auto result = decode_jpeg(made.stream, roomy, false, 0);
    ASSERT_TRUE(result) << mode.option << ": " << result.error().message;
    ASSERT_EQ(result->components, 1);
    // std::get throws if the decoder returned 8-bit samples, so this also checks the sample type.
    const auto& samples = std::get<std::vector<std::uint16_t>>(result->samples);
    ASSERT_EQ(samples.size(), std::size_t{width} * height);
    std::vector<int> ours;
    std::vector<int> theirs;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Maps the full 16-bit range back to 12 bits: 65535 becomes 4095 and 32768 becomes 2047.53,
      // rounded to 2048.
      ours.push_back(static_cast<int>(std::lround(samples[i] * 4095.0 / 65535.0)));
      // The reference is little-endian, unlike PNM: FF 0F gives 4095.
      theirs.push_back(made.reference[2 * i] | made.reference[2 * i + 1] << 8);
    }
    EXPECT_LE(compare(ours, theirs, 4095).largest, 3) << mode.option;
    ++compared;
  }
  EXPECT_EQ(compared, 3);
}

}  // namespace
