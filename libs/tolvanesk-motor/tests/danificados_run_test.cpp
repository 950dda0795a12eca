// Edits of damaged files as people get them, through the worker's command
// line, the outputs judged by pikepdf: what the repairing readers show of
// the input is kept, and a report says nothing was left unread where
// everything was read.
#include "motor_run.hpp"

#include "base_testing/require.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using motor_testing::run_motor;

// Two pages, a bookmark to the second and a text field on the first.
std::string structured_file() {
  return varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /AcroForm << /Fields [8 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
      "<< >>",
      "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
      "<< /Title (Segunda) /Parent 6 0 R /Dest [4 0 R /Fit] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nome) /V (Ana) /Rect [10 10 200 30] /P 3 0 R "
      ">>",
  });
}

// Pages, bookmark titles and field names as pikepdf reads them.
constexpr const char* judge =
    "import sys, pikepdf\n"
    "p = pikepdf.open(sys.argv[1])\n"
    "with p.open_outline() as o: titles = [str(i.title) for i in o.root]\n"
    "fields = [str(f.T) for f in p.Root.AcroForm.Fields] if '/AcroForm' in p.Root else []\n"
    "print(len(p.pages), titles, fields)\n";

TEST(DanificadosRun, AFileCutBeforeItsTableKeepsItsStructureAndSaysNothingWasUnread) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "pikepdf");
  base_testing::TempDir dir;
  const std::string whole = structured_file();
  const fs::path in = dir.path() / "cortado.pdf";
  std::ofstream(in, std::ios::binary) << whole.substr(0, whole.rfind("\nxref\n") + 1);
  const fs::path script = dir.path() / "judge.py";
  std::ofstream(script) << judge;
  for (const auto& [operation, options] :
       {std::pair{"rotulos", R"({"estilo":"I"})"}, std::pair{"inverter", "{}"}}) {
    const fs::path out = dir.path() / (std::string(operation) + ".pdf");
    const auto ran = run_motor(operation, options, in, out);
    ASSERT_EQ(ran.status, 0) << operation << ": " << ran.output;
    ASSERT_FALSE(ran.report.is_discarded()) << ran.output;
    // The repair is told; no part of the structure is said to be unread.
    EXPECT_NE(ran.output.find("rebuilding from object headers"), std::string::npos) << operation;
    EXPECT_EQ(ran.output.find("could not be read"), std::string::npos)
        << operation << ": " << ran.output;
    EXPECT_EQ(run_command("/usr/bin/python3 " + shell_quote(script.string()) + " " +
                          shell_quote(out.string()))
                  .output,
              "2 ['Segunda'] ['nome']\n")
        << operation;
  }
}

// A merge reads each file as the other edits do, and tells as they do what
// the reading repaired, by the file's name.
TEST(DanificadosRun, AMergeTellsWhichFileItRepaired) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "pikepdf");
  base_testing::TempDir dir;
  const std::string whole = structured_file();
  const fs::path cut = dir.path() / "cortado.pdf";
  std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.rfind("\nxref\n") + 1);
  const fs::path intact = dir.path() / "inteiro.pdf";
  std::ofstream(intact, std::ios::binary) << whole;
  const fs::path out = dir.path() / "juntado.pdf";
  const auto r = base_testing::run_command(
      std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor run juntar --opcoes " +
      shell_quote(R"({"nomes":["inteiro.pdf","cortado.pdf"]})") + " --saida " +
      shell_quote(out.string()) + " " + shell_quote(intact.string()) + " " +
      shell_quote(cut.string()));
  ASSERT_EQ(r.status, 0) << r.output;
  const nlohmann::json report = nlohmann::json::parse(r.output, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << r.output;
  std::vector<std::string> told;
  for (const auto& entry : report.value("avisos", nlohmann::json::array()))
    told.push_back(entry.value("texto", ""));
  ASSERT_FALSE(told.empty()) << r.output;
  for (const std::string& texto : told) {
    EXPECT_TRUE(texto.starts_with("cortado.pdf: O arquivo estava danificado")) << texto;
  }
  EXPECT_EQ(
      run_command(
          "/usr/bin/python3 -c 'import pikepdf,sys; print(len(pikepdf.open(sys.argv[1]).pages))' " +
          shell_quote(out.string()))
          .output,
      "4\n");
}

}  // namespace
