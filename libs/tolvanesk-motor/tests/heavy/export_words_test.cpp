// The words a person sees in the Word and workbook exports of every corpus
// file with text, through the worker (labelled heavy: about an hour under
// the sanitizers).
#include "../worker_process.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

namespace {

const std::filesystem::path here = std::filesystem::path(TOLVANESK_SOURCE_DIR) / "libs/tolvanesk-motor/tests";

// Every corpus file with text through the worker's Word and workbook
// exports, judged by the words a person sees against the nearer of
// pdftotext and mutool (export_words_sweep.py says how): nine files in ten
// or more reach 0.9 in each.
TEST(HeavyExportWords, WordAndWorkbookKeepTheWordsOfNineFilesInTen) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* program : {"soffice", "pdftotext", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(program);
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import openpyxl'").status == 0, "python3-openpyxl");
  const base_testing::TempDir dir;
  const auto swept = base_testing::run_command("/usr/bin/python3 '" + (here / "export_words_sweep.py").string() + "' '" +
                                                   worker_path() + "' '" + base_testing::corpus_dir().string() +
                                                   "' '" + dir.path().string() + "' 3 2>&1",
                                               14000);
  ASSERT_EQ(swept.status, 0) << swept.output;
  std::cout << swept.output;
  for (const char* kind : {"docx", "xlsx"}) {
    const std::size_t at = swept.output.find(std::string("\n") + kind + " ");
    ASSERT_NE(at, std::string::npos) << kind;
    std::istringstream line(swept.output.substr(at + 1));
    std::string name, of;
    std::size_t good = 0, judged = 0;
    line >> name >> good >> of >> judged;
    EXPECT_GT(judged, 0u) << kind;
    EXPECT_GE(static_cast<double>(good), 0.9 * static_cast<double>(judged)) << kind;
  }
}

}  // namespace
