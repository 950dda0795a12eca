// inverter, caixa and rotulos run through `tolvanesk-motor run`, their
// outputs read by qpdf, pdftotext, pdfinfo and pdfsig.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

const std::string motor = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor";
const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

// Runs an operation; its report line (or refusal) and exit status.
base_testing::CommandResult run(const std::string& op, const std::string& options, const fs::path& in,
                                const fs::path& out) {
  return run_command(motor + " run " + op + " --opcoes " + shell_quote(options) + " --saida " + q(out) + " " + q(in), 120,
                     base_testing::ErrorOutput::merged);
}

void expect_clean(const fs::path& file) {
  const auto check = run_command("qpdf --check " + q(file));
  EXPECT_EQ(check.status, 0) << check.output;
}

std::string text_of_page(const fs::path& file, int page) {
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
  ASSERT_EQ(run_command("qpdf " + shell_quote(in) + " --pages . z-1 -- " + q(dir / "ref.pdf")).status, 0);
  expect_clean(dir / "out.pdf");
  for (int k = 1; k <= 4; ++k) {
    const std::string ours = text_of_page(dir / "out.pdf", k);
    EXPECT_GT(ours.size(), 100u) << k;
    EXPECT_EQ(ours, text_of_page(dir / "ref.pdf", k)) << k;
  }
}

TEST(OrganizarRun, CaixaMarginsRemovalAndBoxes) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  const base_testing::TempDir dir;
  // One US Letter page.
  const std::string body = "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n";
  const std::string xref_at = std::to_string(body.size());
  std::string pdf = body + "xref\n0 4\n0000000000 65535 f \n";
  for (const std::string n : {"1 0 obj", "2 0 obj", "3 0 obj"}) {
    char line[24];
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
  const Case cases[] = {
      {R"({"margens":[10,20,30,40]})", dir / "letter.pdf", "CropBox: 10.00 20.00 582.00 752.00"},
      {R"({"remover":true})", dir / "cropped.pdf", "CropBox: 0.00 0.00 612.00 792.00"},
      {R"({"margens":[10,20,30,40],"caixa":"refile"})", dir / "letter.pdf", "TrimBox: 10.00 20.00 582.00 752.00"},
  };
  const fs::path outputs[] = {dir / "cropped.pdf", dir / "uncropped.pdf", dir / "trimmed.pdf"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto r = run("caixa", cases[i].options, cases[i].from, outputs[i]);
    ASSERT_EQ(r.status, 0) << r.output;
    expect_clean(outputs[i]);
    // pdfinfo's box lines with their runs of blanks made one.
    std::string info;
    bool blank = false;
    for (const char c : run_command("pdfinfo -box " + q(outputs[i])).output) {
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
  ASSERT_EQ(run_command("qpdf --empty --pages " + shell_quote(a) + " " + shell_quote(a) + " " + shell_quote(a) + " 1-2 -- " +
                        q(dir / "ten.pdf"))
                .status,
            0);
  const auto r = run("rotulos", R"({"de":3,"ate":5,"estilo":"i"})", dir / "ten.pdf", dir / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(R"({"ate":5,"de":3})"), std::string::npos);
  expect_clean(dir / "out.pdf");
  const nlohmann::json labels = nlohmann::json::parse(
      run_command("qpdf --json --json-key=pagelabels " + q(dir / "out.pdf"), 60, base_testing::ErrorOutput::discarded).output);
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
  EXPECT_EQ(run_command("cmp -n " + std::to_string(size) + " " + q(in) + " " + q(dir / "out.pdf")).status, 0);
  const auto updates = [](const fs::path& f) {
    return std::stoi(run_command("grep -c -a '%%EOF' " + q(f)).output);
  };
  EXPECT_EQ(updates(dir / "out.pdf"), updates(in) + 1);
  const std::string sig = run_command("pdfsig " + q(dir / "out.pdf")).output;
  EXPECT_NE(sig.find("Signature Validation: Signature is Valid."), std::string::npos) << sig;
  EXPECT_NE(sig.find("Not total document signed"), std::string::npos) << sig;

  const auto refused = run("inverter", "{}", corpus + "qpdf/qpdf/qtest/qpdf/minimal-signed-restricted.pdf", dir / "no.pdf");
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(refused.output.starts_with("nao-permitido: ")) << refused.output;
  EXPECT_FALSE(fs::exists(dir / "no.pdf"));
}

}  // namespace
