#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tovrin_jbig2_testing/corpus.hpp"

namespace tovrin::jbig2 {
namespace {

using testing::CorpusRun;
using testing::jbig2_corpus;

// Every stream of t89-halftone.zip in the file form.
TEST(Jbig2CorpusHeavy, EveryHalftoneStream) {
  TOVRIN_JBIG2_NEED_CORPUS();
  CorpusRun run;
  const auto files = run.halftones({});
  EXPECT_EQ(files.size(), 40u);
  for (const auto& f : files) testing::check_file_form(run, f, std::nullopt);
}

// Every stream of the corpus in the embedded form, under exact allowances.
TEST(Jbig2CorpusHeavy, EveryStreamEmbeddedAndUnderItsAllowance) {
  TOVRIN_JBIG2_NEED_CORPUS();
  CorpusRun run;
  std::vector<std::filesystem::path> files = run.halftones({});
  for (const auto& e : std::filesystem::directory_iterator(jbig2_corpus())) {
    if (e.path().extension() == ".jb2") files.push_back(e.path());
  }
  EXPECT_EQ(files.size(), 67u);
  for (const auto& f : files) testing::check_embedded_and_budget(run, f);
}

}  // namespace
}  // namespace tovrin::jbig2
