// Every clean file of the shared corpus: checked at both levels, then
// converted; a conversion either refuses or passes the outside tools, with
// every font embedded and its pages rendered as before.
#include "preflight_tool_checks.hpp"

#include <chrono>

namespace {

using namespace preflight_tool_test;

class HeavyCorpusConversion : public ::testing::TestWithParam<base_testing::CorpusFile> {};

TEST_P(HeavyCorpusConversion, ChecksAndConverts) {
  const base_testing::CorpusFile& file = GetParam();
  const std::string path = shell_quote(base_testing::corpus_path(file).string());
  for (const char* level : {"2b", "3b"}) {
    const auto start = std::chrono::steady_clock::now();
    const auto checked = preflight("check " + path + " --level " + level, 120);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0) << level;
    // 0 clean, 1 findings, 2 a file that can't be opened.
    EXPECT_TRUE(checked.status == 0 || checked.status == 1 || checked.status == 2) << checked.status << checked.output;
  }
  for (const std::string& p : convert_corpus_file(file, true)) ADD_FAILURE() << p;
}

std::vector<base_testing::CorpusFile> clean_pdf_files() {
  std::vector<base_testing::CorpusFile> out;
  for (const base_testing::CorpusFile& f : base_testing::corpus_files()) {
    if (f.clean() && f.is_pdf() && !f.needs_password) out.push_back(f);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HeavyCorpusConversion, ::testing::ValuesIn(clean_pdf_files()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<base_testing::CorpusFile>>);

}  // namespace
