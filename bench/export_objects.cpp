// The export records of every page of pypdf's 009-pdflatex-geotopo (117
// pages of text, rules and images) beside what a user would run for the
// same: `pdftotext -bbox-layout` for the positioned text plus
// `pdfimages -list` for the images. Prints the times and the ratio.
#include "bench_support.hpp"

#include "content/pages.hpp"
#include "edit/export_objects.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
  std::ifstream in(source, std::ios::binary);
  pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto start = bench::Clock::now();
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                     pdf::SecurityCredentials::none());
  if (!document) return 1;
  std::vector<content::PageViewMapping> mappings;
  for (const content::PageEntry& page : content::list_pages(*document)) {
    const content::Rect box = content::page_box(page.dictionary, *document);
    const auto [width, height] = content::page_display_size(page.dictionary, *document);
    mappings.push_back({static_cast<float>(box.x0), static_cast<float>(box.y0), static_cast<float>(box.x1),
                        static_cast<float>(box.y1), static_cast<float>(width), static_cast<float>(height),
                        static_cast<std::uint16_t>(content::page_rotation(page.dictionary, *document))});
  }
  const edit::CollectedPageObjects collected =
      edit::collect_page_objects(*document, mappings, true, edit::export_image_output_allowance);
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
