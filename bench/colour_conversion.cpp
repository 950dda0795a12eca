// Grey conversion of a 500-page file of text and images (pdflatex-image.pdf
// repeated with `qpdf --empty --pages`), open, convert and save, beside
// Ghostscript's pdfwrite converting to grey; and the text and image records
// of every page of the clean corpus files beside `pdftotext -raw` and
// `pdfimages -list` over the same files. Prints the times and the ratios.
#include "bench_support.hpp"

#include "content/pages.hpp"
#include "edit/convert_colours.hpp"
#include "edit/page_object_records.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace varnosta;

// Sets how often the range string repeats page 1, and so how many pages both converters get.
constexpr int pages = 500;

// Reads the whole file into memory and opens it without credentials. A path that can't be read
// gives an empty buffer, which still goes to open_document. Failure comes back as nullopt, without
// its reason.
std::optional<pdf::CosDocument> open_path(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The parentheses around the first iterator are needed: without them the line would declare a
  // function named bytes.
  pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                     pdf::SecurityCredentials::none());
  if (!document) return std::nullopt;
  return std::move(*document);
}

// The clean, unencrypted files of the corpus manifest.
std::vector<fs::path> clean_files(const fs::path& corpus) {
  // Stays empty when the manifest can't be read, since the getline calls then fail.
  std::vector<fs::path> out;
  std::ifstream manifest(corpus / "MANIFEST.tsv");
  std::string line;
  // The first row is read and dropped, so the loop starts at the second.
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    std::vector<std::string> cells;
    std::size_t at = 0;
    while (true) {
      const std::size_t tab = line.find('\t', at);
      // At the last cell tab is npos, and the huge length npos - at is cut at the end of the line.
      // "a\tb" gives "a" from 0, then "b" from 2. A tab at the end still adds an empty cell, so
      // the count of cells holds.
      cells.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    // The size test comes first because it guards the indexing after it. Cells are compared as
    // text, so "00" would not pass for "0".
    if (cells.size() == 6 && cells[1] == "0" && cells[3] == "0" && cells[0].ends_with(".pdf") && cells[2] != "0" &&
        cells[2] != "-") {
      out.push_back(corpus / cells[0]);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path corpus = bench::corpus_folder(argc, argv);
  const fs::path source = corpus / "pypdf" / "003-pdflatex-image" / "pdflatex-image.pdf";
  if (!fs::exists(source)) {
    fmt::print(stderr, "{} is missing\n", source.string());
    return 1;
  }
  // The process id in the name keeps two runs at once out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / fmt::format("bench-colour-conversion-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path many = dir / "many.pdf";
  std::string range = "1";
  // qpdf adds a page for each entry of the range, repeats included: with pages at 3 the range
  // would be "1,1,1".
  for (int i = 1; i < pages; ++i) range += ",1";
  if (bench::run_program({"qpdf", "--empty", "--pages", source.string(), range, "--", many.string()}, 300)
          .exit_status != 0) {
    fmt::print(stderr, "qpdf could not build the file\n");
    return 1;
  }
  // The clock starts after qpdf has built the file and covers opening, listing the pages,
  // converting and saving.
  auto start = bench::Clock::now();
  auto document = open_path(many);
  if (!document) return 1;
  std::vector<std::uint64_t> all(content::list_page_ids(*document).size());
  // Fills the list with the page indices from 0, so that 500 pages give 0 to 499 and the whole
  // file is converted.
  std::iota(all.begin(), all.end(), std::uint64_t{0});
  edit::ColourConversionOptions options;
  // Ghostscript's grey strategy converts images too, so they have to be part of our work for the
  // ratio to mean anything.
  options.convert_images = true;
  auto counts = edit::convert_page_colours(*document, all, options);
  if (!counts) return 1;
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) return 1;
  const double ours = bench::seconds_since(start);
  const double gs_start = bench::start_cost({"gs", "-q", "-dNODISPLAY", "-c", "quit"}, 3);
  const auto gs = bench::time_run({"gs", "-q", "-sDEVICE=pdfwrite", "-sColorConversionStrategy=Gray",
                                   "-dProcessColorModel=/DeviceGray", "-o", (dir / "gs.pdf").string(), many.string()},
                                  gs_start, 600);
  fmt::print("grey conversion of {} pages ({} operators, {} images): {:.3f} s; gs pdfwrite {:.3f} s (ratio {:.2f})\n",
             all.size(), counts->operators_rewritten, counts->images_converted, ours, gs.seconds,
             ours / gs.seconds);

  const std::vector<fs::path> files = clean_files(corpus);
  std::uint64_t extracted_pages = 0, records = 0;
  start = bench::Clock::now();
  for (const fs::path& file : files) {
    auto opened = open_path(file);
    if (!opened) continue;
    const std::size_t count = content::list_page_ids(*opened).size();
    // A page whose records can't be extracted is left out of the page count, but the time spent on
    // it stays in the total.
    for (std::size_t page = 0; page < count; ++page) {
      auto extracted = edit::extract_page_records(*opened, page);
      if (!extracted) continue;
      ++extracted_pages;
      records += extracted->text.size() + extracted->images.size();
    }
  }
  const double extraction = bench::seconds_since(start);
  const double pdftotext_start = bench::start_cost({"pdftotext", "-v"}, 3);
  const double pdfimages_start = bench::start_cost({"pdfimages", "-v"}, 3);
  double pdftotext = 0, pdfimages = 0;
  for (const fs::path& file : files) {
    // Each file takes a new process, so the start cost is handed over with every run and not once
    // for the sum.
    pdftotext += bench::time_run({"pdftotext", "-q", "-raw", file.string(), "/dev/null"}, pdftotext_start).seconds;
    pdfimages += bench::time_run({"pdfimages", "-list", file.string()}, pdfimages_start).seconds;
  }
  // The last ratio sets our single pass, which gathers text and images together, against the sum
  // of both tools: 2 s against 1.5 s and 0.5 s prints 1.00.
  fmt::print("extraction of {} pages of {} clean files ({} records): {:.3f} s; pdftotext -raw {:.3f} s (ratio {:.2f}); "
             "pdfimages -list {:.3f} s; both {:.3f} s (ratio {:.2f})\n",
             extracted_pages, files.size(), records, extraction, pdftotext, extraction / pdftotext, pdfimages,
             pdftotext + pdfimages, extraction / (pdftotext + pdfimages));
  fs::remove_all(dir);
  return 0;
}
