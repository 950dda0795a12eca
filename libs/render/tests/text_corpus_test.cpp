// Page text of named corpus files against pdftotext and mutool.
#include "text_support.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>

#include <gtest/gtest.h>

namespace {

using namespace render_text_testing;

// Files of the default run's sample whose text pdftotext and mutool agree
// on, with fonts this build reads.
const std::vector<std::string> text_sample = {
    "pypdf/001-trivial/minimal-document.pdf",
    "pypdf/025-attachment/with-attachment.pdf",
    "qpdf/qpdf/qtest/qpdf/c-object-streams.pdf",
    "qpdf/qpdf/qtest/qpdf/c-linearized.pdf",
    "qpdf/qpdf/qtest/qpdf/fax-decode-parms.pdf",
    "qpdf/qpdf/qtest/qpdf/V4-aes.pdf",
    "qpdf/qpdf/qtest/qpdf/enc-XI-R6,V5,O=master.pdf",
    "qpdf/qpdf/qtest/qpdf/append-page-content-damaged.pdf",
};

TEST(TextCorpus, SampleAgreesWithPdftotext) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  CorpusComparison c;
  for (const std::string& f : text_sample) compare_with_tools(std::string(TOLVANESK_SHARED_DIR) + "/corpus", f, c);
  // Every sample file has pages with words the two tools agree on.
  EXPECT_GE(c.pages_with_words, text_sample.size());
  EXPECT_EQ(c.pages_matching, c.pages_with_words) << testing::PrintToString(c.misses);
  EXPECT_TRUE(c.slow.empty()) << testing::PrintToString(c.slow);
}

}  // namespace

namespace {

TEST(TextCorpus, GlyphOriginsAndBaselinesMatchMutool) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  BoxComparison c;
  for (const std::string& f : text_sample) {
    compare_boxes_with_mutool(std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + f, c);
  }
  EXPECT_GE(c.compared, 400u);
  EXPECT_GE(double(c.close), 0.99 * double(c.compared)) << c.close << " of " << c.compared;
}

}  // namespace
