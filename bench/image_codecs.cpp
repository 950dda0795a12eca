// The image library beside the tools a user would run instead: decode_image
// of a 24-megapixel JPEG beside djpeg, PNG decoding beside pngtopam, and PNG
// encoding at settings 1 to 3 (on 1 and 8 threads) beside pnmtopng at the
// matching zlib levels. Each peer's start-up (its run on a 1 x 1 file) is
// subtracted; every time is the best of a few rounds.
#include "base/data_pool.hpp"
#include "image-codecs/decode_image.hpp"
#include "image-codecs/encode_image.hpp"
#include "image-codecs/image_format.hpp"

#include "png_encoder.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace varnosta::image;
using peer_timing::best_of;
using peer_timing::peer_time;
using peer_timing::q;
using peer_timing::read_file;
using peer_timing::shell;

// The ratio is the peer's time over ours, so a figure above 1 means varnosta was faster: 2 s for
// the peer against 0.5 s here prints 4.00. A time of zero for ours prints 0.00 instead of dividing
// by zero.
void report(const std::string& what, double ours, const std::string& peer, double theirs) {
  fmt::print("  {}: varnosta {:.3f} s, {} {:.3f} s, ratio {}/varnosta {:.2f}\n", what, ours, peer, theirs, peer,
             ours > 0 ? theirs / ours : 0.0);
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("bench-image-codecs", {"convert", "djpeg", "pngtopam", "pnmtopng"})) return 1;
  const auto folder = peer_timing::make_temporary_folder("bench-image");
  if (!folder) return 1;
  const fs::path dir = *folder;
  // The 64-bit casts are needed: 8 << 30 is 8,589,934,592, which does not fit in a 32-bit int.
  const DecodeLimits limits{std::uint64_t{1} << 30, std::uint64_t{8} << 30, 262144, 262144, false};
  fmt::print("Making the fixtures (a 6000 x 4000 plasma)...\n");
  // The steps are chained with &&, so a failed conversion stops the ones after it. The PPM is made
  // from the JPEG and the PNG from that PPM, so the JPEG and PNG decoders and both encoders work
  // on the same picture. The 1 x 1 files are the start-up inputs for the peers.
  if (!shell("convert -seed 1 -size 6000x4000 plasma:fractal -quality 90 " + q(dir / "big.jpg") +
             " && convert " + q(dir / "big.jpg") + " " + q(dir / "big.ppm") + " && convert " + q(dir / "big.ppm") +
             " -define png:compression-level=6 " + q(dir / "big.png") + " && convert -size 1x1 xc:gray " +
             q(dir / "tiny.ppm") + " && convert " + q(dir / "tiny.ppm") + " " + q(dir / "tiny.jpg") + " && convert " +
             q(dir / "tiny.ppm") + " " + q(dir / "tiny.png"))) {
    fmt::print("bench-image-codecs: cannot make the fixtures\n");
    return 1;
  }
  // Both files are in memory before any clock starts, so our decode times leave out the disk read,
  // while the peers open their files themselves.
  const auto jpeg = read_file(dir / "big.jpg");
  const auto png = read_file(dir / "big.png");
  fmt::print("decode_image, 24 megapixels:\n");
  const double ours_jpeg = best_of([&] { (void)decode_image(ImageFormat::Jpeg, jpeg, limits); });
  const double djpeg = peer_time({"djpeg", "-outfile", "/dev/null", (dir / "big.jpg").string()},
                                 {"djpeg", "-outfile", "/dev/null", (dir / "tiny.jpg").string()});
  report("JPEG", ours_jpeg, "djpeg", djpeg);
  const double ours_png = best_of([&] { (void)decode_image(ImageFormat::Png, png, limits); });
  const double pngtopam = peer_time({"pngtopam", (dir / "big.png").string()}, {"pngtopam", (dir / "tiny.png").string()});
  report("PNG", ours_png, "pngtopam", pngtopam);

  // The timed rounds threw their results away, so the picture is decoded once more and kept as the
  // input of every encode below.
  auto image = decode_image(ImageFormat::Png, png, limits);
  if (!image) return 1;
  base::DataPool::shared();  // started before the timing
  fmt::print("PNG encoding, 24 megapixels RGB:\n");
  for (std::uint8_t setting = 1; setting <= 3; ++setting) {
    EncodeOptions options;
    options.png_compression = setting;
    options.keep_metadata = false;
    std::size_t size = 0;
    // Each round overwrites size with the length of the encoded PNG, which is printed later beside
    // the size of the peer's file.
    const double one = best_of([&] {
      size = png_encoder::encode_png_with_threads(*image, SampleType::U8, ChannelLayout::Rgb, options, 1)->size();
    });
    const double eight = best_of([&] {
      (void)png_encoder::encode_png_with_threads(*image, SampleType::U8, ChannelLayout::Rgb, options, 8);
    });
    // Settings 1, 2 and 3 are set against pnmtopng levels 3, 6 and 9, where 9 is the highest zlib
    // level.
    const int level = 3 * setting;
    const double peer = peer_time({"pnmtopng", "-compression", std::to_string(level), (dir / "big.ppm").string()},
                                  {"pnmtopng", "-compression", std::to_string(level), (dir / "tiny.ppm").string()},
                                  (dir / "peer.png").string());
    const auto peer_size = fs::file_size(dir / "peer.png");
    fmt::print("  setting {} ({} bytes; pnmtopng -compression {}: {} bytes)\n", setting, size, level, peer_size);
    // Both rows use the one peer time measured for this setting, so the second sets eight threads
    // of ours against the same pnmtopng command.
    report("1 thread", one, "pnmtopng", peer);
    report("8 threads", eight, "pnmtopng", peer);
  }
  fs::remove_all(dir);
  return 0;
}
