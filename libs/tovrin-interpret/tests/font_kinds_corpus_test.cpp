#include "font_kinds_corpus_support.hpp"

#include "base_testing/require.hpp"

#include <gtest/gtest.h>

namespace tovrin::interpret {
namespace {

using namespace testing;

// Six files with TrueType, CID TrueType and Type 3 fonts (LibreOffice,
// pdfkit, Google Docs, an Arabic CID font).
constexpr const char* sample[] = {
    "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
    "pypdf/011-google-doc-document/google-doc-document.pdf",
    "pypdf/012-libreoffice-form/libreoffice-form.pdf",
    "pypdf/015-arabic/habibi.pdf",
    "pypdf/016-libre-office-link/libre-office-link.pdf",
    "pypdf/022-pdfkit/pdfkit.pdf",
};

TEST(FontKindsCorpus, KindsGlyphsAdvancesAndTextAgree) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdffonts");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  std::size_t fonts = 0;
  GlyphAgreement total;
  std::size_t text_pages = 0;
  for (const char* name : sample) {
    const std::string path = std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + name;
    int status = -1;
    const auto ours = our_kinds(path, 60, &status);
    EXPECT_EQ(status, 0) << name;
    for (const auto& [object, kind] : pdffonts_kinds(path)) {
      const auto it = ours.find(object);
      ASSERT_NE(it, ours.end()) << name << " object " << object.first;
      EXPECT_EQ(it->second, kind) << name << " object " << object.first << " " << kind.kind;
      ++fonts;
    }
    const GlyphAgreement a = compare_glyphs_with_mutool(path, 1, 60);
    EXPECT_GT(a.compared, 0u) << name;
    total.compared += a.compared;
    total.same_glyph += a.same_glyph;
    total.same_advance += a.same_advance;
    // Type 3 glyph ids are synthetic: only advances are compared there.
    if (std::string(name).find("google-doc") == std::string::npos) EXPECT_EQ(a.same_glyph, a.compared) << name;
    EXPECT_EQ(a.same_advance, a.compared) << name;
    // Text where pdftotext and mutool agree, on pages whose annotations
    // draw no text (the Arabic file is reordered by both tools, differently).
    if (!text_tools_agree(path, 1) || pages_with_annotation_fonts(path, 60).contains(1)) continue;
    const std::string expected = pdftotext_page(path, 1);
    const std::string got = our_text(path, 1, 60, &status);
    EXPECT_GE(shared_share(got, expected), 0.98) << name << "\nours:   " << got << "\ntheirs: " << expected;
    ++text_pages;
  }
  EXPECT_GE(text_pages, 3u);
  EXPECT_GE(fonts, 12u);
  EXPECT_GE(total.compared, 1500u);
  EXPECT_GE(total.same_glyph, total.compared * 99 / 100);
}

}  // namespace
}  // namespace tovrin::interpret
