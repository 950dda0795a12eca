// The structure model's load_document over the shared corpus beside
// `qpdf --check` on the same files. Ours runs in a child process of its own
// so that its peak memory (maximum resident set) can be read from wait4;
// qpdf runs once per file, and what starting qpdf costs is measured and
// subtracted. Files that need a password load without decryption here and
// fail qpdf's check; both sides see every file.
#include <brenvik/load_document.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned ours_time_limit = 1200;  // seconds for all of our loads
constexpr int startup_runs = 20;            // qpdf starts that measure its start-up
constexpr int rounds = 3;                   // our loads: the median of this many rounds

// Every PDF file below the corpus folder, in name order.
std::vector<std::string> corpus_files(const fs::path& corpus) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(corpus, ec)) {
    if (e.is_regular_file() && e.path().extension() == ".pdf") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

pid_t wait_for(pid_t pid, int& status, rusage& usage) {
  for (;;) {
    const pid_t r = ::wait4(pid, &status, 0, &usage);
    if (r >= 0 || errno != EINTR) return r;
  }
}

struct Side {
  bool ran = false;
  double seconds = 0;
  long max_rss_kib = 0;
  std::uint64_t loaded = 0;
  std::uint64_t failed = 0;
  std::uint64_t objects = 0;
};

// Our loads, in a child: the median time of the rounds and the counts.
Side measure_ours(const std::vector<std::string>& files) {
  Side side;
  int fds[2];
  if (::pipe(fds) != 0) return side;
  const pid_t pid = ::fork();
  if (pid < 0) return side;
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(ours_time_limit);
    std::vector<std::string> bytes;
    bytes.reserve(files.size());
    for (const std::string& f : files) bytes.push_back(read_file(f));
    std::vector<double> times;
    Side counts;
    for (int r = 0; r < rounds; ++r) {
      Side round;
      const auto start = Clock::now();
      for (const std::string& b : bytes) {
        brenvik::ModelLoadOptions options;
        options.buffer = std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
        options.decode_limit = brenvik::model_inspection_decode_limit;
        auto document = brenvik::load_document(std::move(options));
        if (document) {
          ++round.loaded;
          round.objects += document->objects.size();
        } else {
          ++round.failed;
        }
      }
      times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      if (r == 0) counts = round;
    }
    std::sort(times.begin(), times.end());
    counts.seconds = times[times.size() / 2];
    const bool written = ::write(fds[1], &counts, sizeof counts) == static_cast<ssize_t>(sizeof counts);
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  Side report;
  const bool got = ::read(fds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait_for(pid, status, usage) != pid || !got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return side;
  }
  report.ran = true;
  report.max_rss_kib = usage.ru_maxrss;
  return report;
}

// One qpdf call with its output thrown away: exit status and peak memory.
std::pair<int, long> run_qpdf(std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string program = "qpdf";
  argv.push_back(program.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  }
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1, 0};
  int status = 0;
  rusage usage{};
  if (wait_for(pid, status, usage) != pid) return {-1, 0};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

Side measure_qpdf(const std::vector<std::string>& files, double start_cost) {
  Side side;
  side.ran = true;
  const auto start = Clock::now();
  for (const std::string& f : files) {
    const auto [status, rss] = run_qpdf({"--check", f});
    side.max_rss_kib = std::max(side.max_rss_kib, rss);
    if (status == 0 || status == 3) {
      ++side.loaded;
    } else {
      ++side.failed;
    }
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  side.seconds = std::max(0.0, total - start_cost * static_cast<double>(files.size()));
  return side;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(TOLVANESK_SHARED_DIR) / "corpus";
  const std::vector<std::string> files = corpus_files(corpus);
  if (files.empty()) {
    fmt::print("brenvik-load: no corpus at {}\n", corpus.string());
    return 1;
  }
  const auto start = Clock::now();
  for (int i = 0; i < startup_runs; ++i) run_qpdf({"--version"});
  const double start_cost = std::chrono::duration<double>(Clock::now() - start).count() / startup_runs;

  const Side ours = measure_ours(files);
  const Side qpdf = measure_qpdf(files, start_cost);
  if (!ours.ran) {
    fmt::print("brenvik-load: our measurement did not finish\n");
    return 1;
  }
  fmt::print("load_document over {} corpus files (median of {} rounds), beside qpdf --check\n",
             files.size(), rounds);
  fmt::print("  ours: {:.3f} s, {} loaded, {} failed, {} objects, peak memory {:.1f} MiB\n",
             ours.seconds, ours.loaded, ours.failed, ours.objects, ours.max_rss_kib / 1024.0);
  fmt::print("  qpdf: {:.3f} s ({:.1f} ms start-up per run subtracted), {} checked, {} failed, "
             "peak memory {:.1f} MiB\n",
             qpdf.seconds, start_cost * 1000, qpdf.loaded, qpdf.failed, qpdf.max_rss_kib / 1024.0);
  fmt::print("  ratio (qpdf / ours): {:.2f}\n", ours.seconds > 0 ? qpdf.seconds / ours.seconds : 0.0);
  return 0;
}
