// Reading the fields of a generated 20,000-field, 500-page form, of 2,000
// pages that share one Annots array, and of the largest form of the
// corpus, beside `pdftk dump_data_fields_utf8` and `qpdf --json
// --json-key=acroform`; the cached second read is timed too.
// Prints the times and the ratios.
#include "forms/read_form_fields.hpp"
#include "pdf/open_document.hpp"
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// 500 pages of 40 text fields each: objects 1 catalog, 2 page tree, 3..502
// pages, then the fields (each its own widget).
std::string generated_form() {
  constexpr int pages = 500;
  constexpr int per_page = 40;
  // Places for the catalogue, the page tree and the 500 pages come first, so the first field is
  // object 503 and the last 20502. Index i holds object i + 1.
  std::vector<std::string> bodies(2 + pages);
  std::string kids;
  std::string fields;
  for (int p = 0; p < pages; ++p) {
    const int page_number = 3 + p;
    kids += fmt::format("{} 0 R ", page_number);
    std::string annots;
    for (int f = 0; f < per_page; ++f) {
      // Must be read before the push_back below, which makes the size equal to this number.
      const int number = static_cast<int>(bodies.size()) + 1;
      annots += fmt::format("{} 0 R ", number);
      fields += fmt::format("{} 0 R ", number);
      // The 40 rows go from 750 down to 48, 14 high with a gap of 4.
      const double y = 750 - f * 18;
      // Each field also carries a calculation script that names the first field of its page, so
      // the reader has actions to deal with beside names and values. The script's parentheses are
      // escaped because it stands inside a PDF string, where a bare unbalanced one would end it
      // early or late.
      bodies.push_back(fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (p{}f{}) /V (value {}) /Rect [50 {} 300 {}] "
                                   "/P {} 0 R /DA (/Helv 10 Tf 0 g) /AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", \"p{}f0\"\\)) >> >> >>",
                                   p, f, f, y, y + 14, page_number, p));
    }
    // The page can be written only now, when the numbers of its fields are known; its place was
    // kept so that they could already name it in /P.
    bodies[static_cast<std::size_t>(page_number - 1)] =
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Tabs /R /Annots [{}] >>", annots);
  }
  bodies[0] = fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] /DA (/Helv 0 Tf 0 g) >> >>", fields);
  bodies[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  return bench::pdf_file(bodies);
}

// 2,000 pages that share one Annots array of 250 fields and 250 links:
// objects 1 catalog, 2 page tree, 3 the array, 4..2003 pages, then the
// annotations.
std::string shared_annots_form() {
  // The 500 annotations are reached from 2,000 pages, which makes 1,000,000 pairs of page and
  // annotation out of few objects. A reader that walks the array anew for each page pays for all
  // of them.
  constexpr int pages = 2000;
  constexpr int annotations = 500;
  // The first annotation becomes object 2004, behind the catalogue, tree, array and pages.
  std::vector<std::string> bodies(3 + pages);
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    kids += fmt::format("{} 0 R ", 4 + p);
    bodies[static_cast<std::size_t>(3 + p)] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 3 0 R >>";
  }
  std::string annots;
  std::string fields;
  for (int k = 0; k < annotations; ++k) {
    const int number = static_cast<int>(bodies.size()) + 1;
    annots += fmt::format("{} 0 R ", number);
    // 20 columns and 25 rows, 28 apart; the last square ends at 572 by 712, inside the page.
    const double x = 20 + (k % 20) * 28;
    const double y = 20 + (k / 20) * 28;
    // Even numbers are links and odd ones fields. Only the fields enter /Fields, while both kinds
    // enter the shared array, so the reader has to tell them apart.
    if (k % 2 == 0) {
      bodies.push_back(fmt::format("<< /Type /Annot /Subtype /Link /Rect [{} {} {} {}] /A << /S /URI /URI (https://example.com/{}) >> >>",
                                   x, y, x + 20, y + 20, k));
    } else {
      fields += fmt::format("{} 0 R ", number);
      bodies.push_back(fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f{}) /Rect [{} {} {} {}] /DA (/Helv 0 Tf 0 g) >>",
                                   k, x, y, x + 20, y + 20));
    }
  }
  bodies[0] = fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] /DA (/Helv 0 Tf 0 g) >> >>", fields);
  bodies[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  // The array is an object of its own, so the pages refer to it by number instead of each holding
  // a copy.
  bodies[2] = fmt::format("[{}]", annots);
  return bench::pdf_file(bodies);
}

// Gives nullopt when the document does not open, so callers must test the result before using it.
std::optional<pdf::CosDocument> open_path(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = peer_timing::read_file(path);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes), pdf::SecurityCredentials::none());
  if (!document) return std::nullopt;
  return std::move(*document);
}

// The largest file of the corpus whose form has fields.
std::optional<std::filesystem::path> largest_corpus_form() {
  const std::filesystem::path corpus = std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus";
  std::ifstream manifest(corpus / "MANIFEST.tsv");
  std::string line;
  // Drops the heading line, which would otherwise be read as a file.
  std::getline(manifest, line);
  std::optional<std::filesystem::path> best;
  std::uint64_t best_bytes = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string path, check, pages, encrypted, needs_password, bytes;
    // Columns are split at white space and only the first six are read; a line with fewer is
    // skipped.
    if (!(fields >> path >> check >> pages >> encrypted >> needs_password >> bytes)) continue;
    const std::uint64_t size = std::stoull(bytes);
    // The cheap tests come before the costly opening, and only a file larger than the best so far
    // goes on. With a form of 3 MB found, a file of 2 MB is never opened. Files above 64 MiB are
    // left out, and of two equal sizes the first stays.
    if (needs_password == "1" || !path.ends_with(".pdf") || size <= best_bytes || size > (64u << 20)) continue;
    const auto document = open_path(corpus / path);
    if (!document || forms::read_form_fields(*document).fields.empty()) continue;
    // The size is raised only once a form with fields was found, so a large file without one does
    // not hide a smaller file that has one.
    best = corpus / path;
    best_bytes = size;
  }
  return best;
}

void time_file(const std::string& label, const std::filesystem::path& file, const std::filesystem::path& tiny) {
  // Opened once, outside the timed rounds, so our times cover the reading of the fields and not
  // the opening of the file.
  const auto document = open_path(file);
  if (!document) {
    fmt::print("{}: does not open\n", label);
    return;
  }
  std::size_t count = 0;
  const double ours = peer_timing::best_of([&] {
    // A copy starts without the reading of the form.
    const pdf::CosDocument copy = *document;
    count = forms::read_form_fields(copy).fields.size();
  });
  // Each round asks the same document object, so rounds after the first find the reading already
  // kept.
  const double cached = peer_timing::best_of([&] { count = forms::read_form_fields(*document).fields.size(); });
  // The same command on the tiny file goes along as the second argument, here and for qpdf, as a
  // run with no fields to list.
  const double pdftk = peer_timing::peer_time({"pdftk", file.string(), "dump_data_fields_utf8"},
                                              {"pdftk", tiny.string(), "dump_data_fields_utf8"});
  const double qpdf = peer_timing::peer_time({"qpdf", "--json", "--json-key=acroform", file.string()},
                                             {"qpdf", "--json", "--json-key=acroform", tiny.string()});
  // The ratios use the uncached time, and a peer time of 0 prints as ratio 0.
  fmt::print("{:<28} {:>7} {:>9.3f} {:>9.4f} {:>9.3f} {:>9.3f} {:>8.2f} {:>8.2f}\n", label, count, ours, cached, pdftk,
             qpdf, pdftk > 0 ? ours / pdftk : 0.0, qpdf > 0 ? ours / qpdf : 0.0);
}

}  // namespace

int main() {
  // Both peers are needed for a row; if one is missing the run is skipped with status 0.
  if (!peer_timing::have_programs("bench-form-fields", {"pdftk", "qpdf"})) return 0;
  const auto folder = peer_timing::make_temporary_folder("bench-form-fields");
  if (!folder) return 1;
  const std::filesystem::path generated = *folder / "generated.pdf";
  // The unnamed stream closes at the end of the statement, so the file is whole before it is
  // opened or handed to a peer.
  std::ofstream(generated, std::ios::binary) << generated_form();
  const std::filesystem::path tiny = *folder / "tiny.pdf";
  std::ofstream(tiny, std::ios::binary) << bench::pdf_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  fmt::print("{:<28} {:>7} {:>9} {:>9} {:>9} {:>9} {:>8} {:>8}\n", "file", "fields", "ours s", "cached s", "pdftk s",
             "qpdf s", "/pdftk", "/qpdf");
  time_file("generated 20000 fields", generated, tiny);
  const std::filesystem::path shared = *folder / "shared.pdf";
  std::ofstream(shared, std::ios::binary) << shared_annots_form();
  time_file("2000 pages, one Annots", shared, tiny);
  // Without a manifest or a fitting form this row is left out, and the generated ones still stand.
  if (const auto largest = largest_corpus_form()) time_file(largest->filename().string(), *largest, tiny);
  std::filesystem::remove_all(*folder);
  return 0;
}
