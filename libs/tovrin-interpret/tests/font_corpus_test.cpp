/*
 * Compares tovrin-fonts with Poppler's tools on a few corpus files: the program variant of each
 * font pdffonts_variants returns, matched by object number and generation, then the text of page
 * 1. Both sides run as external commands, and the totals at the end keep empty output from passing
 * as agreement.
 */
#include "font_corpus_support.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"

#include <gtest/gtest.h>

namespace tovrin::interpret {
namespace {

using namespace testing;

// Six files of the corpus with Type 1 fonts: standard fonts not embedded,
// embedded Type 1 programs (TeX's), several pages sharing one font.
constexpr const char* sample[] = {
    "pypdf/001-trivial/minimal-document.pdf",
    "pypdf/008-reportlab-inline-image/inline-image.pdf",
    "pypdf/010-pdflatex-forms/pdflatex-forms.pdf",
    "pypdf/025-attachment/with-attachment.pdf",
    "qpdf/qpdf/qtest/qpdf/c-object-streams.pdf",
    "qpdf/qpdf/qtest/qpdf/fax-decode-parms.pdf",
};

TEST(FontCorpus, VariantsAndTextAgreeWithPoppler) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdffonts");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  std::size_t fonts = 0;
  std::size_t text = 0;
  for (const char* name : sample) {
    const std::string path = corpus_file_path(name);
    const auto theirs = pdffonts_variants(path);
    int status = -1;
    const auto ours = our_variants(path, 60, &status);
    EXPECT_EQ(status, 0) << name;
    // The walk goes from Poppler's fonts to ours, so a font only tovrin-fonts lists is no failure.
    for (const auto& [object, variant] : theirs) {
      const auto it = ours.find(object);
      ASSERT_NE(it, ours.end()) << name << " object " << object.first;
      EXPECT_EQ(it->second, variant) << name << " object " << object.first;
      ++fonts;
    }
    const std::string expected = pdftotext_page(path, 1);
    const std::string got = our_text(path, 1, 60, &status);
    EXPECT_EQ(status, 0) << name;
    // Only bytes missing from our text lower the share; extra bytes and a different order do not.
    // With 100 expected bytes, 98 found still pass. An empty reference scores 1, which is why the
    // text total has a floor.
    EXPECT_GE(shared_share(got, expected), 0.98) << name << "\nours:   " << got << "\ntheirs: " << expected;
    text += expected.size();
  }
  EXPECT_GE(fonts, 8u);
  EXPECT_GE(text, 800u);
}

}  // namespace
}  // namespace tovrin::interpret
