// Small image files that declare huge pictures: each page is refused from its
// header, or made within its bound, and the process that reads it never
// grows past 1 GiB. Each case runs in a child so its peak can be read back.
#include "create/images_to_pdf.hpp"
#include "image-codecs/decoded_image.hpp"
#include "image-codecs/encode_image.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/sanitized.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

using namespace varnosta::create;
namespace image = varnosta::image;
namespace fs = std::filesystem;

using base_testing::sanitized;

// A PNG of zero samples whose deflate stream repeats one fully flushed block:
// a picture of gigabytes in a file of a megabyte or two.
constexpr std::string_view png_bomb_script = R"(
import sys, zlib, struct
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
path, w, h, ctype = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
n = h * (1 + w * {0: 1, 2: 3, 4: 2, 6: 4}[ctype])
block = 1 << 20
c = zlib.compressobj(9)
parts = [c.compress(b'\0' * block) + c.flush(zlib.Z_FULL_FLUSH) for _ in range(min(n // block, 2))]
parts += parts[-1:] * (n // block - len(parts))
parts.append(c.compress(b'\0' * (n % block)) + c.flush(zlib.Z_FULL_FLUSH))
d = zlib.compressobj(9)
parts.append((d.compress(b'') + d.flush())[2:-4] + struct.pack('>I', ((n % 65521) << 16) | 1))
with open(path, 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, ctype, 0, 0, 0)) +
            chunk(b'IDAT', b''.join(parts)) + chunk(b'IEND', b''))
)";

struct Bombs {
  base_testing::TempDir dir;

  fs::path png(std::uint32_t w, std::uint32_t h, int colour_type) {
    const fs::path script = dir.path() / "bomb.py";
    if (!fs::exists(script)) std::ofstream(script) << png_bomb_script;
    const fs::path out = dir.path() / fmt_name(w, h, colour_type);
    const auto r = base_testing::run_command("/usr/bin/python3 " + base_testing::shell_quote(script.string()) + " " +
                                                 base_testing::shell_quote(out.string()) + " " + std::to_string(w) +
                                                 " " + std::to_string(h) + " " + std::to_string(colour_type),
                                             120);
    EXPECT_EQ(r.status, 0) << r.output;
    return out;
  }

  static std::string fmt_name(std::uint32_t w, std::uint32_t h, int t) {
    return std::to_string(w) + "x" + std::to_string(h) + "-" + std::to_string(t) + ".png";
  }
};

// A BMP header of 24-bit pixels, no pixel data behind it.
std::vector<std::uint8_t> bmp_header(std::int32_t w, std::int32_t h) {
  std::vector<std::uint8_t> b(54, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  return b;
}

// A baseline JPEG of 8 × 8 pixels whose frame header declares w × h, with
// an Exif orientation when `orientation` isn't 0.
std::vector<std::uint8_t> jpeg_declaring(std::uint16_t w, std::uint16_t h, std::uint8_t orientation = 0) {
  auto pixels = image::check_image_size(8, 8, image::ChannelLayout::Rgb, image::SampleType::U8,
                                        std::vector<std::uint8_t>(8 * 8 * 3, 128));
  EXPECT_TRUE(pixels);
  if (!pixels) return {};
  auto encoded = image::encode_image(*pixels, image::ImageFormat::Jpeg, image::EncodeOptions{});
  EXPECT_TRUE(encoded);
  if (!encoded) return {};
  std::vector<std::uint8_t> b = std::move(*encoded);
  for (std::size_t p = 2; p + 9 < b.size(); ++p) {
    if (b[p] == 0xFF && b[p + 1] == 0xC0) {
      b[p + 5] = static_cast<std::uint8_t>(h >> 8);
      b[p + 6] = static_cast<std::uint8_t>(h);
      b[p + 7] = static_cast<std::uint8_t>(w >> 8);
      b[p + 8] = static_cast<std::uint8_t>(w);
      break;
    }
  }
  if (orientation != 0) {
    const std::uint8_t app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                                 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0};
    b.insert(b.begin() + 2, std::begin(app1), std::end(app1));
  }
  return b;
}

// A JPEG 2000 codestream's start: SOC and a SIZ of w × h pixels.
std::vector<std::uint8_t> jpx_header(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x00};
  for (const std::uint32_t v : {w, h, 0u, 0u, w, h, 0u, 0u}) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  const std::uint8_t rest[] = {0x00, 0x01, 0x07, 0x01, 0x01, 0xFF, 0xD9};
  b.insert(b.end(), std::begin(rest), std::end(rest));
  return b;
}

struct ChildRun {
  std::string message;  // "ok" or the refusal
  long peak_kib = 0;
};

// Makes the document from `bytes` in a child; the answer comes back through
// a pipe and the child's peak from wait4.
ChildRun run_in_child(const std::vector<std::uint8_t>& bytes) {
  int fds[2];
  if (::pipe(fds) != 0) return {"pipe failed", 0};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string answer = "ok";
    auto images = images_to_pdf("bomb", bytes);
    if (!images) {
      answer = images.error().message;
    } else if (auto document = images_document(std::move(*images), "bomb"); !document) {
      answer = document.error();
    }
    (void)!::write(fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildRun run;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) run.message.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return {"the child died", 0};
  run.peak_kib = usage.ru_maxrss;
  return run;
}

constexpr long gib_kib = 1024L * 1024L;

TEST(ImageBombs, RefusedFromTheHeaderWithTheLimit) {
  TOLVANESK_REQUIRE_PROGRAM("/usr/bin/python3");
  Bombs bombs;
  // A 1.6 MB RGBA PNG of 20000 × 20000 would decode to 1.6 GB and, split
  // and compressed, take several times that.
  const fs::path pixels = bombs.png(20000, 20000, 6);
  const fs::path bytes = bombs.png(12000, 12000, 6);
  EXPECT_LT(fs::file_size(pixels), 2u * 1024 * 1024);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> file;
    std::string message;
  } cases[] = {
      {"pixel count", base_testing::read_file_bytes(pixels), "image too large: 400000000 pixels exceed max 268435456"},
      {"decoded bytes", base_testing::read_file_bytes(bytes),
       "image too large: 576000000 bytes exceed max_alloc 402653184"},
      {"bmp through four bytes a pixel", bmp_header(11000, 10000), "110000000 pixels exceed max 100663296"},
      // Pictures kept as they are bind whoever shows the page to decode them.
      {"jpeg kept as it is", jpeg_declaring(65000, 65000), "image too large: 4225000000 pixels exceed max 268435456"},
      {"jpeg 2000 kept as it is", jpx_header(90000, 90000),
       "image too large: 8100000000 pixels exceed max 268435456"},
      // A picture too large to turn upright isn't placed on its side.
      {"jpeg too large to turn", jpeg_declaring(9000, 8000, 6),
       "the picture is marked to be turned (orientation 6), but it can't be: 72000000 pixels exceed max 67108864"},
  };
  for (const Case& c : cases) {
    const ChildRun run = run_in_child(c.file);
    EXPECT_NE(run.message.find(c.message), std::string::npos) << c.name << ": " << run.message;
    EXPECT_LT(run.peak_kib, gib_kib) << c.name;
  }
}

TEST(ImageBombs, AnImageJustWithinTheBoundStillMakesItsPage) {
  TOLVANESK_REQUIRE_PROGRAM("/usr/bin/python3");
  Bombs bombs;
  const ChildRun run = run_in_child(base_testing::read_file_bytes(bombs.png(4000, 3000, 6)));
  EXPECT_EQ(run.message, "ok");
}

// The largest RGBA page the bound lets through (400 MB decoded), split and
// compressed in one child. The sanitizer's allocator keeps freed blocks in
// quarantine for a while, so its bound is wider.
TEST(HeavyImageBombs, LargestAcceptedPageStaysUnderOneGibibyte) {
  TOLVANESK_REQUIRE_PROGRAM("/usr/bin/python3");
  Bombs bombs;
  const ChildRun run = run_in_child(base_testing::read_file_bytes(bombs.png(10000, 10000, 6)));
  EXPECT_EQ(run.message, "ok");
  EXPECT_LT(run.peak_kib, sanitized ? gib_kib * 3 / 2 : gib_kib) << run.peak_kib / 1024 << " MiB";
  std::printf("peak of the 10000 x 10000 RGBA page: %ld MiB\n", run.peak_kib / 1024);
}

}  // namespace
