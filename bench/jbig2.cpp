// Decodes the JBIG2 streams of the shared corpus (the conformance streams
// and every halftone stream of t89-halftone.zip, 600 dpi and lossless ones
// included) in process, beside `jbig2dec -q -t pbm -o /dev/null FILE` run
// once per stream with its start-up cost subtracted; prints both times by
// group and the ratio.
#include "tovrin-jbig2/jbig2_decoder.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// Gathers the .jb2 files of the corpus and of an unpacked archive into memory, then times each
// stream in both decoders and adds the best times up by group. Our side is timed in process on
// bytes already loaded, while jbig2dec is spawned with this environment and reads the file itself.
// Its start-up must be measured before the main loop, because every one of its times has that cost
// taken off.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace jb = tovrin::jbig2;
using Clock = std::chrono::steady_clock;

// Each side takes the best of this many rounds over all streams.
constexpr int rounds = 3;
// How often jbig2dec is started on a one-pixel page to measure its start-up.
constexpr int startup_runs = 30;

// The path serves jbig2dec and the bytes serve our decoder, so reading the file stays outside our
// timing.
struct Stream {
  std::string group;
  fs::path path;
  std::vector<std::uint8_t> bytes;
};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The order of the tests decides the group: a name starting with "600" that also contains
// "lossless" goes to the lossless group, because that test comes first.
std::string group_of(const std::string& name) {
  if (name.starts_with("042")) return "042 conformance";
  if (name.starts_with("amb")) return "amb";
  if (name.find("lossless") != std::string::npos) return "lossless halftone";
  if (name.starts_with("600")) return "600 dpi halftone";
  if (name.find("stripe") != std::string::npos) return "200 dpi striped halftone";
  return "200 dpi halftone";
}

// Decodes one stream and packs its page as PBM rows, as jbig2dec writes it.
bool decode(const Stream& s, std::vector<std::uint8_t>& out) {
  auto page = jb::decode_jbig2(s.bytes, std::nullopt);
  if (!page) return false;
  jb::Jbig2DecoderState state;
  std::uint64_t allowance = std::uint64_t{1} << 40;
  // A failure in either step returns before `out` is touched, so it still holds the previous page.
  if (!jb::jbig2_decode_segments(*page, state, allowance)) return false;
  // Rounds up to whole bytes: widths 1 and 8 need one byte, width 9 needs two. Widening before the
  // addition keeps it from wrapping at 32 bits.
  const std::size_t row_bytes = (std::size_t{state.width} + 7) / 8;
  out.resize(row_bytes * state.height);
  std::uint8_t* o = out.data();
  for (std::uint32_t y = 0; y < state.height; ++y) {
    const std::span<const std::uint32_t> words = state.row(y);
    // The leftmost pixels sit in a word's top bits, so bytes are taken from the top down whatever
    // the host's byte order. Byte 5 is in word 1, shifted right by 16.
    for (std::size_t j = 0; j < row_bytes; ++j) *o++ = static_cast<std::uint8_t>(words[j / 4] >> (24 - 8 * (j % 4)));
  }
  return true;
}

// Answers the wall time from spawn to exit in seconds, or -1 when the program could not be
// started.
double run_jbig2dec(const fs::path& file) {
  const std::string path = file.string();
  // The array points into `path`, which must outlive the spawn call, and the null pointer ends the
  // list.
  std::vector<const char*> argv = {"jbig2dec", "-q", "-t", "pbm", "-o", "/dev/null", path.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "jbig2dec", &actions, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  int status = 0;
  // Waiting makes the time cover the whole run and reaps the child.
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const fs::path corpus = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "jbig2";
  // This must be a writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/bench-jbig2-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;
  // "-j" drops the archive's folders, so every stream lands where the non-recursive directory scan
  // finds it. "-o" keeps unzip from stopping to ask about overwriting.
  const std::string unzip = fmt::format("unzip -j -o -q '{}' '*.jb2' -d '{}'", (corpus / "t89-halftone.zip").string(),
                                        dir.string());
  if (std::system(unzip.c_str()) != 0) {
    std::fprintf(stderr, "bench-jbig2: cannot unpack the halftone streams\n");
    return 1;
  }
  std::vector<Stream> streams;
  for (const fs::path& d : {corpus, dir}) {
    for (const auto& e : fs::directory_iterator(d)) {
      if (e.path().extension() != ".jb2") continue;
      streams.push_back({group_of(e.path().filename().string()), e.path(), read_file(e.path())});
    }
  }
  // Directory iteration has no fixed order, so sorting makes the runs repeatable.
  std::sort(streams.begin(), streams.end(), [](const Stream& a, const Stream& b) { return a.path < b.path; });

  // A one-pixel page for jbig2dec's start-up cost.
  const fs::path tiny = dir / "tiny.jb2";
  {
    const std::uint8_t bytes[] = {0, 0, 0, 0, 48, 0, 1, 0, 0, 0, 19, 0, 0, 0, 1, 0, 0, 0, 1,
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Written only after the scan, so this page is not counted among the streams.
    std::ofstream(tiny, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  double startup = 1e9;
  // A failed start returns -1, which stays the minimum, so the check below notices even one
  // failure in the thirty runs.
  for (int i = 0; i < startup_runs; ++i) startup = std::min(startup, run_jbig2dec(tiny));
  if (startup < 0 || startup > 1e8) {
    std::fprintf(stderr, "bench-jbig2: jbig2dec cannot be started\n");
    return 1;
  }

  std::map<std::string, double> ours, theirs;
  std::map<std::string, int> counts;
  std::vector<std::uint8_t> out;
  int failures = 0;
  for (const Stream& s : streams) {
    double best_ours = 1e9, best_theirs = 1e9;
    for (int r = 0; r < rounds; ++r) {
      const auto start = Clock::now();
      // Counted in the first round only, so a stream that fails in all three rounds adds one
      // failure.
      if (!decode(s, out) && r == 0) ++failures;
      best_ours = std::min(best_ours, std::chrono::duration<double>(Clock::now() - start).count());
      // Noise can make a run shorter than the start-up: 1.8 ms against 2.0 ms counts as 0, not as
      // a negative time.
      best_theirs = std::min(best_theirs, std::max(0.0, run_jbig2dec(s.path) - startup));
    }
    ours[s.group] += best_ours;
    theirs[s.group] += best_theirs;
    ++counts[s.group];
  }
  fmt::print("bench-jbig2: {} streams, jbig2dec start-up {:.1f} ms subtracted per stream\n", streams.size(),
             startup * 1000);
  double total_ours = 0, total_theirs = 0;
  for (const auto& [group, t] : ours) {
    fmt::print("  {:<26} {:>3} streams  ours {:8.1f} ms  jbig2dec {:8.1f} ms  ratio {:.2f}\n", group,
               counts[group], t * 1000, theirs[group] * 1000, t / std::max(theirs[group], 1e-9));
    total_ours += t;
    total_theirs += theirs[group];
  }
  fmt::print("  {:<26} {:>3} streams  ours {:8.1f} ms  jbig2dec {:8.1f} ms  ratio {:.2f}\n", "all",
             streams.size(), total_ours * 1000, total_theirs * 1000, total_ours / std::max(total_theirs, 1e-9));
  // Failures are reported but leave the exit status at 0.
  if (failures > 0) fmt::print("  {} streams failed to decode (042_13 and 042_14 are expected to)\n", failures);
  fs::remove_all(dir);
  return 0;
}
