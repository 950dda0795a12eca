// inverter, caixa and rotulos run through `tolvanesk-motor run`, their
// outputs read by qpdf, pdftotext, pdfinfo and pdfsig.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

// Both folders are macros set by the build, so the tests run the program that was built with them.
const std::string motor = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor";
const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";

// Quotes a path for the shell, since the commands are built as text.
std::string q(const fs::path& p) { return shell_quote(p.string()); }

// Runs an operation; its report line (or refusal) and exit status.
base_testing::CommandResult run(const std::string& op, const std::string& options, const fs::path& in,
                                const fs::path& out) {
  // The error stream is merged into the output, so a test can look for a refusal and a report in
  // the same string. Callers must therefore not take the whole output for JSON.
  return run_command(motor + " run " + op + " --opcoes " + shell_quote(options) + " --saida " + q(out) + " " + q(in), 120,
                     base_testing::ErrorOutput::merged);
}

void expect_clean(const fs::path& file) {
  // qpdf --check also exits with a status other than 0 for mere warnings, so a file it has to
  // repair fails here.
  const auto check = run_command("qpdf --check " + q(file));
  EXPECT_EQ(check.status, 0) << check.output;
}

std::string text_of_page(const fs::path& file, int page) {
  // The first and the last page are the same, and the final dash sends the text to the standard
  // output.
  return run_command("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + q(file) + " -").output;
}

TEST(OrganizarRun, InverterReversesAsQpdfDoes) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir dir;
  const std::string in = corpus + "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const auto r = run("inverter", "{}", in, dir / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("{\"paginas\":4}"), std::string::npos);
  // In qpdf, z-1 means from the last page to the first, and the dot names the input file again;
  // this makes the reference to compare with.
  ASSERT_EQ(run_command("qpdf " + shell_quote(in) + " --pages . z-1 -- " + q(dir / "ref.pdf")).status, 0);
  expect_clean(dir / "out.pdf");
  for (int k = 1; k <= 4; ++k) {
    const std::string ours = text_of_page(dir / "out.pdf", k);
    // Two empty texts would be equal as well, so the page must first be shown to hold some text.
    EXPECT_GT(ours.size(), 100u) << k;
    EXPECT_EQ(ours, text_of_page(dir / "ref.pdf", k)) << k;
  }
}

// Damaged page trees: the pages the worker counts (what the renderer reads)
// are the pages the page operation moves, as qpdf, MuPDF and poppler show
// them (read from the pages' widths), with a note where the tree held what
// is no page or its root counted other pages; a tree that cannot be read
// soundly is refused by name.
TEST(OrganizarRun, DamagedPageTreesGiveThePagesReadersShow) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  const base_testing::TempDir dir;
  const std::string passed =
      "the page tree lists 1 entry that is no page (a missing object, a null or a number): passed "
      "over";
  // The count goes into the root's /Count as it stands, right or wrong; the widths tell which
  // pages came out and in what order.
  struct Case {
    const char* kids;
    int count;
    const char* widths;  // of the pages, in the order of the tree
    std::vector<std::string> notes;
  };
  // Objects 3, 4 and 5 are the pages of widths 110, 120 and 130. Object 6 is a node without a Type
  // that holds 4 and 5, 7 is a page that also has Kids, 8 is a stream, 9 a string, and 10 a /Pages
  // without Kids. There is no object 99, and in the third row the 8 is a bare number followed by
  // the reference 4 0 R.
  const Case cases[] = {
      // A node with Kids and no Type is a node.
      {"[3 0 R 6 0 R]", 3, "110 120 130", {}},
      // What is no node is passed over, and the pages after it are read.
      {"[3 0 R null 4 0 R 5 0 R]", 3, "110 120 130", {passed}},
      {"[3 0 R 8 4 0 R 5 0 R]", 3, "110 120 130", {passed}},
      {"[3 0 R 99 0 R 4 0 R 5 0 R]", 3, "110 120 130", {passed}},
      {"[3 0 R 9 0 R 4 0 R 5 0 R]", 3, "110 120 130", {passed}},
      // A page typed /Page is one whatever it holds; a /Type /Pages node
      // without Kids is a page.
      {"[3 0 R 7 0 R]", 2, "110 140", {}},
      {"[3 0 R 10 0 R 5 0 R]", 3, "110 150 130", {}},
      {"[3 0 R 4 0 R 5 0 R]",
       7,
       "110 120 130",
       {"the page tree's root counts 7 pages and its nodes hold 3: the pages found are used"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kids);
    // The braces are replaced by the width. The pattern escapes them because they are special in a
    // regular expression.
    const std::string box = " /Parent 2 0 R /MediaBox [0 0 {} 100] /Contents 11 0 R";
    // The dictionary is left open, so that the caller can add Kids before closing it.
    auto page = [&](const char* type, int width) {
      return "<< /Type /" + std::string(type) +
             std::regex_replace(box, std::regex("\\{\\}"), std::to_string(width));
    };
    // Objects are numbered from 1 by their place in this list, so inserting one shifts the
    // references in the table. The stream is a temporary, destroyed at the end of the statement,
    // and the file is thus written out and closed before the program reads it.
    std::ofstream(dir / "tree.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids " + std::string(c.kids) + " /Count " + std::to_string(c.count) +
             " >>",
         page("Page", 110) + " >>", page("Page", 120) + " >>", page("Page", 130) + " >>",
         "<< /Parent 2 0 R /Kids [4 0 R 5 0 R] >>", page("Page", 140) + " /Kids [4 0 R 5 0 R] >>",
         "<< /Length 0 >>\nstream\n\nendstream", "(no page)", page("Pages", 150) + " >>",
         "<< /Length 24 >>\nstream\n0 0 1 rg 0 0 50 50 re f\nendstream"});
    const auto r = run("inverter", "{}", dir / "tree.pdf", dir / "out.pdf");
    ASSERT_EQ(r.status, 0) << r.output;
    // The report is the first line; whatever follows it, such as text from the error stream, would
    // break the parse.
    const nlohmann::json report = nlohmann::json::parse(r.output.substr(0, r.output.find('\n')));
    std::vector<std::string> notes;
    // A report without avisos reads as an empty list, which is what the rows without notes expect.
    for (const nlohmann::json& entry : report.value("avisos", nlohmann::json::array())) {
      notes.push_back(entry.value("mensagem", ""));
    }
    EXPECT_EQ(notes, c.notes);
    expect_clean(dir / "out.pdf");
    // The fourth field of pdfinfo's size line is the width. The operation reversed the pages, so
    // tac puts them back in the order of the tree, and tr leaves a blank after the last one.
    const std::string shown = run_command("pdfinfo -l 99 " + q(dir / "out.pdf") +
                                          " | awk '/^Page.*size/ {print $4}' | tac | tr '\\n' ' '")
                                  .output;
    EXPECT_EQ(shown, std::string(c.widths) + " ");
    std::istringstream widths(c.widths);
    std::size_t n = 0;
    // The report must give the number of pages found, here the number of widths, and not the
    // root's count: the last row claims 7 and must report 3.
    for (std::string w; widths >> w;) ++n;
    EXPECT_EQ(report["paginas"], n);
  }
  // A page written inside the array, which qpdf and MuPDF show, is refused
  // rather than left out.
  std::ofstream(dir / "tree.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R << /Type /Page /MediaBox [0 0 160 100] >> 4 0 R] /Count 3 >>",
       "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>"});
  const auto r = run("caixa", R"({"margens":[1,1,1,1]})", dir / "tree.pdf", dir / "out.pdf");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("a árvore de páginas está danificada: tem uma página escrita dentro de "
                          "uma lista Kids"),
            std::string::npos)
      << r.output;
}

TEST(OrganizarRun, CaixaMarginsRemovalAndBoxes) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  const base_testing::TempDir dir;
  // One US Letter page.
  const std::string body = "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n";
  // The xref table begins right after the body, so the body's size is its offset.
  const std::string xref_at = std::to_string(body.size());
  std::string pdf = body + "xref\n0 4\n0000000000 65535 f \n";
  for (const std::string n : {"1 0 obj", "2 0 obj", "3 0 obj"}) {
    char line[24];
    // A cross-reference entry is exactly 20 bytes: ten digits, a blank, five digits, a blank, the
    // letter n, a blank and a line feed. The buffer of 24 also has room for the closing null.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", body.find(n));
    pdf += line;
  }
  pdf += "trailer << /Size 4 /Root 1 0 R >>\nstartxref\n" + xref_at + "\n%%EOF\n";
  std::ofstream(dir / "letter.pdf", std::ios::binary) << pdf;
  struct Case {
    std::string options;
    fs::path from;
    std::string line;
  };
  // The margins are left, bottom, right and top: 612 - 30 is 582 and 792 - 40 is 752. The second
  // row reads the file written by the first, so their order matters. With "refile" the same
  // numbers go to the TrimBox.
  const Case cases[] = {
      {R"({"margens":[10,20,30,40]})", dir / "letter.pdf", "CropBox: 10.00 20.00 582.00 752.00"},
      {R"({"remover":true})", dir / "cropped.pdf", "CropBox: 0.00 0.00 612.00 792.00"},
      {R"({"margens":[10,20,30,40],"caixa":"refile"})", dir / "letter.pdf", "TrimBox: 10.00 20.00 582.00 752.00"},
  };
  // Paired with the rows above by position; the first name must stay the one that the second row
  // reads.
  const fs::path outputs[] = {dir / "cropped.pdf", dir / "uncropped.pdf", dir / "trimmed.pdf"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto r = run("caixa", cases[i].options, cases[i].from, outputs[i]);
    ASSERT_EQ(r.status, 0) << r.output;
    expect_clean(outputs[i]);
    // pdfinfo's box lines with their runs of blanks made one.
    std::string info;
    bool blank = false;
    for (const char c : run_command("pdfinfo -box " + q(outputs[i])).output) {
      // pdfinfo lines up its columns with a varying number of blanks, which would defeat a plain
      // search.
      if (c == ' ' && blank) continue;
      blank = c == ' ';
      info.push_back(c);
    }
    EXPECT_NE(info.find(cases[i].line), std::string::npos) << cases[i].options << "\n" << info;
  }
}

TEST(OrganizarRun, RotulosWritesThreeRanges) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir dir;
  const std::string a = corpus + "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  // Two copies in full and pages 1 to 2 of a third: 4 + 4 + 2 makes ten pages.
  ASSERT_EQ(run_command("qpdf --empty --pages " + shell_quote(a) + " " + shell_quote(a) + " " + shell_quote(a) + " 1-2 -- " +
                        q(dir / "ten.pdf"))
                .status,
            0);
  const auto r = run("rotulos", R"({"de":3,"ate":5,"estilo":"i"})", dir / "ten.pdf", dir / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(R"({"ate":5,"de":3})"), std::string::npos);
  expect_clean(dir / "out.pdf");
  // The error stream is dropped here, since a warning mixed into the output would not parse as
  // JSON.
  const nlohmann::json labels = nlohmann::json::parse(
      run_command("qpdf --json --json-key=pagelabels " + q(dir / "out.pdf"), 60, base_testing::ErrorOutput::discarded).output);
  // The indexes count from 0. Pages 3 to 5 start at index 2 and show i, ii and iii. The range at
  // index 5 starts at 6, so that the sixth page still shows 6 and the rest keep their own numbers.
  EXPECT_EQ(labels["pagelabels"].dump(),
            R"([{"index":0,"label":{"/S":"/D","/St":1}},{"index":2,"label":{"/S":"/r","/St":1}},)"
            R"({"index":5,"label":{"/S":"/D","/St":6}}])");
}

TEST(OrganizarRun, SignedFilesGetAnUpdateOrARefusal) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir dir;
  const fs::path in = corpus + "qpdf/qpdf/qtest/qpdf/digitally-signed.pdf";
  const auto r = run("caixa", R"({"margens":[10,10,10,10]})", in, dir / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  const auto size = fs::file_size(in);
  EXPECT_GT(fs::file_size(dir / "out.pdf"), size);
  // The signature covers bytes of the original file, so those must stay untouched at the start of
  // the output, with the change appended after them.
  EXPECT_EQ(run_command("cmp -n " + std::to_string(size) + " " + q(in) + " " + q(dir / "out.pdf")).status, 0);
  const auto updates = [](const fs::path& f) {
    // The -a makes grep treat the PDF as text. Each saved update ends with its own marker, so one
    // more line means that a single update was added.
    return std::stoi(run_command("grep -c -a '%%EOF' " + q(f)).output);
  };
  EXPECT_EQ(updates(dir / "out.pdf"), updates(in) + 1);
  const std::string sig = run_command("pdfsig " + q(dir / "out.pdf")).output;
  EXPECT_NE(sig.find("Signature Validation: Signature is Valid."), std::string::npos) << sig;
  // This is the expected remark and no failure: the appended update lies outside the signed range.
  EXPECT_NE(sig.find("Not total document signed"), std::string::npos) << sig;

  // This file is refused instead of updated: the exit status is 2, the output starts with the kind
  // of error, and no file is left behind.
  const auto refused = run("inverter", "{}", corpus + "qpdf/qpdf/qtest/qpdf/minimal-signed-restricted.pdf", dir / "no.pdf");
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(refused.output.starts_with("nao-permitido: ")) << refused.output;
  EXPECT_FALSE(fs::exists(dir / "no.pdf"));
}

}  // namespace
