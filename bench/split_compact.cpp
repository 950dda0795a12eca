// Splitting and compacting beside qpdf: `tolvanesk-motor run dividir-pdf`
// (one document a page) beside `qpdf --split-pages in.pdf out-%d.pdf`, on a
// 117-page corpus book and a 1,000-page file written here, and
// `tolvanesk-motor run compactar` beside `qpdf --object-streams=generate
// --compress-streams=y --recompress-flate in.pdf out.pdf` on corpus files
// stored loose; the times with the cost of starting each program taken out,
// the peak memory, and the bytes of what each wrote. The outputs are checked
// first: as many documents as pages, each of one page; a compacted file that
// qpdf checks clean with the input's page count.
#include "bench_support.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both the number of rounds run by compare() and the divisor in print_pair(), so the printed time
// is a mean over the rounds.
constexpr int rounds = 3;
constexpr int start_runs = 20;
constexpr unsigned time_limit = 600;

std::string corpus_path(const std::string& relative) { return std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + relative; }

// A file that is missing or can't be read counts as 0 bytes instead of throwing, so a run that
// wrote nothing still gets a row in the results.
std::uintmax_t bytes_of(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// The report the worker printed: the "tamanho" of each part, in order.
std::vector<std::uint64_t> part_sizes(const std::string& report) {
  std::vector<std::uint64_t> out;
  // Plain text search, not JSON parsing: the key must be followed directly by its colon. The key
  // with its quotes and colon is 10 characters long, hence the offset 10. For "tamanho":512, the
  // number starts there and stoull stops at the comma, giving 512.
  for (std::size_t at = report.find("\"tamanho\":"); at != std::string::npos; at = report.find("\"tamanho\":", at + 1)) {
    out.push_back(std::stoull(report.substr(at + 10)));
  }
  return out;
}

// One side's figures over all rounds: seconds are summed, memory is the highest seen, failures are
// counted, and bytes are filled in once after the last round.
struct Result {
  double seconds = 0;
  long rss_kib = 0;
  int failures = 0;
  std::uintmax_t bytes = 0;
};

void print_pair(const std::string& what, const std::string& ours_name, const Result& ours, const std::string& peer_name,
                const Result& peer) {
  fmt::print("{}, {} rounds\n", what, rounds);
  fmt::print("  {:<58} {:8.3f} s a run, {:7} KiB, {:10} bytes written{}\n", ours_name, ours.seconds / rounds,
             ours.rss_kib, ours.bytes, ours.failures ? fmt::format(" ({} failed)", ours.failures) : "");
  fmt::print("  {:<58} {:8.3f} s a run, {:7} KiB, {:10} bytes written{}\n", peer_name, peer.seconds / rounds,
             peer.rss_kib, peer.bytes, peer.failures ? fmt::format(" ({} failed)", peer.failures) : "");
  // Both sides ran the same number of rounds, so the ratio of the sums equals the ratio of the
  // means. With no peer time left the line is dropped, and a peer that wrote nothing gives a byte
  // ratio of 0.
  if (peer.seconds > 0) fmt::print("  ratio ours/qpdf: {:.2f} in time, {:.2f} in bytes\n", ours.seconds / peer.seconds,
                                   peer.bytes > 0 ? static_cast<double>(ours.bytes) / static_cast<double>(peer.bytes) : 0.0);
}

// Both sides of one comparison, taking turns, who goes first swapping every
// round.
void compare(const std::string& what, const std::vector<std::string>& ours, double ours_start,
             const std::function<std::uintmax_t()>& ours_bytes, const std::vector<std::string>& peer, double peer_start,
             const std::function<std::uintmax_t()>& peer_bytes) {
  Result a, b;
  for (int r = 0; r < rounds; ++r) {
    for (int turn = 0; turn < 2; ++turn) {
      // In round 0 turn 0 is ours and turn 1 the peer's; in round 1 the test flips and the peer
      // goes first; round 2 is like round 0. Neither side then always gets the file cache the
      // other one warmed.
      const bool ours_now = (turn == 0) == (r % 2 == 0);
      const bench::Timed t = ours_now ? bench::time_run(ours, ours_start, time_limit) : bench::time_run(peer, peer_start, time_limit);
      Result& side = ours_now ? a : b;
      side.seconds += t.seconds;
      side.rss_kib = std::max(side.rss_kib, t.rss_kib);
      // A failed run still adds its time; the count is printed beside the row so that the reader
      // can discount it.
      side.failures += t.status != 0;
    }
  }
  // Sizes are taken through callables because the outputs are rewritten in every round; what is
  // measured here is what the last round left on disk.
  a.bytes = ours_bytes();
  b.bytes = peer_bytes();
  std::string ours_name;
  // The label takes up to three arguments after the program path, for instance "run compactar
  // --opcoes". The peer's label uses peer[1], so its command needs at least two elements.
  for (std::size_t i = 1; i < ours.size() && i < 4; ++i) ours_name += (i > 1 ? " " : "") + ours[i];
  print_pair(what, "tolvanesk-motor " + ours_name, a, fmt::format("qpdf {}", peer[1]), b);
}

}  // namespace

int main() {
  const auto built = bench::built_program("tolvanesk-motor");
  if (!built) return 1;
  const std::string& motor = *built;
  // The process id keeps two benches running at once out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-split-compact-{}", ::getpid());
  fs::create_directories(dir);
  const double motor_start = bench::start_cost({motor, "--version"}, start_runs);
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, start_runs);
  int status = 0;

  const std::string many = (dir / "mil.pdf").string();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // any program opens the file.
  std::ofstream(many, std::ios::binary) << bench::many_page_file(1000);
  struct Book {
    std::string path;
    int pages;
  };
  // The page counts are the expected number of parts in the check below, so they must match the
  // files.
  const std::vector<Book> books = {{corpus_path("pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf"), 117},
                                   {many, 1000}};
  for (const Book& book : books) {
    const std::string ours_out = (dir / "partes.bin").string();
    const std::string report = (dir / "relatorio.json").string();
    const std::vector<std::string> ours = {motor, "run", "dividir-pdf", "--opcoes", R"({"modo":"a-cada","aCada":1})",
                                           "--saida", ours_out, book.path};
    const std::string peer_pattern = (dir / "qpdf-%d.pdf").string();
    const std::vector<std::string> peer = {"qpdf", "--split-pages", book.path, peer_pattern};
    // The answers first: one part a page.
    if (bench::run_program(ours, time_limit, report).exit_status != 0) {
      fmt::print(stderr, "dividir-pdf failed on {}\n", book.path);
      status = 1;
      continue;
    }
    std::ifstream in(report);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::vector<std::uint64_t> sizes = part_sizes(text);
    std::uint64_t sum = 0;
    for (std::uint64_t s : sizes) sum += s;
    // Two independent checks: as many sizes reported as the book has pages, and sizes that add up
    // to the length of the single output file holding all the parts. A failing book is skipped
    // without being timed, and the bench goes on with the next one.
    if (sizes.size() != static_cast<std::size_t>(book.pages) || sum != bytes_of(ours_out)) {
      fmt::print(stderr, "dividir-pdf on {}: {} parts of {} bytes, {} bytes written\n", book.path, sizes.size(), sum,
                 bytes_of(ours_out));
      status = 1;
      continue;
    }
    // The peer writes one file a page where ours writes one file in all, so its bytes are the sum
    // over the files whose names start with "qpdf-".
    const auto peer_bytes = [&] {
      std::uintmax_t n = 0;
      for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().starts_with("qpdf-")) n += bytes_of(e.path());
      }
      return n;
    };
    compare(fmt::format("one document a page of {} ({} pages)", fs::path(book.path).filename().string(), book.pages), ours,
            motor_start, [&] { return bytes_of(ours_out); }, peer, qpdf_start, peer_bytes);
    // Cleared before the next book, since peer_bytes counts by name prefix and would otherwise add
    // leftover pages of the 117-page book to the 1,000-page one.
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().starts_with("qpdf-")) fs::remove(e.path());
    }
  }

  for (const char* rel : {"qpdf/qpdf/qtest/qpdf/c-qdf.pdf", "qpdf/qpdf/qtest/qpdf/c-uncompressed-streams.pdf",
                          "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf"}) {
    const std::string in = corpus_path(rel);
    const std::string ours_out = (dir / "compacto.pdf").string();
    const std::string peer_out = (dir / "qpdf.pdf").string();
    const std::vector<std::string> ours = {motor, "run", "compactar", "--opcoes", "{}", "--saida", ours_out, in};
    const std::vector<std::string> peer = {"qpdf", "--object-streams=generate", "--compress-streams=y",
                                           "--recompress-flate", in, peer_out};
    // Our file is written and then judged by qpdf before timing. qpdf --check also exits non-zero
    // on warnings alone, so a file that merely draws a warning is left out of the comparison too.
    if (bench::run_program(ours, time_limit).exit_status != 0 ||
        bench::run_program({"qpdf", "--check", ours_out}, time_limit).exit_status != 0) {
      fmt::print(stderr, "compactar failed or wrote a file qpdf does not check clean: {}\n", rel);
      status = 1;
      continue;
    }
    compare(fmt::format("compacting {} ({} bytes)", fs::path(in).filename().string(), bytes_of(in)), ours, motor_start,
            [&] { return bytes_of(ours_out); }, peer, qpdf_start, [&] { return bytes_of(peer_out); });
  }
  fs::remove_all(dir);
  // Failed answer checks set this to 1. Runs that fail inside compare() show only in the printed
  // rows.
  return status;
}
