// One line retyped on each of 200 pages (each edit reads its page's text
// first), beside pdftotext reading each of those pages on its own
// (`pdftotext -f k -l k`, its start-up left out).
#include "bench_support.hpp"
#include "edit/edited_line.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

constexpr int page_count = 200;

// Pages of twenty lines of Helvetica: objects 1 the catalog, 2 the pages,
// 3 the font, then each page and its content.
std::string document_text() {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  std::string kids;
  for (int p = 0; p < page_count; ++p) {
    std::string content = "BT /F1 11 Tf 72 740 Td 14 TL\n";
    for (int line = 0; line < 20; ++line) {
      content += fmt::format("(Line {} of page {}: the quick brown fox jumps over the lazy dog) '\n", line + 1, p + 1);
    }
    content += "ET\n";
    const std::size_t page = objects.size() + 1;
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {} 0 R "
                                  "/Resources << /Font << /F1 3 0 R >> >> >>",
                                  page + 1));
    objects.push_back(bench::pdf_stream("", content));
    kids += fmt::format("{} 0 R ", page);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_count);
  return bench::pdf_file(objects);
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("edited-lines", {"pdftotext"})) return 0;
  const std::string text = document_text();
  const auto bytes = std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
  auto opened = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!opened) {
    fmt::print("edited-lines: the document does not open: {}\n", opened.error().text());
    return 1;
  }
  const double ours = peer_timing::best_of([&] {
    pdf::CosDocument document = *opened;
    for (std::uint64_t p = 0; p < page_count; ++p) {
      if (!edit::edit_text_line(document, p, 0, "A retyped first line of this page")) std::abort();
    }
  });
  const auto folder = peer_timing::make_temporary_folder("bench-edited-lines");
  if (!folder) return 1;
  const std::string file = (*folder / "pages.pdf").string();
  std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  // The start-up is pdftotext's time on a blank one-page file: page 1 of
  // the measured file would take a page's work off as well.
  const std::string tiny = (*folder / "blank.pdf").string();
  const std::string blank = bench::pdf_file({"<< /Type /Catalog /Pages 2 0 R >>",
                                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
  std::ofstream(tiny, std::ios::binary).write(blank.data(), static_cast<std::streamsize>(blank.size()));
  const double startup =
      peer_timing::best_of([&] { peer_timing::run_peer({"pdftotext", tiny, "-"}, "/dev/null"); });
  const double all = peer_timing::best_of([&] {
    for (int p = 1; p <= page_count; ++p) {
      const std::string k = std::to_string(p);
      peer_timing::run_peer({"pdftotext", "-f", k, "-l", k, file, "-"}, "/dev/null");
    }
  });
  const double peer = std::max(all - startup * page_count, 0.0);
  std::filesystem::remove_all(*folder);
  fmt::print("edited lines: one line on each of {} pages {:.3f} s; pdftotext -f k -l k of each page {:.3f} s "
             "(ratio {:.2f}), {:.3f} s without its start-up of {:.4f} s a run (ratio {:.2f})\n",
             page_count, ours, all, ours / std::max(all, 1e-9), peer, startup, ours / std::max(peer, 1e-9));
  return 0;
}
