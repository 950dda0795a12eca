#include "../font_corpus_support.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <fmt/format.h>

namespace tovrin::interpret {
namespace {

using namespace testing;

// Every file of the corpus: its fonts load and its first pages show within
// 10 seconds, without a crash; on clean files our program variants are
// pdffonts' kinds, and the text of each page holds pdftotext's where
// pdftotext and mutool agree, every font is a Type 1 or Type 1C font and
// no annotation draws text.
TEST(FontCorpusHeavy, EveryFontLoadsAndAgrees) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdffonts");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  std::size_t compared = 0, agreeing = 0, pages = 0, good_pages = 0;
  std::vector<std::string> differences;
  for (const auto& file : base_testing::corpus_manifest().files) {
    const std::string path = corpus_file_path(file.path);
    int status = -1;
    const auto ours = our_variants(path, 10, &status);
    EXPECT_TRUE(status == 0 || status == 2) << file.path << " exit " << status;
    if (status != 0 || !file.clean()) continue;
    for (const auto& [object, variant] : pdffonts_variants(path)) {
      ++compared;
      const auto it = ours.find(object);
      if (it != ours.end() && it->second == variant) {
        ++agreeing;
      } else {
        differences.push_back(fmt::format("{} obj {}: {} / {}", file.path, object.first, variant,
                                          it == ours.end() ? "missing" : it->second));
      }
    }
    // Text only where every font is of the kinds this build loads.
    if (!only_type1_fonts(path)) continue;
    const std::size_t count = std::min<std::size_t>(file.pages.value_or(1), 3);
    const std::set<int> annotated = pages_with_annotation_fonts(path, 10);
    for (std::size_t p = 1; p <= count; ++p) {
      if (annotated.contains(static_cast<int>(p))) continue;  // text drawn by annotations, not by the page
      const std::string theirs = pdftotext_page(path, static_cast<int>(p));
      const auto mutool = base_testing::run_command(
          fmt::format("mutool draw -q -F txt -o - {} {}", base_testing::shell_quote(path), p), 30,
          base_testing::ErrorOutput::discarded);
      if (shared_share(non_space(mutool.output), theirs) < 0.98) continue;  // the peers disagree
      const std::string got = our_text(path, static_cast<int>(p), 10, &status);
      EXPECT_EQ(status, 0) << file.path << " page " << p;
      ++pages;
      if (shared_share(got, theirs) >= 0.98) {
        ++good_pages;
      } else {
        differences.push_back(fmt::format("{} page {}: text", file.path, p));
      }
    }
  }
  for (const auto& d : differences) std::printf("difference: %s\n", d.c_str());
  ASSERT_GT(compared, 50u);
  EXPECT_GE(static_cast<double>(agreeing), 0.99 * static_cast<double>(compared));
  ASSERT_GT(pages, 30u);
  EXPECT_GE(static_cast<double>(good_pages), 0.98 * static_cast<double>(pages));
}

}  // namespace
}  // namespace tovrin::interpret

namespace tovrin::interpret {
namespace {

// The glyph names a page shows, in order: ours from `tovrin-fonts show`
// (codes that find no glyph left out), mutool's from the <g> elements of
// `mutool trace` that name a glyph.
std::vector<std::string> our_glyph_names(const std::string& path, int page, int* status) {
  const auto r = base_testing::run_command(
      fonts_command({" show ", base_testing::shell_quote(path), " ", std::to_string(page)}), 10,
      base_testing::ErrorOutput::discarded);
  *status = r.status;
  std::vector<std::string> out;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string resource, code, glyph, name;
    if (!(words >> resource >> code >> glyph >> name)) continue;
    if (glyph != "0" && name != "-") out.push_back(name);
  }
  return out;
}

std::vector<std::string> mutool_glyph_names(const std::string& path, int page) {
  const auto r = base_testing::run_command(
      fmt::format("mutool trace {} {}", base_testing::shell_quote(path), page), 30, base_testing::ErrorOutput::discarded);
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = r.output.find("<g ", at)) != std::string::npos) {
    const std::size_t end = r.output.find('>', at);
    const std::string element = r.output.substr(at, end - at);
    at = end;
    const std::size_t g = element.find(" glyph=\"");
    if (g == std::string::npos) continue;
    const std::size_t close = element.find('"', g + 8);
    const std::string name = element.substr(g + 8, close - g - 8);
    if (!name.empty() && name != ".notdef") out.push_back(name);
  }
  return out;
}

// On clean files whose fonts are all Type 1 or Type 1C, on pages whose
// annotations draw no text: our glyph names are mutool's on 99% of glyphs
// (compared position by position; a page of another length counts its
// surplus as differences).
TEST(FontCorpusHeavy, GlyphNamesAgreeWithMutool) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdffonts");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  std::size_t glyphs = 0, same = 0;
  std::vector<std::string> differences;
  for (const auto& file : base_testing::corpus_manifest().files) {
    if (!file.clean()) continue;
    const std::string path = corpus_file_path(file.path);
    if (!only_type1_fonts(path)) continue;
    const std::set<int> annotated = pages_with_annotation_fonts(path, 10);
    const std::size_t count = std::min<std::size_t>(file.pages.value_or(1), 3);
    for (std::size_t p = 1; p <= count; ++p) {
      if (annotated.contains(static_cast<int>(p))) continue;
      int status = -1;
      const auto ours = our_glyph_names(path, static_cast<int>(p), &status);
      EXPECT_EQ(status, 0) << file.path;
      const auto theirs = mutool_glyph_names(path, static_cast<int>(p));
      const std::size_t n = std::max(ours.size(), theirs.size());
      std::size_t page_same = 0;
      for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) page_same += ours[i] == theirs[i];
      glyphs += n;
      same += page_same;
      if (page_same != n) differences.push_back(fmt::format("{} page {}: {} of {}", file.path, p, page_same, n));
    }
  }
  for (const auto& d : differences) std::printf("difference: %s\n", d.c_str());
  ASSERT_GT(glyphs, 10000u);
  EXPECT_GE(static_cast<double>(same), 0.99 * static_cast<double>(glyphs));
}

}  // namespace
}  // namespace tovrin::interpret
