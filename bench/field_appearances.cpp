// Regenerating the appearances of a generated 2,000-widget NeedAppearances
// form (text, list and check box widgets) beside `qpdf
// --generate-appearances IN OUT`, and the cached second call. Prints the
// times and the ratio.
#include "forms/read_form_fields.hpp"
#include "forms/regenerate_appearances.hpp"
#include "pdf/open_document.hpp"
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// 50 pages of 40 widgets: objects 1 catalog, 2 page tree, 3 Helvetica,
// 4..53 pages, then the widgets.
std::string generated_form() {
  // 50 pages of 40 make the 2,000 widgets that the printed row names; that label is fixed text and
  // does not follow these two constants.
  constexpr int pages = 50;
  constexpr int per_page = 40;
  // Object n is bodies[n - 1]. The first 53 slots are set aside now and filled later, because the
  // page and catalog bodies list widget numbers that are not known yet. Widgets are appended
  // behind them.
  std::vector<std::string> bodies(3 + pages);
  std::string kids;
  std::string fields;
  for (int p = 0; p < pages; ++p) {
    const int page_number = 4 + p;
    kids += fmt::format("{} 0 R ", page_number);
    std::string annots;
    for (int f = 0; f < per_page; ++f) {
      // Taken before the push_back, so it is the number the widget is about to get: with 53 bodies
      // present the first widget is object 54, and widget f of page p is 54 + 40 * p + f.
      const int number = static_cast<int>(bodies.size()) + 1;
      annots += fmt::format("{} 0 R ", number);
      fields += fmt::format("{} 0 R ", number);
      // Rows are 18 points apart and 14 high, so they never touch. The last one, f = 39, sits at y
      // = 48, still on the 792-point page.
      const double y = 750 - f * 18;
      // Of every ten widgets one is a check box, one a list and eight are text fields: 4, 4 and 32
      // on a page, or 200, 200 and 1,600 in the form. None of the three kinds gets an /AP, so
      // there is no appearance to start from.
      if (f % 10 == 9) {
        bodies.push_back(fmt::format("<< /Type /Annot /Subtype /Widget /FT /Btn /T (p{}c{}) /V /Yes /AS /Yes "
                                     "/MK << /BC [0] >> /Rect [50 {} 64 {}] /P {} 0 R >>",
                                     p, f, y, y + 14, page_number));
      } else if (f % 10 == 8) {
        bodies.push_back(fmt::format("<< /Type /Annot /Subtype /Widget /FT /Ch /T (p{}l{}) /Opt [(one) (two) (three)] "
                                     "/V (two) /Rect [50 {} 300 {}] /P {} 0 R >>",
                                     p, f, y, y + 14, page_number));
      } else {
        // No /DA of its own, so the field falls back on the one in the AcroForm dictionary, whose
        // size 0 means that the size is fitted to the box.
        bodies.push_back(fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (p{}f{}) /V (value {} of page {}) "
                                     "/MK << /BC [0 0 1] /BG [1] >> /Rect [50 {} 300 {}] /P {} 0 R >>",
                                     p, f, f, p, y, y + 14, page_number));
      }
    }
    // Page p is object 4 + p and so goes to slot 3 + p, once annots holds all 40 of its widgets.
    bodies[static_cast<std::size_t>(page_number - 1)] =
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", annots);
  }
  // Written after the loop because /Fields names every widget. /Helv in /DA must stay a key of the
  // /DR fonts, where it leads to object 3.
  bodies[0] = fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] /NeedAppearances true "
                          "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >> >>",
                          fields);
  bodies[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  bodies[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  return bench::pdf_file(bodies);
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("bench-field-appearances", {"qpdf"})) return 0;
  const auto folder = peer_timing::make_temporary_folder("bench-field-appearances");
  if (!folder) return 1;
  const std::filesystem::path generated = *folder / "generated.pdf";
  const std::string text = generated_form();
  std::ofstream(generated, std::ios::binary) << text;
  // A file without pages or a form, for the second qpdf command below.
  const std::filesystem::path tiny = *folder / "tiny.pdf";
  std::ofstream(tiny, std::ios::binary) << bench::pdf_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) return 1;
  std::uint64_t built = 0;
  const double ours = peer_timing::best_of([&] {
    // A copy starts without the reading of the form.
    const pdf::CosDocument copy = *document;
    // A new cache for each run makes every appearance be built again; one kept outside the lambda
    // would turn this into the cached measurement.
    forms::AppearanceCache cache;
    (void)forms::regenerate_appearances(copy, cache);
    built = cache.build_count;
  });
  // Filled by one call outside the timing, so that the timed calls below meet a cache that already
  // knows this document.
  forms::AppearanceCache warm;
  (void)forms::regenerate_appearances(*document, warm);
  std::uint64_t reused = 0;
  const double cached = peer_timing::best_of([&] {
    // The counter runs on over all calls with this cache, so the difference gives the reuses of a
    // single call.
    const std::uint64_t before = warm.reuse_count;
    (void)forms::regenerate_appearances(*document, warm);
    reused = warm.reuse_count - before;
  });
  const std::string out = (*folder / "qpdf.pdf").string();
  const std::string tiny_out = (*folder / "tiny-out.pdf").string();
  // With --warning-exit-0 qpdf ends with status 0 even when it only has warnings to report. Both
  // commands carry the same options and differ only in their files.
  const double qpdf = peer_timing::peer_time({"qpdf", "--warning-exit-0", "--generate-appearances", generated.string(), out},
                                             {"qpdf", "--warning-exit-0", "--generate-appearances", tiny.string(), tiny_out});
  fmt::print("{:<24} {:>8} {:>9} {:>10} {:>9} {:>8}\n", "file", "widgets", "ours s", "cached s", "qpdf s", "/qpdf");
  // The widgets column shows the appearances built in the last uncached run, not a fixed 2,000, so
  // a widget passed over would show here. A ratio of 0.00 means that no qpdf time was measured.
  fmt::print("{:<24} {:>8} {:>9.3f} {:>10.4f} {:>9.3f} {:>8.2f}\n", "generated 2000 widgets", built, ours, cached, qpdf,
             qpdf > 0 ? ours / qpdf : 0.0);
  fmt::print("cached call reused {} appearances\n", reused);
  std::filesystem::remove_all(*folder);
  return 0;
}
