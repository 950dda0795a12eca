#include "../font_kinds_corpus_support.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"

#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

namespace tovrin::interpret {
namespace {

using namespace testing;

// What pdffonts lists for a page: whether every font is a TrueType, CID
// TrueType or Type 3 font, and whether every font is an embedded TrueType
// or CID TrueType font (pages whose glyph ids mutool and we both take from
// the same program).
struct PageKinds {
  bool these_kinds = false;
  bool embedded_truetype = false;
};

PageKinds page_kinds(const std::string& path, int page) {
  const auto result = base_testing::run_command(
      fmt::format("pdffonts -f {} -l {} {}", page, page, base_testing::shell_quote(path)), 60,
      base_testing::ErrorOutput::discarded);
  std::istringstream in(result.output);
  std::string line;
  PageKinds kinds{true, true};
  int rows = 0;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < 2 || line.size() < 60) continue;
    const std::string type = line.substr(37, 17);
    const bool truetype = type.rfind("TrueType", 0) == 0 || type.rfind("CID TrueType", 0) == 0;
    std::istringstream tail(line.substr(54));
    std::string encoding, emb;
    tail >> encoding >> emb;
    kinds.these_kinds = kinds.these_kinds && (truetype || type.rfind("Type 3", 0) == 0);
    kinds.embedded_truetype = kinds.embedded_truetype && truetype && emb == "yes";
    ++rows;
  }
  if (rows == 0) return {};
  return kinds;
}

// The whole corpus: on clean files our TrueType, CID TrueType and Type 3
// fonts are pdffonts' with their embedding; on the first three pages whose
// fonts are all of these kinds and that have no annotations, the text holds
// pdftotext's where pdftotext and mutool agree, and where every font is an
// embedded TrueType kind, glyph ids and advances are mutool's on 99% of
// glyphs.
TEST(FontKindsCorpusHeavy, KindsGlyphsAndTextAgree) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdffonts");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  std::size_t fonts = 0, same_fonts = 0, pages = 0, good_pages = 0;
  GlyphAgreement total;
  std::vector<std::string> differences;
  for (const auto& file : base_testing::corpus_manifest().files) {
    if (!file.plain() || !file.is_pdf()) continue;
    const std::string path = std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + file.path;
    const auto theirs = pdffonts_kinds(path);
    if (theirs.empty()) continue;
    int status = -1;
    const auto ours = our_kinds(path, 10, &status);
    EXPECT_EQ(status, 0) << file.path;
    for (const auto& [object, kind] : theirs) {
      ++fonts;
      const auto it = ours.find(object);
      if (it != ours.end() && it->second == kind) {
        ++same_fonts;
      } else {
        differences.push_back(fmt::format("{} obj {}: {} {} / {}", file.path, object.first, kind.kind, kind.embedded,
                                          it == ours.end() ? "missing" : it->second.kind));
      }
    }
    const std::set<int> annotated = pages_with_annotation_fonts(path, 10);
    const int count = static_cast<int>(std::min<std::uint64_t>(file.pages.value_or(1), 3));
    for (int p = 1; p <= count; ++p) {
      const PageKinds kinds = page_kinds(path, p);
      if (annotated.contains(p) || !kinds.these_kinds || page_has_annots(path, p)) continue;
      if (kinds.embedded_truetype) {
        const GlyphAgreement a = compare_glyphs_with_mutool(path, p, 10);
        total.compared += a.compared;
        total.same_glyph += a.same_glyph;
        total.same_advance += a.same_advance;
        if (a.same_glyph != a.compared || a.same_advance != a.compared) {
          differences.push_back(fmt::format("{} page {}: {} glyphs, {} ids and {} advances agree", file.path, p,
                                            a.compared, a.same_glyph, a.same_advance));
        }
      }
      if (!text_tools_agree(path, p)) continue;
      ++pages;
      const std::string got = our_text(path, p, 10, &status);
      if (shared_share(got, pdftotext_page(path, p)) >= 0.98) {
        ++good_pages;
      } else {
        differences.push_back(fmt::format("{} page {}: text", file.path, p));
      }
    }
  }
  for (const auto& d : differences) std::printf("difference: %s\n", d.c_str());
  ASSERT_GT(fonts, 30u);
  EXPECT_GE(static_cast<double>(same_fonts), 0.99 * static_cast<double>(fonts));
  ASSERT_GT(total.compared, 500u);
  EXPECT_GE(static_cast<double>(total.same_glyph), 0.99 * static_cast<double>(total.compared));
  EXPECT_GE(static_cast<double>(total.same_advance), 0.99 * static_cast<double>(total.compared));
  std::printf("fonts %zu (%zu agree), glyphs %zu (%zu ids, %zu advances agree), text pages %zu (%zu agree)\n", fonts,
              same_fonts, total.compared, total.same_glyph, total.same_advance, pages, good_pages);
  // Few pages of the corpus are drawn by these kinds alone, without
  // annotations, with pdftotext and mutool agreeing.
  ASSERT_GE(pages, 2u);
  EXPECT_GE(static_cast<double>(good_pages), 0.98 * static_cast<double>(pages));
}

}  // namespace
}  // namespace tovrin::interpret
