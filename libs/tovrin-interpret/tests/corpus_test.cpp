#include "interpret_test_support.hpp"
#include "mutool_support.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>

namespace tovrin::interpret {
namespace {

// Five small files whose pages paint paths in device colours, one of them
// with a UserUnit.
const std::vector<std::string> sample_files = {
    "pypdf/001-trivial/minimal-document.pdf",
    "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
    "pypdf/011-google-doc-document/google-doc-document.pdf",
    "qpdf/qpdf/qtest/qpdf/test80a2.pdf",
    "qpdf/qpdf/qtest/qpdf/fxo-red.pdf",
};

TEST(InterpCorpus, PaintingMatchesMutoolTrace) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t compared = 0;
  std::size_t pages = 0;
  for (const std::string& name : sample_files) {
    const std::string path = (base_testing::corpus_dir() / name).string();
    auto bytes = base_testing::read_file_bytes(path);
    auto doc = syntax::syntax_pdf_open(std::make_shared<const std::vector<std::uint8_t>>(bytes), {});
    ASSERT_TRUE(doc) << name;
    for (std::size_t k = 0; k < doc->pages.size(); ++k) {
      const auto result = testing::compare_page_with_mutool(path, *doc, k);
      if (result.skipped) continue;
      ++pages;
      compared += result.compared;
      for (const auto& d : result.differences) ADD_FAILURE() << name << " page " << k + 1 << ": " << d;
    }
  }
  EXPECT_GE(pages, 3u);
  EXPECT_GE(compared, 15u);
}

}  // namespace
}  // namespace tovrin::interpret
