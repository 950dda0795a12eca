#include "../image_compare_support.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <map>

namespace tovrin::interpret {
namespace {

// Every image XObject of the corpus in a space this build decodes without
// conversion (gray, RGB, and ICC-based ones of one or three channels)
// equals the file pdfimages writes for it.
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
};

TEST(InterpImageCorpusHeavy, ImagesMatchPdfimagesEverywhere) {
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t compared = 0;
  for (const auto& file : base_testing::corpus_files()) {
    if (!file.is_pdf() || file.needs_password || known_differences.contains(file.path)) continue;
    const auto result = testing::compare_file_images(base_testing::corpus_path(file).string());
    compared += result.compared;
    for (const auto& d : result.differences) ADD_FAILURE() << file.path << " " << d;
  }
  EXPECT_GE(compared, 50u);
}

}  // namespace
}  // namespace tovrin::interpret
