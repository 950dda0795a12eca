// varnosta-edit added, add-text, add-image and delete-added on a real file,
// judged by qpdf, pdftotext, pdfimages, pdftoppm and ImageMagick; refusals
// leave the output file as it was.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

// The directory goes into shell command lines as it is, unlike the file operands, which pass
// through q, so TOLVANESK_BIN_DIR must hold no spaces or shell characters.
std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }
std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }
std::string corpus(const std::string& path) { return std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + path; }

// The program prints one JSON object per line. A bad exit status is recorded without stopping the
// test, and a line that is not JSON throws from parse. Empty output gives an empty vector, which
// the tests read as no added items.
std::vector<json> added(const std::filesystem::path& file) {
  const auto r = run_command(tool() + " added " + q(file), 120, base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<json> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line));
  return out;
}

// Returns what compare prints, as text: "inf" means that page 1 of both files has the same pixels.
// Each call overwrites a.png and b.png in dir.
std::string psnr_page_one(const std::filesystem::path& dir, const std::filesystem::path& a,
                          const std::filesystem::path& b) {
  // With -singlefile pdftoppm appends no page number to the name, so the pictures can be found
  // below as a.png and b.png.
  for (const auto& [file, name] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
    run_command("pdftoppm -q -r 72 -f 1 -l 1 -singlefile -png " + q(file) + " " + q(dir / name), 120);
  }
  // compare writes the metric to standard error, hence the redirection, and null: discards the
  // difference picture.
  return run_command("compare -metric PSNR " + q(dir / "a.png") + " " + q(dir / "b.png") + " null: 2>&1", 60).output;
}

TEST(AddedTool, AddListAndDeleteAgreeWithOutsideTools) {
  for (const char* program : {"qpdf", "pdftotext", "pdfimages", "pdftoppm", "compare", "convert"}) {
    TOLVANESK_REQUIRE_PROGRAM(program);
  }
  // Stops before the commands below run without a program they need.
  if (::testing::Test::IsSkipped()) return;
  const std::string file = corpus("pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  TOLVANESK_REQUIRE(std::filesystem::exists(file), file);
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const auto picture = dir / "picture.png";
  // The size matters later: the row of pdfimages is recognised by its 40 by 30 pixels and by rgb.
  ASSERT_EQ(run_command("convert -size 40x30 gradient:red-blue " + q(picture)).status, 0);
  const auto text_file = dir / "text.pdf", both = dir / "both.pdf";
  // The accented text has to survive the shell, the JSON listing and the page's font encoding, so
  // the same string is looked for in the listing and in pdftotext's output.
  auto r = run_command(tool() + " add-text " + shell_quote(file) + " 1 72 600 300 700 " +
                       shell_quote("A\u00E7\u00E3o \u00E0 vista") + " " + q(text_file) +
                       " --size 14 --family times --bold --align centre");
  ASSERT_EQ(r.status, 0) << r.output;
  // The image is added to the output of add-text, so both.pdf holds both items, the text as number
  // 1 and the image as number 2.
  r = run_command(tool() + " add-image " + q(text_file) + " 1 " + q(picture) + " " + q(both) +
                  " --rect 100 100 180 160");
  ASSERT_EQ(r.status, 0) << r.output;

  const std::vector<json> items = added(both);
  // Fatal, because the checks below index the first two items.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["kind"], "text");
  EXPECT_EQ(items[0]["page"], 1);
  EXPECT_EQ(items[0]["index"], 1);
  EXPECT_EQ(items[0]["text"], "A\u00E7\u00E3o \u00E0 vista");
  EXPECT_EQ(items[0]["font"], "Times-Bold");
  // --align centre is listed as the number 1.
  EXPECT_EQ(items[0]["align"], 1);
  EXPECT_EQ(items[0]["size"], 14.0);
  EXPECT_EQ(items[1]["kind"], "image");
  EXPECT_EQ(items[1]["index"], 2);
  EXPECT_EQ(items[1]["rect"], json::parse("[100, 100, 180, 160]"));

  EXPECT_EQ(run_command("qpdf --check " + q(both) + " >/dev/null 2>&1", 120).status, 0);
  const auto words = run_command("pdftotext -q -f 1 -l 1 " + q(both) + " -", 60).output;
  EXPECT_NE(words.find("A\u00E7\u00E3o \u00E0 vista"), std::string::npos) << words;
  // tail drops the two heading lines of pdfimages -list.
  const auto images = run_command("pdfimages -list -f 1 -l 1 " + q(both) + " | tail -n +3", 60).output;
  EXPECT_NE(images.find("   40    30  rgb"), std::string::npos) << images;

  // Both deleted: page 1 draws as it did and the listing is empty.
  const auto one = dir / "one.pdf", none = dir / "none.pdf";
  // The image, number 2, goes first. The text is then still number 1 in one.pdf, whatever deletion
  // does to the numbers after it.
  ASSERT_EQ(run_command(tool() + " delete-added " + q(both) + " 1 2 " + q(one)).status, 0);
  ASSERT_EQ(added(one).size(), 1u);
  ASSERT_EQ(run_command(tool() + " delete-added " + q(one) + " 1 1 " + q(none)).status, 0);
  EXPECT_TRUE(added(none).empty());
  EXPECT_EQ(psnr_page_one(dir.path(), file, none), "inf");
}

// The file saved with no edit: a plain file draws as it did; an XFA form,
// which every save lays out anew, draws after an added item comes and goes
// as it does once saved.
TEST(AddedTool, ResaveIsTheSaveOfAnEditThatChangesNothing) {
  for (const char* program : {"qpdf", "pdftoppm", "compare", "convert"}) TOLVANESK_REQUIRE_PROGRAM(program);
  if (::testing::Test::IsSkipped()) return;
  const std::string plain = corpus("pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  const std::string form = corpus("xfa/pdfium-xfa_node_caption.pdf");
  TOLVANESK_REQUIRE(std::filesystem::exists(plain) && std::filesystem::exists(form), "the corpus");
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const auto saved = dir / "saved.pdf";
  ASSERT_EQ(run_command(tool() + " resave " + shell_quote(plain) + " " + q(saved)).status, 0);
  EXPECT_EQ(run_command("qpdf --check " + q(saved) + " >/dev/null 2>&1", 120).status, 0);
  EXPECT_EQ(psnr_page_one(dir.path(), plain, saved), "inf");
  EXPECT_TRUE(added(saved).empty());

  // Writes over the plain file's result, so the checks on that one have to come before this line.
  ASSERT_EQ(run_command(tool() + " resave " + shell_quote(form) + " " + q(saved)).status, 0);
  const auto text = dir / "text.pdf", none = dir / "none.pdf";
  ASSERT_EQ(run_command(tool() + " add-text " + shell_quote(form) + " 1 72 600 300 700 box " + q(text)).status, 0);
  ASSERT_EQ(run_command(tool() + " delete-added " + q(text) + " 1 1 " + q(none)).status, 0);
  EXPECT_EQ(psnr_page_one(dir.path(), saved, none), "inf");
}

TEST(AddedTool, RefusalsLeaveTheOutputAsItWas) {
  TOLVANESK_REQUIRE_PROGRAM("cmp");
  if (::testing::Test::IsSkipped()) return;
  const std::string file = corpus("pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  TOLVANESK_REQUIRE(std::filesystem::exists(file), file);
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const auto not_picture = dir / "not.png";
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the tool reads them.
  std::ofstream(not_picture) << "not a picture";
  // IN and OUT stand for the input and output paths. The message is a prefix of the expected
  // output; the empty one for add-image matches any text, so that case asks only for a failing
  // status and some output.
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"add-text IN 9 72 600 300 700 x OUT", "page 9 does not exist"},
      {"add-text IN 0 72 600 300 700 x OUT", "page 0 does not exist"},
      {"add-text IN 1 72 600 300 700 '  ' OUT", "type some text first"},
      {"add-text IN 1 72 600 300 700 x OUT --size 0.5", "the font size must be between 1 and 500 points"},
      {"add-text IN 1 72 600 300 700 \u0378 OUT", "none of the fonts built into this program can draw \"\u0378\""},
      {"add-image IN 1 " + q(not_picture) + " OUT", ""},
      {"delete-added IN 1 1 OUT", "page 1 has no added item 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto out = dir / "out.pdf";
    // A fresh copy of the input for each case, so that cmp below shows whether this refusal
    // touched the file, whatever an earlier case did.
    ASSERT_EQ(run_command("cp " + shell_quote(file) + " " + q(out)).status, 0);
    std::string line = c.arguments;
    // IN stands before any path in each row, so the first match is the placeholder.
    line.replace(line.find("IN"), 2, shell_quote(file));
    line.replace(line.find("OUT"), 3, q(out));
    const auto r = run_command(tool() + " " + line);
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(r.output.empty());
    EXPECT_TRUE(r.output.starts_with(c.message)) << r.output;
    EXPECT_EQ(run_command("cmp " + shell_quote(file) + " " + q(out)).status, 0);
  }
}

}  // namespace
