/*
 * Checks the interpreter's page output against mutool's trace of the same PDF files. Two tests
 * need mutool and the corpus: they read a file, open the document from its bytes and hand the
 * path, the document and a zero-based page index to compare_page_with_mutool, so both sides see
 * the same file. The third needs neither and pins the rule by which two colour space names count
 * as equal, through a table of cases.
 */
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
    // An ASSERT leaves the whole test, so a file that does not open also ends the comparison of
    // the files after it.
    ASSERT_TRUE(doc) << name;
    for (std::size_t k = 0; k < doc->pages.size(); ++k) {
      const auto result = testing::compare_page_with_mutool(path, *doc, k);
      // A skipped page adds to neither total, so the floors below count real comparisons only.
      if (result.skipped) continue;
      ++pages;
      compared += result.compared;
      for (const auto& d : result.differences) ADD_FAILURE() << name << " page " << k + 1 << ": " << d;
    }
  }
  // Without these floors a run that skipped its pages or found no paths to compare would pass,
  // having no differences to report.
  EXPECT_GE(pages, 3u);
  EXPECT_GE(compared, 15u);
}

// The spaces mutool names otherwise pass only by their rule: the
// component count must fit the device space it names.
TEST(InterpCorpus, MutoolSpaceNamesMatchByTheirRuleOnly) {
  struct Case {
    std::string ours;
    std::string theirs;
    std::size_t components;
    bool same;
  };
  // ICCBased meets DeviceCMYK with 4 components but not with 3, and CalRGB never meets DeviceGray.
  // For DeviceN the number in mutool's name must agree: 3 fits DeviceN(3,...) and fails
  // DeviceN(4,...).
  const std::vector<Case> cases = {
      {"DeviceRGB", "DeviceRGB", 3, true},
      {"DeviceRGB", "DeviceCMYK", 3, false},
      {"ICCBased", "DeviceRGB", 3, true},
      {"ICCBased", "DeviceCMYK", 4, true},
      {"ICCBased", "DeviceGray", 1, true},
      {"ICCBased", "DeviceCMYK", 3, false},
      {"ICCBased", "DeviceN(3,DeviceRGB,A,B,C)", 3, false},
      {"CalRGB", "DeviceRGB", 3, true},
      {"CalRGB", "DeviceGray", 1, false},
      {"CalGray", "DeviceGray", 1, true},
      {"DeviceN", "DeviceN(3,Lab,Red,Green,Blue)", 3, true},
      {"DeviceN", "DeviceN(4,DeviceCMYK,Black,Cyan,Magenta,Yellow)", 3, false},
      {"DeviceN", "DeviceCMYK", 4, false},
      {"Separation", "DeviceGray", 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::same_space(c.ours, c.theirs, c.components), c.same) << c.ours << " against " << c.theirs;
  }
}

// A page of coloured Type 3 glyphs (four triangles): mutool traces each
// glyph's procedure, and the comparison runs ours to meet it.
TEST(InterpCorpus, ColouredType3GlyphsAreComparedByTheirProcedures) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_CORPUS();
  const std::string path =
      (base_testing::corpus_dir() /
       "pdfa/PDF_A-2b/6.2_Graphics/6.2.10_Transparency/veraPDF test suite 6-2-10-t04-pass-a.pdf")
          .string();
  auto bytes = base_testing::read_file_bytes(path);
  auto doc = syntax::syntax_pdf_open(std::make_shared<const std::vector<std::uint8_t>>(bytes), {});
  ASSERT_TRUE(doc);
  const auto result = testing::compare_page_with_mutool(path, *doc, 0);
  ASSERT_FALSE(result.skipped) << *result.skipped;
  // The message is evaluated only when the check fails, so front() is reached only with a
  // difference in the list; the dereference of skipped above relies on the same.
  EXPECT_TRUE(result.differences.empty()) << result.differences.front();
  EXPECT_EQ(result.compared, 4u);
  EXPECT_EQ(result.colors_compared, 4u);
}

}  // namespace
}  // namespace tovrin::interpret
