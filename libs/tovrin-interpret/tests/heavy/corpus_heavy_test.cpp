/*
 * Holds two broad comparisons with outside programs: the painting of corpus pages against mutool's
 * trace, and randomly generated calculator programs against Ghostscript. The first reports each
 * difference as a non-fatal failure and carries on, so one run covers the whole corpus. The second
 * builds all its programs first and checks them in a single call.
 */
#include "../calculator_support.hpp"
#include "../mutool_support.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>

#include <map>
#include <random>

namespace tovrin::interpret {
namespace {

// Every page of the corpus that this build can compare: the painting
// operations equal mutool's in order, transform and device colour.
// Known differences, by file, with the reason.
const std::map<std::string, std::string> known_differences = {
    {"qpdf/qpdf/qtest/qpdf/bad24.pdf",
     "the content stream's Length is wrong; the syntax layer ends it at the recovered length, mupdf reads the "
     "bytes after it as content and paints what it finds there"},
};

TEST(InterpCorpusHeavy, PaintingMatchesMutoolTraceEverywhere) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t compared = 0;
  std::size_t pages = 0;
  for (const auto& file : base_testing::corpus_files()) {
    if (!file.is_pdf() || file.needs_password || known_differences.contains(file.path)) continue;
    const std::string path = base_testing::corpus_path(file).string();
    auto bytes = base_testing::read_file_bytes(path);
    auto doc = syntax::syntax_pdf_open(std::make_shared<const std::vector<std::uint8_t>>(bytes), {});
    if (!doc) continue;
    // At most the first 20 pages of a file are compared.
    for (std::size_t k = 0; k < doc->pages.size() && k < 20; ++k) {
      const auto result = testing::compare_page_with_mutool(path, *doc, k);
      // Skipped pages stay out of the total, so the minimum of 50 below counts real comparisons
      // only.
      if (result.skipped) continue;
      ++pages;
      compared += result.compared;
      for (const auto& d : result.differences) ADD_FAILURE() << file.path << " page " << k + 1 << ": " << d;
    }
  }
  std::printf("compared %zu paintings on %zu pages\n", compared, pages);
  EXPECT_GE(pages, 50u);
}

// Generated programs over the operators where the calculator language and
// PostScript agree, each checked against Ghostscript.
TEST(InterpCalculatorHeavy, GeneratedProgramsAgreeWithGhostscript) {
  TOLVANESK_REQUIRE_PROGRAM("gs");
  // The fixed seed makes a failing program come back on the next run.
  std::mt19937 random(17);
  const std::vector<std::string> unary = {"abs", "neg", "ceiling", "floor", "truncate", "cvr", "dup", "sin", "cos"};
  const std::vector<std::string> binary = {"add", "sub", "mul", "exch", "atan"};
  std::vector<testing::GsCase> cases;
  for (int n = 0; n < 400; ++n) {
    std::string program;
    // Counts what the program itself has left on the stack; the two inputs are not included.
    int depth = 0;
    const int length = 2 + static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) {
      const auto choice = random() % 4;
      // Below two operands a push is forced, so the binary operators and "2 copy" have enough to
      // work on.
      if (depth < 2 || choice == 0) {
        // The whole part runs from -9 to 9 and a decimal digit always follows, so operands are
        // reals from -9.9 to 9.9.
        program += std::to_string(static_cast<int>(random() % 19) - 9) + "." + std::to_string(random() % 10) + " ";
        ++depth;
      } else if (choice == 1) {
        program += unary[random() % unary.size()] + " ";
        // Of the unary list only dup changes the depth.
        if (program.ends_with("dup ")) ++depth;
      } else if (choice == 2) {
        program += binary[random() % binary.size()] + " ";
        // exch swaps its operands and keeps both; the other binary operators turn two into one.
        if (!program.ends_with("exch ")) --depth;
      } else {
        // Leaves the larger of two values: with 3 5, the copies compare as less, exch gives 5 3
        // and pop leaves 5.
        program += "2 copy lt {exch} if pop ";
        --depth;
      }
    }
    cases.push_back({"0.25 0.5", program});
  }
  testing::expect_same_as_gs(cases, 1e-4);
}

}  // namespace
}  // namespace tovrin::interpret
