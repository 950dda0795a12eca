// Headers, footers with Bates numbers and watermarks on named corpus files,
// judged by qpdf, pdftotext, pdftoppm and ImageMagick; their removal through
// varnosta-edit gives back pages that render as before.
#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "content/pages.hpp"
#include "edit/page_marks.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace varnosta::edit {
namespace {

using base_testing::run_command;
using base_testing::shell_quote;

std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }

// The exit status is 0 for a file without complaints and not 0 for errors or warnings. The message
// is thrown away, as callers only compare statuses.
int qpdf_check(const std::string& path) {
  return run_command("qpdf --check " + shell_quote(path) + " >/dev/null 2>&1", 120).status;
}

// A word's box in points, with the origin at the top left of the displayed page and y growing
// downwards, so y0 is the upper edge.
struct Word {
  double x0, y0, x1, y1;
  std::string text;
};

// The words of one page as pdftotext -bbox gives them, and the page size.
std::vector<Word> page_words(const std::string& path, int page, double& width, double& height) {
  // The argument {0} stands for both the first and the last page, so the output covers one page.
  // The same is done for pdfinfo below.
  const auto out = run_command(fmt::format("pdftotext -q -f {0} -l {0} -bbox {1} -", page, shell_quote(path)), 60);
  std::vector<Word> words;
  const std::regex page_re(R"re(<page width="([0-9.]+)" height="([0-9.]+)")re");
  const std::regex word_re(R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::smatch m;
  // If no page element is found, width and height keep the values the caller gave them.
  if (std::regex_search(out.output, m, page_re)) {
    width = std::stod(m[1]);
    height = std::stod(m[2]);
  }
  // pdftotext gives the unrotated size beside words in display space.
  const auto info = run_command(fmt::format("pdfinfo -f {0} -l {0} {1}", page, shell_quote(path)), 60);
  const std::regex rot_re(R"re(rot:\s+(90|270)\b)re");
  // A page of 612 by 792 turned by 90 or 270 degrees is seen as 792 by 612. A turn of 180 degrees
  // keeps the sides, so it needs no swap.
  if (std::regex_search(info.output, m, rot_re)) std::swap(width, height);
  for (auto it = std::sregex_iterator(out.output.begin(), out.output.end(), word_re); it != std::sregex_iterator();
       ++it) {
    const auto& w = *it;
    words.push_back({std::stod(w[1]), std::stod(w[2]), std::stod(w[3]), std::stod(w[4]), w[5]});
  }
  return words;
}

// Returns the first exact match or null. The pointer leads into the vector, so it is good only
// while that vector lives unchanged.
const Word* find_word(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// The PSNR of two renders of one page; infinity when they are equal.
double page_psnr(const std::filesystem::path& dir, const std::string& a, const std::string& b, int page) {
  // With -singlefile the name gets no page number, so the results are a.png and b.png. Each call
  // overwrites those of the call before.
  for (const auto& [file, name] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
    run_command(fmt::format("pdftoppm -q -r 36 -f {0} -l {0} -singlefile -png {1} {2}", page, shell_quote(file),
                            shell_quote((dir / name).string())),
                120);
  }
  // compare prints the figure to the error output, hence the redirection; null: drops the
  // difference image.
  const auto out = run_command("compare -metric PSNR " + shell_quote((dir / "a.png").string()) + " " +
                                   shell_quote((dir / "b.png").string()) + " null: 2>&1",
                               60);
  if (out.output.starts_with("inf")) return INFINITY;
  try {
    // stod reads the leading number and ignores what follows. Text that starts with no number
    // throws, and the 0 returned then lies below any limit a caller sets, so a failed render
    // cannot pass as equal.
    return std::stod(out.output);
  } catch (...) {
    return 0;
  }
}

std::string page_text(const std::string& path, int page) {
  return run_command(fmt::format("pdftotext -q -f {0} -l {0} {1} -", page, shell_quote(path)), 60).output;
}

std::optional<pdf::CosDocument> open_path(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The parentheses around the first iterator keep this from being parsed as the declaration of a
  // function.
  pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                     pdf::SecurityCredentials::none());
  if (!document) return std::nullopt;
  return std::move(*document);
}

bool save(pdf::CosDocument& document, const std::string& path) {
  auto saved = pdf::save_document(document, pdf::SaveOptions{});
  if (!saved) return false;
  // The unnamed stream is closed at the end of the statement, so the programs run next find the
  // whole file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(saved->data()),
                                              static_cast<std::streamsize>(saved->size()));
  return true;
}

// The parameter is a path below the corpus directory and the number of leading pages to check,
// which must not exceed the pages of that file.
class PageMarksOnCorpus : public ::testing::TestWithParam<std::pair<std::string, int>> {};

// The marks are applied to the document in memory, saved and read back with outside tools. They
// are then removed through the command line, one kind at a time, and the result is compared with
// the input by look and by text.
TEST_P(PageMarksOnCorpus, MarksReadBackAndRemovalGivesThePagesBack) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* program : {"qpdf", "pdftotext", "pdfinfo", "pdftoppm", "compare"}) TOLVANESK_REQUIRE_PROGRAM(program);
  const auto [name, checked_pages] = GetParam();
  const std::string in = (base_testing::corpus_dir() / name).string();
  const base_testing::TempDir dir;
  const std::string out = (dir.path() / "out.pdf").string();
  auto document = open_path(in);
  ASSERT_TRUE(document) << name;
  const std::uint64_t count = content::list_page_ids(*document).size();
  std::vector<std::uint64_t> pages;
  for (std::uint64_t i = 0; i < count; ++i) pages.push_back(i);

  // On page 2 of 4 the header reads "2 de 4". The footer's number has six digits, starts at 42 and
  // follows the prefix ABC, so page 1 gets ABC000042.
  HeaderFooterSettings header;
  header.header = {"", "<<1>> de <<n>>", ""};
  header.footer = {"<<Bates Number#6#42#ABC>>", "", ""};
  header.header_margin = 36;
  header.footer_margin = 36;
  header.left_margin = 72;
  header.right_margin = 72;
  ASSERT_TRUE(apply_header_footer(*document, pages, header, false, {2026, 12, 17}));
  WatermarkSettings watermark{.text = "CONFIDENCIAL", .rotation = 0};
  ASSERT_TRUE(apply_watermark(*document, pages, watermark, false));
  ASSERT_TRUE(save(*document, out));
  // The result may be no worse than the input: an input that checks with 0 demands 0, while one
  // that already brings warnings may keep them. The same bound is used after the removal.
  EXPECT_LE(qpdf_check(out), std::max(qpdf_check(in), 0)) << name;

  const std::string n = std::to_string(count);
  for (int k = 1; k <= checked_pages; ++k) {
    double width = 0, height = 0;
    const std::vector<Word> words = page_words(out, k, width, height);
    // "k de N" as three words in a row.
    const Word* first = nullptr;
    const Word* last = nullptr;
    // Starting at 1 and stopping one short of the end keeps both neighbours in range, and i + 1 <
    // size also holds for an empty list without wrapping below zero.
    for (std::size_t i = 1; i + 1 < words.size(); ++i) {
      if (words[i].text == "de" && words[i - 1].text == std::to_string(k) && words[i + 1].text == n) {
        first = &words[i - 1];
        last = &words[i + 1];
      }
    }
    ASSERT_TRUE(first != nullptr && last != nullptr) << name << " page " << k;
    // The middle of the whole phrase is measured, from the left edge of the first word to the
    // right edge of the last, and must lie within a point of the page's middle.
    EXPECT_NEAR((first->x0 + last->x1) / 2, width / 2, 1) << name << " page " << k;
    // The top edge of the words may not rise above the header margin of 36 points, and has to lie
    // close under it.
    EXPECT_GE(first->y0, 36) << name << " page " << k;
    EXPECT_LE(first->y0, 49.5) << name << " page " << k;
    // Page k carries 41 + k because the numbering starts at 42: page 4 gives ABC000045.
    const Word* bates = find_word(words, fmt::format("ABC{:06}", 41 + k));
    ASSERT_NE(bates, nullptr) << name << " page " << k;
    EXPECT_NEAR(bates->x0, 72, 0.5) << name << " page " << k;
    // y grows downwards, so the distance to the lower edge is the height less y1, compared with
    // the footer margin of 36.
    EXPECT_NEAR(height - bates->y1, 36, 3) << name << " page " << k;
    const Word* mark = find_word(words, "CONFIDENCIAL");
    ASSERT_NE(mark, nullptr) << name << " page " << k;
    EXPECT_NEAR((mark->x0 + mark->x1) / 2, width / 2, 1) << name << " page " << k;
  }

  const std::string plain = (dir.path() / "plain.pdf").string();
  const std::string bare = (dir.path() / "bare.pdf").string();
  const std::string again = (dir.path() / "again.pdf").string();
  const auto removed = run_command(tool() + " remove-marks " + shell_quote(out) + " HeaderFooter " + shell_quote(plain));
  ASSERT_EQ(removed.status, 0) << removed.output;
  // The header and footer of a page count as one mark, so the number removed equals the number of
  // pages. The doubled braces print as single ones: one page gives {"removed":1}.
  EXPECT_EQ(removed.output, fmt::format("{{\"removed\":{}}}\n", count));
  ASSERT_EQ(run_command(tool() + " remove-marks " + shell_quote(plain) + " Watermark " + shell_quote(bare)).status, 0);
  EXPECT_LE(qpdf_check(bare), std::max(qpdf_check(in), 0)) << name;
  for (int k = 1; k <= checked_pages; ++k) {
    // Equal renders give infinity and pass; 60 leaves room only for tiny differences between the
    // two.
    EXPECT_GE(page_psnr(dir.path(), in, bare, k), 60) << name << " page " << k;
    EXPECT_EQ(page_text(bare, k), page_text(in, k)) << name << " page " << k;
  }
  // A second removal has to find nothing, which shows that the first one left no watermark behind.
  EXPECT_EQ(run_command(tool() + " remove-marks " + shell_quote(bare) + " Watermark " + shell_quote(again)).output,
            "{\"removed\":0}\n");
}

// The second file brings rotated pages, where the margins and the middle must be right in the page
// as displayed.
INSTANTIATE_TEST_SUITE_P(NamedFiles, PageMarksOnCorpus,
                         ::testing::Values(std::pair<std::string, int>{"pypdf/001-trivial/minimal-document.pdf", 1},
                                           std::pair<std::string, int>{"qpdf/qpdf/qtest/qpdf/rotated.pdf", 4}));

TEST(PageMarksTool, PlacedListsKindsWrapsAndNesting) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const base_testing::TempDir dir;
  const std::string in = (base_testing::corpus_dir() / "pypdf/001-trivial/minimal-document.pdf").string();
  const std::string out = (dir.path() / "out.pdf").string();
  // The placed content draws its text in render mode 3, which is invisible, and closes its own q
  // with Q.
  const auto placed = run_command(tool() + " place " + shell_quote(in) + " 1 OCR 'q BT /VNTimes 9 Tf 3 Tr (x) Tj ET Q' " +
                                  shell_quote(out));
  ASSERT_EQ(placed.status, 0) << placed.output;
  EXPECT_EQ(qpdf_check(out), 0);
  const auto listed = run_command(tool() + " placed " + shell_quote(out));
  ASSERT_EQ(listed.status, 0);
  // The closing bracket in the pattern ties the kind to the last place of its list.
  EXPECT_NE(listed.output.find("\"OCR\"]"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("\"nesting\":"), std::string::npos) << listed.output;
  // Errors exit 2 with the message.
  const auto missing = run_command(tool() + " place " + shell_quote(in) + " 2 OCR n " + shell_quote(out) + " 2>&1");
  // The input has one page, so page 2 is the first that cannot be found. The message goes to the
  // error output, which is why the command joins the two.
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.output, "page 2 does not exist\n");
  const auto kind = run_command(tool() + " remove-marks " + shell_quote(in) + " Stamp " + shell_quote(out) + " 2>&1");
  EXPECT_EQ(kind.status, 2);
  EXPECT_EQ(kind.output, "unknown mark kind Stamp (HeaderFooter, Watermark, Background or PrinterMarks)\n");
}

}  // namespace
}  // namespace varnosta::edit
