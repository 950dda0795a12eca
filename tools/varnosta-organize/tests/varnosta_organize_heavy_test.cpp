// varnosta-organize over every clean corpus file that opens without a
// password, against qpdf and pdfinfo.
#include "corpus_checks.hpp"

namespace {

using namespace organize_tool_test;

// Files left out whole, with the reason (the checks' own list names the
// single checks left out); so are the files pdfinfo does not finish
// reading (base_testing::poppler_hangs_on).
const std::map<std::string, std::string> left_out_files = {
    {"qpdf/qpdf/qtest/qpdf/bad-encryption-length.pdf",
     "its /Encrypt has no /Length; the object layer asks for a password where qpdf assumes 40 bits"},
};

TEST(VarnostaOrganizeCorpus, EveryCleanFile) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t files = 0;
  std::size_t compared = 0;
  for (const base_testing::CorpusFile& m : base_testing::corpus_files()) {
    if (!m.is_pdf() || !m.clean() || m.needs_password || left_out_files.contains(m.path) ||
        base_testing::poppler_hangs_on(m)) {
      continue;
    }
    ++files;
    const Findings f = check_file(m.path);
    compared += f.compared;
    for (const std::string& d : f.differences) ADD_FAILURE() << m.path << ": " << d;
  }
  EXPECT_GT(files, 500u);
  EXPECT_GT(compared, 10000u);
}

}  // namespace
