// The export records of every page of pypdf's 009-pdflatex-geotopo (117
// pages of text, rules and images) beside what a user would run for the
// same: `pdftotext -bbox-layout` for the positioned text plus
// `pdfimages -list` for the images. Prints the times and the ratio.
#include "bench_support.hpp"
#include "export_records.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace varnosta;
  const fs::path source = fs::path(bench::corpus_folder(argc, argv)) / "pypdf" / "009-pdflatex-geotopo" /
                          "GeoTopo-komprimiert.pdf";
  if (!fs::exists(source)) {
    fmt::print(stderr, "{} is missing\n", source.string());
    return 1;
  }
  const auto start = bench::Clock::now();
  const auto records = bench::export_records(source, true);
  if (!records) return 1;
  const edit::CollectedPageObjects& collected = *records;
  const double ours = bench::seconds_since(start);
  std::size_t texts = 0, images = 0;
  for (const edit::ExportPageObject& page : collected.pages) {
    texts += page.texts.size();
    images += page.images.size();
  }
  const double text_start = bench::start_cost({"pdftotext", "-v"}, 3);
  const auto text = bench::time_run({"pdftotext", "-bbox-layout", source.string(), "/dev/null"}, text_start);
  const double images_start = bench::start_cost({"pdfimages", "-v"}, 3);
  const auto listed = bench::time_run({"pdfimages", "-list", source.string()}, images_start);
  const double theirs = text.seconds + listed.seconds;
  fmt::print("export records of {} pages ({} text items, {} images): {:.3f} s; pdftotext -bbox-layout {:.3f} s "
             "+ pdfimages -list {:.3f} s (ratio {:.2f})\n",
             collected.pages.size(), texts, images, ours, text.seconds, listed.seconds, ours / theirs);
  return 0;
}
