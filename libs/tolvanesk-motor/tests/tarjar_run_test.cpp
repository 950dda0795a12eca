// tarjar and auditar through `tolvanesk-motor run` on fixtures made by
// pikepdf, qpdf, ImageMagick and img2pdf: the redacted words gone for
// poppler and MuPDF and from the file's bytes, the public text kept, the
// scan's pixels cleared under the area, the audit's findings.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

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

const std::string fixtures =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/tarjar_fixtures.py";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

using motor_testing::MotorRun;
constexpr auto run = motor_testing::run_motor;

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What poppler and MuPDF read on the file, one text after the other.
std::string readers_text(const fs::path& pdf) {
  return run_command("pdftotext " + q(pdf) + " -", 60).output + "\n" +
         run_command("mutool draw -q -F txt " + q(pdf), 60).output;
}

class TarjarRun : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"/usr/bin/python3", "qpdf", "pdftotext", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(p);
    ASSERT_EQ(run_command("/usr/bin/python3 " + q(fixtures) + " marks " + q(marks_), 60).status, 0);
    ASSERT_EQ(run_command("/usr/bin/python3 " + q(fixtures) + " covered " + q(covered_), 60).status, 0);
  }
  base_testing::TempDir dir{"tarjar-run"};
  fs::path marks_ = dir / "marks.pdf";
  fs::path covered_ = dir / "covered.pdf";
};

TEST_F(TarjarRun, PatternsTermsAreasAndWholePagesLeaveTheFile) {
  const fs::path out = dir / "tarjado.pdf";
  // Page 2's account line: x 60..300, y 695..715 in page space, so
  // 77..97 from the top of the 792 pt page.
  const MotorRun r = run("tarjar",
                         R"({"padroes":["cpf"],"termos":["Maria Souza"],"paginas_inteiras":[3],)"
                         R"("areas":[{"pagina":2,"retangulo":[60,77,300,97]}]})",
                         marks_, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["ocorrencias"], 2) << r.output;
  EXPECT_EQ(r.report["tarjadas"], 4);
  EXPECT_EQ(r.report["paginas"], nlohmann::json::parse("[1,2,3]"));
  EXPECT_EQ(r.report["paginas_inteiras"], nlohmann::json::parse("[3]"));
  EXPECT_EQ(r.report["restantes"], nlohmann::json::array());
  // The name stays in the bookmark title: the redaction says where.
  EXPECT_EQ(r.report["ainda_em"]["marcadores"], 1) << r.output;
  EXPECT_EQ(r.report["ainda_em"]["total"], 1);
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);

  const std::string text = readers_text(out);
  for (const char* gone : {"Maria", "123.456.789-09", "987654", "secreta"}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " still read in:\n" << text;
  }
  for (const char* kept : {"Texto publico permanece", "Rodape publico", "Cliente:"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " lost:\n" << text;
  }
  // The bytes of the words are gone from the uncompressed file too.
  const fs::path qdf = dir / "tarjado.qdf";
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(qdf), 60).status, 0);
  const std::string raw = file_bytes(qdf);
  for (const char* gone : {"123.456.789-09", "987654", "secreta"}) {
    EXPECT_EQ(raw.find(gone), std::string::npos) << gone << " still in the file's bytes";
  }
  // Nothing the audit would find is left.
  const MotorRun audit = run("auditar", "{}", out, dir / "none.pdf");
  ASSERT_EQ(audit.status, 0) << audit.output;
  EXPECT_EQ(audit.report["total"], 0) << audit.output;
}

// A whole page goes whole, not only its visible box: what the crop box
// hides, or what lies beyond the media box, is still read by extractors.
TEST_F(TarjarRun, AWholePageTakesWhatItsCropHides) {
  const fs::path cropped = dir / "cropped.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(fixtures) + " cropped " + q(cropped), 60).status, 0);
  const fs::path out = dir / "cropped-out.pdf";
  const MotorRun r = run("tarjar", R"({"paginas_inteiras":[1]})", cropped, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["paginas_inteiras"], nlohmann::json::parse("[1]"));
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  const std::string first = run_command("pdftotext -f 1 -l 1 " + q(out) + " -", 60).output +
                            run_command("mutool draw -q -F txt " + q(out) + " 1", 60).output;
  const std::string second = run_command("pdftotext -f 2 -l 2 " + q(out) + " -", 60).output;
  for (const char* word : {"Dentro", "Fora do recorte", "Alem da pagina", "Longe a esquerda"}) {
    EXPECT_EQ(first.find(word), std::string::npos) << word << " still read on page 1:\n" << first;
  }
  EXPECT_NE(second.find("Fora do recorte"), std::string::npos) << second;
  // Page 1's content is gone from the file's bytes; page 2 keeps its own.
  const fs::path qdf = dir / "cropped-out.qdf";
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(qdf), 60).status, 0);
  const std::string raw = file_bytes(qdf);
  for (const char* word : {"Dentro do recorte", "Fora do recorte", "Alem da pagina", "Longe a esquerda",
                           "350 600 50 50 re"}) {
    const auto at = raw.find(word);
    ASSERT_NE(at, std::string::npos) << word << " lost from page 2";
    EXPECT_EQ(raw.find(word, at + 1), std::string::npos) << word << " still twice in the file's bytes";
  }
}

TEST_F(TarjarRun, TurnedPageTakesTheViewsCoordinates) {
  const fs::path turned = dir / "turned.pdf";
  ASSERT_EQ(run_command("qpdf --rotate=+90:1 " + q(marks_) + " " + q(turned), 60).status, 0);
  // Turned a quarter clockwise, the page point (x, y) shows at (y, x): the
  // public line (x 60..300, y 595..615) is drawn there.
  const fs::path out = dir / "turned-out.pdf";
  const MotorRun r = run("tarjar",
                         R"({"termos":["Maria Souza"],"areas":[{"pagina":1,"retangulo":[595,60,615,300]}]})",
                         turned, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["restantes"], nlohmann::json::array());
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  const std::string text = readers_text(out);
  for (const char* gone : {"Maria", "publico permanece"}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " still read in:\n" << text;
  }
  EXPECT_NE(text.find("123.456.789-09"), std::string::npos) << text;
}

TEST_F(TarjarRun, ScanPixelsUnderTheAreaAreCleared) {
  for (const char* p : {"convert", "img2pdf", "pdfimages"}) TOLVANESK_REQUIRE_PROGRAM(p);
  const fs::path tif = dir / "scan.tif";
  const fs::path scan = dir / "scan.pdf";
  ASSERT_EQ(run_command("convert -size 200x200 xc:white -fill black -draw 'rectangle 20,20,180,180' -monochrome "
                        "-density 72 -units PixelsPerInch -compress Group4 " + q(tif), 60).status, 0);
  ASSERT_EQ(run_command("img2pdf " + q(tif) + " -o " + q(scan), 60).status, 0);
  const fs::path out = dir / "scan-out.pdf";
  const MotorRun r = run("tarjar", R"({"areas":[{"pagina":1,"retangulo":[0,0,100,100]}]})", scan, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  ASSERT_EQ(run_command("cd " + q(dir.path()) + " && pdfimages -png " + q(scan) + " before && pdfimages -png " + q(out) +
                            " after",
                        60)
                .status,
            0);
  const auto pixel = [&](const char* image, int x, int y) {
    return run_command("convert " + q(dir / image) + " -format '%[fx:p{" + std::to_string(x) + "," + std::to_string(y) +
                           "}.r]' info:",
                       60)
        .output;
  };
  // The white margin under the area is overwritten with the mark's black:
  // whatever the scan held there is gone from the image itself.
  EXPECT_EQ(pixel("before-000.png", 10, 10), "1");
  EXPECT_EQ(pixel("after-000.png", 10, 10), "0") << "the pixels under the area must be overwritten";
  EXPECT_EQ(pixel("after-000.png", 5, 90), "0");
  // Outside the area the scan is as it was.
  EXPECT_EQ(pixel("after-000.png", 190, 190), "1");
  EXPECT_EQ(pixel("after-000.png", 10, 150), "1");
  EXPECT_EQ(pixel("after-000.png", 150, 150), "0");
}

TEST_F(TarjarRun, RefusalsKeepTheInput) {
  const std::string before = file_bytes(marks_);
  const struct {
    const char* options;
    const char* text;
  } rows[] = {
      {"{}", "nada: nada para tarjar: nenhuma ocorrência, página ou área"},
      {R"({"padroes":["cnpj"]})", "nada: nada para tarjar: nenhuma ocorrência, página ou área"},
      {R"({"areas":[{"pagina":0,"retangulo":[1,1,2,2]}]})", "areas: {\"pagina\":0,\"retangulo\":[1,1,2,2]} sem uma página que exista"},
      {R"({"areas":[{"pagina":4,"retangulo":[1,1,2,2]}]})", "sem uma página que exista"},
      {R"({"areas":[{"pagina":1,"retangulo":[10,10,10,20]}]})", "sem um retângulo [x0, y0, x1, y1]"},
      {R"({"paginas_inteiras":"3"})", "paginas_inteiras"},
  };
  for (const auto& row : rows) {
    const fs::path out = dir / "refused.pdf";
    const MotorRun r = run("tarjar", row.options, marks_, out);
    EXPECT_NE(r.status, 0) << row.options;
    EXPECT_NE(r.output.find(row.text), std::string::npos) << row.options << ": " << r.output;
    EXPECT_FALSE(fs::exists(out)) << row.options;
  }
  EXPECT_EQ(file_bytes(marks_), before);
}

TEST_F(TarjarRun, AuditFindsCoveredTextAndPendingMarks) {
  const MotorRun r = run("auditar", "{}", covered_, dir / "none.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  const nlohmann::json& found = r.report["achados"];
  ASSERT_EQ(r.report["total"], 5) << r.output;
  ASSERT_EQ(found.size(), 5u);
  // A white box hides the text under it as well as a black one.
  const struct {
    int page;
    const char* kind;
    const char* text;
  } expected[] = {{1, "texto-coberto", "Segredo coberto"},
                  {1, "texto-coberto", "Texto sob branco"},
                  {2, "marca-nao-aplicada", "Marca pendente"},
                  {3, "texto-coberto", "Primeira caixa"},
                  {3, "texto-coberto", "Segunda caixa"}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(found[i]["pagina"], expected[i].page) << i;
    EXPECT_EQ(found[i]["tipo"], expected[i].kind) << i;
    EXPECT_EQ(found[i]["texto"], expected[i].text) << i;
  }
  // The cover's box in view coordinates: 60..260 across, 792 - 720 = 72 down
  // to 102.
  EXPECT_EQ(found[0]["retangulo"], nlohmann::json::parse("[60,72,260,102]"));
  EXPECT_EQ(found[2]["retangulo"], nlohmann::json::parse("[60,72,260,102]"));
}

TEST_F(TarjarRun, AuditWithoutCopyPermissionKeepsFindingsWithoutText) {
  const fs::path locked = dir / "locked.pdf";
  ASSERT_EQ(run_command("qpdf --encrypt '' dono 256 --extract=n -- " + q(covered_) + " " + q(locked), 60).status, 0);
  const MotorRun r = run("auditar", "{}", locked, dir / "none.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(r.report["total"], 5) << r.output;
  for (const auto& f : r.report["achados"]) EXPECT_EQ(f["texto"], "") << r.output;
}

}  // namespace
