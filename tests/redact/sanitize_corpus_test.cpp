// Corpus files surveyed and sanitised by varnosta-redact, each within the
// time a user waits: the bookmarks counted are the outline items qpdf
// lists, the cleaned file passes qpdf --check where the source did, and a
// second survey of it finds nothing. A named sample runs by default, every
// clean file in the heavy run.
#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::CorpusFile;
using base_testing::run_command;
using base_testing::shell_quote;

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-redact";

// 20 s a file; the sanitizer build, beside everything else the machine
// runs, gets six times as long.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int time_limit = 120;
#else
constexpr int time_limit = 20;
#endif
#else
constexpr int time_limit = 20;
#endif

std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

std::vector<std::uint64_t> survey(const std::filesystem::path& file) {
  const auto r = run_command(tool + " survey " + q(file), time_limit);
  EXPECT_EQ(r.status, 0) << file << ": " << r.output;
  std::vector<std::uint64_t> counts;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object()) counts.push_back(j["count"].get<std::uint64_t>());
  }
  return counts;
}

std::uint64_t qpdf_outline_items(const std::filesystem::path& file) {
  const auto r = run_command("qpdf --json --json-key=outlines " + q(file) + " 2>/dev/null", 120);
  const auto j = nlohmann::json::parse(r.output, nullptr, false);
  if (!j.is_object() || !j.contains("outlines")) return 0;
  std::uint64_t n = 0;
  std::vector<nlohmann::json> stack(j["outlines"].begin(), j["outlines"].end());
  while (!stack.empty()) {
    const nlohmann::json item = stack.back();
    stack.pop_back();
    ++n;
    if (item.contains("kids")) {
      for (const auto& k : item["kids"]) stack.push_back(k);
    }
  }
  return n;
}

class SanitizeCorpus : public ::testing::TestWithParam<CorpusFile> {};

// Files that sanitising refuses, each with its refusal: content that
// can't be read, or a form field whose font can't draw its value.
const std::map<std::string, std::string>& known_refusals() {
  static const std::string unreadable = "has content that can't be read";
  static const std::string undrawable = "which its font can't draw";
  static const std::map<std::string, std::string> known = {
      {"qpdf/qpdf/qtest/qpdf/coalesce.pdf", unreadable},
      {"qpdf/qpdf/qtest/qpdf/coalesce-out.pdf", unreadable},
      {"qpdf/qpdf/qtest/qpdf/empty-stream-compressed.pdf", unreadable},
      {"qpdf/qpdf/qtest/qpdf/field-parse-errors.pdf", unreadable},
      {"qpdf/qpdf/qtest/qpdf/field-parse-errors-out.pdf", unreadable},
      {"qpdf/qpdf/qtest/qpdf/issue-1688b.pdf", unreadable},
      {"qpdf/qpdf/qtest/qpdf/test79.pdf", unreadable},
      {"qpdf/qpdf/qtest/qpdf/token-filters-out.pdf", unreadable},
      {"qpdf/qpdf/qtest/qpdf/form-filled-with-atril.pdf", undrawable},
      {"qpdf/qpdf/qtest/qpdf/need-appearances-more.pdf", undrawable},
      {"qpdf/qpdf/qtest/qpdf/need-appearances-more-out.pdf", undrawable},
      {"qpdf/qpdf/qtest/qpdf/remove-acroform-out.pdf", undrawable},
  };
  return known;
}

// Outlines whose Next chain loops: the survey stops at the item reached
// twice, where qpdf lists the loop's items once more.
const std::vector<std::string> looping_outlines = {"qpdf/qpdf/qtest/qpdf/outlines-with-loop.pdf"};

TEST_P(SanitizeCorpus, SurveyedAndCleaned) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const CorpusFile& file = GetParam();
  const auto in = base_testing::corpus_path(file);
  const std::vector<std::uint64_t> before = survey(in);
  ASSERT_EQ(before.size(), 9u) << file.path;
  if (std::find(looping_outlines.begin(), looping_outlines.end(), file.path) == looping_outlines.end()) {
    EXPECT_EQ(before[6], qpdf_outline_items(in)) << file.path;
  }
  base_testing::TempDir dir{"sanitize-corpus"};
  const auto out = dir / "clean.pdf";
  const auto r = run_command(tool + " sanitize " + q(in) + " " + q(out), time_limit);
  if (const auto known = known_refusals().find(file.path); known != known_refusals().end()) {
    EXPECT_NE(r.status, 0) << file.path;
    EXPECT_NE(r.output.find(known->second), std::string::npos) << file.path << ": " << r.output;
    EXPECT_FALSE(std::filesystem::exists(out)) << file.path;
    return;
  }
  ASSERT_EQ(r.status, 0) << file.path << ": " << r.output;
  if (file.clean()) {
    EXPECT_EQ(run_command("qpdf --check " + q(out) + " >/dev/null 2>&1", 120).status, 0) << file.path;
  }
  const std::vector<std::uint64_t> after = survey(out);
  ASSERT_EQ(after.size(), 9u);
  for (std::size_t c = 0; c < 9; ++c) EXPECT_EQ(after[c], 0u) << file.path << " category " << c;
}

std::vector<CorpusFile> named_sample() {
  const std::vector<std::string> names = {
      "pypdf/001-trivial/minimal-document.pdf",
      "pypdf/010-pdflatex-forms/pdflatex-forms.pdf",
      "pypdf/025-attachment/with-attachment.pdf",
      "pypdf/026-latex-multicolumn/multicolumn.pdf",
  };
  std::vector<CorpusFile> out;
  for (const auto& f : base_testing::corpus_files()) {
    if (std::find(names.begin(), names.end(), f.path) != names.end()) out.push_back(f);
  }
  return out;
}

std::vector<CorpusFile> clean_files() {
  std::vector<CorpusFile> out;
  for (const auto& f : base_testing::corpus_files()) {
    if (f.is_pdf() && f.plain()) out.push_back(f);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Sample, SanitizeCorpus, ::testing::ValuesIn(named_sample()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);
INSTANTIATE_TEST_SUITE_P(HeavyWholeCorpus, SanitizeCorpus, ::testing::ValuesIn(clean_files()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<CorpusFile>>);

}  // namespace
