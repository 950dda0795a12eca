// The image placements of a 2,000-page file (pdflatex-image.pdf repeated
// with `qpdf --empty --pages`) beside `pdfimages -list` and `mutool trace`,
// and one image moved on each of 1,000 pages with the save, beside
// `qpdf IN OUT` rewriting the file. Prints the times and the ratios.
#include "bench_support.hpp"

#include "content/pages.hpp"
#include "edit/images.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace varnosta;

constexpr int pages = 2000;
// Must not exceed pages, because the moving loop uses page indexes 0 to moved_pages - 1 of the
// same document.
constexpr int moved_pages = 1000;

}  // namespace

int main(int argc, char** argv) {
  const fs::path source =
      fs::path(bench::corpus_folder(argc, argv)) / "pypdf" / "003-pdflatex-image" / "pdflatex-image.pdf";
  if (!fs::exists(source)) {
    fmt::print(stderr, "{} is missing\n", source.string());
    return 1;
  }
  // The process id in the name keeps two benchmarks running at once out of each other's files.
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-image-placements-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path many = dir / "many.pdf";
  // The range starts with one entry and the loop adds pages - 1 more; with pages = 3 it would be
  // "1,1,1". Each entry takes the first page of the source again.
  std::string range = "1";
  for (int i = 1; i < pages; ++i) range += ",1";
  if (bench::run_program({"qpdf", "--empty", "--pages", source.string(), range, "--", many.string()}, 300)
          .exit_status != 0) {
    fmt::print(stderr, "qpdf could not build the file\n");
    return 1;
  }
  std::ifstream in(many, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The clock starts with the file already in memory, so our time covers opening the document and
  // listing every page, but not the disk read.
  auto start = bench::Clock::now();
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                     pdf::SecurityCredentials::none());
  if (!document) return 1;
  std::size_t listed = 0;
  for (int page = 0; page < pages; ++page) {
    auto list = edit::list_image_placements(*document, page);
    if (!list) return 1;
    listed += list->size();
  }
  const double ours = bench::seconds_since(start);
  const double pdfimages_start = bench::start_cost({"pdfimages", "-v"}, 3);
  const auto pdfimages = bench::time_run({"pdfimages", "-list", many.string()}, pdfimages_start);
  const double mutool_start = bench::start_cost({"mutool", "-v"}, 3);
  const auto trace = bench::time_run({"mutool", "trace", many.string()}, mutool_start);
  // These ratios are ours over the peer's, so a figure below 1 means ours was faster.
  fmt::print("placements of {} pages ({} listed): {:.3f} s; pdfimages -list {:.3f} s (ratio {:.2f}); "
             "mutool trace {:.3f} s (ratio {:.2f})\n",
             pages, listed, ours, pdfimages.seconds, ours / pdfimages.seconds, trace.seconds, ours / trace.seconds);

  // The document opened above is used again, so this second time holds the edits and the save but
  // not the opening.
  start = bench::Clock::now();
  for (int page = 0; page < moved_pages; ++page) {
    // The matrix 1 0 0 1 5 5 is a pure shift by 5 units along both axes, applied to placement 0 of
    // the page. A page where the edit fails ends the benchmark, so a printed time stands for all
    // the moves.
    if (!edit::edit_image(*document, page, 0, edit::ImageTransform{{1, 0, 0, 1, 5, 5}})) return 1;
  }
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) return 1;
  const double moved = bench::seconds_since(start);
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, 3);
  const auto qpdf = bench::time_run({"qpdf", many.string(), (dir / "qpdf.pdf").string()}, qpdf_start);
  fmt::print("one image moved on each of {} pages and saved: {:.3f} s; qpdf IN OUT {:.3f} s (ratio {:.2f})\n",
             moved_pages, moved, qpdf.seconds, moved / qpdf.seconds);
  fs::remove_all(dir);
  return 0;
}
