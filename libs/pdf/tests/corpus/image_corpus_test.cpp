// Image XObject data against pdfimages: every CCITT fax image of the shared
// corpus decodes to the bitmap pdfimages extracts, and `varnosta-cos image`
// writes netpbm files that agree with pdfimages' (or with the samples where
// pdfimages converts them).
#include "pdf/image_data.hpp"

#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

namespace fs = std::filesystem;

std::string corpus_dir() { return base_testing::corpus_dir().string(); }
std::string varnosta_cos() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-cos"; }

using base_testing::CommandResult;
using base_testing::shell_quote;
using base_testing::TempDir;

// The commands pick where their messages go themselves.
CommandResult run(const std::string& command) {
  return base_testing::run_command(command, 120, base_testing::ErrorOutput::inherited);
}


// A netpbm image: P4 (bits, 1 for black), P5, P6 or P7 with its raster.
struct Netpbm {
  std::string magic;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t maxval = 1;
  std::uint64_t depth = 1;
  std::string tupltype;
  ByteBuffer raster;
};

std::optional<Netpbm> parse_netpbm(const ByteBuffer& bytes) {
  Netpbm image;
  std::size_t at = 0;
  auto skip_space = [&] {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(bytes[at]) != 0) {
        ++at;
      } else {
        break;
      }
    }
  };
  auto token = [&] {
    skip_space();
    std::string t;
    while (at < bytes.size() && std::isspace(bytes[at]) == 0) t += static_cast<char>(bytes[at++]);
    return t;
  };
  image.magic = token();
  if (image.magic == "P7") {
    for (std::string key = token(); key != "ENDHDR" && !key.empty(); key = token()) {
      const std::string value = token();
      if (key == "WIDTH") image.width = std::stoull(value);
      if (key == "HEIGHT") image.height = std::stoull(value);
      if (key == "DEPTH") image.depth = std::stoull(value);
      if (key == "MAXVAL") image.maxval = std::stoull(value);
      if (key == "TUPLTYPE") image.tupltype = value;
    }
  } else if (image.magic == "P4" || image.magic == "P5" || image.magic == "P6") {
    image.width = std::stoull(token());
    image.height = std::stoull(token());
    if (image.magic != "P4") image.maxval = std::stoull(token());
    image.depth = image.magic == "P6" ? 3 : 1;
  } else {
    return std::nullopt;
  }
  ++at;  // the single white-space byte before the raster
  if (at > bytes.size()) return std::nullopt;
  image.raster.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return image;
}

// Pixel x of a P4 row (true for black).
bool pbm_black(const Netpbm& pbm, std::uint64_t x, std::uint64_t y) {
  const std::uint64_t row = (pbm.width + 7) / 8;
  return ((pbm.raster.at(y * row + x / 8) >> (7 - x % 8)) & 1) != 0;
}

// Two rasters agree; for P4, padding bits aside.
bool same_raster(const Netpbm& a, const Netpbm& b) {
  if (a.magic != b.magic || a.width != b.width || a.height != b.height) return false;
  if (a.magic != "P4") return a.raster == b.raster;
  if (a.raster.size() != b.raster.size() || a.raster.size() < (a.width + 7) / 8 * a.height)
    return false;
  for (std::uint64_t y = 0; y < a.height; ++y) {
    for (std::uint64_t x = 0; x < a.width; ++x) {
      if (pbm_black(a, x, y) != pbm_black(b, x, y)) return false;
    }
  }
  return true;
}

// Our image agrees with pdfimages': the same raster, or, where pdfimages
// writes gray as PPM, each of its pixels three times our sample.
bool same_image(const Netpbm& ours, const Netpbm& theirs) {
  if (ours.magic == "P5" && theirs.magic == "P6") {
    if (ours.width != theirs.width || ours.height != theirs.height ||
        ours.maxval != theirs.maxval || theirs.raster.size() != ours.raster.size() * 3) {
      return false;
    }
    for (std::size_t i = 0; i < ours.raster.size(); ++i) {
      for (std::size_t c = 0; c < 3; ++c) {
        if (theirs.raster[3 * i + c] != ours.raster[i]) return false;
      }
    }
    return true;
  }
  return same_raster(ours, theirs);
}

// The images pdfimages lists: its index and the object number.
struct ListedImage {
  int index = 0;
  std::uint32_t object = 0;
  std::string encoding;
};

std::vector<ListedImage> pdfimages_list(const std::string& file) {
  std::vector<ListedImage> images;
  const CommandResult list = run("pdfimages -list " + shell_quote(file) + " 2>/dev/null");
  std::istringstream lines(list.output);
  std::string line;
  int index = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() < 12 || f[0] == "page" || f[0].starts_with("-")) continue;
    ListedImage image;
    image.index = index++;
    image.object = static_cast<std::uint32_t>(std::stoul(f[10]));
    image.encoding = f[8];
    images.push_back(image);
  }
  return images;
}

// Whether the file holds an image whose last filter is CCITTFaxDecode.
bool has_ccitt_image(const std::string& path) {
  const ByteBuffer bytes = base_testing::read_file_bytes(corpus_dir() + "/" + path);
  // Fax parameters are written as /K, /Columns or the filter's name; a file
  // without "CCITTFax" or "/CCF" in it may still hide one in an object
  // stream, so those are opened too.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.find("CCITTFax") == std::string_view::npos &&
      text.find("/CCF") == std::string_view::npos && text.find("/ObjStm") == std::string_view::npos) {
    return false;
  }
  auto document = open_document(std::make_shared<const ByteBuffer>(bytes), SecurityCredentials::none());
  if (!document) return false;
  for (std::uint32_t n : list_object_numbers(*document)) {
    SharedObject object = get_object(*document, n, object_generation(*document, n));
    const CosStream* s = object->as_stream();
    if (s == nullptr) continue;
    auto chain = stream_filter_names(*s);
    if (chain && !chain->empty() && chain->back().kind.tag == FilterKind::CCITTFaxDecode) return true;
  }
  return false;
}

// What the checks of the fax images of some files came to.
struct FaxImageTally {
  int compared = 0;
  bool black_is_1_seen = false;
};

// Each CCITT image of the file decodes to the bitmap pdfimages extracts, and
// `varnosta-cos image` writes the same bitmap.
void check_fax_images(const std::string& path, FaxImageTally& tally) {
  SCOPED_TRACE(path);
  const std::string file = corpus_dir() + "/" + path;
  TempDir dir;
  ASSERT_EQ(run("pdfimages " + shell_quote(file) + " " + shell_quote((dir / "img").string()) +
                " 2>/dev/null")
                .status,
            0);
  auto document = open_document(std::make_shared<const ByteBuffer>(base_testing::read_file_bytes(file)),
                                SecurityCredentials::none());
  ASSERT_TRUE(document);
  for (const ListedImage& listed : pdfimages_list(file)) {
    if (listed.encoding != "ccitt") continue;
    SCOPED_TRACE(fmt::format("object {}", listed.object));
    auto pbm = parse_netpbm(base_testing::read_file_bytes(dir / fmt::format("img-{:03}.pbm", listed.index)));
    ASSERT_TRUE(pbm);
    ASSERT_EQ(pbm->magic, "P4");
    SharedObject object =
        get_object(*document, listed.object, object_generation(*document, listed.object));
    ASSERT_NE(object->as_stream(), nullptr);
    ImageDecodeBudget budget{1ULL << 32, 0};
    auto samples =
        decode_image_xobject_data(budget, *document, *object->as_stream(), document->decode_limit());
    ASSERT_TRUE(samples) << samples.error().text();
    ASSERT_EQ(dict_get_integer(object->as_stream()->dict, "Width"),
              static_cast<std::int64_t>(pbm->width));
    const std::uint64_t row = (pbm->width + 7) / 8;
    ASSERT_EQ(samples->size(), row * pbm->height);
    // pdfimages writes the samples as gray, 0 for black, as a PBM (1 for
    // black). With /BlackIs1 the samples have 1 for the fax's black
    // pixels, which a viewer then shows as white, and so does pdfimages.
    auto fax = read_fax_parameters(*document, *object->as_stream());
    ASSERT_TRUE(fax);
    tally.black_is_1_seen = tally.black_is_1_seen || fax->black_is_1;
    std::uint64_t differences = 0;
    for (std::uint64_t y = 0; y < pbm->height; ++y) {
      for (std::uint64_t x = 0; x < pbm->width; ++x) {
        const bool one = (((*samples)[y * row + x / 8] >> (7 - x % 8)) & 1) != 0;
        if (pbm_black(*pbm, x, y) == one) ++differences;
      }
    }
    EXPECT_EQ(differences, 0u);
    ++tally.compared;

    const CommandResult ours = run(
        fmt::format("{} image {} {}", shell_quote(varnosta_cos()), shell_quote(file), listed.object));
    ASSERT_EQ(ours.status, 0);
    auto written = parse_netpbm(ByteBuffer(ours.output.begin(), ours.output.end()));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->magic, "P4");
    EXPECT_EQ(written->width, pbm->width);
    EXPECT_EQ(written->height, pbm->height);
    EXPECT_TRUE(same_raster(*written, *pbm));
  }
}

#define REQUIRE_IMAGE_TOOLS()                                                        \
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");                                            \
  TOLVANESK_REQUIRE(fs::exists(varnosta_cos()), "varnosta-cos (" << varnosta_cos() << ")")

// The fax images of the default run's sample.
TEST(ImageCorpus, CcittImagesOfTheSampleDecodeToWhatPdfimagesExtracts) {
  REQUIRE_IMAGE_TOOLS();
  TOLVANESK_REQUIRE_CORPUS();
  FaxImageTally tally;
  for (const base_testing::CorpusFile& f : base_testing::corpus_sample()) {
    if (has_ccitt_image(f.path)) check_fax_images(f.path, tally);
  }
  // fax-decode-parms.pdf holds two.
  EXPECT_GE(tally.compared, 2);
}

// Every fax image of the corpus.
TEST(HeavyImageCorpus, CcittImagesDecodeToWhatPdfimagesExtracts) {
  REQUIRE_IMAGE_TOOLS();
  TOLVANESK_REQUIRE_CORPUS();
  // Every PDF file of the corpus, those outside the manifest included.
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(corpus_dir())) {
    if (entry.is_regular_file() && entry.path().extension() == ".pdf") {
      paths.push_back(fs::relative(entry.path(), corpus_dir()).string());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    if (has_ccitt_image(path)) files.push_back(path);
  }
  // The corpus holds five such files: imagemagick-CCITTFaxDecode,
  // fax-decode-parms, the two numeric-and-string files and t89-halftone.
  ASSERT_GE(files.size(), 5u);
  FaxImageTally tally;
  for (const std::string& path : files) check_fax_images(path, tally);
  EXPECT_GE(tally.compared, 9);
  EXPECT_TRUE(tally.black_is_1_seen);
}

// --- varnosta-cos image on images made here --------------------------------

ByteBuffer zlib_of(std::span<const std::uint8_t> data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  ByteBuffer out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// A one-page PDF drawing one image XObject (object 4) of the given
// dictionary entries and samples, Flate-compressed.
std::string one_image_pdf(const std::string& entries, std::span<const std::uint8_t> samples,
                          const std::string& extra_object = {}) {
  const ByteBuffer data = zlib_of(samples);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Im 4 0 R >> "
      ">> "
      "/Contents 5 0 R >>",
      fmt::format(
          "<< /Type /XObject /Subtype /Image {} /Filter /FlateDecode /Length {} >>\nstream\n",
          entries, data.size()) +
          std::string(data.begin(), data.end()) + "\nendstream",
      "<< /Length 29 >>\nstream\nq 100 0 0 100 0 0 cm /Im Do Q\nendstream",
  };
  if (!extra_object.empty()) objects.push_back(extra_object);
  std::string text = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(text.size());
    text += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = text.size();
  text += fmt::format("xref\n0 {}\n0000000000 65535 f\r\n", objects.size() + 1);
  for (std::size_t o : offsets) text += fmt::format("{:010} 00000 n\r\n", o);
  text += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                      objects.size() + 1, xref);
  return text;
}

ByteBuffer ramp(std::size_t n, unsigned step) {
  ByteBuffer out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * step + i / 7);
  return out;
}

class VarnostaCosImage : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_IMAGE_TOOLS();
  }
  // Writes the PDF, runs the command on object 4, and answers its output.
  CommandResult image_of(const std::string& pdf) {
    const fs::path file = dir_ / "in.pdf";
    std::ofstream(file, std::ios::binary) << pdf;
    return run(fmt::format("{} image {} 4 0 2>&1", shell_quote(varnosta_cos()),
                           shell_quote(file.string())));
  }
  // pdfimages' file of the same image (its only one) with the given option.
  std::optional<Netpbm> pdfimages_of(const char* suffix) {
    const fs::path file = dir_ / "in.pdf";
    if (run(fmt::format("pdfimages {} {} 2>/dev/null", shell_quote(file.string()),
                        shell_quote((dir_ / "p").string())))
            .status != 0) {
      return std::nullopt;
    }
    return parse_netpbm(base_testing::read_file_bytes(dir_ / fmt::format("p-000.{}", suffix)));
  }
  TempDir dir_;
};

TEST_F(VarnostaCosImage, GrayRgbAndIndexedAgreeWithPdfimages) {
  struct Case {
    const char* what;
    std::string entries;
    std::size_t bytes;
    const char* magic;
    const char* suffix;
    std::string extra;
  };
  const Case cases[] = {
      {"gray 8", "/Width 13 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 8", 13 * 5, "P5",
       "ppm", ""},
      {"gray 4", "/Width 13 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 4", 7 * 5, "P5",
       "ppm", ""},
      {"gray 2", "/Width 13 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 2", 4 * 5, "P5",
       "ppm", ""},
      {"gray 1", "/Width 13 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 1", 2 * 5, "P4",
       "pbm", ""},
      {"rgb 8", "/Width 9 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8", 27 * 4, "P6",
       "ppm", ""},
      {"icc rgb", "/Width 9 /Height 4 /ColorSpace [/ICCBased 6 0 R] /BitsPerComponent 8", 27 * 4,
       "P6", "ppm", "<< /N 3 /Alternate /DeviceRGB /Length 0 >>\nstream\n\nendstream"},
      {"indexed 8",
       "/Width 10 /Height 3 /ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FF808080>] "
       "/BitsPerComponent 8",
       30, "P6", "ppm", ""},
      {"indexed 2",
       "/Width 10 /Height 3 /ColorSpace [/Indexed /DeviceRGB 3 6 0 R] /BitsPerComponent 2", 3 * 3,
       "P6", "ppm",
       "<< /Length 12 >>\nstream\n\xff\x00\x00\x00\xff\x00\x00\x00\xff\x80\x80\x80\nendstream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteBuffer samples = ramp(c.bytes, 37);
    if (std::string_view(c.what).starts_with("indexed 8")) {
      for (auto& s : samples) s %= 4;
    }
    const std::string pdf = one_image_pdf(c.entries, samples, c.extra);
    const CommandResult ours = image_of(pdf);
    ASSERT_EQ(ours.status, 0) << ours.output;
    auto written = parse_netpbm(ByteBuffer(ours.output.begin(), ours.output.end()));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->magic, c.magic);
    auto theirs = pdfimages_of(c.suffix);
    ASSERT_TRUE(theirs);
    EXPECT_TRUE(same_image(*written, *theirs))
        << written->magic << " " << written->width << "x" << written->height << " against "
        << theirs->magic << " " << theirs->width << "x" << theirs->height;
  }
}

TEST_F(VarnostaCosImage, SixteenBitsCmykAndErrors) {
  // 16-bit gray: P5 with maxval 65535, the samples as they are.
  const ByteBuffer wide = ramp(3 * 2 * 2, 91);
  CommandResult out = image_of(
      one_image_pdf("/Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 16", wide));
  ASSERT_EQ(out.status, 0) << out.output;
  auto gray16 = parse_netpbm(ByteBuffer(out.output.begin(), out.output.end()));
  ASSERT_TRUE(gray16);
  EXPECT_EQ(gray16->magic, "P5");
  EXPECT_EQ(gray16->maxval, 65535u);
  EXPECT_EQ(gray16->raster, wide);

  // CMYK: a PAM of four channels.
  const ByteBuffer cmyk = ramp(5 * 2 * 4, 13);
  out = image_of(
      one_image_pdf("/Width 5 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8", cmyk));
  ASSERT_EQ(out.status, 0) << out.output;
  EXPECT_TRUE(out.output.starts_with(
      "P7\nWIDTH 5\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n"));
  auto pam = parse_netpbm(ByteBuffer(out.output.begin(), out.output.end()));
  ASSERT_TRUE(pam);
  EXPECT_EQ(pam->tupltype, "CMYK");
  EXPECT_EQ(pam->raster, cmyk);

  // Filters the object layer does not decode give their error.
  const std::string jpeg_pdf = one_image_pdf(
      "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", ByteBuffer(4, 0));
  std::string dct = jpeg_pdf;
  dct.replace(dct.find("/Filter /FlateDecode"), 20, "/Filter [/FlateDecode /DCTDecode]");
  // The xref offsets are off now; the object layer repairs that.
  out = image_of(dct);
  EXPECT_EQ(out.status, 2);
  EXPECT_EQ(out.output, "stream data could not be decoded: unsupported filter: DCTDecode\n");

  out = image_of(one_image_pdf("/Width 2 /Height 2 /ColorSpace /DeviceN /BitsPerComponent 8",
                               ByteBuffer(4, 0)));
  EXPECT_EQ(out.status, 2);
  EXPECT_EQ(out.output, "colour space /DeviceN is not supported by this command\n");
}

}  // namespace
}  // namespace varnosta::pdf
