// Flattening 200 pages of 20 comments each (squares with their own
// appearance streams) beside what a user would run for the same:
// `qpdf --flatten-annotations=all`. Both read the file and write the
// flattened one; prints the times and the ratio.
#include "bench_support.hpp"

#include "edit/flatten.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main() {
  namespace fs = std::filesystem;
  using namespace varnosta;
  constexpr int pages = 200, comments = 20;
  // 1 catalogue, 2 page tree, 3 the shared content, 4 the appearance; then
  // per page the page and its comments.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      bench::pdf_stream("", "0 0 1 rg 50 50 200 100 re f"),
                                      bench::pdf_stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]",
                                                        "1 0 0 RG 2 w 1 1 18 18 re S")};
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    const int page = static_cast<int>(objects.size()) + 1;
    kids += fmt::format("{} 0 R ", page);
    std::string annots;
    for (int c = 0; c < comments; ++c) annots += fmt::format("{} 0 R ", page + 1 + c);
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R /Annots [{}] >>", annots));
    for (int c = 0; c < comments; ++c) {
      const int x = 30 + (c % 5) * 110, y = 100 + (c / 5) * 150;
      objects.push_back(fmt::format("<< /Type /Annot /Subtype /Square /F 4 /Rect [{} {} {} {}] /C [1 0 0] "
                                    "/AP << /N 4 0 R >> >>",
                                    x, y, x + 60, y + 40));
    }
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  const fs::path dir = fs::temp_directory_path() / "tolvanesk-bench-flatten";
  fs::create_directories(dir);
  const fs::path in_path = dir / "comments.pdf", ours_path = dir / "ours.pdf", theirs_path = dir / "theirs.pdf";
  const std::string text = bench::pdf_file(objects);
  std::ofstream(in_path, std::ios::binary) << text;

  const auto start = bench::Clock::now();
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) return 1;
  std::vector<std::uint64_t> all(pages);
  for (int p = 0; p < pages; ++p) all[p] = static_cast<std::uint64_t>(p);
  auto placed = edit::flatten_page(*document, all, edit::FlattenScope::Comments, true);
  if (!placed) {
    fmt::print(stderr, "flattening failed: {}\n", placed.error().text());
    return 1;
  }
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) return 1;
  std::ofstream(ours_path, std::ios::binary).write(reinterpret_cast<const char*>(saved->data()),
                                                   static_cast<std::streamsize>(saved->size()));
  const double ours = bench::seconds_since(start);
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, 3);
  const auto theirs = bench::time_run(
      {"qpdf", "--flatten-annotations=all", in_path.string(), theirs_path.string()}, qpdf_start);
  fmt::print("flattening {} pages x {} comments ({} placed): {:.3f} s; qpdf --flatten-annotations=all {:.3f} s "
             "(ratio {:.2f})\n",
             pages, comments, *placed, ours, theirs.seconds, ours / theirs.seconds);
  fs::remove_all(dir);
  return 0;
}
