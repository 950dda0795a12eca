// The decoders of WebP, GIF, BMP and OpenEXR beside the tools a user would
// run instead: dwebp, giftopnm, bmptopnm and ImageMagick's `convert FILE
// null:` (which reads the file and writes nothing). Each peer's start-up (its
// run on a 1 x 1 file) is subtracted; every time is the best of a few rounds.
#include "image-codecs/decode_image.hpp"

#include "peer_timing.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace varnosta::image;
using peer_timing::best_of;
using peer_timing::peer_time;
using peer_timing::q;
using peer_timing::read_file;
using peer_timing::rounds;
using peer_timing::shell;

// A peer's command line with its input put in for "{in}".
std::vector<std::string> peer_argv(const std::vector<std::string>& pattern, const fs::path& in) {
  std::vector<std::string> argv;
  for (const std::string& word : pattern) argv.push_back(word == "{in}" ? in.string() : word);
  return argv;
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("bench-image-formats", {"convert", "cwebp", "dwebp", "pamtogif", "giftopnm", "ppmtobmp", "bmptopnm"})) return 1;
  const auto folder = peer_timing::make_temporary_folder("bench-formats");
  if (!folder) return 1;
  const fs::path dir = *folder;
  const DecodeLimits limits{std::uint64_t{1} << 30, std::uint64_t{8} << 30, 262144, 262144, false};
  fmt::print("Making the fixtures (a 4000 x 3000 plasma)...\n");
  const fs::path ppm = dir / "plasma.ppm", tiny = dir / "tiny.ppm";
  if (!shell(fmt::format("convert -seed 1 -size 4000x3000 plasma:fractal {} && convert -size 1x1 xc:red {}", q(ppm), q(tiny)))) {
    return 1;
  }
  struct Case {
    const char* name;
    ImageFormat format;
    std::string make;               // a shell line with {in} {out}
    std::vector<std::string> peer;  // run without a shell, {in} the file
    const char* extension;
  };
  const Case cases[] = {
      {"WebP (lossy)", ImageFormat::WebP, "cwebp -quiet {in} -o {out}", {"dwebp", "-quiet", "{in}", "-ppm", "-o", "/dev/null"}, "webp"},
      {"WebP (lossless)", ImageFormat::WebP, "cwebp -quiet -lossless -m 1 {in} -o {out}", {"dwebp", "-quiet", "{in}", "-ppm", "-o", "/dev/null"}, "webp"},
      {"GIF", ImageFormat::Gif, "convert {in} +dither -colors 256 PPM:- | pamtogif > {out} 2>/dev/null", {"giftopnm", "{in}"}, "gif"},
      {"BMP (24-bit)", ImageFormat::Bmp, "ppmtobmp -bpp 24 {in} > {out} 2>/dev/null", {"bmptopnm", "{in}"}, "bmp"},
      {"OpenEXR (ZIP, half RGB)", ImageFormat::OpenExr, "convert {in} -compress Zip EXR:{out}", {"convert", "{in}", "null:"}, "exr"},
      {"OpenEXR (PIZ, half RGB)", ImageFormat::OpenExr, "convert {in} -compress Piz EXR:{out}", {"convert", "{in}", "null:"}, "exr"},
  };
  fmt::print("bench-image-formats ({} rounds, best time):\n", rounds);
  for (const Case& c : cases) {
    const fs::path file = dir / fmt::format("big.{}", c.extension), small = dir / fmt::format("tiny.{}", c.extension);
    auto fill = [](std::string text, const fs::path& in, const fs::path& out) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"{in}", q(in)}, {"{out}", q(out)}}) {
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
      }
      return text;
    };
    if (!shell(fill(c.make, ppm, file)) || !shell(fill(c.make, tiny, small))) {
      fmt::print("  {}: the fixture could not be made\n", c.name);
      continue;
    }
    const auto bytes = read_file(file);
    bool ok = true;
    const double ours = best_of([&] { ok = ok && decode_image(c.format, bytes, limits).has_value(); });
    if (!ok) {
      fmt::print("  {}: decode_image failed\n", c.name);
      continue;
    }
    const double theirs = peer_time(peer_argv(c.peer, file), peer_argv(c.peer, small));
    const std::string& peer_name = c.peer.front();
    fmt::print("  {} ({} bytes): varnosta {:.3f} s, {} {:.3f} s, ratio {}/varnosta {:.2f}\n", c.name, bytes.size(), ours,
               peer_name, theirs, peer_name, ours > 0 ? theirs / ours : 0.0);
  }
  fs::remove_all(dir);
  return 0;
}
