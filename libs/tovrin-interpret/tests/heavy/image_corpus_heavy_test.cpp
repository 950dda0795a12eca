/*
 * Compares the images of the corpus PDFs with the files pdfimages writes for them and turns each
 * reported difference into a test failure. The map names the files left out of the loop, with the
 * reason; the loop hands the rest to compare_file_images, which does the reading, decoding and
 * pixel comparison, and sums how many images were compared. That sum is checked at the end, so a
 * run that compared next to nothing fails.
 */
#include "../image_compare_support.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <map>

namespace tovrin::interpret {
namespace {

// Every image XObject of the corpus in gray, RGB, ICC-based or Indexed
// (over those) spaces equals the file pdfimages writes for it.
// Known differences, by file, with the reason.
const std::map<std::string, std::string> known_differences = {
    {"qpdf/qpdf/qtest/qpdf/bad-jpeg.pdf", "a damaged JPEG stream that the DCT filter refuses; poppler decodes it anyway"},
    {"qpdf/qpdf/qtest/qpdf/bad-jpeg-out.pdf", "the same damaged JPEG stream"},
    {"qpdf/qpdf/qtest/qpdf/damaged-inline-image-out.pdf",
     "object 7's Flate data is damaged after 534 bytes; the syntax layer's inflate and poppler's recover "
     "different bytes from there"},
    {"qpdf/qpdf/qtest/qpdf/png-filters-1-column.pdf",
     "the predictor's Columns (1) disagree with the image width (32); the syntax layer's predictor takes "
     "Columns as written and yields fewer rows, poppler fits the rows to the image"},
    {"qpdf/qpdf/qtest/qpdf/png-filters-no-columns.pdf",
     "predictors without Columns (1 by default) on 32-pixel-wide images: as png-filters-1-column.pdf"},
    {"qpdf/qpdf/qtest/qpdf/png-filters-no-columns-decoded.pdf", "the same images as png-filters-no-columns.pdf"},
    {"qpdf/qpdf/qtest/qpdf/png-filters.pdf",
     "a 16-bit RGB image: 16-bit samples become bytes by v x 255 + 0.5 rounded, poppler takes the high byte "
     "(0xE739 is 230 here, 231 there)"},
    {"qpdf/qpdf/qtest/qpdf/png-filters-decoded.pdf", "the same 16-bit image as png-filters.pdf"},
    {"qpdf/qpdf/qtest/qpdf/unsupported-optimization.pdf",
     "an image whose colour space is the unknown name XeviceGray: it decodes as DeviceGray here, poppler "
     "refuses its parameters and writes something else"},
};

TEST(InterpImageCorpusHeavy, ImagesMatchPdfimagesEverywhere) {
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t compared = 0;
  for (const auto& file : base_testing::corpus_files()) {
    // A file in known_differences is skipped whole, whatever else it holds. The lookup is by exact
    // path, so an entry stops applying when its file is moved or renamed.
    if (!file.is_pdf() || file.needs_password || known_differences.contains(file.path)) continue;
    const auto result = testing::compare_file_images(base_testing::corpus_path(file).string());
    compared += result.compared;
    // ADD_FAILURE does not stop the test, so one run lists the differences of the whole corpus.
    for (const auto& d : result.differences) ADD_FAILURE() << file.path << " " << d;
  }
  EXPECT_GE(compared, 50u);
}

}  // namespace
}  // namespace tovrin::interpret
