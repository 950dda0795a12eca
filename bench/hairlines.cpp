// Hairline repair on 200 pages, each with 40 thin strokes of its own and a
// form of 20 more drawn at two scales, beside what a user would run over
// the same file: `mutool clean -s` (which rewrites every content stream).
// Both read the file and write the result; prints the times and the ratio.
#include "bench_support.hpp"
#include "page_edit_peer.hpp"

#include "edit/fix_hairlines.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

int main() {
  using namespace varnosta;
  constexpr int pages = 200, strokes = 40, form_strokes = 20;
  std::string form;
  for (int i = 0; i < form_strokes; ++i) form += fmt::format("0.2 w {} 0 m {} 100 l S\n", i * 5, i * 5 + 2);
  // 1 catalogue, 2 page tree, 3 the form; then per page the page and its
  // content.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      bench::pdf_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", form)};
  bench::append_pages(objects, pages, [&](int page) {
    std::string content;
    for (int s = 0; s < strokes; ++s) content += fmt::format("{} w 30 {} m 580 {} l S\n", s % 2 ? 0 : 0.1, 20 + s * 18, 25 + s * 18);
    content += "q 1 0 0 1 100 100 cm /Fm Do Q q 0.5 0 0 0.5 300 300 cm /Fm Do Q\n";
    return std::vector<std::string>{fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {} 0 R "
                                                "/Resources << /XObject << /Fm 3 0 R >> >> >>",
                                                page + 1),
                                    bench::pdf_stream("", content)};
  });

  std::uint64_t fixed = 0;
  const auto times = bench::time_page_edit(
      "tolvanesk-bench-hairlines", bench::pdf_file(objects), pages,
      [&](pdf::CosDocument& document, const std::vector<std::uint64_t>& all) {
        auto report = edit::fix_hairlines(document, all, edit::HairlineOptions{0.5, 0.5, false, false});
        if (!report) {
          fmt::print(stderr, "hairline repair failed: {}\n", report.error().text());
          return false;
        }
        fixed = report->strokes_fixed;
        return true;
      },
      {"mutool", "-v"},
      [](const std::string& in, const std::string& out) {
        return std::vector<std::string>{"mutool", "clean", "-s", in, out};
      });
  if (!times) return 1;
  fmt::print("hairlines on {} pages ({} strokes fixed): {:.3f} s; mutool clean -s {:.3f} s (ratio {:.2f})\n", pages,
             fixed, times->ours, times->theirs, times->ours / times->theirs);
  return 0;
}
