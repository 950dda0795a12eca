// varnosta-a11y run as a program over fixtures made in the test and a
// named sample of the corpus: what automatic tagging writes is read back
// with pikepdf, qpdf and poppler, and the structure the tool reads is held
// beside a pikepdf walk of the same file.
#include "a11y_tool_support.hpp"
#include "report_fixture.hpp"

#include <pdf_testing/small_pdf.hpp>

#include <fstream>
#include <utility>

namespace {

using namespace a11y_tool_test;
using base_testing::TempDir;

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::filesystem::path corpus(const std::string& path) { return base_testing::corpus_dir() / path; }

// A page of text lines of the sizes given, in Helvetica, and a filled box.
std::string lines_pdf(const std::vector<std::pair<std::string, int>>& lines) {
  std::string content = "0.9 g 50 50 100 20 re f 0 g\n";
  int y = 740;
  for (const auto& [text, size] : lines) {
    content += "BT /F1 " + std::to_string(size) + " Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
    y -= 2 * size;
  }
  return varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  });
}

TEST(AutoTagTool, TagsAFixtureAndTheCheckScriptCatchesABrokenCopy) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  A11Y_REQUIRE_PIKEPDF();
  TempDir dir("a11y-fixture");
  write_file(dir / "in.pdf", lines_pdf({{"Quarterly notes", 20}, {"First line of text", 11}, {"Second line", 11}}));
  expect_tagged_well(dir / "in.pdf", dir / "out.pdf", dir);
  EXPECT_EQ(a11y("measure " + shell_quote((dir / "in.pdf").string())).output,
            "page 1 mcid 0 size 20 segments 1 characters 14 bold false letters true tag H1\n"
            "page 1 mcid 1 size 11 segments 1 characters 15 bold false letters true tag P\n"
            "page 1 mcid 2 size 11 segments 1 characters 10 bold false letters true tag P\n"
            "body 11 false\n");
  // A copy whose content lists MCID 0 twice fails the script.
  const auto broke = run_command(
      debian_python + " -c 'import sys, pikepdf\n"
                      "p = pikepdf.open(sys.argv[1])\n"
                      "page = p.pages[0]\n"
                      "data = page.Contents.read_bytes().replace(b\"/MCID 1\", b\"/MCID 0\")\n"
                      "page.Contents = p.make_stream(data)\n"
                      "p.save(sys.argv[2])' " +
          shell_quote((dir / "out.pdf").string()) + " " + shell_quote((dir / "broken.pdf").string()),
      120);
  ASSERT_EQ(broke.status, 0) << broke.output;
  const auto checked = check_tagged(dir / "broken.pdf");
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.output.find("page 1: MCIDs are not 0 ... n-1 once each: [0, 0, 2]"), std::string::npos)
      << checked.output;
}


// pdfinfo -struct-text's elements that hold text: (type, text), in order.
std::vector<std::pair<std::string, std::string>> struct_text(const std::filesystem::path& file) {
  const auto listed = run_command("pdfinfo -struct-text " + shell_quote(file.string()), 120,
                                  base_testing::ErrorOutput::discarded);
  EXPECT_EQ(listed.status, 0) << file;
  std::vector<std::pair<std::string, std::string>> out;
  std::string type;
  std::istringstream in(listed.output);
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::string body = line.substr(first);
    if (body.front() == '"') {
      out.emplace_back(type, body.substr(1, body.size() - 2));
    } else if (body.front() != '/') {
      type = body.substr(0, body.find_first_of(" :"));
    }
  }
  return out;
}

class LibreOfficeReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("a11y-report");
    write_file(*dir_ / "report.fodt", report_fixture::report_fodt);
    if (!base_testing::have_program("soffice")) return;
    const std::string profile = "-env:UserInstallation=file://" + (*dir_ / "lo").string();
    const std::string in = shell_quote((*dir_ / "report.fodt").string());
    run_command("cd " + shell_quote(dir_->path().string()) + " && soffice --headless " + shell_quote(profile) +
                    " --convert-to pdf " + in,
                300, base_testing::ErrorOutput::discarded);
  }
  // LibreOffice's own tagged export: a second soffice run, made only by the
  // test that reads it (labelled heavy, so that CI runs soffice once).
  static std::filesystem::path tagged_export() {
    const auto out = *dir_ / "tagged" / "report.pdf";
    if (std::filesystem::exists(out)) return out;
    const std::string profile = "-env:UserInstallation=file://" + (*dir_ / "lo").string();
    run_command("cd " + shell_quote(dir_->path().string()) + " && soffice --headless " + shell_quote(profile) +
                    " --convert-to " +
                    shell_quote("pdf:writer_pdf_Export:{\"UseTaggedPDF\":{\"type\":\"boolean\",\"value\":\"true\"}}") +
                    " --outdir tagged " + shell_quote((*dir_ / "report.fodt").string()),
                300, base_testing::ErrorOutput::discarded);
    return out;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    TOLVANESK_REQUIRE_PROGRAM("soffice");
    TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
    TOLVANESK_REQUIRE_PROGRAM("qpdf");
    A11Y_REQUIRE_PIKEPDF();
    ASSERT_TRUE(std::filesystem::exists(*dir_ / "report.pdf"));
  }
  static TempDir* dir_;
};
TempDir* LibreOfficeReport::dir_ = nullptr;

TEST_F(LibreOfficeReport, TaggedAsItsStylesSay) {
  const auto out = *dir_ / "auto.pdf";
  expect_tagged_well(*dir_ / "report.pdf", out, *dir_);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"H1", "Annual report"}, {"P", "The year went well for everyone."}, {"H2", "Results"},
      {"P", "Sales"},          {"P", "Costs"},                            {"P", "120"},
      {"P", "80"},             {"P", "Closing words."}};
  EXPECT_EQ(struct_text(out), expected);
  // Everything sits under the one Document element.
  const auto tree = json_lines(a11y("tree " + shell_quote(out.string())).output);
  ASSERT_EQ(tree.size(), 9u);
  EXPECT_EQ(tree[0]["S"], "Document");
  for (std::size_t i = 1; i < tree.size(); ++i) EXPECT_EQ(tree[i]["parent"], tree[0]["id"]);
  // The image is painted as artifact content (the check script holds every
  // Do inside /Artifact); the scan shows it painted.
  const auto scan = a11y("scan " + shell_quote((*dir_ / "report.pdf").string()) + " 1");
  ASSERT_EQ(scan.status, 0) << scan.output;
  EXPECT_NE(scan.output.find("painted "), std::string::npos);
}

TEST_F(LibreOfficeReport, LibreOfficesOwnTagsReadAsPikepdfReadsThem) {
  const auto own = tagged_export();
  ASSERT_TRUE(std::filesystem::exists(own));
  const auto lines = struct_text(own);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{"H1", "Annual report"}));
  EXPECT_EQ(lines[1].first, "P");
  EXPECT_EQ(lines[2], (std::pair<std::string, std::string>{"H2", "Results"}));
  expect_structure_as_pikepdf(own, pikepdf_structures({own}).at(0));
  // A tagged file is refused, and nothing is written.
  const auto refused = a11y("auto-tag " + shell_quote(own.string()) + " " + shell_quote((*dir_ / "no.pdf").string()));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output, "the document already has a structure tree; review its existing tags instead\n");
  EXPECT_FALSE(std::filesystem::exists(*dir_ / "no.pdf"));
}

// New bookmarks from structure on LibreOffice's own tagged export, which
// carries LibreOffice's outline of the same headings: the new "Untitled"
// item holds the titles, nesting and pages of LibreOffice's own items, as
// pikepdf and mutool read both (the second soffice run, so heavy).
TEST_F(LibreOfficeReport, HeavyBookmarksAsLibreOfficesOwnOutline) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const auto own = tagged_export();
  ASSERT_TRUE(std::filesystem::exists(own));
  const auto out = *dir_ / "bookmarked.pdf";
  const auto r = a11y("bookmarks " + shell_quote(own.string()) + " " + shell_quote(out.string()));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(qpdf_check(out), 0);
  // Each reading: the new item first, its subtree one level deeper than
  // LibreOffice's items after it; each of ours names a heading element.
  for (const bool pikepdf_reading : {true, false}) {
    SCOPED_TRACE(pikepdf_reading ? "pikepdf" : "mutool");
    std::istringstream in(pikepdf_reading ? outline_lines(out) : mutool_outline(out));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("0|Untitled|-")) << lines[0];
    std::vector<std::string> ours;
    std::vector<std::string> theirs;
    std::size_t i = 1;
    for (; i < lines.size() && !lines[i].starts_with("0|"); ++i) {
      std::string line = lines[i];
      line = std::to_string(std::stoi(line.substr(0, line.find('|'))) - 1) + line.substr(line.find('|'));
      if (pikepdf_reading) {
        // The heading element it names, then the line without it.
        const std::string element = line.substr(line.rfind('|') + 1);
        EXPECT_NE(element, "-") << line;
        line = line.substr(0, line.rfind('|'));
      }
      ours.push_back(line);
    }
    for (; i < lines.size(); ++i) {
      std::string line = lines[i];
      if (pikepdf_reading) line = line.substr(0, line.rfind('|'));
      theirs.push_back(line);
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(theirs, (std::vector<std::string>{"0|Annual report|1", "1|Results|1"}));
  }
}

class CorpusTagged : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusTagged, TaggedAndChecked) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  A11Y_REQUIRE_PIKEPDF();
  TempDir dir("a11y-corpus");
  expect_tagged_well(corpus(GetParam()), dir / "out.pdf", dir);
}

INSTANTIATE_TEST_SUITE_P(
    NamedSample, CorpusTagged,
    ::testing::Values("pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
                      "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf", "pypdf/022-pdfkit/pdfkit.pdf",
                      "pypdf/026-latex-multicolumn/multicolumn.pdf", "pypdf/015-arabic/habibi.pdf",
                      "qpdf/qpdf/qtest/qpdf/split-content-stream.pdf"));

TEST(CorpusRefusals, EachWithItsText) {
  TOLVANESK_REQUIRE_CORPUS();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pypdf/006-pdflatex-outline/pdflatex-outline.pdf", "page 1: annotations need separate structure tags"},
      {"pypdf/011-google-doc-document/google-doc-document.pdf", "page 1: page already has a structure parent key"},
      {"pypdf/018-base64-image/base64image.pdf", "page 1: unsupported or painted operator BDC"},
      {"pypdf/012-libreoffice-form/libreoffice-form.pdf",
       "page 1: form fields need their own tags; this text-only action cannot tag them"},
      {"pypdf/007-imagemagick-images/imagemagick-lzw.pdf", "the document has no text objects to tag"},
      {"qpdf/qpdf/qtest/qpdf/form-xobjects-no-resources.pdf", "page 1: unsupported or painted operator Do"},
      {"qpdf/qpdf/qtest/qpdf/field-types.pdf",
       "the document already has a structure tree; review its existing tags instead"},
  };
  TempDir dir("a11y-refusals");
  for (const auto& [path, text] : cases) {
    const auto out = dir / "out.pdf";
    const auto refused = a11y("auto-tag " + shell_quote(corpus(path).string()) + " " + shell_quote(out.string()));
    EXPECT_EQ(refused.status, 2) << path;
    EXPECT_EQ(refused.output, text + "\n") << path;
    EXPECT_FALSE(std::filesystem::exists(out)) << path;
  }
}

TEST(TaggedCorpus, TreesAndParentTreesAsPikepdf) {
  TOLVANESK_REQUIRE_CORPUS();
  A11Y_REQUIRE_PIKEPDF();
  // A sample of the tagged files: forms with widgets in their trees, a
  // root without a parent tree, and the copy under storage/; every one of
  // them is a heavy test.
  std::vector<std::filesystem::path> files;
  for (const std::string path :
       {"qpdf/qpdf/qtest/qpdf/field-types.pdf", "qpdf/qpdf/qtest/qpdf/appearances-1.pdf",
        "qpdf/qpdf/qtest/qpdf/remove-structure.pdf", "qpdf/qpdf/qtest/qpdf/need-appearances-utf8.pdf",
        "qpdf/qpdf/qtest/qpdf/test80a1.pdf", "qpdf/qpdf/qtest/storage/field-types.pdf"}) {
    files.push_back(corpus(path));
  }
  const auto theirs = pikepdf_structures(files);
  for (std::size_t i = 0; i < files.size(); ++i) expect_structure_as_pikepdf(files[i], theirs[i]);
}

TEST(AutoTagLimits, ThousandAndOnePagesRefusedBeforeAPageIsRead) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TempDir dir("a11y-pages");
  const std::string four = shell_quote(corpus("pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf").string());
  std::string many;
  for (int i = 0; i < 251; ++i) many += four + " ";
  const auto big = dir / "big.pdf";
  const auto made = run_command("qpdf --empty --pages " + many + "-- " + shell_quote((dir / "all.pdf").string()) +
                                    " && qpdf --empty --pages " + shell_quote((dir / "all.pdf").string()) +
                                    " 1-1001 -- " + shell_quote(big.string()),
                                300);
  ASSERT_EQ(made.status, 0) << made.output;
  const auto refused = a11y("auto-tag " + shell_quote(big.string()) + " " + shell_quote((dir / "out.pdf").string()));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output, "the document has too many pages to auto-tag in one edit (maximum 1000)\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

TEST(AutoTagTool, UsageAndBadArguments) {
  EXPECT_EQ(a11y("").status, 2);
  EXPECT_EQ(a11y("scan /nonexistent.pdf x").status, 2);
  const auto help = a11y("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("auto-tag IN OUT"), std::string::npos);
}

}  // namespace
