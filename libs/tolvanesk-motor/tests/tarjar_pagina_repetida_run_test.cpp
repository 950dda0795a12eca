// tarjar through `tolvanesk-motor run` on a page tree that lists one page
// object twice (Kids [A A B node[C]]): readers show four pages, A as pages
// 1 and 2. Each request for a page must change what readers show as that
// page and nothing else, judged with pdftotext, mutool and pikepdf's reading
// of each page's own content streams.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

std::string stream_body(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A (pages 1 and 2): "Ann Smith secret". B (page 3): "Bob Jones private"
// and a "Segredo" drawn at size 0, which no reader shows. C (page 4), under
// a node that gives it a rotation and a crop box: "Carl Jones public" and a
// "Segredo" of its own elsewhere.
std::string page_listed_twice() {
  return varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R 6 0 R 8 0 R] /Count 4 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      stream_body("BT /F1 12 Tf 72 700 Td (Ann Smith secret) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      stream_body("BT /F1 12 Tf 72 700 Td (Bob Jones private) Tj ET BT /F1 0 Tf 72 500 Td (Segredo) Tj ET"),
      "<< /Type /Pages /Parent 2 0 R /Kids [9 0 R] /Count 1 /Rotate 90 /CropBox [0 0 600 780] >>",
      "<< /Type /Page /Parent 8 0 R /MediaBox [0 0 612 792] /Contents 10 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      stream_body("BT /F1 12 Tf 72 700 Td (Carl Jones public) Tj ET BT /F1 0 Tf 300 300 Td (Segredo) Tj ET"),
  });
}

// For each page readers show, whether its own content streams, decoded,
// hold `word`: one character per page.
std::string pages_holding(const fs::path& pdf, const std::string& word) {
  const std::string script =
      "import pikepdf, sys\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "def data(page):\n"
      "    c = page.obj.get('/Contents')\n"
      "    if c is None:\n"
      "        return b''\n"
      "    if isinstance(c, pikepdf.Array):\n"
      "        return b' '.join(s.read_bytes() for s in c)\n"
      "    return c.read_bytes()\n"
      "print(''.join('1' if sys.argv[2].encode() in data(p) else '0' for p in pdf.pages))\n";
  return run_command("/usr/bin/python3 -c " + shell_quote(script) + " " + q(pdf) + " " + shell_quote(word), 60)
      .output;
}

// What poppler and MuPDF read on page `page` (from 1).
std::string page_text(const fs::path& pdf, int page) {
  const std::string n = std::to_string(page);
  return run_command("pdftotext -f " + n + " -l " + n + " " + q(pdf) + " -", 60).output + "\n" +
         run_command("mutool draw -q -F txt " + q(pdf) + " " + n, 60).output;
}

TEST(TarjarPaginaRepetida, EachPageNumberAskedForIsThePageReadersShow) {
  for (const char* p : {"/usr/bin/python3", "pdftotext", "mutool", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(p);
  base_testing::TempDir dir{"tarjar-repetida"};
  const fs::path in = dir / "repetida.pdf";
  std::ofstream(in, std::ios::binary) << page_listed_twice();
  ASSERT_EQ(run_command("pdfinfo " + q(in) + " | grep -c '^Pages: *4$'", 60).output, "1\n");
  ASSERT_EQ(pages_holding(in, "Segredo"), "0011\n");

  struct Case {
    const char* label;
    const char* options;
    // Per page 1 to 4, what readers still read there, and which pages'
    // streams still hold "Segredo".
    std::vector<std::string> kept_words;
    std::vector<std::string> gone_words;
    const char* segredo;
    bool one_page_twice;  // the answer tells that pages 1 and 2 are one page
  };
  const std::vector<Case> cases = {
      {"a term searched on page 3", R"({"termos":["Jones"],"paginas":[3]})",
       {"Smith", "Smith", "private", "Carl Jones"}, {"", "", "Jones", ""}, "0011\n", false},
      {"a term no reader shows, searched on page 3", R"({"termos":["Segredo"],"paginas":[3]})",
       {"Smith", "Smith", "Bob Jones", "Carl Jones"}, {"", "", "", ""}, "0001\n", false},
      {"an area on page 3", R"({"areas":[{"pagina":3,"retangulo":[60,80,129,97]}]})",
       {"Smith", "Smith", "private", "Carl Jones"}, {"", "", "Jones", ""}, "0011\n", false},
      {"page 3 whole", R"({"paginas_inteiras":[3]})",
       {"Smith", "Smith", "", "Carl Jones"}, {"", "", "private", ""}, "0001\n", false},
      {"a term searched on page 2", R"({"termos":["Smith"],"paginas":[2]})",
       {"secret", "secret", "Bob Jones", "Carl Jones"}, {"Smith", "Smith", "", ""}, "0011\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path out = dir / "tarjado.pdf";
    fs::remove(out);
    const motor_testing::MotorRun r = motor_testing::run_motor("tarjar", c.options, in, out);
    if (r.status != 0) {
      ADD_FAILURE() << r.output;
      continue;
    }
    // qpdf warns of the page listed twice (status 3), as it does on the input.
    const auto check = run_command("qpdf --check " + q(out), 60);
    EXPECT_TRUE(check.status == 0 || check.status == 3) << check.output;
    for (int page = 1; page <= 4; ++page) {
      const std::string text = page_text(out, page);
      const std::string& kept = c.kept_words[page - 1];
      const std::string& gone = c.gone_words[page - 1];
      if (!kept.empty()) EXPECT_NE(text.find(kept), std::string::npos) << "page " << page << " lost " << kept << ":\n" << text;
      if (!gone.empty()) EXPECT_EQ(text.find(gone), std::string::npos) << "page " << page << " kept " << gone << ":\n" << text;
    }
    EXPECT_EQ(pages_holding(out, "Segredo"), c.segredo);
    bool told = false;
    if (r.report.contains("avisos")) {
      for (const auto& aviso : r.report["avisos"]) {
        told = told || aviso.value("mensagem", "").starts_with("pages 1 and 2 are one page");
      }
    }
    EXPECT_EQ(told, c.one_page_twice) << r.output;
  }
}

}  // namespace
