// Our JPEG decoder beside libjpeg-turbo's djpeg on a 24-megapixel baseline
// file (4:2:0 at quality 90, made by cjpeg from ImageMagick's rose tiled
// over 6000 x 4000 pixels: about 4 bits a pixel, like a photograph) and on its
// arithmetic-coded copy by jpegtran. djpeg runs as a child process writing
// to /dev/null; its start-up cost, measured on an 8 x 8 file, is
// subtracted. Each side takes the median of a few rounds.
#include "jpeg/jpeg.hpp"

#include <fmt/format.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 5;
constexpr int startup_runs = 20;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// One run of djpeg on `file`, output discarded; seconds, or a negative
// value when it failed.
double run_djpeg(const fs::path& file) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const std::string path = file.string();
    ::execlp("djpeg", "djpeg", "-outfile", "/dev/null", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  const double elapsed = seconds_since(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-jpeg-{}", ::getpid());
  fs::create_directories(dir);
  const auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };
  const fs::path big = dir / "big.jpg";
  const fs::path arithmetic = dir / "big-arithmetic.jpg";
  const fs::path tiny = dir / "tiny.jpg";
  if (!shell("convert -size 6000x4000 tile:rose: ppm:- | cjpeg -quality 90 > " + q(big)) ||
      !shell("jpegtran -arithmetic " + q(big) + " > " + q(arithmetic)) ||
      !shell("convert -size 8x8 xc:gray ppm:- | cjpeg > " + q(tiny))) {
    fmt::print("bench-jpeg-decode: convert, cjpeg and jpegtran are needed\n");
    fs::remove_all(dir);
    return 1;
  }

  std::vector<double> starts;
  for (int i = 0; i < startup_runs; ++i) starts.push_back(run_djpeg(tiny));
  const double start_cost = median(starts);
  fmt::print("djpeg start-up (8x8 file, median of {}): {:.4f} s, subtracted below\n", startup_runs, start_cost);
  fmt::print("{:<32} {:>10} {:>10} {:>8}\n", "file", "ours s", "djpeg s", "ratio");

  int status = 0;
  for (const fs::path& file : {big, arithmetic}) {
    const auto data = read_file(file);
    std::vector<double> ours;
    std::vector<double> theirs;
    bool ok = true;
    for (int i = 0; i < rounds && ok; ++i) {
      const auto start = Clock::now();
      const auto image =
          varnosta::jpeg::decode_jpeg(data, {std::uint64_t{1} << 32, std::uint64_t{1} << 34}, false, 0);
      ours.push_back(seconds_since(start));
      if (!image) {
        fmt::print("{}: {}\n", file.filename().string(), image.error().message);
        ok = false;
      }
      const double t = run_djpeg(file);
      if (t < 0) ok = false;
      theirs.push_back(std::max(t - start_cost, 1e-6));
    }
    if (!ok) {
      status = 1;
      continue;
    }
    const double a = median(ours);
    const double b = median(theirs);
    fmt::print("{:<32} {:>10.3f} {:>10.3f} {:>8.2f}\n",
               fmt::format("{} ({} KiB)", file.filename().string(), data.size() / 1024), a, b, a / b);
  }
  fs::remove_all(dir);
  return status;
}
