// Automatic tagging over the whole corpus and at scale: every clean file
// without a password is tagged and passes the checks, or is refused with
// one of the tagger's own texts; a 1000-page file is tagged within its
// time and memory.
#include "a11y_tool_support.hpp"

#include <array>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using namespace a11y_tool_test;
using base_testing::TempDir;

// Whether a refusal is one the tagger gives.
bool is_tagger_refusal(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  static constexpr std::array<std::string_view, 4> whole = {
      "the document already has a structure tree; review its existing tags instead",
      "the document has no text objects to tag",
      "the document has too many pages to auto-tag in one edit (maximum 1000)",
      "the PDF has no document catalog",
  };
  for (std::string_view t : whole) {
    if (text == t) return true;
  }
  if (!text.starts_with("page ")) return false;
  const auto colon = text.find(": ");
  if (colon == std::string::npos) return false;
  const std::string message = text.substr(colon + 2);
  static constexpr std::array<std::string_view, 13> page_texts = {
      "form fields need their own tags; this text-only action cannot tag them",
      "page already has a structure parent key",
      "annotations need separate structure tags",
      "contents are not a stream or array of streams",
      "contents include a non-stream object",
      "decoding the content takes more than 16 MiB",
      "content has malformed or too many operators",
      "the document has too much content to auto-tag in one edit",
      "painted content interrupts an unfinished path",
      "unmatched ET operator",
      "too many text objects (maximum 4096)",
      "unterminated BT text object",
      "unterminated path object",
  };
  for (std::string_view t : page_texts) {
    if (message == t) return true;
  }
  return message.starts_with("content cannot be decoded strictly: ") ||
         message.starts_with("unsupported or painted operator ");
}

// Files qpdf opens that the object layer does not, with the reason; the
// sweep expects the opening refusal for them.
const std::map<std::string, std::string> not_opened = {
    {"qpdf/qpdf/qtest/qpdf/bad-encryption-length.pdf",
     "its /Encrypt has no /Length: the object layer asks for a password where qpdf assumes 40 bits"},
};

// Files poppler cannot read as they are: the tagged output is held beside
// qpdf's rewrite of the input instead.
const std::map<std::string, std::string> poppler_cannot_read = {
    {"qpdf/qpdf/qtest/qpdf/object-stream-self-ref.pdf",
     "an object stream that lists itself: pdftotext and pdftoppm find no trailer"},
};

std::vector<base_testing::CorpusFile> sweep_files() {
  std::vector<base_testing::CorpusFile> out;
  for (const auto& file : base_testing::corpus_files()) {
    if (file.is_pdf() && file.clean() && !file.needs_password) out.push_back(file);
  }
  return out;
}

class CorpusSweep : public ::testing::TestWithParam<base_testing::CorpusFile> {};

TEST_P(CorpusSweep, TaggedAndCheckedOrRefusedInItsWords) {
  TOLVANESK_REQUIRE_CORPUS();
  A11Y_REQUIRE_PIKEPDF();
  TempDir dir("a11y-sweep");
  const auto in = base_testing::corpus_path(GetParam());
  const auto out = dir / "out.pdf";
  const auto tried = a11y("auto-tag " + shell_quote(in.string()) + " " + shell_quote(out.string()), 600);
  if (not_opened.contains(GetParam().path)) {
    EXPECT_EQ(tried.status, 2) << not_opened.at(GetParam().path);
    EXPECT_NE(tried.output.find("the document is protected by a password"), std::string::npos) << tried.output;
    EXPECT_FALSE(std::filesystem::exists(out));
    return;
  }
  if (tried.status == 2) {
    EXPECT_TRUE(is_tagger_refusal(tried.output)) << tried.output;
    EXPECT_FALSE(std::filesystem::exists(out));
    return;
  }
  ASSERT_EQ(tried.status, 0) << tried.output;
  std::filesystem::remove(out);
  if (poppler_cannot_read.contains(GetParam().path)) {
    const auto copy = dir / "qpdf-copy.pdf";
    const auto rewritten = run_command("qpdf " + shell_quote(in.string()) + " " + shell_quote(copy.string()), 120,
                                       base_testing::ErrorOutput::discarded);
    ASSERT_TRUE(rewritten.status == 0 || rewritten.status == 3) << poppler_cannot_read.at(GetParam().path);
    expect_tagged_well(in, out, dir, copy);
    return;
  }
  expect_tagged_well(in, out, dir);
}

INSTANTIATE_TEST_SUITE_P(HeavyWholeCorpus, CorpusSweep, ::testing::ValuesIn(sweep_files()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<base_testing::CorpusFile>>);

TEST(HeavyTaggedCorpus, EveryTreeAndParentTreeAsPikepdf) {
  TOLVANESK_REQUIRE_CORPUS();
  A11Y_REQUIRE_PIKEPDF();
  std::vector<std::filesystem::path> files;
  for (const std::string& path : tagged_corpus_files) files.push_back(base_testing::corpus_dir() / path);
  const auto theirs = pikepdf_structures(files);
  for (std::size_t i = 0; i < files.size(); ++i) expect_structure_as_pikepdf(files[i], theirs[i]);
}

TEST(HeavyScale, ThousandPagesWithinAMinuteAndTwoGibibytes) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  A11Y_REQUIRE_PIKEPDF();
  TempDir dir("a11y-thousand");
  const std::string four =
      shell_quote((base_testing::corpus_dir() / "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf").string());
  std::string many;
  for (int i = 0; i < 250; ++i) many += four + " ";
  const auto big = dir / "big.pdf";
  ASSERT_EQ(run_command("qpdf --empty --pages " + many + "-- " + shell_quote(big.string()), 600).status, 0);
  const auto out = dir / "out.pdf";
  const auto timed = run_command("/usr/bin/time -f '%e %M' -o " + shell_quote((dir / "time.txt").string()) + " " +
                                     shell_quote(tool()) + " auto-tag " + shell_quote(big.string()) + " " +
                                     shell_quote(out.string()),
                                 600);
  ASSERT_EQ(timed.status, 0) << timed.output;
  EXPECT_EQ(timed.output, "pages 1000\nparagraphs 1000\nheadings 0\n");
  std::istringstream figures(base_testing::read_file_text(dir / "time.txt"));
  double seconds = 0;
  long kib = 0;
  figures >> seconds >> kib;
  EXPECT_LT(seconds, 60.0);
  EXPECT_LT(kib, 2L * 1024 * 1024);
  EXPECT_EQ(check_tagged(out).output, "");
  EXPECT_EQ(qpdf_check(out), 0);
}

TEST(HeavyScale, HeadingWalkEndsAfterAMillionNodes) {
  A11Y_REQUIRE_PIKEPDF();
  TempDir dir("a11y-million");
  const auto file = dir / "million.pdf";
  // A heading, a Div whose K holds 1,000,001 MCIDs, and a heading past the
  // walk's node limit.
  const auto made = run_command(
      debian_python + " -c " +
          shell_quote("import sys, pikepdf\n"
                      "from pikepdf import Array, Dictionary, Name, String\n"
                      "p = pikepdf.new()\n"
                      "p.add_blank_page()\n"
                      "pg = p.pages[0].obj\n"
                      "first = p.make_indirect(Dictionary(S=Name.H1, Pg=pg, T=String('First')))\n"
                      "div = p.make_indirect(Dictionary(S=Name.Div, Pg=pg, K=Array(list(range(1000001)))))\n"
                      "past = p.make_indirect(Dictionary(S=Name.H1, Pg=pg, T=String('Past the limit')))\n"
                      "doc = p.make_indirect(Dictionary(S=Name.Document, K=Array([first, div, past])))\n"
                      "p.Root.StructTreeRoot = p.make_indirect(Dictionary(Type=Name.StructTreeRoot, K=doc))\n"
                      "p.save(sys.argv[1])\n") +
          " " + shell_quote(file.string()),
      600);
  ASSERT_EQ(made.status, 0) << made.output;
  const auto timed = run_command("/usr/bin/time -f '%e %M' -o " + shell_quote((dir / "time.txt").string()) + " " +
                                     shell_quote(tool()) + " headings " + shell_quote(file.string()),
                                 600);
  ASSERT_EQ(timed.status, 0) << timed.output;
  const auto listed = json_lines(timed.output);
  ASSERT_EQ(listed.size(), 1u) << timed.output;
  EXPECT_EQ(listed[0]["title"], "First");
  std::istringstream figures(base_testing::read_file_text(dir / "time.txt"));
  double seconds = 0;
  long kib = 0;
  figures >> seconds >> kib;
  std::cout << "heading walk over 1,000,001 nodes: " << seconds << " s, " << kib << " KiB\n";
  EXPECT_LT(seconds, 120.0);
}

}  // namespace
