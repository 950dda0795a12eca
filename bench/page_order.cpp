// Reversing and rotating the pages of a 5,000-page file beside qpdf:
// `tolvanesk-motor run inverter` beside `qpdf in.pdf --pages . z-1 -- out.pdf`
// (both as programs, the cost of starting each taken out), and RotatePages
// through the engine (read, open, edit, write, in this process) beside
// `qpdf --rotate=+90 in.pdf out.pdf` (its start taken out). The two sides
// take turns, who goes first swapping every round. The outputs are checked
// first: the same page count, the first page of the reversed file the last
// of the input, every page turned.
#include "bench_support.hpp"

#include "base/file_bytes.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace engine = varnosta::engine;

constexpr int page_total = 5000;
constexpr int rounds = 5;
constexpr int start_runs = 20;
constexpr unsigned time_limit = 300;

// RotatePages over every page through the engine, from reading the file to
// writing the result; false when any step fails.
bool rotate_with_engine(const std::string& in, const std::string& out) {
  auto bytes = base::read_file_bytes(in, std::uint64_t{1} << 32);
  if (!bytes) return false;
  engine::EngineSession session = engine::session_new();
  engine::set_scripts_off(session, true);
  auto id = engine::open_for_editing(session, "in.pdf",
                                     std::make_shared<const varnosta::pdf::ByteBuffer>(std::move(*bytes)));
  if (!id) return false;
  engine::PageList pages(page_total);
  for (int i = 0; i < page_total; ++i) pages[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(i);
  if (!engine::apply_batch_with_history(session, *id, engine::RotatePages{std::move(pages), 90})) return false;
  const auto document = engine::find_document(session, *id);
  if (!document) return false;
  const auto& written = (*document)->committed_bytes;
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(written->data()), static_cast<std::streamsize>(written->size()));
  return static_cast<bool>(file);
}

std::string program_output(const std::vector<std::string>& argv, const std::string& scratch) {
  bench::run_program(argv, time_limit, scratch);
  auto text = base::read_file_text(scratch, 1 << 24);
  return text ? *text : std::string();
}

// One side of a comparison: its total time over the rounds.
struct Side {
  double seconds = 0;
  int failures = 0;
};

void print_comparison(const std::string& what, const std::string& ours_name, const Side& ours,
                      double ours_start, const std::string& peer_name, const Side& peer, double peer_start) {
  fmt::print("{}, {} pages, {} rounds\n", what, page_total, rounds);
  fmt::print("  {:<40} {:8.3f} s a run{}\n", ours_name, ours.seconds / rounds,
             ours.failures ? fmt::format(" ({} failed)", ours.failures) : "");
  fmt::print("  {:<40} {:8.3f} s a run{}\n", peer_name, peer.seconds / rounds,
             peer.failures ? fmt::format(" ({} failed)", peer.failures) : "");
  if (peer.seconds > 0) fmt::print("  ratio ours/qpdf: {:.2f}\n", ours.seconds / peer.seconds);
  const double ours_work = std::max(0.0, ours.seconds - rounds * ours_start);
  const double peer_work = std::max(0.0, peer.seconds - rounds * peer_start);
  if (peer_work > 0) {
    fmt::print("  less the starts ({:.1f} ms ours, {:.1f} ms qpdf): {:.3f} s against {:.3f} s, ratio {:.2f}\n",
               1000 * ours_start, 1000 * peer_start, ours_work / rounds, peer_work / rounds, ours_work / peer_work);
  }
}

}  // namespace

int main() {
  const auto built = bench::built_program("tolvanesk-motor");
  if (!built) return 1;
  const std::string& motor = *built;
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-page-order-{}", ::getpid());
  fs::create_directories(dir);
  const std::string in = (dir / "in.pdf").string();
  const std::string ours_out = (dir / "ours.pdf").string();
  const std::string peer_out = (dir / "qpdf.pdf").string();
  const std::string scratch = (dir / "scratch.txt").string();
  {
    std::ofstream(in, std::ios::binary) << bench::many_page_file(page_total);
  }
  const std::vector<std::string> ours_reverse = {motor, "run", "inverter", "--opcoes", "{}", "--saida", ours_out, in};
  const std::vector<std::string> peer_reverse = {"qpdf", in, "--pages", ".", "z-1", "--", peer_out};
  const std::vector<std::string> peer_rotate = {"qpdf", "--rotate=+90", in, peer_out};

  // The answers first.
  int status = 0;
  const auto expect = [&](bool ok, const std::string& what) {
    if (!ok) {
      fmt::print(stderr, "not the same answer: {}\n", what);
      status = 1;
    }
  };
  const std::string count = fmt::format("{}\n", page_total);
  expect(bench::run_program(ours_reverse, time_limit).exit_status == 0, "tolvanesk-motor run inverter failed");
  expect(program_output({"qpdf", "--show-npages", ours_out}, scratch) == count, "the reversed file's page count");
  const std::string last_page = program_output({"pdftotext", "-f", "1", "-l", "1", ours_out, "-"}, scratch);
  expect(last_page.find(fmt::format("Page {}", page_total)) != std::string::npos,
         "the reversed file does not start with the last page");
  expect(rotate_with_engine(in, ours_out), "RotatePages failed");
  const std::string rotations = program_output({"pdfinfo", "-f", "1", "-l", std::to_string(page_total), ours_out}, scratch);
  // pdfinfo prints "Page    N rot:  R" for each page.
  std::size_t turned = 0;
  std::size_t line_start = 0;
  while (line_start < rotations.size()) {
    std::size_t line_end = rotations.find('\n', line_start);
    if (line_end == std::string::npos) line_end = rotations.size();
    const std::string line = rotations.substr(line_start, line_end - line_start);
    const std::size_t rot = line.find(" rot:");
    if (line.starts_with("Page") && rot != std::string::npos &&
        line.substr(line.find_first_not_of(' ', rot + 5)) == "90") {
      ++turned;
    }
    line_start = line_end + 1;
  }
  expect(turned == page_total, fmt::format("{} of {} pages turned by 90", turned, page_total));
  if (status != 0) return status;

  Side ours_reverse_time, peer_reverse_time, ours_rotate_time, peer_rotate_time;
  for (int r = 0; r < rounds; ++r) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool ours_now = (turn == 0) == (r % 2 == 0);
      auto start = bench::Clock::now();
      if (ours_now) {
        ours_reverse_time.failures += bench::run_program(ours_reverse, time_limit).exit_status != 0;
        ours_reverse_time.seconds += bench::seconds_since(start);
        start = bench::Clock::now();
        ours_rotate_time.failures += !rotate_with_engine(in, ours_out);
        ours_rotate_time.seconds += bench::seconds_since(start);
      } else {
        peer_reverse_time.failures += bench::run_program(peer_reverse, time_limit).exit_status != 0;
        peer_reverse_time.seconds += bench::seconds_since(start);
        start = bench::Clock::now();
        peer_rotate_time.failures += bench::run_program(peer_rotate, time_limit).exit_status != 0;
        peer_rotate_time.seconds += bench::seconds_since(start);
      }
    }
  }
  // An unknown command makes the worker print its usage and exit at once.
  const double motor_start = bench::start_cost({motor, "--version"}, start_runs);
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, start_runs);
  print_comparison("reversing the pages", "tolvanesk-motor run inverter", ours_reverse_time, motor_start,
                   "qpdf in.pdf --pages . z-1 -- out.pdf", peer_reverse_time, qpdf_start);
  // RotatePages runs in this process: nothing to start.
  print_comparison("turning every page by 90", "RotatePages (engine, in process)", ours_rotate_time, 0,
                   "qpdf --rotate=+90 in.pdf out.pdf", peer_rotate_time, qpdf_start);
  fs::remove_all(dir);
  return 0;
}
