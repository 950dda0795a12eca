// Correcting words of a recognised-text layer (text drawn invisibly, as OCR
// tools write it over a scan) through the paragraph rewrite's changed-words
// road: the page is made by pikepdf, the results judged by pdftotext, qpdf,
// pdftoppm and ImageMagick.
#include "edit/paragraph_rewrite.hpp"

#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "fonts/standard_fonts.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/save_options.hpp"
#include "pdf/security_credentials.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> row_words = {"Quick", "brown", "fox", "jumps", "high"};

// The row's words 4 points apart, 12 points Helvetica, invisible: each in a
// text object of its own, or all in one.
std::string row_content(bool object_per_word) {
  std::string content = object_per_word ? "" : "BT 3 Tr /F1 12 Tf\n";
  double x = 72;
  for (const std::string& word : row_words) {
    const std::string show = fmt::format("1 0 0 1 {:.2f} 700 Tm ({}) Tj", x, word);
    content += object_per_word ? "BT 3 Tr /F1 12 Tf " + show + " ET\n" : show + "\n";
    x += fonts::standard_text_width(fonts::helvetica, word, 12) + 4;
  }
  if (!object_per_word) content += "ET\n";
  return content;
}

// A one-page letter-size file of that content, written by pikepdf.
bool write_with_pikepdf(const fs::path& path, const std::string& content) {
  const std::string script =
      "import pikepdf, sys\n"
      "pdf = pikepdf.new()\n"
      "font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,\n"
      "    BaseFont=pikepdf.Name.Helvetica, Encoding=pikepdf.Name.WinAnsiEncoding))\n"
      "page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],\n"
      "    Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)),\n"
      "    Contents=pdf.make_stream(sys.argv[2].encode()))\n"
      "pdf.pages.append(pikepdf.Page(page))\n"
      "pdf.save(sys.argv[1])\n";
  return base_testing::run_command("/usr/bin/python3 -c " + base_testing::shell_quote(script) + " " +
                                   base_testing::shell_quote(path.string()) + " " +
                                   base_testing::shell_quote(content))
             .status == 0;
}

struct Word {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::vector<Word> bbox_words(const fs::path& pdf) {
  const auto run = base_testing::run_command("pdftotext -q -bbox " + pdf.string() + " -");
  EXPECT_EQ(run.status, 0);
  std::vector<Word> out;
  static const std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  for (std::sregex_iterator it(run.output.begin(), run.output.end(), word), end; it != end; ++it) {
    out.push_back(Word{(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  }
  return out;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \n\f");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \n\f") - first + 1);
}

TEST(InvisibleWords, ChangedWordsStayInvisibleInTheirPlaces) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "pikepdf");
  for (const char* program : {"pdftotext", "pdftoppm", "compare", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(program);
  const struct {
    const char* name;
    bool object_per_word;
    const char* text;
    std::vector<std::size_t> changed;  // the old words replaced
  } cases[] = {
      {"first word, a text object per word", true, "Slow brown fox jumps high", {0}},
      {"middle word, a text object per word", true, "Quick brown cat jumps high", {2}},
      {"last word, a text object per word", true, "Quick brown fox jumps low", {4}},
      {"two words become one, a text object per word", true, "Quick red jumps high", {1, 2}},
      {"middle word, one text object", false, "Quick brown cat jumps high", {2}},
      {"first and last word, one text object", false, "Slow brown fox jumps low", {0, 4}},
  };
  const base_testing::TempDir dir("invisible-words");
  StyledTextRequest request;
  request.mark = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = dir.path() / "in.pdf", out = dir.path() / "out.pdf";
    ASSERT_TRUE(write_with_pikepdf(in, row_content(c.object_per_word)));
    const auto bytes = base_testing::read_file_bytes(in);
    auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes), pdf::SecurityCredentials::none());
    ASSERT_TRUE(opened);
    pdf::CosDocument document = std::move(*opened);
    auto written = rewrite_paragraph(document, 0, 0, c.text, request);
    ASSERT_TRUE(written) << written.error().text();
    auto saved = pdf::save_document(document, pdf::SaveOptions{});
    ASSERT_TRUE(saved);
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    EXPECT_EQ(base_testing::run_command("qpdf --check " + out.string() + " >/dev/null 2>&1").status, 0);

    // The row reads once, as the new text; the kept words have not moved
    // and the new ones start where the old ones did.
    // (A shorter phrase in place of two words leaves a gap that pdftotext
    // may read as a column break: the words are compared.)
    EXPECT_EQ(words_of(base_testing::run_command("pdftotext -q " + out.string() + " -").output), words_of(c.text));
    const auto before = bbox_words(in);
    const auto after = bbox_words(out);
    ASSERT_EQ(before.size(), row_words.size());
    std::vector<Word> kept_before;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (std::find(c.changed.begin(), c.changed.end(), i) == c.changed.end()) kept_before.push_back(before[i]);
    }
    std::size_t k = 0;
    for (const Word& w : after) {
      if (k < kept_before.size() && w.text == kept_before[k].text) {
        EXPECT_NEAR(w.x0, kept_before[k].x0, 0.01) << w.text;
        EXPECT_NEAR(w.y0, kept_before[k].y0, 0.01) << w.text;
        EXPECT_NEAR(w.x1, kept_before[k].x1, 0.01) << w.text;
        EXPECT_NEAR(w.y1, kept_before[k].y1, 0.01) << w.text;
        ++k;
      }
    }
    EXPECT_EQ(k, kept_before.size());
    for (const Word& w : after) {
      if (std::any_of(before.begin(), before.end(), [&](const Word& b) { return b.text == w.text; })) continue;
      // A new word: on the row, where one of the old words it replaces began.
      EXPECT_TRUE(std::any_of(c.changed.begin(), c.changed.end(),
                              [&](std::size_t i) { return std::abs(before[i].x0 - w.x0) <= 0.5; }))
          << w.text << " at " << w.x0;
      EXPECT_NEAR(w.y0, before[0].y0, 0.5) << w.text;
    }

    // Still invisible: the page renders as blank as it did.
    for (const fs::path& pdf : {in, out}) {
      ASSERT_EQ(base_testing::run_command("pdftoppm -q -r 100 -gray -singlefile " + pdf.string() + " " +
                                          (dir.path() / pdf.stem()).string())
                    .status,
                0);
    }
    const auto differing = base_testing::run_command("compare -metric AE " + (dir.path() / "in.pgm").string() + " " +
                                                     (dir.path() / "out.pgm").string() + " null: 2>&1");
    EXPECT_EQ(trimmed(differing.output), "0");
    auto lines = page_text_blocks(document, 0);
    ASSERT_TRUE(lines);
    for (const TextLine& line : *lines) EXPECT_EQ(line.style.render_mode, 3) << line.text;
  }
}

}  // namespace
}  // namespace varnosta::edit
