// Thai rows shaped with a document's own font beside hb-shape over the same
// rows and font; and the page fill scan and the hairline scan per page of
// GeoTopo beside mutool trace.
#include "content/pages.hpp"
#include "edit/object_edits.hpp"
#include "edit/page_content.hpp"
#include "edit/page_fill.hpp"
#include "edit/thai_rows.hpp"
#include "pdf/open_document.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta;
using peer_timing::q;

// Wraps a Thai font file in a small PDF built in memory, shapes 2,000 generated rows with it, and
// gives the same rows to hb-shape through a text file. A second part opens a corpus document, runs
// two scans over its pages and sets both against one mutool run. The two parts share no state; the
// temporary folder serves only the first and is removed after both. Opening documents and listing
// pages stay outside the timed calls.
constexpr const char* noto_thai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";

// Body i becomes object i + 1, so bodies must refer to each other by position and the first must
// be the catalog, which the trailer names as 1 0 R. Each offset is taken just before its object is
// written, because the cross-reference table needs the byte where the object starts.
std::string pdf_with(const std::vector<std::string>& bodies) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, bodies[i]);
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", bodies.size() + 1);
  // A table entry must be exactly 20 bytes, which the ten padded digits and the space before the
  // newline give.
  for (std::size_t o : offsets) out += fmt::format("{:010} 00000 n \n", o);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", bodies.size() + 1, xref);
  return out;
}

std::vector<std::string> thai_rows(std::size_t count) {
  const char* const words[] = {"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", "\u0E04\u0E23\u0E31\u0E1A",
                               "\u0E01\u0E48\u0E33", "\u0E1B\u0E34\u0E48", "\u0E20\u0E32\u0E29\u0E32",
                               "\u0E44\u0E17\u0E22", "\u0E19\u0E49\u0E33", "\u0E1C\u0E39\u0E49"};
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < count; ++i) {
    std::string row;
    for (std::size_t w = 0; w < 8; ++w) {
      if (w != 0) row += ' ';
      // Stepping by 3 modulo 8 visits every word once, so each row holds all eight in a rotated
      // order: row 0 takes words 0, 3, 6, 1, 4, 7, 2, 5 and row 1 starts at word 7.
      row += words[(i * 7 + w * 3 + i / 8) % 8];
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void bench_rows(const std::filesystem::path& folder) {
  const auto program = peer_timing::read_file(noto_thai);
  if (program.empty()) {
    fmt::print("thai-rows: Noto Sans Thai is missing\n");
    return;
  }
  const std::string text = pdf_with({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /NotoSansThai-Regular /Encoding /Identity-H /DescendantFonts [5 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NotoSansThai-Regular /CIDToGIDMap /Identity "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R >>",
      "<< /Type /FontDescriptor /FontName /NotoSansThai-Regular /Flags 32 /FontFile2 7 0 R >>",
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", program.size(), std::string(program.begin(), program.end())),
  });
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) return;
  pdf::CosDictionary fonts;
  // Object 4 is the Type0 font, fourth in the list above. The page has no resources, so the name
  // F1 exists only in this dictionary.
  pdf::dict_set(fonts, "F1", pdf::CosObject::reference(4, 0));
  const auto rows = thai_rows(2000);
  const double ours = peer_timing::best_of([&] {
    edit::ThaiShapingContext context;  // one edit: the font read once, every row shaped
    for (const auto& row : rows) (void)edit::shape_thai_paragraph(*document, fonts, context, "F1", row);
  });
  const auto rows_file = folder / "rows.txt";
  {
    // The inner block closes the stream, so the rows are flushed to the file before hb-shape opens
    // it.
    std::ofstream out(rows_file);
    for (const auto& row : rows) out << row << '\n';
  }
  const double hb = peer_timing::peer_time(
      {"hb-shape", "--output-format=json", "--no-glyph-names", noto_thai, "--text-file", rows_file.string()},
      {"hb-shape", noto_thai, "a"});
  fmt::print("thai rows: {} rows of 8 words; shape_thai_paragraph {:.3f} s ({:.0f} rows/s), hb-shape {:.3f} s "
             "({:.0f} rows/s), ratio {:.2f}\n",
             rows.size(), ours, static_cast<double>(rows.size()) / std::max(ours, 1e-9), hb,
             static_cast<double>(rows.size()) / std::max(hb, 1e-9), ours / std::max(hb, 1e-9));
}

void bench_pages(const std::filesystem::path& corpus) {
  std::filesystem::path source = corpus / "pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  // When the file is not at its usual place, the last one of that name found under the corpus is
  // used. With none found the path stays as it was, and the check after opening reports it.
  if (!std::filesystem::exists(source)) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(corpus)) {
      if (e.path().filename() == "GeoTopo-komprimiert.pdf") source = e.path();
    }
  }
  auto bytes = peer_timing::read_file(source);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                     pdf::SecurityCredentials::none());
  if (!document) {
    fmt::print("thai-rows: GeoTopo is missing\n");
    return;
  }
  const auto pages = content::list_pages(*document);
  std::uint64_t found = 0, fixed = 0;
  const double fill = peer_timing::best_of([&] {
    // Reset in every round, so the printed count is that of one round and not a sum over all of
    // them.
    found = 0;
    for (const auto& page : pages) found += edit::find_leading_page_fill(*document, page.dictionary) ? 1 : 0;
  });
  const double hairlines = peer_timing::best_of([&] {
    fixed = 0;
    for (const auto& page : pages) {
      auto parts = edit::read_page_content(*document, page.dictionary);
      // A page whose content cannot be read adds nothing to the count but still weighs in the
      // per-page average.
      if (!parts) continue;
      const auto joined = edit::read_content_parts(*parts);
      pdf::SharedObject holder;
      const auto* resources = pdf::resolve_to_dictionary(*document, page.dictionary.get("Resources"), holder);
      // The state and the form list start anew for each page, so nothing carries over from the
      // page before.
      edit::HairlineState state;
      std::vector<edit::FormUse> forms;
      fixed += edit::scan_content_hairlines(joined.bytes, state, {0.5, 0.5}, resources, *document, forms, nullptr).fixed;
    }
  });
  const double trace = peer_timing::peer_time({"mutool", "trace", source.string()}, {"mutool", "-v"});
  const double n = static_cast<double>(pages.size());
  fmt::print("GeoTopo, {} pages: fill scan {:.3f} ms/page ({} found), hairline scan {:.3f} ms/page ({} fixed), "
             "mutool trace {:.3f} ms/page; ratios {:.3f} and {:.3f}\n",
             pages.size(), fill / n * 1000, found, hairlines / n * 1000, fixed, trace / n * 1000,
             fill / std::max(trace, 1e-9), hairlines / std::max(trace, 1e-9));
}

}  // namespace

int main() {
  // Missing programs end the run with 0, as a skip; failing to make the folder ends it with 1.
  if (!peer_timing::have_programs("thai-rows", {"hb-shape", "mutool"})) return 0;
  const auto folder = peer_timing::make_temporary_folder("thai-rows");
  if (!folder) return 1;
  bench_rows(*folder);
  bench_pages(std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus");
  std::filesystem::remove_all(*folder);
  return 0;
}
