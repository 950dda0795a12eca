// TIFF page decoding beside libtiff's tools: a 100-megapixel RGB image in
// LZW with the horizontal predictor and in Deflate, in strips and in tiles,
// decoded by decode_tiff on pools of 1, 2 and 8 workers, beside
// `tiffcp -c none` (decompress and write) and `tiff2rgba` (decode to RGBA
// and write), run without a shell. Each peer's start-up (its run on a 1 x 1
// file) is subtracted; every time is the best of a few rounds.
#include "base/data_pool.hpp"
#include "image-codecs/tiff.hpp"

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

// Writes a large source image and a 1 x 1 twin, has tiffcp turn both into each of four layouts,
// and times decode_tiff on the large one against two command-line tools. The twin gets the same
// layout, so that a tool's run on it can stand for its start-up. The compressed file is read into
// memory once per layout and the pools are made before the loop, so neither falls in the decoder's
// time. Each layout overwrites the work files of the one before.
constexpr std::uint32_t side = 10000;

// Writes the low `size` bytes of v, lowest first, whatever the host's byte order: 0x1234 with size
// 2 gives 34, then 12.
void put(std::ofstream& out, std::uint64_t v, int size) {
  for (int i = 0; i < size; ++i) out.put(static_cast<char>(v >> (8 * i)));
}

// An uncompressed little-endian RGB TIFF of smooth gradients with a little
// noise, in strips of 64 rows, its directory at the end.
bool write_source(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  std::ofstream out(path, std::ios::binary);
  // The length is given because the header holds zero bytes. Its last four are a placeholder for
  // the directory's offset, filled in once that is known.
  out.write("II*\0\0\0\0\0", 8);
  const std::uint32_t rows = 64;
  std::vector<std::uint32_t> offsets, counts;
  std::vector<char> row(std::size_t{width} * 3);
  std::uint32_t seed = 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    if (y % rows == 0) {
      offsets.push_back(static_cast<std::uint32_t>(out.tellp()));
      // The last strip can be short: 10000 rows make 156 strips of 64 and one of 16, which counts
      // 16 * 10000 * 3 = 480000 bytes.
      counts.push_back(std::min(rows, height - y) * width * 3);
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      seed = seed * 1664525U + 1013904223U;
      // The top three bits give noise of 0 to 7, and the fixed starting seed makes the same image
      // on every run.
      const std::uint32_t noise = seed >> 29;
      // The mask wraps instead of clamping: at x = 9999 the gradient is 254, and noise of 7 makes
      // 261, stored as 5.
      row[3 * x] = static_cast<char>((x * 255 / std::max(width, 1U) + noise) & 255);
      row[3 * x + 1] = static_cast<char>((y * 255 / std::max(height, 1U) + noise) & 255);
      row[3 * x + 2] = static_cast<char>(((x + y) / 64 * 37 + noise) & 255);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  const auto n = static_cast<std::uint32_t>(offsets.size());
  const auto tables = static_cast<std::uint32_t>(out.tellp());
  for (const std::uint32_t v : offsets) put(out, v, 4);
  for (const std::uint32_t v : counts) put(out, v, 4);
  const auto bits = static_cast<std::uint32_t>(out.tellp());
  // Three 2-byte values do not fit an entry's 4-byte value field, so they are stored here and the
  // entry holds their offset.
  for (int i = 0; i < 3; ++i) put(out, 8, 2);
  const auto ifd = static_cast<std::uint32_t>(out.tellp());
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  // Tags must ascend. With one strip, as in the 1 x 1 file, its offset and count sit in the
  // entries themselves; with more, the entries point to the tables, the counts 4 * n bytes after
  // the offsets (628 for 157 strips).
  const Entry entries[] = {{256, 4, 1, width},        {257, 4, 1, height},   {258, 3, 3, bits}, {259, 3, 1, 1},
                           {262, 3, 1, 2},            {273, 4, n, n == 1 ? offsets[0] : tables},
                           {277, 3, 1, 3},            {278, 4, 1, rows},
                           {279, 4, n, n == 1 ? counts[0] : tables + 4 * n}, {284, 3, 1, 1}};
  put(out, std::size(entries), 2);
  for (const Entry& e : entries) {
    put(out, e.tag, 2);
    put(out, e.type, 2);
    put(out, e.count, 4);
    put(out, e.value, 4);
  }
  put(out, 0, 4);
  out.seekp(4);
  put(out, ifd, 4);
  return static_cast<bool>(out);
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("bench-tiff-decode", {"tiffcp", "tiff2rgba"})) return 1;
  const auto folder = peer_timing::make_temporary_folder("bench-tiff");
  if (!folder) return 1;
  const fs::path dir = *folder;
  const DecodeLimits limits{std::uint64_t{1} << 30, std::uint64_t{8} << 30, 262144, 262144, false};
  fmt::print("Making the fixtures ({} x {} RGB)...\n", side, side);
  if (!write_source(dir / "source.tif", side, side) || !write_source(dir / "tiny-source.tif", 1, 1)) {
    fmt::print("bench-tiff-decode: cannot write the source image\n");
    return 1;
  }
  struct Layout {
    const char* name;
    const char* args;
  };
  const Layout layouts[] = {{"LZW + predictor, strips", "-c lzw:2 -r 16"},
                            {"LZW + predictor, 256x256 tiles", "-c lzw:2 -t -w 256 -l 256"},
                            {"Deflate, strips", "-c zip -r 16"},
                            {"Deflate, 256x256 tiles", "-c zip -t -w 256 -l 256"}};
  const std::size_t pool_sizes[] = {1, 2, 8};
  std::vector<std::unique_ptr<base::DataPool>> pools;
  for (const std::size_t n : pool_sizes) pools.push_back(std::make_unique<base::DataPool>(n));
  for (const Layout& layout : layouts) {
    const fs::path file = dir / "page.tif";
    const fs::path tiny = dir / "tiny.tif";
    // The layout arguments are left unquoted so that the shell splits them into words, while the
    // paths are quoted. With `&&`, either conversion failing fails the whole command.
    if (!shell(fmt::format("tiffcp -m 0 {} {} {} && tiffcp -m 0 {} {} {}", layout.args, q(dir / "source.tif"), q(file),
                           layout.args, q(dir / "tiny-source.tif"), q(tiny)))) {
      fmt::print("bench-tiff-decode: tiffcp {} failed\n", layout.args);
      return 1;
    }
    const auto bytes = read_file(file);
    fmt::print("{} ({:.1f} MB):\n", layout.name, static_cast<double>(bytes.size()) / 1e6);
    const double tiffcp = peer_time({"tiffcp", "-m", "0", "-c", "none", file.string(), (dir / "out.tif").string()},
                                    {"tiffcp", "-m", "0", "-c", "none", tiny.string(), (dir / "out.tif").string()});
    const double rgba = peer_time({"tiff2rgba", "-M", "0", "-n", file.string(), (dir / "out.tif").string()},
                                  {"tiff2rgba", "-M", "0", "-n", tiny.string(), (dir / "out.tif").string()});
    for (std::size_t i = 0; i < pools.size(); ++i) {
      bool ok = true;
      // decode_tiff stands to the left of `&&`, so it runs in every round even after one has
      // failed, and a failure stays recorded.
      const double ours = best_of([&] { ok = decode_tiff(bytes, std::nullopt, limits, *pools[i]).has_value() && ok; });
      if (!ok) {
        fmt::print("bench-tiff-decode: decode_tiff failed\n");
        return 1;
      }
      // The ratios are the peer's time over ours: 3.0 s against 0.5 s prints 6.00, so above 1
      // means decode_tiff was faster.
      fmt::print("  {} pool workers ({} threads): varnosta {:.3f} s; tiffcp -c none {:.3f} s, ratio {:.2f}; "
                 "tiff2rgba {:.3f} s, ratio {:.2f}\n",
                 pool_sizes[i], pools[i]->thread_count(), ours, tiffcp, ours > 0 ? tiffcp / ours : 0.0, rgba,
                 ours > 0 ? rgba / ours : 0.0);
    }
  }
  fs::remove_all(dir);
  return 0;
}
