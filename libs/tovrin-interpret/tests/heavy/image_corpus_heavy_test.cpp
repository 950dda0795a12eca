#include "../image_compare_support.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>

#include <gtest/gtest.h>

namespace tovrin::interpret {
namespace {

// Every image XObject of the corpus in a space this build decodes without
// conversion (gray, RGB, and ICC-based ones of one or three channels)
// equals the file pdfimages writes for it.
TEST(InterpImageCorpusHeavy, ImagesMatchPdfimagesEverywhere) {
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t compared = 0;
  for (const auto& file : base_testing::corpus_files()) {
    if (!file.is_pdf() || file.needs_password) continue;
    const auto result = testing::compare_file_images(base_testing::corpus_path(file).string());
    compared += result.compared;
    for (const auto& d : result.differences) ADD_FAILURE() << file.path << " " << d;
  }
  EXPECT_GE(compared, 50u);
}

}  // namespace
}  // namespace tovrin::interpret
