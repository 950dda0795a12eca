// Images on real-sized pages: JBIG2 scans drawn and charged to the page's
// image budget, and images and masks far larger than they are drawn,
// decoded for the device pixels they cover. Each picture is compared with
// pdftoppm's.
#include "render_support.hpp"

#include "stream-codecs/jbig2_encoder.hpp"
#include "tovrin-interpret/image.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/sanitized.hpp>
#include <base_testing/temp_dir.hpp>
#include <fmt/format.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace tovrin::testing {
namespace {

using interpret::InterpWarning;

using base_testing::sanitized;

std::string flate(const std::vector<std::uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, data.data(), static_cast<uLong>(data.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

std::string binary_stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page of "text": lines of words made of letter-sized blocks with
// counters, in 1-bit rows (1 white, 0 black) of a 150 dpi letter page.
std::vector<std::uint8_t> scanned_text(std::uint32_t w, std::uint32_t h) {
  const std::size_t row = (w + 7) / 8;
  std::vector<std::uint8_t> bits(row * h, 0xFF);
  const auto black = [&](std::uint32_t x, std::uint32_t y) {
    if (x < w && y < h) bits[std::size_t{y} * row + x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
  };
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (std::uint32_t base = 120; base + 30 < h - 120; base += 36) {
    std::uint32_t x = 110;
    while (x + 40 < w - 110) {
      const std::uint32_t letters = 2 + next() % 7;
      for (std::uint32_t l = 0; l < letters && x + 20 < w - 110; ++l) {
        const std::uint32_t lw = 10 + next() % 8;
        const std::uint32_t lh = next() % 3 == 0 ? 26 : 18;
        for (std::uint32_t y = base + 26 - lh; y < base + 26; ++y) {
          for (std::uint32_t c = x; c < x + lw; ++c) {
            const bool counter = c > x + 3 && c + 3 < x + lw && y > base + 29 - lh && y + 4 < base + 26;
            if (!counter) black(c, y);
          }
        }
        x += lw + 3;
      }
      x += 16;
    }
  }
  return bits;
}

// One page of `media` drawing the image XObject (object 5) with `content`;
// further objects from 6 on.
std::string image_page(const std::string& media, const std::string& content, const std::string& image,
                       const std::map<int, std::string>& more = {}) {
  std::map<int, std::string> objects{{5, image}};
  objects.insert(more.begin(), more.end());
  return one_page_text(content, "<< /XObject << /Im 5 0 R >> >>", objects, "/MediaBox [" + media + "]");
}

struct Peer {
  std::optional<RgbImage> picture;
  std::string problem;
};

Peer pdftoppm_page(const std::string& pdf_text, int dpi) {
  base_testing::TempDir dir("tovrin-footprint");
  const std::string pdf = (dir.path() / "page.pdf").string();
  std::ofstream(pdf, std::ios::binary) << pdf_text;
  Peer peer;
  auto run = base_testing::run_command(fmt::format("pdftoppm -r {} -singlefile {} {}", dpi, base_testing::shell_quote(pdf),
                                                   base_testing::shell_quote((dir.path() / "p").string())),
                                       120);
  peer.picture = read_ppm(dir.path() / "p.ppm");
  if (!peer.picture) peer.problem = "pdftoppm gave no picture: " + run.output;
  return peer;
}

PageRenderSettings at_dpi(int dpi) {
  PageRenderSettings render;
  render.scale_x = render.scale_y = static_cast<float>(dpi / 72.0);
  return render;
}

Rendered render_with_budget(const syntax::SyntaxDocument& doc, std::uint64_t image_budget, int dpi) {
  interpret::InterpSettings settings = interpret::default_settings();
  settings.image_budget = image_budget;
  return render_page(doc.pages[0], at_dpi(dpi), {}, nullptr, &settings);
}

// The processor time and peak memory of one run of a program.
struct Measured {
  int status = -1;
  double cpu_seconds = 0;
  long peak_rss_kib = 0;
};

Measured run_measured(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  Measured m;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return m;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return m;
  if (WIFEXITED(status)) m.status = WEXITSTATUS(status);
  m.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  m.peak_rss_kib = usage.ru_maxrss;
  return m;
}

// tovrin-render on the document at 72 dpi, measured.
Measured render_tool_measured(const std::string& pdf_text, const base_testing::TempDir& dir) {
  const std::string pdf = (dir.path() / "big.pdf").string();
  std::ofstream(pdf, std::ios::binary) << pdf_text;
  return run_measured({(std::filesystem::path(TOLVANESK_BIN_DIR) / "tovrin-render").string(), "page", pdf, "1",
                       "--dpi", "72", "-o", (dir.path() / "o.ppm").string()});
}

// The bounds of the issue's cases: 2 s of processor time and 256 MiB; the
// sanitizer build runs several times slower and maps shadow memory.
constexpr double cpu_bound = sanitized ? 10.0 : 2.0;
constexpr long rss_bound_kib = sanitized ? 512 * 1024 : 256 * 1024;

// A scan: one 1-bit JBIG2 image over the whole page.
std::string jbig2_scan_page(std::uint32_t w, std::uint32_t h) {
  const std::vector<std::uint8_t> bits = scanned_text(w, h);
  auto image = varnosta::codecs::check_jbig2_input(bits, w, h);
  EXPECT_TRUE(image);
  const std::vector<std::uint8_t> coded = varnosta::codecs::encode_jbig2_generic_region(*image, w, h);
  return image_page("0 0 612 792", "q 612 0 0 792 0 0 cm /Im Do Q",
                    binary_stream(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace "
                                              "/DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                                              w, h),
                                  std::string(coded.begin(), coded.end())));
}

Peer mutool_page(const std::string& pdf_text, int dpi) {
  base_testing::TempDir dir("tovrin-footprint");
  const std::string pdf = (dir.path() / "page.pdf").string();
  std::ofstream(pdf, std::ios::binary) << pdf_text;
  Peer peer;
  const std::string out = (dir.path() / "m.ppm").string();
  auto run = base_testing::run_command(
      fmt::format("mutool draw -q -r {} -o {} {} 1", dpi, base_testing::shell_quote(out), base_testing::shell_quote(pdf)),
      120);
  peer.picture = read_ppm(out);
  if (!peer.picture) peer.problem = "mutool gave no picture: " + run.output;
  return peer;
}

// A scan's picture beside both peers. pdftoppm draws a one-bit image with a
// placement that drifts by up to a pixel down the page (its edges move
// against the scan's own grid), so fine print differs from it by 10 to 15
// dB in any renderer (mutool's picture as much as ours): at 72 dpi the
// test asks to be as close to pdftoppm as mutool is. At the scan's own
// resolution every pixel is the scan's.
TEST(RasterJbig2, ScannedPageDrawsAsPdftoppmDoes) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("mutool");
  constexpr std::uint32_t w = 1275;
  constexpr std::uint32_t h = 1650;
  const std::vector<std::uint8_t> bits = scanned_text(w, h);
  const std::string text = jbig2_scan_page(w, h);
  const syntax::SyntaxDocument doc = syntax::testing::open_text(text);
  ASSERT_FALSE(doc.pages.empty());
  const Rendered ours = render_with_budget(doc, interpret::default_settings().image_budget, 72);
  ASSERT_FALSE(ours.error);
  EXPECT_FALSE(ours.warned(InterpWarning::ImageNotDecodable));
  EXPECT_FALSE(ours.warned(InterpWarning::LimitReached));
  // Ink where the text lines are.
  EXPECT_GT(ours.dark_pixels(60, 60, 550, 730), 2000);
  const Peer poppler = pdftoppm_page(text, 72);
  const Peer mupdf = mutool_page(text, 72);
  ASSERT_TRUE(poppler.picture) << poppler.problem;
  ASSERT_TRUE(mupdf.picture) << mupdf.problem;
  const double db = psnr(rgb_of(ours), *poppler.picture);
  const double peers_db = psnr(*mupdf.picture, *poppler.picture);
  const double mutool_db = psnr(rgb_of(ours), *mupdf.picture);
  std::printf("JBIG2 scan at 72 dpi: %.2f dB beside pdftoppm (mutool beside it: %.2f), %.2f beside mutool\n", db,
              peers_db, mutool_db);
  EXPECT_GE(db, peers_db - 1.0);
  EXPECT_GE(mutool_db, 17.0);

  // At 150 dpi the image's pixels are the device's: the page is the scan.
  PageRenderSettings own_size = at_dpi(150);
  own_size.width = static_cast<std::uint16_t>(w);
  own_size.height = static_cast<std::uint16_t>(h);
  const interpret::InterpSettings settings = interpret::default_settings();
  const Rendered own = render_page(doc.pages[0], own_size, {}, nullptr, &settings);
  ASSERT_FALSE(own.error);
  ASSERT_EQ(own.width, w);
  ASSERT_EQ(own.height, h);
  std::size_t wrong = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool white = (bits[std::size_t{y} * ((w + 7) / 8) + x / 8] & (0x80u >> (x % 8))) != 0;
      if ((own.at(x, y)[0] >= 128) != white) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u);
  const Peer poppler_own = pdftoppm_page(text, 150);
  ASSERT_TRUE(poppler_own.picture) << poppler_own.problem;
  const Peer mupdf_own = mutool_page(text, 150);
  ASSERT_TRUE(mupdf_own.picture) << mupdf_own.problem;
  std::printf("JBIG2 scan at 150 dpi: %.2f dB beside pdftoppm (mutool beside it: %.2f)\n",
              psnr(rgb_of(own), *poppler_own.picture), psnr(*mupdf_own.picture, *poppler_own.picture));
  EXPECT_GE(psnr(rgb_of(own), *poppler_own.picture), psnr(*mupdf_own.picture, *poppler_own.picture) - 1.0);
}

TEST(RasterJbig2, SpentImageBudgetRefusesWithWarningTwo) {
  const syntax::SyntaxDocument doc = syntax::testing::open_text(jbig2_scan_page(400, 500));
  ASSERT_FALSE(doc.pages.empty());
  // A budget of a few bytes refuses the decode as a limit, not as damage,
  // and the page stays white.
  const Rendered refused = render_with_budget(doc, 8, 72);
  EXPECT_TRUE(refused.warned(InterpWarning::LimitReached));
  EXPECT_FALSE(refused.warned(InterpWarning::ImageNotDecodable));
  EXPECT_EQ(refused.dark_pixels(0, 0, refused.width, refused.height), 0);
  // With the budget of the settings it is drawn.
  const Rendered drawn = render_with_budget(doc, interpret::default_settings().image_budget, 72);
  EXPECT_FALSE(drawn.warned(InterpWarning::LimitReached));
  EXPECT_GT(drawn.dark_pixels(0, 0, drawn.width, drawn.height), 500);
}

// A 2 × 2 image whose one-bit soft mask is `mw` × `mh`, drawn 40 times
// through a form: bars 4352 mask pixels wide and bands 1080 high, shifted
// from band to band, so that the mask at an eighth of its size shows the
// same picture.
std::string masked_image_page(std::uint32_t mw, std::uint32_t mh, std::uint32_t unit) {
  const std::size_t row = (mw + 7) / 8;
  std::vector<std::uint8_t> mask(row * mh, 0);
  for (std::uint32_t y = 0; y < mh; ++y) {
    const std::uint32_t band = y * unit / 1080;
    for (std::uint32_t x = 0; x < mw; ++x) {
      const bool on = ((x * unit + band * 2904) / 4352) % 2 == 1;
      if (on) mask[std::size_t{y} * row + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
  }
  std::string content;
  for (int i = 0; i < 40; ++i) {
    content += fmt::format("q 130 0 0 16 {} {} cm /Fm Do Q\n", 20 + (i % 4) * 140, 20 + (i / 4) * 75);
  }
  const std::string samples = {'\xC8', '\x1E', '\x1E', '\x1E', '\x1E', '\xC8', '\x1E', '\xC8', '\x1E', '\xC8', '\xC8', '\x1E'};
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /XObject << /Fm 5 0 R >> >> /Contents 4 0 R >>");
  b.add(4, stream_object("", content));
  b.add(5, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im 6 0 R >> >>",
                         "/Im Do"));
  b.add(6, binary_stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8 /SMask 7 0 R",
                         samples));
  b.add(7, binary_stream(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
                                     "/BitsPerComponent 1 /Filter /FlateDecode",
                                     mw, mh),
                         flate(mask)));
  return b.finish_table();
}

TEST(RasterFootprint, HugeSoftMaskDrawnFortyTimesIsDecodedOnceForItsSize) {
  REQUIRE_TOOL("pdftoppm");
  const std::string text = masked_image_page(34862, 4332, 1);
  const syntax::SyntaxDocument doc = syntax::testing::open_text(text);
  ASSERT_FALSE(doc.pages.empty());
  RenderContextParts parts = render_context_parts_new();
  const Rendered ours = render_page(doc.pages[0], at_dpi(72), {}, &parts);
  ASSERT_FALSE(ours.error);
  EXPECT_TRUE(ours.warnings.empty());
  // One decode of the image (with its mask reduced), one of the mask's
  // reduced copy and one of its smaller reduction; the other 39 draws are
  // cache hits.
  EXPECT_LE(parts.caches->images->misses, 3u);
  EXPECT_LE(parts.caches->images->held_bytes, 4096u * 4096u + 65536u);
  // The peers are slow on the full mask; pdftoppm draws the same picture
  // from the mask at an eighth of its size.
  const Peer peer = pdftoppm_page(masked_image_page(34862 / 8 + 1, 4332 / 8 + 1, 8), 72);
  ASSERT_TRUE(peer.picture) << peer.problem;
  const double db = psnr(rgb_of(ours), *peer.picture);
  std::printf("huge soft mask beside pdftoppm: %.2f dB\n", db);
  EXPECT_GE(db, 22.0);
  base_testing::TempDir dir("tovrin-footprint");
  const Measured run = render_tool_measured(text, dir);
  std::printf("tovrin-render: %.2f s of processor time, %ld KiB at most\n", run.cpu_seconds, run.peak_rss_kib);
  EXPECT_EQ(run.status, 0);
  EXPECT_LT(run.cpu_seconds, cpu_bound);
  EXPECT_LT(run.peak_rss_kib, rss_bound_kib);
}

// A JPEG 2000 codestream of one tile whose code-blocks are all empty (a
// flat grey picture) with `levels` resolution levels.
std::string flat_j2k(std::uint32_t w, std::uint32_t h, std::uint8_t levels) {
  std::string b;
  const auto u8 = [&](unsigned v) { b.push_back(static_cast<char>(v & 0xFF)); };
  const auto u16 = [&](unsigned v) {
    u8(v >> 8);
    u8(v);
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  };
  u16(0xFF4F);                   // SOC
  u16(0xFF51);                   // SIZ
  u16(38 + 3 * 3);
  u16(0);
  u32(w);
  u32(h);
  u32(0);
  u32(0);
  u32(w);
  u32(h);
  u32(0);
  u32(0);
  u16(3);
  for (int c = 0; c < 3; ++c) {
    u8(7);
    u8(1);
    u8(1);
  }
  u16(0xFF52);                   // COD: LRCP, one layer, colour transform, 5-3
  u16(12);
  u8(0);
  u8(0);
  u16(1);
  u8(1);
  u8(levels);
  u8(4);
  u8(4);
  u8(0);
  u8(1);
  u16(0xFF5C);                   // QCD: no quantisation, two guard bits
  u16(3 + 3 * levels + 1);
  u8(0x40);
  u8(8 << 3);
  for (int l = 0; l < levels; ++l) {
    u8(9 << 3);
    u8(9 << 3);
    u8(10 << 3);
  }
  const std::uint32_t packets = (levels + 1u) * 3u;
  u16(0xFF90);                   // SOT
  u16(10);
  u16(0);
  u32(12 + 2 + packets);
  u8(0);
  u8(1);
  u16(0xFF93);                   // SOD, then empty packets
  for (std::uint32_t p = 0; p < packets; ++p) u8(0);
  u16(0xFFD9);                   // EOC
  return b;
}

std::string jpx_page(std::uint32_t side, std::uint8_t levels) {
  return image_page("0 0 300 300", "q 200 0 0 200 50 50 cm /Im Do Q",
                    binary_stream(fmt::format("/Type /XObject /Subtype /Image /Width {0} /Height {0} /ColorSpace "
                                              "/DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode",
                                              side),
                                  flat_j2k(side, side, levels)));
}

TEST(RasterFootprint, HugeJpxIsDecodedAtAReducedResolution) {
  REQUIRE_TOOL("pdftoppm");
  const std::string text = jpx_page(16384, 8);
  EXPECT_LT(text.size(), 1200u);
  const syntax::SyntaxDocument doc = syntax::testing::open_text(text);
  ASSERT_FALSE(doc.pages.empty());
  RenderContextParts parts = render_context_parts_new();
  const Rendered ours = render_page(doc.pages[0], at_dpi(72), {}, &parts);
  ASSERT_FALSE(ours.error);
  EXPECT_TRUE(ours.warnings.empty());
  // Asked for 200 × 200 device pixels, the decoder stops at 256 × 256.
  EXPECT_LE(parts.caches->images->held_bytes, 256u * 256u * 3u);
  // The flat mid-grey picture fills its place.
  int grey = 0;
  for (std::uint32_t y = 60; y < 240; ++y) {
    for (std::uint32_t x = 60; x < 240; ++x) {
      const auto p = ours.at(x, y);
      if (p[0] > 100 && p[0] < 160 && p[1] > 100 && p[1] < 160 && p[2] > 100 && p[2] < 160) ++grey;
    }
  }
  EXPECT_EQ(grey, 180 * 180);
  // pdftoppm draws the same flat picture from a 512 × 512 codestream.
  const Peer peer = pdftoppm_page(jpx_page(512, 3), 72);
  ASSERT_TRUE(peer.picture) << peer.problem;
  const double db = psnr(rgb_of(ours), *peer.picture);
  std::printf("16k JPX beside pdftoppm: %.2f dB\n", db);
  EXPECT_GE(db, 25.0);
  base_testing::TempDir dir("tovrin-footprint");
  const Measured run = render_tool_measured(text, dir);
  std::printf("tovrin-render: %.2f s of processor time, %ld KiB at most\n", run.cpu_seconds, run.peak_rss_kib);
  EXPECT_EQ(run.status, 0);
  EXPECT_LT(run.cpu_seconds, cpu_bound);
  EXPECT_LT(run.peak_rss_kib, rss_bound_kib);
}

}  // namespace
}  // namespace tovrin::testing
