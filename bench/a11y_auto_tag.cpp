// Automatic tagging beside qpdf: `auto_tag_text` and the full save of a
// 200-page file (the 4-page pdflatex file fifty times), in this process,
// beside `qpdf --coalesce-contents in.pdf out.pdf` of the same file, which
// also decodes, rewrites and recompresses every page's content (its start
// taken out). The tagged output is read back by qpdf first.
#include "bench_support.hpp"

#include "a11y/auto_tag.hpp"
#include "base/file_bytes.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pdf = varnosta::pdf;

constexpr int rounds = 3;
constexpr unsigned time_limit = 600;

// Opens, tags and saves; the saved bytes, or nothing.
std::optional<pdf::ByteBuffer> tag_and_save(const pdf::SharedBuffer& bytes) {
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!document) return std::nullopt;
  if (!varnosta::a11y::auto_tag_text(*document)) return std::nullopt;
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) return std::nullopt;
  return std::move(*saved);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = bench::corpus_folder(argc, argv);
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-a11y-auto-tag-{}", ::getpid());
  fs::create_directories(dir);
  const std::string four = corpus + "/pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const std::string big = (dir / "big.pdf").string();
  const std::string out = (dir / "out.pdf").string();
  std::vector<std::string> make = {"qpdf", "--empty", "--pages"};
  for (int i = 0; i < 50; ++i) make.push_back(four);
  make.insert(make.end(), {"--", big});
  if (bench::run_program(make, time_limit).exit_status != 0) {
    fmt::print(stderr, "could not make the 200-page file\n");
    return 1;
  }
  auto read = base::read_file_bytes(big, std::uint64_t{1} << 32);
  if (!read) return 1;
  const auto bytes = std::make_shared<const pdf::ByteBuffer>(std::move(*read));

  auto saved = tag_and_save(bytes);
  if (!saved) {
    fmt::print(stderr, "automatic tagging refused the 200-page file\n");
    return 1;
  }
  {
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  }
  if (bench::run_program({"qpdf", "--check", out}, time_limit).exit_status != 0) {
    fmt::print(stderr, "qpdf --check refused the tagged file\n");
    return 1;
  }

  double ours = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = bench::Clock::now();
    if (!tag_and_save(bytes)) return 1;
    ours = std::min(ours, bench::seconds_since(start));
  }
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, 10);
  bench::Timed theirs;
  theirs.seconds = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const bench::Timed run = bench::time_run({"qpdf", "--coalesce-contents", big, out}, qpdf_start, time_limit);
    if (run.status != 0) return 1;
    theirs.seconds = std::min(theirs.seconds, run.seconds);
  }
  fmt::print("automatic tagging of 200 pages, best of {} runs\n", rounds);
  fmt::print("  {:<44} ours {:8.3f} s   qpdf {:8.3f} s   ratio {:.2f}\n",
             "auto_tag_text and save beside qpdf --coalesce-contents", ours, theirs.seconds,
             theirs.seconds > 0 ? ours / theirs.seconds : 0.0);
  fs::remove_all(dir);
  return 0;
}
