// varnosta-edit's page text beside pdftotext and mutool on a named sample of
// the shared corpus, and the program's answers.
#include "edit_commands.hpp"
#include "text_agreement.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "content/pages.hpp"
#include "edit/page_content.hpp"
#include "edit/page_text.hpp"
#include "pdf/document.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace varnosta::edit_text {
namespace {

// Later tests pick entries 0, 1 and 6 by position, so reordering the list changes what they read.
// Entry 0 also has to have fewer than nine pages, since EditProgram expects page 9 to be refused.
const char* const sample[] = {
    "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
    "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
    "pypdf/011-google-doc-document/google-doc-document.pdf",
    "pypdf/015-arabic/habibi.pdf",
    "pypdf/015-arabic/habibi-rotated.pdf",
    "pypdf/022-pdfkit/pdfkit.pdf",
    "pypdf/026-latex-multicolumn/multicolumn.pdf",
    "qpdf/qpdf/qtest/qpdf/split-content-stream.pdf",
};

class SampleText : public testing::TestWithParam<const char*> {};

TEST_P(SampleText, AgreesWithPdftotext) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const auto path = base_testing::corpus_dir() / GetParam();
  const PageAgreement a = compare_with_pdftotext(path);
  ASSERT_TRUE(a.problem.empty()) << a.problem;
  // Guards against an empty comparison: without pages that have text there could be no misses
  // either.
  EXPECT_GT(a.pages_with_text, 0u);
  EXPECT_TRUE(a.misses.empty()) << "pages below the floor: " << testing::PrintToString(a.misses);
}

TEST_P(SampleText, ReadingChangesNothing) {
  TOLVANESK_REQUIRE_CORPUS();
  const auto document = open_path(base_testing::corpus_dir() / GetParam());
  ASSERT_TRUE(document);
  // Taken before the first read, so that the comparison below notices a change that reading text
  // makes to the document in memory.
  const auto before = pdf::take_snapshot(*document);
  const auto text = edit_tool::document_text(*document, std::nullopt);
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(pdf::snapshot_matches(before, *document));
  // The same lines a second time.
  const auto again = edit_tool::document_text(*document, std::nullopt);
  EXPECT_EQ(*text, *again);
}

// Only the stem is used, so habibi-rotated.pdf becomes habibi_rotated. Two sample files with the
// same stem in different directories would give duplicate names, which GoogleTest rejects.
std::string sample_name(const testing::TestParamInfo<const char*>& file) {
  std::string name = std::filesystem::path(file.param).stem().string();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, SampleText, testing::ValuesIn(sample), sample_name);

TEST(SampleWords, BoxesMatchPdftotext) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  // Upright text: the words of pdftotext -bbox, in order, against ours.
  const auto path = base_testing::corpus_dir() / sample[1];
  const auto bbox = base_testing::run_command(
      "pdftotext -bbox -f 1 -l 1 " + base_testing::shell_quote(path.string()) + " -", 60,
      base_testing::ErrorOutput::discarded);
  ASSERT_EQ(bbox.status, 0);
  struct Word {
    std::string text;
    double x0, x1;
  };
  std::vector<Word> theirs;
  // Searching again from at + 1 moves past the tag just read; otherwise the same word would be
  // found for ever.
  for (std::size_t at = bbox.output.find("<word "); at != std::string::npos; at = bbox.output.find("<word ", at + 1)) {
    auto attr = [&](const char* name) {
      // The search starts at this word's tag, so it finds the word's own attribute. The value
      // begins after the name, the equals sign and the quote, hence the 2, and stod stops at the
      // closing quote.
      const std::size_t p = bbox.output.find(std::string(name) + "=\"", at);
      return std::stod(bbox.output.substr(p + std::strlen(name) + 2));
    };
    const std::size_t open = bbox.output.find('>', at) + 1;
    const std::size_t close = bbox.output.find("</word>", open);
    theirs.push_back({bbox.output.substr(open, close - open), attr("xMin"), attr("xMax")});
  }
  const auto document = open_path(path);
  ASSERT_TRUE(document);
  const auto lines = edit::page_text_blocks(*document, 0);
  // Page indexes start at 0 here, while pdftotext was asked for page 1; both mean the first page.
  ASSERT_TRUE(lines);
  std::vector<edit::Box> ours;
  for (const auto& l : *lines) ours.insert(ours.end(), l.word_boxes.begin(), l.word_boxes.end());
  ASSERT_FALSE(theirs.empty());
  // Match in order by left edge.
  std::size_t j = 0, matched = 0, close_enough = 0;
  // Both lists are walked forwards once. Our boxes more than 0.5 left of the word are skipped, and
  // the next one is taken: for a word at 100, boxes at 72 and 99.8 mean that 72 is passed over and
  // 99.8 is matched. A box far to the right is taken too, but then fails the closeness test.
  for (const Word& w : theirs) {
    while (j < ours.size() && ours[j][0] < w.x0 - 0.5) ++j;
    if (j >= ours.size()) break;
    ++matched;
    // Elements 0 and 2 of a box are its left and right edges. Heights are not compared.
    if (std::abs(ours[j][0] - w.x0) <= 0.5 && std::abs(ours[j][2] - w.x1) <= 0.5) ++close_enough;
    ++j;
  }
  EXPECT_GE(matched, theirs.size() * 9 / 10);
  // Multiplying both sides avoids rounding: of 200 matched words at least 198 must have both edges
  // close.
  EXPECT_GE(close_enough * 100, matched * 99) << close_enough << " of " << matched;
}

// Upright text: every line starts within half a point of the first char of
// a line of mutool's structured text (mutool also starts lines inside ours,
// at TeX's wider sentence spaces).
TEST(SampleWords, LineStartsMatchMutool) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  for (const char* name : {sample[0], sample[1], sample[6]}) {
    const auto path = base_testing::corpus_dir() / name;
    const auto stext = base_testing::run_command(
        "mutool draw -F stext -o - " + base_testing::shell_quote(path.string()) + " 1", 60,
        base_testing::ErrorOutput::discarded);
    ASSERT_EQ(stext.status, 0) << name;
    const std::string& x = stext.output;
    // The leading space keeps a short name such as x from matching the end of a longer attribute.
    // The 3 covers that space, the equals sign and the quote.
    const auto number = [&](std::size_t from, const char* attr) {
      const std::size_t p = x.find(std::string(" ") + attr + "=\"", from);
      return std::stod(x.substr(p + std::strlen(attr) + 3));
    };
    // mutool measures y down from the top of the page and PDF up from the bottom, so starts are
    // turned over with this height: on a page 800 high, y 100 becomes 700.
    const double height = number(x.find("<page "), "height");
    std::vector<std::pair<double, double>> starts;
    for (std::size_t at = x.find("<line "); at != std::string::npos; at = x.find("<line ", at + 1)) {
      const std::size_t dir = x.find("dir=\"", at);
      if (x.compare(dir, 9, "dir=\"1 0\"") != 0) continue;  // upright lines only
      const std::size_t ch = x.find("<char ", at);
      // No character follows anywhere in the output, so later lines cannot have one either.
      if (ch == std::string::npos) break;
      starts.emplace_back(number(ch, "x"), height - number(ch, "y"));
    }
    const auto document = open_path(path);
    ASSERT_TRUE(document);
    const auto lines = edit::page_text_blocks(*document, 0);
    ASSERT_TRUE(lines);
    ASSERT_FALSE(starts.empty()) << name;
    std::size_t matched = 0, upright = 0;
    for (const edit::TextLine& l : *lines) {
      // Only upright lines of mutool were collected, so ours that are turned, or hold no text,
      // would have nothing to match and are left out of the count.
      if (std::abs(l.ctm.b) > 1e-9 || std::abs(l.text_matrix.b) > 1e-9 || l.text.empty()) continue;
      ++upright;
      // Every start is tried for each line, so the two programs may list their lines in different
      // orders.
      const bool found = std::any_of(starts.begin(), starts.end(), [&](const auto& s) {
        return std::abs(l.start_x - s.first) <= 0.5 && std::abs(l.start_y - s.second) <= 0.5;
      });
      if (found) ++matched;
    }
    // With no upright lines the check below would compare 0 with 0 and pass.
    ASSERT_GT(upright, 0U) << name;
    EXPECT_GE(matched * 100, upright * 99) << name << ": " << matched << " of " << upright;
  }
}

TEST(ContentStreamErrors, PartsKeepTheirStates) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* name : {"qpdf/qpdf/qtest/qpdf/content-stream-errors.pdf",
                           "qpdf/qpdf/qtest/qpdf/split-content-stream-errors.pdf"}) {
    const auto document = open_path(base_testing::corpus_dir() / name);
    ASSERT_TRUE(document) << name;
    const std::uint64_t pages = content::list_page_ids(*document).size();
    for (std::uint64_t p = 0; p < pages; ++p) {
      auto page = edit::page_for_edit(*document, p);
      ASSERT_TRUE(page);
      auto parts = edit::read_page_content(*document, page->dictionary);
      ASSERT_TRUE(parts) << parts.error().text();
      for (const auto& part : *parts) {
        // A part that could not be read stays in the list with empty data, so its state, not its
        // length, tells it from a part that is merely empty.
        if (part.state == edit::ContentPartState::Unreadable) {
          EXPECT_TRUE(part.data.empty());
        }
      }
      // The lines of damaged pages still read.
      EXPECT_TRUE(edit::page_text_blocks(*document, p)) << name << " page " << p + 1;
    }
  }
}

std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }

TEST(EditProgram, Answers) {
  TOLVANESK_REQUIRE_CORPUS();
  const std::string file = base_testing::shell_quote((base_testing::corpus_dir() / sample[0]).string());
  auto r = base_testing::run_command(tool() + " paragraphs " + file + " 1", 60, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(r.status, 0);
  // Only the text up to the first newline is parsed, since the output has one object per line and
  // parse rejects anything after the first.
  const auto first = nlohmann::json::parse(r.output.substr(0, r.output.find('\n')));
  EXPECT_TRUE(first.contains("reflowed_text"));
  // Here error output is not discarded, because the exact message is compared below.
  r = base_testing::run_command(tool() + " lines " + file + " 9");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "page 9 does not exist\n");
  r = base_testing::run_command(tool() + " encoding " + file + " 1 NoSuchFont");
  EXPECT_EQ(r.status, 2);
  r = base_testing::run_command(tool() + " text " + file + " --pages 1-1", 60, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(r.status, 0);
  // A form feed is written for each page, so the range 1-1 gives exactly one.
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\f'), 1);
  // A file that cannot be opened ends with the same status 2 as a page or font that does not
  // exist.
  r = base_testing::run_command(tool() + " runs /nonexistent.pdf 1");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace varnosta::edit_text
