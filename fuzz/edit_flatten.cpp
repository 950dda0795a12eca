// Fuzzes flattening over a page whose comment entries, appearance stream
// (dictionary and content) and field tree are fuzzed, beside a widget of
// that field: a flattening that succeeds places at most the two
// annotations and leaves a page with fewer or as many Annots entries; one
// that is refused leaves the page's Annots as they were.
#include "content/pages.hpp"
#include "cut_input.hpp"
#include "edit/flatten.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;

std::size_t annots_count(const pdf::CosDocument& document) {
  const auto pages = varnosta::content::list_pages(document);
  if (pages.empty()) return 0;
  const pdf::CosObject* annots = pages[0].dictionary.get("Annots");
  if (annots == nullptr) return 0;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *annots);
  return resolved && resolved->as_array() != nullptr ? resolved->as_array()->size() : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const std::vector<std::string> parts = fuzz_pdf::cut_input(data, size, 3);
  const std::string rotate = std::to_string(static_cast<int>(size % 8) * 45 - 90);
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + rotate +
          " /Annots [6 0 R 7 0 R] /Resources << /XObject << /VNFl0 9 0 R >> >> >>",
      fuzz_pdf::stream("", "0 0 m"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Annot /Popup 10 0 R " + parts[0] + " >>",
      "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [0 0 10 10] /AP << /N 9 0 R >> >>",
      "<< /FT /Tx /T (f) " + parts[3] + " /Kids [7 0 R] >>",
      fuzz_pdf::stream("/Subtype /Form " + parts[1], parts[2]),
      "<< /Type /Annot /Subtype /Popup /Parent 6 0 R /Rect [0 0 1 1] >>"};
  auto opened = fuzz_pdf::open_bodies(bodies);
  if (!opened) return 0;
  pdf::CosDocument& document = *opened;
  const std::size_t before = annots_count(document);
  const std::vector<std::uint64_t> pages = {0};
  const auto scope = static_cast<varnosta::edit::FlattenScope>(size % 3);
  auto placed = varnosta::edit::flatten_page(document, pages, scope, (size & 4) != 0);
  if (!placed) {
    if (annots_count(document) != before) std::abort();
    return 0;
  }
  if (*placed > 2 || annots_count(document) > before) std::abort();
  return 0;
}
