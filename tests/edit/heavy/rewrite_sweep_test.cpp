// Every paragraph of the first page of the pypdf corpus files whose page
// has no comments and whose document no form, rewritten with its words
// reversed, and again through the styled writer with its first word bold.
// The judges check the text, the pixels outside the paragraph, the page's
// other operations and the file's other bytes, and tovrin-render's
// agreement with pdftoppm.
#include "../rewrite_judge.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <map>
#include <utility>

namespace {

using namespace rewrite_judge;

// Differences that are the page text reader's, not the rewrite's: the
// paragraph's text as read lacks a ligature that pdftotext reads, so the
// rewritten page lacks it too. Each is named with the characters it may
// miss; every other check still holds for it.
struct KnownDifference {
  const char* file;
  std::size_t paragraph;  // 1-based
  const char* missing;
};
constexpr KnownDifference known_differences[] = {
    // LaTeX's CMR10 reached through its built-in encoding without a
    // ToUnicode map: the reader gives no text for the "fi" ligature's code.
    {"multicolumn.pdf", 3, "fi"},
    // SFRM0900's Differences name the glyph "ff" and there is no ToUnicode
    // map: the reader gives no text for the ligature ("dierently").
    {"crazyones-pdfa.pdf", 4, "ff"},
};

// Paragraphs whose words reversed are their own words: the rewrite leaves
// the page as it was, and pdftotext reads the untouched Arabic otherwise
// than it is typed (the vowel mark after the next letter, directional
// embeddings; nothing at all in the box of the rotated copy).
constexpr std::pair<const char*, std::size_t> unchanged_differences[] = {
    {"habibi.pdf", 1}, {"habibi-oneline-cmap.pdf", 1}, {"habibi-rotated.pdf", 1}};

bool known_difference(const std::filesystem::path& file, std::size_t paragraph, const json& v) {
  const bool untouched = v.value("found", false) && v.contains("qpdf") && v["qpdf"] == 0 && v.value("cut", -1) == 0 &&
                         v.value("inserted", -1) == 0 && v["pixels"] == 0 && content_kept(v) && renders_agree(v);
  if (untouched && std::any_of(std::begin(unchanged_differences), std::end(unchanged_differences), [&](const auto& k) {
        return file.filename() == k.first && paragraph == k.second;
      })) {
    return true;
  }
  if (!v.value("found", false) || !v.contains("qpdf") || v["qpdf"] != 0 || v["cropped"] != v["expected"] || v["pixels"] != 0 ||
      v.value("extra", std::string("?")) != "" || !content_kept(v) || !renders_agree(v)) {
    return false;
  }
  return std::any_of(std::begin(known_differences), std::end(known_differences), [&](const KnownDifference& k) {
    return file.filename() == k.file && paragraph == k.paragraph && v.value("missing", std::string()) == k.missing;
  });
}

// The first-page paragraphs of the pypdf corpus files whose page has no
// comments and whose document no form, each rewritten to `rewrite(words)`
// with the styled `request(words)` (empty for the plain road): each a
// success or a refusal that writes nothing, and at least 95% of the
// successes pass every check of the judges (a named known difference of the
// reader's excepted).
template <typename Text, typename Request>
void sweep_corpus_paragraphs(const char* name, Text rewrite, Request request) {
  const base_testing::TempDir dir(name);
  std::size_t successes = 0, passing = 0;
  std::map<std::string, std::size_t> refusals;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(base_testing::corpus_dir() / "pypdf")) {
    if (entry.path().extension() != ".pdf") continue;
    const auto& in = entry.path();
    // Clean pages only: no comments on the page, no form in the document.
    const auto shown = run_command("qpdf --show-pages " + shell_quote(in.string()) + " 2>/dev/null");
    if (shown.status != 0) continue;
    const auto annots = run_command("/usr/bin/python3 -c " +
                                    shell_quote("import pikepdf,sys\np=pikepdf.open(sys.argv[1])\n"
                                                "print(int('/Annots' in p.pages[0] or '/AcroForm' in p.Root))") +
                                    " " + shell_quote(in.string()));
    if (annots.status != 0 || annots.output != "0\n") continue;
    const auto listed = paragraphs(in, 1);
    for (std::size_t i = 0; i < listed.size() && i < 30; ++i) {
      const auto w = words(listed[i]["text"].get<std::string>());
      if (w.empty()) continue;
      const std::string text = rewrite(w);
      const auto out = dir / "out.pdf";
      std::filesystem::remove(out);
      const Judged j = rewrite_and_judge(in, 1, i, text, out, request(w));
      if (j.status != 0) {
        EXPECT_EQ(j.status, 2) << in << " " << i;
        EXPECT_FALSE(std::filesystem::exists(out)) << in << " " << i;
        ++refusals[j.notice];
        continue;
      }
      ++successes;
      const json& v = j.verdict;
      const bool good = v.value("found", false) && v.contains("qpdf") && v["qpdf"] == 0 && v["cropped"] == v["expected"] &&
                        v["characters"].get<bool>() && v["pixels"] == 0 && content_kept(v) && renders_agree(v);
      if (good) {
        ++passing;
      } else if (known_difference(in, i + 1, v)) {
        ++passing;
        std::cerr << "known difference: " << in << " paragraph " << i + 1 << ": " << v.dump() << "\n";
      } else {
        std::cerr << "not passing: " << in << " paragraph " << i + 1 << ": " << v.dump() << "\n";
      }
    }
  }
  for (const auto& [message, count] : refusals) std::cerr << count << " refused: " << message;
  std::cerr << passing << " of " << successes << " rewritten paragraphs pass\n";
  ASSERT_GT(successes, 0u);
  EXPECT_GE(static_cast<double>(passing), 0.95 * static_cast<double>(successes)) << passing << " of " << successes;
}

TEST(HeavyRewriteSweep, CorpusParagraphsReversed) {
  REWRITE_REQUIRE_JUDGES();
  TOLVANESK_REQUIRE_CORPUS();
  sweep_corpus_paragraphs(
      "rewrite-sweep",
      [](const std::vector<std::string>& w) { return join(std::vector<std::string>(w.rbegin(), w.rend())); },
      [](const std::vector<std::string>&) { return std::string(); });
}

// The styled road: the same paragraphs, their words kept and the first one
// made bold (the face of the paragraph's own family, or its standard twin).
TEST(HeavyRewriteSweep, CorpusParagraphsWithABoldFirstWord) {
  REWRITE_REQUIRE_JUDGES();
  TOLVANESK_REQUIRE_CORPUS();
  sweep_corpus_paragraphs(
      "styled-rewrite-sweep", [](const std::vector<std::string>& w) { return join(w); },
      [](const std::vector<std::string>& w) {
        return R"({"ranges":[{"start":0,"end":)" + std::to_string(w.front().size()) +
               R"(,"font_choice":{"bold":true,"italic":false,"family":0}}]})";
      });
}

}  // namespace
