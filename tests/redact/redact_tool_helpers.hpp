/*
 * Runs outside programs through the shell and turns what they print into values a test can check.
 * A test builds a PDF with run_python in its temporary directory, reads the word boxes with
 * words_of and uses find_word to get the coordinates at which it places a mark. Paths go through q
 * before they enter a command line.
 */
#pragma once

// What the tests of varnosta-redact share: the program, Debian's python3
// for the pikepdf fixtures, and pdftotext's word boxes.
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace redact_tool {

using base_testing::run_command;
using base_testing::shell_quote;

inline const std::string debian_python = "/usr/bin/python3";
inline const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-redact";

inline std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

inline bool have_pikepdf() {
  return run_command(debian_python + " -c 'import pikepdf'", 30, base_testing::ErrorOutput::discarded).status == 0;
}

inline void run_python(const base_testing::TempDir& dir, const std::string& script) {
  // A second call in the same directory overwrites the script of the first.
  const auto path = dir / "make.py";
  std::ofstream(path) << script;
  const auto r = run_command("cd " + q(dir.path()) + " && " + debian_python + " " + q(path), 120);
  // A failed assertion leaves only this helper; the calling test runs on.
  ASSERT_EQ(r.status, 0) << r.output;
}

struct Word {
  std::string text;
  double x0, y0, x1, y1;  // pdftotext's box, from the top
  int page;
};

inline std::vector<Word> words_of(const std::filesystem::path& file) {
  const auto r = run_command("pdftotext -bbox " + q(file) + " -", 60);
  EXPECT_EQ(r.status, 0);
  std::vector<Word> words;
  const std::regex page_re("<page ");
  const std::regex word_re(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  int page = 0;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    // Counted before the word match, so the first page is 1.
    if (std::regex_search(line, page_re)) ++page;
    std::smatch m;
    if (std::regex_search(line, m, word_re)) {
      words.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), page});
    }
  }
  return words;
}

// The pointer points into `words`, which has to outlive it.
inline const Word* find_word(const std::vector<Word>& words, const std::string& text, int page) {
  for (const auto& w : words) {
    if (w.text == text && w.page == page) return &w;
  }
  return nullptr;
}

}  // namespace redact_tool
