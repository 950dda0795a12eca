// Importing an FDF of 10,000 values into a generated form of 10,000 text
// fields, from the file's bytes to the written file, beside `pdftk IN
// fill_form x.fdf output OUT` with the same FDF (pdftk's own generate_fdf
// output with a value put into each field). Prints both times and the
// ratio. Then pastes 100,000 comments, each replying to an earlier one,
// onto one page and writes the file: no peer pastes XFDF, so only our time
// is shown.
#include "forms/exchange/import.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/save_options.hpp"
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// The form is built in whole pages of this many fields, so the field count must be a multiple of
// it for the check on the imported values to hold.
constexpr int fields_per_page = 50;
// Not a constant, because main may replace it with a count from the command line before the form
// is built.
int fields = 10000;

std::string generated_form() {
  const int pages = fields / fields_per_page;
  // The body at index i becomes object i + 1. The catalogue, page tree, font and pages get their
  // places first and are filled in later, while fields are appended: with 10,000 fields the pages
  // are objects 4 to 203 and the fields 204 to 10203.
  std::vector<std::string> bodies(static_cast<std::size_t>(3 + pages));
  std::string kids;
  std::string all;
  for (int p = 0; p < pages; ++p) {
    const int page_number = 4 + p;
    kids += fmt::format("{} 0 R ", page_number);
    std::string annots;
    for (int f = 0; f < fields_per_page; ++f) {
      // Taken before the push_back below, while the size is still one less than the number the new
      // field will have.
      const int number = static_cast<int>(bodies.size()) + 1;
      annots += fmt::format("{} 0 R ", number);
      all += fmt::format("{} 0 R ", number);
      // Rows go down from 760 to 25 in steps of 15; at 12 high they leave a gap of 3 and stay on
      // the page.
      const double y = 760 - f * 15;
      // Field and widget are one dictionary, so the same number goes into the page's /Annots and
      // the form's /Fields. The name counts across pages, from f0 to f9999, because equal names
      // would make one field of several.
      bodies.push_back(fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f{}) /Rect [40 {} 300 {}] /P {} 0 R >>",
                                   p * fields_per_page + f, y, y + 12, page_number));
    }
    bodies[static_cast<std::size_t>(page_number - 1)] =
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", annots);
  }
  bodies[0] = fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] /DA (/Helv 0 Tf 0 g) "
                          "/DR << /Font << /Helv 3 0 R >> >> >> >>",
                          all);
  bodies[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  bodies[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  return bench::pdf_file(bodies);
}

// A file that cannot be opened gives an empty string.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  // Rounds down to whole pages, with one page as the least: 1234 gives 1200, while 30 or a word
  // that is not a number gives 50.
  if (argc > 1) fields = std::max(fields_per_page, std::atoi(argv[1]) / fields_per_page * fields_per_page);
  // Without pdftk there is nothing to compare with, so the run ends with status 0, as skipped and
  // not failed.
  if (!peer_timing::have_programs("bench-form-data-import", {"pdftk"})) return 0;
  const auto folder = peer_timing::make_temporary_folder("bench-form-data-import");
  if (!folder) return 1;
  const std::filesystem::path generated = *folder / "generated.pdf";
  const std::string text = generated_form();
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before pdftk reads it.
  std::ofstream(generated, std::ios::binary) << text;
  const std::filesystem::path blank = *folder / "blank.fdf";
  if (std::system(fmt::format("pdftk '{}' generate_fdf output '{}'", generated.string(), blank.string()).c_str()) != 0) {
    fmt::print(stderr, "bench-form-data-import: pdftk generate_fdf failed\n");
    return 1;
  }
  // A value into every empty /V, in the order pdftk wrote the fields.
  std::string fdf = read_all(blank);
  std::string filled_fdf;
  std::size_t at = 0;
  int n = 0;
  // Each match is five bytes long, so the search resumes just behind it. The text between matches
  // is copied unchanged and the first "/V ()" becomes "/V (value 0)". Building a second string
  // avoids moving the rest of the file at each longer value.
  for (std::size_t found; (found = fdf.find("/V ()", at)) != std::string::npos; at = found + 5) {
    filled_fdf += fdf.substr(at, found - at) + fmt::format("/V (value {})", n++);
  }
  // What follows the last match, the trailer included, still has to be copied.
  filled_fdf += fdf.substr(at);
  const std::filesystem::path values = *folder / "x.fdf";
  std::ofstream(values, std::ios::binary) << filled_fdf;

  // The rounds share these bytes but each opens its own document, so each import starts from the
  // blank form.
  const pdf::SharedBuffer bytes = std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
  const std::vector<std::uint8_t> data(filled_fdf.begin(), filled_fdf.end());
  std::uint64_t filled = 0;
  std::size_t written = 0;
  const double ours = peer_timing::best_of([&] {
    auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
    // Leaves the counters alone; if no round opens the document, filled stays 0 and the check
    // below ends the run.
    if (!document) return;
    auto summary = forms::exchange_fdf(*document, data);
    filled = summary ? summary->fields_filled : 0;
    const auto saved = pdf::save_document(*document, pdf::SaveOptions{});
    written = saved ? saved->size() : 0;
  });
  // A quick time means nothing if values were dropped, so the peer is timed only after a full
  // import and a written file.
  if (filled != static_cast<std::uint64_t>(fields) || written == 0) {
    fmt::print(stderr, "bench-form-data-import: {} of {} values were imported\n", filled, fields);
    return 1;
  }
  // The second command given to peer_time is the same pdftk operation with next to no work: a form
  // without fields and an FDF without values.
  const std::filesystem::path tiny = *folder / "tiny.pdf";
  std::ofstream(tiny, std::ios::binary) << bench::pdf_file(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  const std::filesystem::path empty_values = *folder / "empty.fdf";
  std::ofstream(empty_values, std::ios::binary)
      << "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [] >> >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
  const double pdftk = peer_timing::peer_time(
      {"pdftk", generated.string(), "fill_form", values.string(), "output", (*folder / "pdftk.pdf").string()},
      {"pdftk", tiny.string(), "fill_form", empty_values.string(), "output", (*folder / "tiny-out.pdf").string()});
  fmt::print("{:<36} {:>8} {:>9} {:>9} {:>8}\n", "file", "values", "ours s", "pdftk s", "/pdftk");
  fmt::print("{:<36} {:>8} {:>9.3f} {:>9.3f} {:>8.2f}\n", fmt::format("{} text fields, FDF", fields), filled, ours,
             pdftk, pdftk > 0 ? ours / pdftk : 0.0);

  // The paste: squares with a drawn appearance each, half of them replies.
  constexpr int comments = 100000;
  std::string xfdf = "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>";
  for (int i = 0; i < comments; ++i) {
    // A grid of 50 columns and 70 rows, within the page. After 3,500 comments it starts over, so
    // comment 3500 lies exactly on comment 0.
    const int x = 40 + (i % 50) * 10;
    const int y = 40 + (i / 50 % 70) * 10;
    // Halving the index makes a tree of replies and not one long chain: c5 answers c2, c2 answers
    // c1 and c1 answers c0. Even c99999 is only 17 replies away from c0.
    xfdf += fmt::format("<square rect=\"{} {} {} {}\" name=\"c{}\" inreplyto=\"c{}\" color=\"#FF0000\"/>", x, y,
                        x + 8, y + 8, i, i / 2);
  }
  xfdf += "</annots></xfdf>";
  const std::string one_page =
      bench::pdf_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
  const pdf::SharedBuffer page_bytes = std::make_shared<const pdf::ByteBuffer>(one_page.begin(), one_page.end());
  // Starts at 0 on its own, since written still holds the size from the FDF import until a round
  // here replaces it.
  std::uint64_t pasted = 0;
  const double paste = peer_timing::best_of([&] {
    auto document = pdf::open_document(page_bytes, pdf::SecurityCredentials::none());
    if (!document) return;
    auto summary = forms::paste_comments(*document, xfdf, 0, "p", std::nullopt);
    pasted = summary ? summary->comments_added : 0;
    const auto saved = pdf::save_document(*document, pdf::SaveOptions{});
    written = saved ? saved->size() : 0;
  });
  if (pasted != static_cast<std::uint64_t>(comments) || written == 0) {
    fmt::print(stderr, "bench-form-data-import: {} of {} comments were pasted\n", pasted, comments);
    return 1;
  }
  fmt::print("{:<36} {:>8} {:>9.3f} {:>9} {:>8}\n", "comments on one page, XFDF paste", pasted, paste, "-", "-");
  // Reached only on success; the earlier returns after a failure leave the generated files in
  // place.
  std::filesystem::remove_all(*folder);
  return 0;
}
