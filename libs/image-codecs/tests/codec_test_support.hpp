#pragma once

#include "image-codecs/decode_image.hpp"

#include "image_test_support.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <variant>

// Helpers of the tests of the decoders under codecs/: decoding with the
// generous limits, describing an outcome as text, and little byte builders.
namespace codec_test {

using namespace varnosta::image;
using image_test::Bytes;
using image_test::q;
using image_test::run;
using L = ChannelLayout;
using S = SampleType;

inline std::expected<DecodedImage, ImageError> decode(ImageFormat f, const Bytes& b,
                                                      const DecodeLimits& limits = image_test::generous_limits()) {
  return decode_image(f, b, limits);
}

// "ok" or the error's display text.
inline std::string outcome(const std::expected<DecodedImage, ImageError>& r) {
  return r ? std::string("ok") : fmt_image_error(r.error());
}

inline Bytes pixels(const DecodedImage& image) { return Bytes(image.pixels().begin(), image.pixels().end()); }

inline Bytes u16_bytes(std::initializer_list<std::uint16_t> values) {
  Bytes out;
  for (const std::uint16_t v : values) {
    std::uint8_t two[2];
    std::memcpy(two, &v, 2);
    out.insert(out.end(), two, two + 2);
  }
  return out;
}

inline std::vector<float> floats(const DecodedImage& image) {
  std::vector<float> out(image.pixels().size() / 4);
  std::memcpy(out.data(), image.pixels().data(), out.size() * 4);
  return out;
}

// Little-endian and big-endian writers.
inline void le16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void le32(Bytes& b, std::uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}
inline void le64(Bytes& b, std::uint64_t v) {
  le32(b, static_cast<std::uint32_t>(v));
  le32(b, static_cast<std::uint32_t>(v >> 32));
}
inline void be16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void be32(Bytes& b, std::uint32_t v) {
  be16(b, v >> 16);
  be16(b, v & 0xFFFF);
}
inline void text(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
inline void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A Netpbm reference as 8-bit or native 16-bit samples of the same layout.
inline Bytes reference_samples(const image_test::Netpbm& n) {
  if (n.maxval < 256) return n.raster;
  Bytes out;
  for (std::size_t i = 0; i + 1 < n.raster.size(); i += 2) {
    const std::uint16_t v = static_cast<std::uint16_t>(n.raster[i] << 8 | n.raster[i + 1]);
    std::uint8_t two[2];
    std::memcpy(two, &v, 2);
    out.insert(out.end(), two, two + 2);
  }
  return out;
}

// The largest difference between two sample buffers of one type, at least
// one sample compared.
inline int max_difference(const Bytes& a, const Bytes& b, bool wide = false) {
  EXPECT_EQ(a.size(), b.size());
  EXPECT_FALSE(a.empty());
  int worst = 0;
  const std::size_t step = wide ? 2 : 1;
  for (std::size_t i = 0; i + step <= std::min(a.size(), b.size()); i += step) {
    int x = a[i], y = b[i];
    if (wide) {
      std::uint16_t p, r;
      std::memcpy(&p, a.data() + i, 2);
      std::memcpy(&r, b.data() + i, 2);
      x = p;
      y = r;
    }
    worst = std::max(worst, std::abs(x - y));
  }
  return worst;
}

inline Bytes join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A temporary folder for the fixtures of one test.
struct Dir {
  base_testing::TempDir dir;
  std::filesystem::path file(const std::string& name) const { return dir.path() / name; }
};

// ImageMagick's rose (70 x 46) as PPM, and as PNG with an alpha ramp.
struct Rose : Dir {
  std::filesystem::path ppm = file("rose.ppm");
  std::filesystem::path alpha = file("rose-alpha.png");
  Rose() {
    run(fmt::format("convert rose: {}", q(ppm)));
    run(fmt::format("convert rose: -alpha set -channel A -fx 'i/w' +channel {}", q(alpha)));
  }
};

}  // namespace codec_test
