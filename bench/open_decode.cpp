// Opening every file of the shared corpus and decoding every stream, beside
// `qpdf --check`, which reads the same files and decodes their streams. Both
// sides read each file from disk within their time: ours in this process,
// qpdf in a process of its own per file (run without a shell, output thrown
// away). What starting qpdf costs is measured and taken out of its time in a
// second ratio.
#include "bench_support.hpp"

#include "base/file_bytes.hpp"
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace varnosta::pdf;

constexpr int rounds = 3;
constexpr int start_runs = 50;
constexpr unsigned qpdf_time_limit = 60;
constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 32;

struct Tally {
  std::size_t opened = 0;
  std::size_t refused = 0;
  std::uint64_t decoded_bytes = 0;
};

// Reads the file, opens it, loads every object and decodes every stream.
void open_and_decode(const std::string& path, Tally& tally) {
  auto bytes = base::read_file_bytes(path, max_file_bytes);
  if (!bytes) {
    ++tally.refused;
    return;
  }
  auto document =
      open_document(std::make_shared<const ByteBuffer>(std::move(*bytes)), SecurityCredentials::none());
  if (!document) {
    ++tally.refused;
    return;
  }
  ++tally.opened;
  ObjectIterator it = iter_all_objects(*document);
  while (auto n = it.next()) {
    SharedObject object = get_object(it.fork(), *n, object_generation(it.fork().document(), *n));
    if (const CosStream* s = object->as_stream()) {
      if (auto data = decode_stream(*s, document->decode_limit())) tally.decoded_bytes += data->size();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = bench::corpus_folder(argc, argv);
  const std::vector<bench::SizedFile> files = bench::pdf_files_by_size(corpus);
  if (files.empty()) {
    fmt::print(stderr, "no PDF files in {}\n", corpus);
    return 1;
  }
  std::uint64_t bytes = 0;
  for (const auto& f : files) bytes += f.bytes;

  // The two take turns round by round, so that both see the same machine.
  Tally tally;
  double ours = 0;
  double theirs = 0;
  std::size_t qpdf_read = 0;
  for (int r = 0; r < rounds; ++r) {
    Tally round;
    const auto start = bench::Clock::now();
    for (const auto& f : files) open_and_decode(f.path, round);
    ours += bench::seconds_since(start);
    tally = round;

    const auto qpdf_start = bench::Clock::now();
    std::size_t read = 0;
    for (const auto& f : files) {
      const bench::ProgramRun run = bench::run_program({"qpdf", "--check", f.path}, qpdf_time_limit);
      if (run.exit_status == 0 || run.exit_status == 3) ++read;
    }
    theirs += bench::seconds_since(qpdf_start);
    qpdf_read = read;
  }
  const double start_cost = bench::start_cost({"qpdf", "--version"}, start_runs);
  const double starts = start_cost * static_cast<double>(files.size()) * rounds;

  fmt::print("open and decode every stream: {} corpus files ({:.1f} MB), {} rounds, each file "
             "read from disk\n",
             files.size(), static_cast<double>(bytes) / 1e6, rounds);
  fmt::print("  varnosta (in process):           {:.3f} s, {} opened, {} refused, {:.1f} MB decoded "
             "a round\n",
             ours, tally.opened, tally.refused, static_cast<double>(tally.decoded_bytes) / 1e6);
  fmt::print("  qpdf --check (a process a file): {:.3f} s, {} read (exit 0 or 3)\n", theirs, qpdf_read);
  fmt::print("  starting qpdf takes {:.2f} ms a process ({:.3f} s in all)\n", 1000 * start_cost, starts);
  if (ours > 0) {
    fmt::print("  ratio qpdf/varnosta: {:.2f}; less qpdf's process starts: {:.2f}\n", theirs / ours,
               std::max(0.0, theirs - starts) / ours);
  }
  return 0;
}
