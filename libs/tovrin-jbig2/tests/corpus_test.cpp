#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tovrin_jbig2_testing/corpus.hpp"

namespace tovrin::jbig2 {
namespace {

using testing::CorpusRun;
using testing::jbig2_corpus;

// Every 042 and amb stream decodes to jbig2dec's page and to its BMP.
TEST(Jbig2Corpus, ConformanceStreamsInTheFileForm) {
  TOVRIN_JBIG2_NEED_CORPUS();
  CorpusRun run;
  const auto page_042 = run.bmp("042.bmp");
  const auto page_amb = run.bmp("amb.bmp");
  ASSERT_TRUE(page_042 && page_amb);
  int checked = 0;
  for (const auto& e : std::filesystem::directory_iterator(jbig2_corpus())) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".jb2") continue;
    testing::check_file_form(run, e.path(), name.starts_with("amb") ? page_amb : page_042);
    ++checked;
  }
  EXPECT_EQ(checked, 27);
}

// Four halftone streams: 200 dpi, striped, 600 dpi and lossless.
TEST(Jbig2Corpus, HalftoneSampleInTheFileForm) {
  TOVRIN_JBIG2_NEED_CORPUS();
  CorpusRun run;
  const auto files = run.halftones({"200-10-45", "200-8-0-stripe", "600-20-45", "200-lossless"});
  ASSERT_EQ(files.size(), 4u);
  for (const auto& f : files) testing::check_file_form(run, f, std::nullopt);
}

// Symbols with text regions, symbols with a generic region after them, and
// a halftone: the embedded form and the exact allowance.
TEST(Jbig2Corpus, EmbeddedFormAndAllowanceOnThreeStreams) {
  TOVRIN_JBIG2_NEED_CORPUS();
  CorpusRun run;
  const auto halftone = run.halftones({"200-8-45-stripe"});
  ASSERT_EQ(halftone.size(), 1u);
  for (const auto& f : {jbig2_corpus() / "042_11.jb2", jbig2_corpus() / "042_25.jb2", halftone[0]}) {
    testing::check_embedded_and_budget(run, f);
  }
}

}  // namespace
}  // namespace tovrin::jbig2
