#pragma once

#include "image-codecs/tiff.hpp"

#include "image_test_support.hpp"
#include "tiff_test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// The fixture matrix: base images made with ImageMagick and netpbm, copied
// by tiffcp into every compression, layout and byte order, and checked
// against libtiff's own readings of them.
namespace tiff_fixtures {

using image_test::Bytes;
using image_test::q;
namespace fs = std::filesystem;

enum class Check : std::uint8_t {
  Twin,      // only the uncompressed contiguous twin
  Tifftopnm, // also equal to tifftopnm (gray, 1-bit, min-is-white, palette, RGB)
};

struct Base {
  const char* name;
  const char* recipe;  // writes $OUT from $ROSE (rose:) and $GRAD (a 256 x 256 gradient)
  Check check;
  bool eight_bit;      // tiffcp separates planes and writes JPEG only for 8-bit samples
  bool floating;
  bool bilevel;
  bool palette = false;
  bool alpha = false;
};

inline const std::vector<Base>& bases() {
  static const std::vector<Base> list = {
      {"rgb8", "convert $ROSE -depth 8 -compress none $OUT", Check::Tifftopnm, true, false, false},
      {"rgb16", "convert $ROSE -depth 16 -compress none $OUT", Check::Tifftopnm, false, false, false},
      {"rgb32", "convert $ROSE -depth 32 -compress none $OUT", Check::Twin, false, false, false},
      // ImageMagick warns about a predictor tag on float files and exits with 1, the file written.
      {"float32", "convert $ROSE -define quantum:format=floating-point -depth 32 -compress none $OUT; test -s $OUT", Check::Twin, false, true, false},
      {"float64", "convert $ROSE -define quantum:format=floating-point -depth 64 -compress none $OUT; test -s $OUT", Check::Twin, false, true, false},
      {"float16", "convert $ROSE -define quantum:format=floating-point -depth 16 -compress none $OUT; test -s $OUT", Check::Twin, false, true, false},
      {"cmyk", "convert $ROSE -colorspace CMYK -compress none $OUT", Check::Twin, true, false, false},
      {"lab", "convert $ROSE -colorspace Lab -compress none $OUT", Check::Twin, true, false, false},
      {"gray", "convert $GRAD -colorspace gray -compress none $OUT", Check::Tifftopnm, true, false, false},
      {"palette", "convert $ROSE -colors 16 -type Palette -compress none $OUT", Check::Tifftopnm, false, false, false, true},
      {"bilevel", "convert $GRAD -type bilevel -depth 1 -compress none $OUT", Check::Tifftopnm, false, false, true},
      {"rgba", "convert $ROSE -alpha on -compress none $OUT", Check::Twin, true, false, false, false, true},
      {"associated", "convert $ROSE -alpha on -define tiff:alpha=associated -compress none $OUT", Check::Twin, true, false, false, false, true},
      {"white-gray", "convert $GRAD -colorspace gray -depth 8 pgm:- | pnmtotiff -miniswhite > $OUT", Check::Tifftopnm, true, false, false},
      {"white-bilevel", "convert $GRAD -type bilevel pbm:- | pnmtotiff -miniswhite > $OUT", Check::Tifftopnm, false, false, true},
  };
  return list;
}

struct Variant {
  const char* name;
  const char* args;
};

inline const std::vector<Variant>& variants() {
  static const std::vector<Variant> list = {
      {"none", "-c none -r 16"},     {"lzw", "-c lzw:2 -r 16"},        {"zip", "-c zip -r 16"},
      {"packbits", "-c packbits -r 16"}, {"jpeg", "-c jpeg -r 16"},  {"g4", "-c g4"},
      {"zip-float", "-c zip:3 -r 16"}, {"separate", "-p separate"}, {"tiles", "-t -w 16 -l 16"},
      {"lsb2msb", "-f lsb2msb"},     {"bigtiff", "-8"},                {"big-endian", "-B"},
      {"jpeg-lsb2msb", "-f lsb2msb -c jpeg -r 16"},
  };
  return list;
}

inline const Base& base_named(std::string_view name) {
  for (const Base& b : bases()) {
    if (b.name == name) return b;
  }
  throw std::invalid_argument(std::string(name));
}
inline const Variant& variant_named(std::string_view name) {
  for (const Variant& v : variants()) {
    if (v.name == name) return v;
  }
  throw std::invalid_argument(std::string(name));
}

// Whether tiffcp writes the variant of the base at all: it separates planes
// only for 8-bit samples and writes JPEG for 8-bit pages without alpha,
// predicts only whole-byte samples (not the 1-bit and 4-bit palette ones),
// writes the floating-point predictor only for floats and Group 4 only for
// one bit.
inline bool applies(const Base& b, const Variant& v) {
  const std::string n = v.name;
  if (n == "g4") return b.bilevel;
  if (n == "zip-float") return b.floating;
  if (n == "separate") return b.eight_bit;
  if (n.starts_with("jpeg")) return b.eight_bit && !b.alpha;
  if (n == "lzw") return !b.bilevel && !b.palette;
  return true;
}

struct Decoded {
  varnosta::image::ChannelLayout layout;
  varnosta::image::SampleType type;
  std::uint32_t width, height;
  Bytes pixels;
  std::vector<varnosta::image::FidelityNote> notes;
};

inline std::optional<Decoded> decode_file(const fs::path& path, std::optional<std::size_t> page = std::nullopt) {
  const Bytes file = image_test::read_file(path);
  auto image = varnosta::image::decode_tiff(file, page, image_test::generous_limits());
  EXPECT_TRUE(image) << path << ": " << (image ? "" : varnosta::image::fmt_image_error(image.error()));
  if (!image) return std::nullopt;
  return Decoded{image->layout(), image->sample_type(), image->width(), image->height(), tiff_test::pixels_of(*image),
                 image->notes};
}

// The files of one test: bases made on first use, variants by tiffcp.
class Fixtures {
 public:
  Fixtures() {
    image_test::run("convert rose: " + q(dir_ / "rose.ppm") + " && convert -size 256x256 gradient: " +
                    q(dir_ / "grad.png"));
  }

  fs::path base(const Base& b) {
    const fs::path out = dir_ / (std::string(b.name) + ".tif");
    if (!fs::exists(out)) {
      std::string cmd = b.recipe;
      const auto replace = [&](const std::string& key, const fs::path& value) {
        for (std::size_t at; (at = cmd.find(key)) != std::string::npos;) cmd.replace(at, key.size(), q(value));
      };
      replace("$ROSE", dir_ / "rose.ppm");
      replace("$GRAD", dir_ / "grad.png");
      replace("$OUT", out);
      image_test::run(cmd);
    }
    return out;
  }

  fs::path variant(const Base& b, const Variant& v) {
    const fs::path in = base(b);
    const fs::path out = dir_ / (std::string(b.name) + "-" + v.name + ".tif");
    image_test::run("tiffcp " + std::string(v.args) + " " + q(in) + " " + q(out));
    return out;
  }

  fs::path file(const std::string& name) const { return dir_ / name; }

 private:
  base_testing::TempDir dir_{"tiff-fixtures"};
};

// A PBM (P4) file as 8-bit gray samples (1 is black), in the form
// parse_netpbm gives for the other Netpbm files.
inline std::optional<image_test::Netpbm> parse_pbm(const Bytes& b) {
  if (b.size() < 3 || b[0] != 'P' || b[1] != '4') return std::nullopt;
  std::size_t pos = 2;
  std::uint32_t numbers[2] = {0, 0};
  for (std::uint32_t& v : numbers) {
    while (pos < b.size() && std::isspace(b[pos]) != 0) ++pos;
    while (pos < b.size() && std::isdigit(b[pos]) != 0) v = v * 10 + (b[pos++] - '0');
  }
  ++pos;
  image_test::Netpbm n;
  n.width = numbers[0];
  n.height = numbers[1];
  n.depth = 1;
  n.maxval = 255;
  const std::size_t row = (n.width + 7) / 8;
  if (b.size() < pos + row * n.height) return std::nullopt;
  for (std::uint32_t y = 0; y < n.height; ++y) {
    for (std::uint32_t x = 0; x < n.width; ++x) {
      const bool black = ((b[pos + y * row + x / 8] >> (7 - x % 8)) & 1) != 0;
      n.raster.push_back(black ? 0 : 255);
    }
  }
  return n;
}

// The decoded pixels of `path` against tifftopnm's.
inline void expect_tifftopnm(const fs::path& path, const Decoded& ours) {
  const Bytes pnm = image_test::run("tifftopnm " + q(path) + " 2>/dev/null");
  const auto n = pnm.size() > 1 && pnm[1] == '4' ? parse_pbm(pnm) : image_test::parse_netpbm(pnm);
  ASSERT_TRUE(n) << path;
  ASSERT_EQ(n->width, ours.width) << path;
  ASSERT_EQ(n->height, ours.height) << path;
  const Bytes& expected = n->raster;
  Bytes got = ours.pixels;
  if (ours.type == varnosta::image::SampleType::U16) {
    for (std::size_t i = 0; i + 1 < got.size(); i += 2) std::swap(got[i], got[i + 1]);
  }
  ASSERT_EQ(got.size(), expected.size()) << path;
  EXPECT_TRUE(got == expected) << path << " differs from tifftopnm";
}

// The largest difference to tiff2rgba's RGB reading of `path`.
inline int tiff2rgba_difference(Fixtures& f, const fs::path& path, const Decoded& ours) {
  const fs::path rgba = f.file(path.stem().string() + "-rgba.tif");
  const Bytes pnm = image_test::run("tiff2rgba -n " + q(path) + " " + q(rgba) + " && tifftopnm " + q(rgba) + " 2>/dev/null");
  const auto n = image_test::parse_netpbm(pnm);
  EXPECT_TRUE(n && n->raster.size() == ours.pixels.size()) << path;
  if (!n || n->raster.size() != ours.pixels.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < ours.pixels.size(); ++i) worst = std::max(worst, std::abs(ours.pixels[i] - n->raster[i]));
  return worst;
}

// One file of the matrix: it decodes to the samples of its uncompressed
// contiguous twin (JPEG YCbCr pages: within 2 of tiff2rgba), and the gray,
// 1-bit, min-is-white, palette and RGB ones to tifftopnm's.
inline void check_variant(Fixtures& f, const Base& b, const Variant& v) {
  SCOPED_TRACE(std::string(b.name) + " " + v.name);
  const fs::path path = f.variant(b, v);
  const auto ours = decode_file(path);
  ASSERT_TRUE(ours);
  const std::string photometric = image_test::run_text("tiffinfo " + q(path) + " 2>/dev/null | grep Photometric");
  const bool jpeg = std::string(v.name).starts_with("jpeg");
  if (jpeg && photometric.find("YCbCr") != std::string::npos) {
    EXPECT_LE(tiff2rgba_difference(f, path, *ours), 2);
    return;
  }
  const fs::path twin = f.file(std::string(b.name) + "-" + v.name + "-twin.tif");
  image_test::run("tiffcp -c none -p contig " + q(path) + " " + q(twin));
  auto expected = decode_file(twin);
  ASSERT_TRUE(expected);
  if (ours->layout == varnosta::image::ChannelLayout::Lab && expected->layout == varnosta::image::ChannelLayout::Rgb) {
    // tiffcp labels the decoded samples of a Lab JPEG as RGB: its twin holds
    // the stored L, a and b, which the Lab page re-encodes (a and b signed).
    for (std::size_t i = 0; i + 2 < expected->pixels.size(); i += 3) {
      expected->pixels[i + 1] ^= 0x80;
      expected->pixels[i + 2] ^= 0x80;
    }
    expected->layout = ours->layout;
  }
  EXPECT_EQ(ours->layout, expected->layout);
  EXPECT_EQ(ours->type, expected->type);
  ASSERT_EQ(ours->pixels.size(), expected->pixels.size());
  EXPECT_TRUE(ours->pixels == expected->pixels) << "differs from its twin";
  EXPECT_GT(ours->pixels.size(), 1000U);
  if (b.check == Check::Tifftopnm && !jpeg) expect_tifftopnm(path, *ours);
}

}  // namespace tiff_fixtures
