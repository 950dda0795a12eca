#include "resample.hpp"
#include "render_support.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace tovrin {
namespace {

TEST(Resampler, LimitsOnSizesBuffersAndTables) {
  struct Case {
    const char* name;
    std::uint64_t w, h, tw, th, bpp;
    std::int64_t length;  // -1: bpp × w × h
    bool interpolate;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"plain reduction", 100, 100, 50, 50, 3, -1, true, true},
      {"two bytes a pixel", 100, 100, 50, 50, 2, -1, false, false},
      {"length differs", 100, 100, 50, 50, 3, 29999, false, false},
      {"empty target", 100, 100, 0, 50, 1, -1, false, false},
      {"target past 65535", 100, 100, 65536, 50, 1, -1, false, false},
      {"source past 2^28 pixels", 20000, 20000, 100, 100, 1, -1, false, false},
      {"nearest target of 2^28 pixels", 100, 100, 16384, 16384, 1, -1, false, true},
      {"nearest target past 2^28 pixels", 100, 100, 16385, 16384, 1, -1, false, false},
      {"cubic: th × w past 2^28", 65536, 4, 100, 4097, 1, -1, true, false},
      {"cubic: a side past 2^20", 1048577, 2, 100, 2, 1, -1, true, false},
      {"cubic: RGBA both ways past 2^30", 16384, 16384, 8192, 8192, 4, -1, true, false},
      {"cubic: one pixel to 65535 squared", 1, 1, 65535, 65535, 1, -1, true, true},
      {"cubic: same size", 1000, 1000, 1000, 1000, 4, -1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t length = c.length < 0 ? c.bpp * c.w * c.h : static_cast<std::uint64_t>(c.length);
    EXPECT_EQ(scaler_limits_ok(c.w, c.h, c.tw, c.th, c.bpp, length, c.interpolate), c.ok);
  }
  const std::vector<std::uint8_t> two(8, 0);
  EXPECT_FALSE(resample_image(two, 2, 2, 4, 4, 2, ResampleKernel::Nearest)) << "two channels";
  EXPECT_FALSE(resample_image(two, 2, 2, 4, 4, 3, ResampleKernel::Nearest)) << "short data";
}

std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint32_t channels) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * channels);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        const double v = 127.5 + 120 * std::sin(0.21 * x + 0.13 * y + 1.7 * c);
        out[(std::size_t{y} * w + x) * channels + c] = static_cast<std::uint8_t>(std::lround(v));
      }
    }
  }
  return out;
}

TEST(Resampler, KernelsOnEveryChannelCount) {
  for (const std::uint32_t channels : {1U, 3U, 4U}) {
    SCOPED_TRACE(channels);
    const auto image = pattern(7, 5, channels);
    for (const ResampleKernel kernel : {ResampleKernel::Nearest, ResampleKernel::CatmullRom}) {
      // The same size gives the same pixels (opaque: colours under alpha
      // 0 are not kept).
      std::vector<std::uint8_t> opaque = image;
      if (channels == 4) {
        for (std::size_t k = 3; k < opaque.size(); k += 4) opaque[k] = 255;
      }
      EXPECT_EQ(resample_image(opaque, 7, 5, 7, 5, channels, kernel), opaque);
      // A flat image stays flat, enlarged and reduced.
      const std::vector<std::uint8_t> flat(std::size_t{7} * 5 * channels, 77);
      for (const auto& [tw, th] : {std::pair{20U, 3U}, std::pair{3U, 11U}, std::pair{1U, 1U}}) {
        const auto out = resample_image(flat, 7, 5, tw, th, channels, kernel);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), std::size_t{tw} * th * channels);
        EXPECT_TRUE(std::all_of(out->begin(), out->end(), [](std::uint8_t v) { return v == 77; }));
      }
    }
  }
  // Nearest: centre samples, doubled and halved.
  const std::vector<std::uint8_t> row{10, 20, 30, 40};
  EXPECT_EQ(resample_image(row, 4, 1, 8, 1, 1, ResampleKernel::Nearest),
            (std::vector<std::uint8_t>{10, 10, 20, 20, 30, 30, 40, 40}));
  EXPECT_EQ(resample_image(row, 4, 1, 2, 1, 1, ResampleKernel::Nearest), (std::vector<std::uint8_t>{20, 40}));
}

TEST(Resampler, TransparentPixelsLendNoColour) {
  // Opaque red beside fully transparent green: no green shows anywhere.
  const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0};
  for (const auto& [tw, th] : {std::pair{16U, 3U}, std::pair{3U, 2U}}) {
    const auto out = resample_image(rgba, 4, 1, tw, th, 4, ResampleKernel::CatmullRom);
    ASSERT_TRUE(out);
    int seen = 0;
    for (std::size_t k = 0; k < out->size(); k += 4) {
      if ((*out)[k + 3] == 0) continue;
      ++seen;
      EXPECT_EQ((*out)[k + 1], 0) << "pixel " << k / 4;
      EXPECT_EQ((*out)[k], 255) << "pixel " << k / 4;
    }
    EXPECT_GE(seen, static_cast<int>(tw * th / 3));
  }
}

// The cubic kernel against netpbm's Catmull-Rom filter, enlarging,
// reducing and both at once.
TEST(Resampler, CatmullRomNearPamscale) {
  TOLVANESK_REQUIRE_PROGRAM("pamscale");
  base_testing::TempDir dir("tovrin-resample");
  const std::uint32_t w = 64;
  const std::uint32_t h = 48;
  const auto image = pattern(w, h, 3);
  {
    std::ofstream f(dir / "in.ppm", std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  for (const auto& [tw, th] : {std::pair{160U, 120U}, std::pair{40U, 30U}, std::pair{100U, 20U}}) {
    SCOPED_TRACE(fmt::format("{}x{}", tw, th));
    const auto out = resample_image(image, w, h, tw, th, 3, ResampleKernel::CatmullRom);
    ASSERT_TRUE(out);
    const auto peer_path = dir / "out.ppm";
    const auto run = base_testing::run_command(
        fmt::format("pamscale -filter=catrom -xsize={} -ysize={} {} > {}", tw, th,
                    base_testing::shell_quote((dir / "in.ppm").string()), base_testing::shell_quote(peer_path.string())));
    ASSERT_EQ(run.status, 0) << run.output;
    const auto peer = testing::read_ppm(peer_path);
    ASSERT_TRUE(peer);
    ASSERT_EQ(peer->width, tw);
    ASSERT_EQ(peer->height, th);
    const double db = testing::psnr(testing::RgbImage{tw, th, *out}, *peer);
    std::printf("%ux%u: %.2f dB\n", tw, th, db);
    EXPECT_GE(db, 45.0);
  }
}

}  // namespace
}  // namespace tovrin
