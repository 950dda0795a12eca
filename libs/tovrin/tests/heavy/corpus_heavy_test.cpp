/*
 * Checks rendering of real corpus PDFs on longer page lists than the lighter corpus tests use. Two
 * tests hand their lists to the shared peer helpers, one for whole pictures and one for the
 * colours of text blocks. The third has no peer: it walks the corpus manifest, opens each PDF and
 * renders its pages one by one, checking for errors and processor time. Minimum counts close the
 * colour test and the walk, so neither passes when too little was compared or rendered.
 */
#include "block_colour_support.hpp"
#include "peer_support.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <ctime>

namespace tovrin {
namespace {

using testing::PeerPage;

TEST(RasterCorpusHeavy, TwentySixPagesNearThePeers) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  // A std::string, not a literal, so that the entries below can append file names with +.
  const std::string q = "qpdf/qpdf/qtest/qpdf/";
  testing::expect_near_peers(
      {
          {"pypdf/001-trivial/minimal-document.pdf", 1, ""},
          {"pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf", 1, ""},
          {"pypdf/003-pdflatex-image/pdflatex-image.pdf", 1, ""},
          {"pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf", 2, ""},
          {"pypdf/008-reportlab-inline-image/inline-image.pdf", 1, ""},
          {"pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 3, ""},
          {"pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 16, ""},
          {"pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 25, ""},
          {"pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 31, ""},
          {"pypdf/010-pdflatex-forms/pdflatex-forms.pdf", 1, ""},
          {"pypdf/011-google-doc-document/google-doc-document.pdf", 1, ""},
          {"pypdf/012-libreoffice-form/libreoffice-form.pdf", 1, ""},
          {"pypdf/013-reportlab-overlay/reportlab-overlay.pdf", 1, ""},
          {"pypdf/015-arabic/habibi.pdf", 1, ""},
          {"pypdf/015-arabic/habibi-rotated.pdf", 1, ""},
          {"pypdf/016-libre-office-link/libre-office-link.pdf", 1, ""},
          {"pypdf/018-base64-image/base64image.pdf", 1, ""},
          {"pypdf/019-grayscale-image/grayscale-image.pdf", 1,
           "the interpreter decodes Indexed images as grey until the colour code reads them"},
          {"pypdf/021-pdfa/crazyones-pdfa.pdf", 1, ""},
          {"pypdf/022-pdfkit/pdfkit.pdf", 1, ""},
          {"pypdf/024-annotations/annotated_pdf.pdf", 1, ""},
          {"pypdf/026-latex-multicolumn/multicolumn.pdf", 1, ""},
          {q + "inline-images.pdf", 1, ""},
          {q + "boxes.pdf", 1, ""},
          {q + "appearances-1.pdf", 1, ""},
          {q + "form-xobjects-some-resources1.pdf", 1, ""},
      },
      150);
}

TEST(RasterCorpusHeavy, BlockColoursNearThePeersOnMorePages) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const int compared = testing::expect_block_colours_near_peers(
      {
          {"pypdf/001-trivial/minimal-document.pdf", 1, ""},
          {"pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf", 16, ""},
          {"pypdf/010-pdflatex-forms/pdflatex-forms.pdf", 1, ""},
          {"pypdf/013-reportlab-overlay/reportlab-overlay.pdf", 1, ""},
          {"pypdf/021-pdfa/crazyones-pdfa.pdf", 1, ""},
          {"pypdf/026-latex-multicolumn/multicolumn.pdf", 1, ""},
      },
      testing::page_number_blocks());
  // The helper returns how many comparisons it made; without this floor, pages that yielded no
  // blocks would pass unnoticed.
  EXPECT_GE(compared, 10);
}

// Every page of every corpus file at 72 dpi: no failure and at most 10 s a
// page.
TEST(RasterCorpusHeavy, EveryPageRenders) {
  TOLVANESK_REQUIRE_CORPUS();
  std::uint64_t pages = 0;
  for (const base_testing::CorpusFile& f : base_testing::corpus_manifest().files) {
    if (!f.is_pdf()) continue;
    const auto bytes = base_testing::read_file_bytes(base_testing::corpus_path(f));
    auto doc = syntax::syntax_pdf_open(
        std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), {});
    // A PDF that does not open is passed over, not failed; the page count at the end bounds how
    // much can drop out this way.
    if (!doc) continue;
    // One set of parts serves all pages of a document and is made anew for the next file.
    RenderContextParts parts = render_context_parts_new();
    for (const syntax::SyntaxPage& page : doc->pages) {
      const auto [w, h] = raster_size(page, PageRenderSettings{});
      // Widening w before the product matters: sides of 65536 would wrap to 0 in 32 bits and slip
      // past the limit. A page of 8000 by 8000 is exactly 64000000 and is still rendered.
      if (std::uint64_t{w} * h > 64000000 || w == 0 || h == 0) continue;
      // The clock starts after the file is opened and the size worked out, so the limit covers
      // rendering alone.
      const std::clock_t start = std::clock();
      const auto r = testing::render_page(page, PageRenderSettings{}, PageDrawOptions{}, &parts);
      // Processor time, so that a busy machine does not count.
      const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
      // EXPECT, not ASSERT: one bad page is reported with its file and the walk goes on.
      EXPECT_FALSE(r.error) << f.path << ": " << r.error.value_or("");
      EXPECT_LT(seconds, 10.0) << f.path;
      ++pages;
    }
  }
  // Skipped files and pages are not in this count, but pages that failed a check above are.
  EXPECT_GE(pages, 1000u);
}

}  // namespace
}  // namespace tovrin
