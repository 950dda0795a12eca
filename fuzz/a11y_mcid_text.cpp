// The input as the content stream of a page with fixed fonts (a simple
// font, a composite Identity-H font with a ToUnicode map, a missing one) and
// a Properties dictionary, walked for the text under each MCID and for the text outside every tag.
#include "small_pdf.hpp"

#include "a11y/mcid_text.hpp"
#include "a11y/tag_coverage.hpp"
#include "content/pages.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string file_with_content(const std::string& content) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
      "endcodespacerange 2 beginbfchar <0001> <0048> <0002> <00E9> endbfchar endcmap end end";
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
      "/F2 6 0 R /F3 5 0 R /F4 9 0 R >> /Properties << /MC0 << /MCID 0 >> /MC1 10 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [7 0 R] "
      "/ToUnicode 8 0 R >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) /Supplement 0 >> /DW 600 /W [1 [500 700]] >>",
      "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream",
      "9 0 R",
      "<< /MCID 7 >>",
  };
  return fuzz_pdf::make_pdf(bodies);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 1 << 20) return 0;
  const std::string file = file_with_content(std::string(reinterpret_cast<const char*>(data), size));
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end()),
                                     pdf::SecurityCredentials::none(), 1 << 22);
  if (!document) std::abort();
  const auto pages = content::list_pages(*document);
  if (pages.size() != 1) std::abort();
  for (const auto& [mcid, text] : a11y::collect_mcid_text(*document, pages[0].dictionary)) {
    (void)mcid;
    // One piece past the limit at most: a piece is one code's text.
    if (text.size() > 4096) std::abort();
  }
  // The shows in forms are among the untagged shows.
  a11y::CoverageBudget budget;
  const a11y::ContentCoverage coverage = a11y::page_content_coverage(*document, pages[0].dictionary, budget);
  if (coverage.untagged_in_forms > coverage.untagged_shows) std::abort();
  return 0;
}
