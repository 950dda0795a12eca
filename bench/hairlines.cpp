// Hairline repair on 200 pages, each with 40 thin strokes of its own and a
// form of 20 more drawn at two scales, beside what a user would run over
// the same file: `mutool clean -s` (which rewrites every content stream).
// Both read the file and write the result; prints the times and the ratio.
#include "bench_support.hpp"

#include "edit/fix_hairlines.hpp"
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
  constexpr int pages = 200, strokes = 40, form_strokes = 20;
  std::string form;
  for (int i = 0; i < form_strokes; ++i) form += fmt::format("0.2 w {} 0 m {} 100 l S\n", i * 5, i * 5 + 2);
  // 1 catalogue, 2 page tree, 3 the form; then per page the page and its
  // content.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      bench::pdf_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", form)};
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    const int page = static_cast<int>(objects.size()) + 1;
    kids += fmt::format("{} 0 R ", page);
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {} 0 R "
                                  "/Resources << /XObject << /Fm 3 0 R >> >> >>",
                                  page + 1));
    std::string content;
    for (int s = 0; s < strokes; ++s) content += fmt::format("{} w 30 {} m 580 {} l S\n", s % 2 ? 0 : 0.1, 20 + s * 18, 25 + s * 18);
    content += "q 1 0 0 1 100 100 cm /Fm Do Q q 0.5 0 0 0.5 300 300 cm /Fm Do Q\n";
    objects.push_back(bench::pdf_stream("", content));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  const fs::path dir = fs::temp_directory_path() / "tolvanesk-bench-hairlines";
  fs::create_directories(dir);
  const fs::path in_path = dir / "strokes.pdf", ours_path = dir / "ours.pdf", theirs_path = dir / "theirs.pdf";
  const std::string text = bench::pdf_file(objects);
  std::ofstream(in_path, std::ios::binary) << text;

  const auto start = bench::Clock::now();
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) return 1;
  std::vector<std::uint64_t> all(pages);
  for (int p = 0; p < pages; ++p) all[p] = static_cast<std::uint64_t>(p);
  auto report = edit::fix_hairlines(*document, all, edit::HairlineOptions{0.5, 0.5, false, false});
  if (!report) {
    fmt::print(stderr, "hairline repair failed: {}\n", report.error().text());
    return 1;
  }
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  if (!saved) return 1;
  std::ofstream(ours_path, std::ios::binary).write(reinterpret_cast<const char*>(saved->data()),
                                                   static_cast<std::streamsize>(saved->size()));
  const double ours = bench::seconds_since(start);
  const double mutool_start = bench::start_cost({"mutool", "-v"}, 3);
  const auto theirs = bench::time_run({"mutool", "clean", "-s", in_path.string(), theirs_path.string()}, mutool_start);
  fmt::print("hairlines on {} pages ({} strokes fixed): {:.3f} s; mutool clean -s {:.3f} s (ratio {:.2f})\n", pages,
             report->strokes_fixed, ours, theirs.seconds, ours / theirs.seconds);
  fs::remove_all(dir);
  return 0;
}
