// Flattening 200 pages of 20 comments each (squares with their own
// appearance streams) beside what a user would run for the same:
// `qpdf --flatten-annotations=all`. Both read the file and write the
// flattened one; prints the times and the ratio.
#include "bench_support.hpp"
#include "page_edit_peer.hpp"

#include "edit/flatten.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

int main() {
  using namespace varnosta;
  constexpr int pages = 200, comments = 20;
  // 1 catalogue, 2 page tree, 3 the shared content, 4 the appearance; then
  // per page the page and its comments.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      bench::pdf_stream("", "0 0 1 rg 50 50 200 100 re f"),
                                      bench::pdf_stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]",
                                                        "1 0 0 RG 2 w 1 1 18 18 re S")};
  bench::append_pages(objects, pages, [&](int page) {
    std::string annots;
    for (int c = 0; c < comments; ++c) annots += fmt::format("{} 0 R ", page + 1 + c);
    std::vector<std::string> bodies = {fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R /Annots [{}] >>", annots)};
    for (int c = 0; c < comments; ++c) {
      const int x = 30 + (c % 5) * 110, y = 100 + (c / 5) * 150;
      bodies.push_back(fmt::format("<< /Type /Annot /Subtype /Square /F 4 /Rect [{} {} {} {}] /C [1 0 0] "
                                   "/AP << /N 4 0 R >> >>",
                                   x, y, x + 60, y + 40));
    }
    return bodies;
  });

  std::uint64_t placed = 0;
  const auto times = bench::time_page_edit(
      "tolvanesk-bench-flatten", bench::pdf_file(objects), pages,
      [&](pdf::CosDocument& document, const std::vector<std::uint64_t>& all) {
        auto flattened = edit::flatten_page(document, all, edit::FlattenScope::Comments, true);
        if (!flattened) {
          fmt::print(stderr, "flattening failed: {}\n", flattened.error().text());
          return false;
        }
        placed = *flattened;
        return true;
      },
      {"qpdf", "--version"},
      [](const std::string& in, const std::string& out) {
        return std::vector<std::string>{"qpdf", "--flatten-annotations=all", in, out};
      });
  if (!times) return 1;
  fmt::print("flattening {} pages x {} comments ({} placed): {:.3f} s; qpdf --flatten-annotations=all {:.3f} s "
             "(ratio {:.2f})\n",
             pages, comments, placed, times->ours, times->theirs, times->ours / times->theirs);
  return 0;
}
