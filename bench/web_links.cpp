// Links over web addresses: 20,000 rectangles on 100 pages made into links
// and the file written as an update, beside a `mutool run` script that
// calls createLink for each rectangle and saves incrementally. Prints both
// times and the ratio.
#include "blank_pages.hpp"
#include "annot/links.hpp"
#include "peer_timing.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// Builds one list of link requests and applies it to a document opened from memory, while a
// generated script makes the same links in mutool on the same bytes written to disk. Opening the
// document stays outside our timing; for mutool, a second script that only opens and saves is the
// start-up run. The two counts here feed the requests, the script and the final check, so both
// sides change together.
constexpr int pages = 100;
// Must be even, since both loops take rectangles in pairs: 5 would make 6, and the final check
// would report a mismatch.
constexpr int rects_per_page = 200;

// Two rectangles per address, in rows down the page.
std::vector<annot::WebLinkRequest> requests() {
  std::vector<annot::WebLinkRequest> out;
  for (int page = 0; page < pages; ++page) {
    for (int k = 0; k < rects_per_page; k += 2) {
      annot::WebLinkRequest r;
      r.page = static_cast<std::uint64_t>(page);
      r.address = fmt::format("https://example.org/{}/{}", page, k);
      // Rows are 7.6 apart and 3 high; the last one, at k = 198, starts at 762.4.
      const double y = 10 + 3.8 * k;
      r.rects = {{10, y, 200, y + 3}, {210, y, 400, y + 3}};
      out.push_back(std::move(r));
    }
  }
  return out;
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("bench-web-links", {"mutool"})) return 0;
  const auto folder = peer_timing::make_temporary_folder("bench-web-links");
  if (!folder) return 1;
  const std::string file = bench::blank_pages_file(pages);
  const std::filesystem::path in = *folder / "pages.pdf";
  std::ofstream(in, std::ios::binary) << file;
  const auto bytes = std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end());
  auto opened = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!opened) {
    fmt::print("bench-web-links: {}\n", opened.error().text());
    return 1;
  }
  const std::vector<annot::WebLinkRequest> wanted = requests();
  std::uint64_t made = 0;
  std::size_t written = 0;
  const double ours = peer_timing::best_of([&] {
    // Each round starts again from the document as opened, not from the last round's variable;
    // this step is inside the timing.
    pdf::CosDocument document = *opened;
    auto links = annot::create_web_links(document, wanted, annot::LinkStyle{});
    made = links ? *links : 0;
    auto saved = pdf::save_incremental(document, pdf::SaveOptions{});
    written = saved ? saved->size() : 0;
  });
  const std::filesystem::path script = *folder / "links.js";
  // The script measures y from the opposite edge: k = 0 gives 779 to 782 where the request has 10
  // to 13. Doubled braces are how fmt writes a single one.
  std::ofstream(script) << fmt::format(
      "var doc = new PDFDocument(scriptArgs[0]);\n"
      "for (var p = 0; p < {0}; ++p) {{\n"
      "  var page = doc.loadPage(p);\n"
      "  for (var k = 0; k < {1}; k += 2) {{\n"
      "    var y = 792 - (10 + 3.8 * k);\n"
      "    var uri = 'https://example.org/' + p + '/' + k;\n"
      "    page.createLink([10, y - 3, 200, y], uri);\n"
      "    page.createLink([210, y - 3, 400, y], uri);\n"
      "  }}\n"
      "}}\n"
      "doc.save(scriptArgs[1], 'incremental');\n",
      pages, rects_per_page);
  const std::filesystem::path tiny = *folder / "tiny.js";
  std::ofstream(tiny) << "var doc = new PDFDocument(scriptArgs[0]);\ndoc.save(scriptArgs[1], 'incremental');\n";
  const std::string out = (*folder / "out.pdf").string();
  const double mutool = peer_timing::peer_time({"mutool", "run", script.string(), in.string(), out},
                                               {"mutool", "run", tiny.string(), in.string(), out});
  fmt::print("{:<28} {:>10} {:>10} {:>7}\n", "links", "ours s", "mutool s", "ratio");
  fmt::print("{:<28} {:>10.3f} {:>10.3f} {:>7.2f}\n", fmt::format("{} on {} pages", made, pages), ours, mutool,
             mutool > 0 ? ours / mutool : 0.0);
  // A failed call leaves 0 in its value, so it shows here instead of passing for a fast run.
  if (made != static_cast<std::uint64_t>(pages * rects_per_page) || written == 0) {
    fmt::print("bench-web-links: made {} links, wrote {} bytes\n", made, written);
  }
  std::filesystem::remove_all(*folder);
  return 0;
}
