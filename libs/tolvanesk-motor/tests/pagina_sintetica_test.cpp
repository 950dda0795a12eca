// The whole building form on a page drawn in Liberation Serif, judged by
// outside readers: the sanitizer, fontTools, fontconfig and glyph sheets
// drawn by FreeType (pagina_sintetica.py).
#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include "funcoes/operacoes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::filesystem::path here = std::filesystem::path(TOLVANESK_SOURCE_DIR) / "libs/tolvanesk-motor/tests";

TEST(DocumentFontPage, SyntheticLiberationSerifPage) {
  for (const char* program : {"ots-sanitize", "ttx", "fc-scan"}) TOLVANESK_REQUIRE_PROGRAM(program);
  TOLVANESK_REQUIRE(
      base_testing::run_command("/usr/bin/python3 -c 'import PIL, fontTools, freetype, numpy'").status == 0,
      "python3-pil, python3-fonttools, python3-freetype and python3-numpy");
  for (const char* font : {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
                           "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"})
    TOLVANESK_REQUIRE(std::filesystem::exists(font), font);
  base_testing::TempDir dir;
  const std::string out = base_testing::shell_quote(dir.path().string());
  const std::string script = "/usr/bin/python3 " + base_testing::shell_quote((here / "pagina_sintetica.py").string());
  const auto made = base_testing::run_command(script + " make " + out, 300);
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string motor = base_testing::shell_quote(std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor");
  const std::string d = dir.path().string() + "/";
  const auto run = base_testing::run_command(
      "cd " + out + " && " + motor + " run fonte-do-documento --opcoes \"$(cat opts.json)\" --saida F.bin page.rgba " +
          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf " +
          "> report.json",
      600);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string sheet = base_testing::shell_quote(std::string(TOLVANESK_SOURCE_DIR) + "/scripts/glyph-sheet");
  const auto judged = base_testing::run_command(script + " check " + out + " " + base_testing::shell_quote(d + "report.json") +
                                                    " " + base_testing::shell_quote(d + "F.bin") + " " + sheet,
                                                600);
  EXPECT_EQ(judged.status, 0) << judged.output;
}

// Whether the tools the rendered-page checks need are all here.
bool have_page_tools() {
  for (const char* program : {"ots-sanitize", "ttx", "pdftoppm", "convert", "mutool"})
    if (!base_testing::have_program(program)) return false;
  return base_testing::run_command("/usr/bin/python3 -c 'import PIL, fontTools, freetype, numpy'").status == 0;
}

const std::string lorem_pdf = "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf";

// pagina_sintetica.py's `real` on page 1 of pypdf's 002 passes, with `extra` after its arguments.
void expect_real_lorem_page(const std::string& extra) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_page_tools(), "ots-sanitize, ttx, pdftoppm, convert, mutool and the python3 modules");
  const base_testing::TempDir dir;
  const std::string source = TOLVANESK_SOURCE_DIR;
  const auto r = base_testing::run_command(
      "/usr/bin/python3 " + base_testing::shell_quote((here / "pagina_sintetica.py").string()) + " real " +
          base_testing::shell_quote(dir.path().string()) + " " +
          base_testing::shell_quote((base_testing::corpus_dir() / lorem_pdf).string()) + " " +
          base_testing::shell_quote(std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor") + " " +
          base_testing::shell_quote(source + "/scripts/glyph-sheet") + " " +
          base_testing::shell_quote(source + "/scripts/page-lines") + extra,
      900);
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(DocumentFontPage, RenderedPypdfPage) { expect_real_lorem_page(""); }

// The same page under ImageMagick's Gaussian noise (about 11 levels of 255
// RMS): the sheet keeps at least 18 dB.
TEST(HeavyDocumentFontPage, NoisyPypdfPage) { expect_real_lorem_page(" noise"); }

// Every page of two pdfLaTeX files in Computer Modern, with no fallback
// font: a face is built from the page alone and every font is valid.
TEST(HeavyDocumentFontPage, LatexPagesWithoutAFallback) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_page_tools(), "ots-sanitize, ttx, pdftoppm, convert, mutool and the python3 modules");
  const struct {
    const char* pdf;
    int pages;
  } files[] = {{"pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf", 4},
               {"pypdf/026-latex-multicolumn/multicolumn.pdf", 3}};
  for (const auto& f : files) {
    for (int page = 1; page <= f.pages; ++page) {
      base_testing::TempDir dir;
      const auto r = base_testing::run_command(
          "/usr/bin/python3 " + base_testing::shell_quote((here / "pagina_sintetica.py").string()) + " bare " +
              base_testing::shell_quote(dir.path().string()) + " " +
              base_testing::shell_quote((base_testing::corpus_dir() / f.pdf).string()) + " " + std::to_string(page) +
              " " + base_testing::shell_quote(std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor") + " " +
              base_testing::shell_quote(std::string(TOLVANESK_SOURCE_DIR) + "/scripts/page-lines"),
          900);
      EXPECT_EQ(r.status, 0) << f.pdf << " page " << page << ": " << r.output;
    }
  }
}

// A noisy scan at the request limits: 2,000 lines of 4,000 characters over a
// 4096 × 4096 page of random grey. Every line is bounded (no alignment table
// past four million entries, crops within 16 pages), so it answers, and with
// no usable glyph it builds no face.
TEST(HeavyDocumentFontLimits, NoisePageAtTheRequestLimits) {
  constexpr std::uint64_t side = 4096;
  std::vector<std::uint8_t> pixels(side * side * 4, 255);
  std::uint32_t state = 12345;
  for (std::uint64_t p = 0; p < side * side; ++p) {
    state = state * 1664525u + 1013904223u;
    pixels[p * 4] = pixels[p * 4 + 1] = pixels[p * 4 + 2] = static_cast<std::uint8_t>(state >> 24);
  }
  std::string text;
  while (text.size() < 4000) text += "abcdefghij ";
  text.resize(4000);
  tolvanesk::motor::Json lines = tolvanesk::motor::Json::array();
  for (int i = 0; i < 2000; ++i)
    lines.push_back({{"texto", text}, {"caixa", {0, i * 2.048, 4096, 2.048}}, {"pxPorEm", 10}, {"negrito", i % 2 == 1}});
  const tolvanesk::motor::Json options{{"largura", side}, {"altura", side}, {"linhas", lines}};
  const std::vector<tolvanesk::motor::ByteView> inputs{pixels};
  const auto r = tolvanesk::motor::run_operation_with(
      tolvanesk::motor::MotorRequest{tolvanesk::motor::Operation::FonteDoDocumento,
                                     tolvanesk::motor::copied_input_files(inputs), options},
      tolvanesk::motor::default_services());
  ASSERT_TRUE(r) << tolvanesk::motor::motor_error_line(r.error());
  const auto report = tolvanesk::motor::Json::parse(r->report);
  EXPECT_TRUE(report["comum"].is_null());
  EXPECT_TRUE(report["negrito"].is_null());
  EXPECT_EQ(report["textos"].size(), 2000u);
}

}  // namespace
