/*
 * Checks image scaling at two levels: resample_image with its size limits on raw buffers, and
 * place_image with whole rendered pages on top of it. Small synthetic images, computed by formula,
 * give results that can be stated exactly, such as flat fields, doubled rows and checker averages.
 * Where no exact answer is at hand, the output is scored by PSNR against pamscale, pdftoppm or
 * mutool. Those tests write their input into a temporary directory, run the program on it and read
 * back a PPM. Sizes are asserted before pixels are compared, because the pixel indexing relies on
 * them.
 */
#include "peer_support.hpp"
#include "pixels.hpp"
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

// Most rows break a single limit, so a wrong verdict points at the limit named in the row.
TEST(Resampler, LimitsOnSizesBuffersAndTables) {
  struct Case {
    const char* name;
    std::uint64_t w, h, tw, th, bpp;
    std::int64_t length;  // -1: bpp × w × h
    bool interpolate;
    bool ok;
  };
  // The limits are inclusive: 16384 × 16384 is exactly 2^28 and passes for nearest, 16385 × 16384
  // does not. For the cubic kernel th × w counts instead: 4097 × 65536 is 65536 past 2^28, while
  // one pixel to 65535 × 65535 passes although its target is far larger than 2^28 pixels.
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
    // The -1 rows get the length that matches their size, so the length cannot be what refuses
    // them; the row with 29999 is one byte short of 30000.
    const std::uint64_t length = c.length < 0 ? c.bpp * c.w * c.h : static_cast<std::uint64_t>(c.length);
    EXPECT_EQ(scaler_limits_ok(c.w, c.h, c.tw, c.th, c.bpp, length, c.interpolate), c.ok);
  }
  // Eight bytes are just right for 2 × 2 pixels of two channels, so the first call can only fail
  // for its channel count. With three channels 12 bytes are needed, so the second fails for its
  // length.
  const std::vector<std::uint8_t> two(8, 0);
  EXPECT_FALSE(resample_image(two, 2, 2, 4, 4, 2, ResampleKernel::Nearest)) << "two channels";
  EXPECT_FALSE(resample_image(two, 2, 2, 4, 4, 3, ResampleKernel::Nearest)) << "short data";
}

// A smooth wave, shifted for each channel so that swapped channels would show.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint32_t channels) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * channels);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        // The wave runs from 7.5 to 247.5, so the rounded value fits a byte without clamping.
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
      // The targets enlarge one axis while reducing the other, both ways round, and then collapse
      // the image to one pixel. Kernel weights that did not add up to one would move the value
      // away from 77. With four channels alpha is 77 too, so colour must also come back exact
      // under partial alpha.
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
  // The centre of target pixel 0 falls at 0.5 × 2 = 1.0 in the source, which belongs to pixel 1,
  // hence 20 and not 10; pixel 1 falls at 3.0, hence 40.
  EXPECT_EQ(resample_image(row, 4, 1, 2, 1, 1, ResampleKernel::Nearest), (std::vector<std::uint8_t>{20, 40}));
}

// Catches averaging of colours without weighting them by alpha, which would mix green into the red
// edges.
TEST(Resampler, TransparentPixelsLendNoColour) {
  // Opaque red beside fully transparent green: no green shows anywhere.
  const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0};
  for (const auto& [tw, th] : {std::pair{16U, 3U}, std::pair{3U, 2U}}) {
    const auto out = resample_image(rgba, 4, 1, tw, th, 4, ResampleKernel::CatmullRom);
    ASSERT_TRUE(out);
    int seen = 0;
    for (std::size_t k = 0; k < out->size(); k += 4) {
      // At alpha 0 the colour has no meaning, so only visible pixels are checked.
      if ((*out)[k + 3] == 0) continue;
      ++seen;
      EXPECT_EQ((*out)[k + 1], 0) << "pixel " << k / 4;
      EXPECT_EQ((*out)[k], 255) << "pixel " << k / 4;
    }
    // Without this count an output that is transparent throughout would pass; at 16 × 3 at least
    // 16 pixels must be visible.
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
    // The enclosing block closes the file, so that pamscale reads it complete.
    std::ofstream f(dir / "in.ppm", std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  // From 64 × 48 these are 2.5 times larger, 1.6 times smaller, and wider but lower, so that each
  // axis uses a different scale.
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
    // psnr accepts sizes that are one pixel apart, so the exact size is checked here.
    ASSERT_EQ(peer->width, tw);
    ASSERT_EQ(peer->height, th);
    const double db = testing::psnr(testing::RgbImage{tw, th, *out}, *peer);
    std::printf("%ux%u: %.2f dB\n", tw, th, db);
    // 45 dB allows a mean squared error of about 2, that is, differences of one or two levels from
    // rounding, but no shifted or differently shaped kernel.
    EXPECT_GE(db, 45.0);
  }
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

// A w × h grey checker of single pixels (0 and 255).
interpret::InterpDecodedImage checker(std::uint32_t w, std::uint32_t h) {
  interpret::InterpDecodedImage d;
  d.kind = interpret::DecodedImageKind::Luma8;
  d.width = w;
  d.height = h;
  d.pixels.resize(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    // Black where x + y is even, so any block with an even side holds as many black as white
    // pixels and averages 127.5.
    for (std::uint32_t x = 0; x < w; ++x) d.pixels[std::size_t{y} * w + x] = (x + y) % 2 != 0 ? 255 : 0;
  }
  return d;
}

// Each device pixel covers 4 × 4 checker pixels, so a result that picks single samples would be
// pure black or white, while true averaging lands near 128. Glyph images must also carry a
// transparent border of 2 pixels on every side, which makes their pixmap 16 + 2 × 2 = 20 wide.
TEST(ImagePlacement, ReducedImagesByInterpolateAndType3Glyphs) {
  // A 64 × 64 checker shown on 16 × 16 device pixels.
  struct Case {
    const char* name;
    bool interpolate;
    bool type3;
    std::uint32_t side;  // of the pixmap
    raster::Quality quality;
    bool averaged;  // greys near the mean rather than black and white only
  };
  const Case cases[] = {
      {"area average", false, false, 16, raster::Quality::Nearest, true},
      {"Catmull-Rom", true, false, 16, raster::Quality::Bilinear, true},
      {"glyph, area average, border", false, true, 20, raster::Quality::Bilinear, true},
      {"glyph, Catmull-Rom, border", true, true, 20, raster::Quality::Best, true},
  };
  const interpret::InterpDecodedImage decoded = checker(64, 64);
  // The scale applies first and the translation after it, so the image's corner lands on (10, 20)
  // unscaled and its 64 pixels span 16.
  const interpret::Matrix m = interpret::Matrix::scale(0.25, 0.25) * interpret::Matrix::translate(10, 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    interpret::InterpImage image;
    image.width = image.height = 64;
    image.interpolate = c.interpolate;
    auto placed = place_image(decoded, image, m, c.type3);
    ASSERT_TRUE(placed);
    const raster::Pixmap& p = *placed->pixels;
    ASSERT_EQ(p.width, c.side);
    ASSERT_EQ(p.height, c.side);
    EXPECT_EQ(placed->quality, c.quality);
    const std::uint32_t border = c.type3 ? 2 : 0;
    // The transparent border rules out the opaque flag for glyphs.
    EXPECT_EQ(p.opaque, !c.type3);
    // The first inner pixmap pixel lands on the image's first device pixel.
    const interpret::Point origin = placed->to_device.apply({static_cast<double>(border), static_cast<double>(border)});
    EXPECT_NEAR(origin.x, 10, 1e-9);
    EXPECT_NEAR(origin.y, 20, 1e-9);
    int extremes = 0;
    int inner = 0;
    for (std::uint32_t y = 0; y < p.height; ++y) {
      for (std::uint32_t x = 0; x < p.width; ++x) {
        const std::uint32_t word = p.words[std::size_t{y} * p.width + x];
        const bool in_border = x < border || y < border || x >= p.width - border || y >= p.height - border;
        if (in_border) {
          // The whole word must be 0, alpha and colour alike.
          EXPECT_EQ(word, 0U) << x << "," << y;
          continue;
        }
        ++inner;
        EXPECT_EQ(word >> 24, 255U);
        // Alpha is in the top byte. The image is grey, so the lowest byte stands for all the
        // colour channels.
        const std::uint32_t v = word & 0xFF;
        if (v == 0 || v == 255) ++extremes;
        if (c.averaged) {
          EXPECT_NEAR(static_cast<int>(v), 128, 40) << x << "," << y;
        }
      }
    }
    // 16 × 16: proves that the loop really met the inner pixels and did not take them for border.
    EXPECT_EQ(inner, 256);
    if (!c.averaged) {
      EXPECT_EQ(extremes, inner);
    }
  }
}

// Hex of a w × h RGB image whose colour is `at(x, y)`.
template <typename F>
std::string rgb_hex(std::uint32_t w, std::uint32_t h, F at) {
  std::string out;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (const std::uint8_t v : at(x, y)) out += fmt::format("{:02x}", v);
    }
    out += '\n';
  }
  // The > is the end-of-data mark of ASCIIHexDecode; the filter skips the newlines after each row.
  return out + ">";
}

// Scores the whole page against two other renderers first, then probes single pixels, since a
// score over the page could hide an enlarged image whose edges are slightly blurred or displaced.
TEST(ImagePlacement, EnlargedAndInterpolatedImagesNearThePeers) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  // An 8 × 8 image of distinct colours enlarged 20 times (hard pixels) and
  // a 256 × 256 ring pattern with Interpolate shown on 80 × 80 pixels.
  auto small = [](std::uint32_t x, std::uint32_t y) {
    // Red grows with the column and green with the row, from 16 to 240, so a flipped or transposed
    // image fails the probes.
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 32 + 16), static_cast<std::uint8_t>(y * 32 + 16),
                                       static_cast<std::uint8_t>((x + y) % 2 != 0 ? 220 : 30)};
  };
  auto rings = [](std::uint32_t x, std::uint32_t y) {
    // The constants are doubles, so the unsigned coordinates do not wrap left of or above the
    // centre.
    const double r = std::hypot(x - 128.0, y - 128.0);
    const auto v = static_cast<std::uint8_t>(127.5 + 127.5 * std::cos(r / 6.0));
    return std::array<std::uint8_t, 3>{v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(x)};
  };
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3,
        "<< /Type /Page /MediaBox [0 0 240 200] /Contents 4 0 R "
        "/Resources << /XObject << /S 5 0 R /R 6 0 R >> >> >>");
  // At 144 dpi a point is two pixels: the 160-point square gives each of its 8 image pixels 40
  // device pixels a side, and the 40-point square becomes 80 × 80.
  b.add(4, testing::stream_object("", "q 160 0 0 160 10 20 cm /S Do Q q 40 0 0 40 190 80 cm /R Do Q"));
  b.add(5, testing::stream_object("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                                  "/BitsPerComponent 8 /Filter /ASCIIHexDecode",
                                  rgb_hex(8, 8, small)));
  b.add(6, testing::stream_object("/Type /XObject /Subtype /Image /Width 256 /Height 256 /ColorSpace /DeviceRGB "
                                  "/BitsPerComponent 8 /Interpolate true /Filter /ASCIIHexDecode",
                                  rgb_hex(256, 256, rings)));
  base_testing::TempDir dir("tovrin-placement");
  const std::filesystem::path file = dir / "images.pdf";
  {
    std::ofstream out(file, std::ios::binary);
    out << b.finish_table();
  }
  const testing::PeerScores s = testing::compare_with_peers({file.string(), 1, ""}, 144);
  ASSERT_TRUE(s.problem.empty()) << s.problem;
  std::printf("placement: ours-pdftoppm %.2f ours-mutool %.2f peers %.2f\n", s.ours_poppler, s.ours_mupdf, s.peers);
  EXPECT_GE(s.nearer(), s.floor());
  // mutool draws this page almost as we do (58 dB when written).
  EXPECT_GE(s.ours_mupdf, 40.0);

  // Probes at the centres of the enlarged image's pixels: exact colours
  // (hard edges keep them), as pdftoppm draws them.
  auto doc = syntax::syntax_pdf_open(syntax::testing::data_of(std::string(
                                         [&] {
                                           auto bytes = base_testing::read_file_bytes(file);
                                           return std::string(bytes.begin(), bytes.end());
                                         }())),
                                     {});
  ASSERT_TRUE(doc);
  PageRenderSettings render;
  // 144 dpi over PDF's 72 points an inch, the resolution pdftoppm gets below, so that one index
  // fits both rasters.
  render.scale_x = render.scale_y = 2.0F;
  const testing::RgbImage mine = testing::rgb_of(testing::render_page(doc->pages[0], render));
  // With -singlefile no page number is added to the name, so the output is p.ppm.
  base_testing::run_command(fmt::format("pdftoppm -r 144 -singlefile {} {}", base_testing::shell_quote(file.string()),
                                        base_testing::shell_quote((dir / "p").string())),
                            120);
  const auto peer = testing::read_ppm(dir / "p.ppm");
  ASSERT_TRUE(peer);
  // The probes index both images with mine.width, so a different size would compare unrelated
  // pixels.
  ASSERT_EQ(peer->width, mine.width);
  ASSERT_EQ(peer->height, mine.height);
  int probes = 0;
  const double k = 2;
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      // Image row 0 is at the top of the 160-point square.
      const auto px = static_cast<std::uint32_t>((10 + 20 * x + 10) * k);
      // PDF counts y upwards from the bottom and the raster downwards from the top, hence 200
      // minus the height. For y = 0 the centre is at 20 + 160 - 10 = 170 points, giving (200 -
      // 170) × 2 = 60. The inner term is at least 30, at y = 7, so the unsigned arithmetic does
      // not wrap.
      const auto py = static_cast<std::uint32_t>((200 - (20 + 160 - 20 * y - 10)) * k);
      const std::size_t at = (std::size_t{py} * mine.width + px) * 3;
      const auto want = small(x, y);
      for (int c = 0; c < 3; ++c) {
        // The probe lies 20 device pixels from each edge of its cell, so the colour must match up
        // to rounding.
        EXPECT_NEAR(mine.rgb[at + c], want[c], 1) << x << "," << y;
        EXPECT_NEAR(peer->rgb[at + c], want[c], 1) << x << "," << y;
      }
      ++probes;
    }
  }
  EXPECT_EQ(probes, 64);
}

}  // namespace
}  // namespace tovrin
