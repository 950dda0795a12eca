// A justified line of a pdfTeX file retyped with varnosta-edit: TeX sets
// its words apart by kerns, and its font's code 32 is no word space, so the
// retyped line keeps the line's own gaps. pdftotext -bbox finds the line's
// words apart and its end within a point of where it was.
#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

struct Word {
  double x0, y0, x1;
  std::string text;
};

std::vector<Word> page_words(const std::string& file) {
  const std::string html = run_command("pdftotext -q -f 1 -l 1 -bbox " + shell_quote(file) + " -").output;
  static const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
  std::vector<Word> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
    out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), (*it)[4]});
  }
  return out;
}

// The words whose top lies within a point of `top`, in order.
std::vector<Word> line_at(const std::vector<Word>& words, double top) {
  std::vector<Word> out;
  for (const Word& w : words) {
    if (std::abs(w.y0 - top) < 1) out.push_back(w);
  }
  return out;
}

TEST(RetypedLineTool, AJustifiedTexLineKeepsItsGaps) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_CORPUS();
  if (::testing::Test::IsSkipped()) return;
  const std::string file = (base_testing::corpus_dir() / "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf").string();
  const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit";
  // The second line of the page: a full, justified line.
  std::istringstream lines(run_command(tool + " lines " + shell_quote(file) + " 1").output);
  std::string first, second;
  ASSERT_TRUE(std::getline(lines, first) && std::getline(lines, second));
  const std::string text = nlohmann::json::parse(second).at("text").get<std::string>();
  ASSERT_EQ(text, "will look like at this place. If you read this text, you will get no information. Really?");
  const base_testing::TempDir dir("retyped-line");
  const std::string out = (dir.path() / "out.pdf").string();
  // Two words in the other order: the words are the same, the line as long.
  const std::string changed = "will look like at this place. If you read this text, will you get no information. Really?";
  const auto edited = run_command(tool + " edit-line " + shell_quote(file) + " 1 2 " + shell_quote(changed) + " " +
                                  shell_quote(out));
  ASSERT_EQ(edited.status, 0) << edited.output;
  const std::vector<Word> all_before = page_words(file);
  const Word* will = nullptr;
  for (const Word& w : all_before) {
    if (w.text == "will") {
      will = &w;
      break;
    }
  }
  ASSERT_NE(will, nullptr);
  const std::vector<Word> before = line_at(all_before, will->y0);
  const std::vector<Word> after = line_at(page_words(out), will->y0);
  ASSERT_EQ(before.size(), 17u);
  std::vector<std::string> words;
  for (const Word& w : after) words.push_back(w.text);
  std::vector<std::string> expected;
  std::istringstream split(changed);
  for (std::string w; split >> w;) expected.push_back(w);
  EXPECT_EQ(words, expected);
  ASSERT_FALSE(after.empty());
  EXPECT_NEAR(after.front().x0, before.front().x0, 0.01);
  EXPECT_NEAR(after.back().x1, before.back().x1, 1.0);
}

}  // namespace
