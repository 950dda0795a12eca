// tarjar on files that try to keep the redacted word or to stop the
// redaction: a JPEG scan, a picture whose soft mask draws the word, a name
// typed without its accents, a thesis-like file whose other pages hold more
// patterns than one inspection may read. Judged with pdftotext, mutool,
// pdfimages and pdftoppm.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

const std::string fixtures =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/tarjar_hostile_fixtures.py";

// Lists the operators that name a resource their resources lack.
const std::string dangling_helper =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/dangling_resources.py";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

using motor_testing::MotorRun;
constexpr auto run = motor_testing::run_motor;

std::string readers_text(const fs::path& pdf) {
  return run_command("pdftotext " + q(pdf) + " -", 60).output + "\n" +
         run_command("mutool draw -q -F txt " + q(pdf), 60).output;
}

std::string script(const std::string& arguments) {
  return run_command("/usr/bin/python3 " + q(fixtures) + " " + arguments, 120).output;
}

class TarjarHostile : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* p :
         {"/usr/bin/python3", "qpdf", "pdftotext", "mutool", "pdfimages", "pdftoppm", "gs"}) {
      TOLVANESK_REQUIRE_PROGRAM(p);
    }
  }
  fs::path make(const std::string& kind) {
    const fs::path file = dir / (kind + ".pdf");
    EXPECT_EQ(run_command("/usr/bin/python3 " + q(fixtures) + " " + kind + " " + q(file), 120).status, 0) << kind;
    return file;
  }
  base_testing::TempDir dir{"tarjar-hostile"};
};

TEST_F(TarjarHostile, JpegScanKeepsItsPictureOutsideTheArea) {
  const fs::path scan = make("scan");
  const fs::path out = dir / "scan-out.pdf";
  // The word sits around x 220..390, 374..418 from the top of the page.
  const MotorRun r = run("tarjar", R"({"areas":[{"pagina":1,"retangulo":[200,360,420,430]}]})", scan, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["imagens_removidas"], 0) << r.output;
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  // Still one picture, still a JPEG.
  const std::string list = run_command("pdfimages -list " + q(out), 60).output;
  EXPECT_NE(list.find(" jpeg "), std::string::npos) << list;
  // Outside the area the page looks as it did.
  ASSERT_EQ(run_command("cd " + q(dir.path()) + " && pdftoppm -r 72 -png " + q(scan) + " before && pdftoppm -r 72 -png " +
                            q(out) + " after && pdfimages -png " + q(out) + " image",
                        120)
                .status,
            0);
  const double psnr =
      std::stod(script("psnr " + q(dir / "before-1.png") + " " + q(dir / "after-1.png") + " 200 360 420 430"));
  EXPECT_GE(psnr, 30.0) << "the scan changed outside the area";
  // Under the area the picture itself is dark: the word's pixels are gone
  // from the image, not only covered (image pixels are 850 / 612 of a point;
  // two JPEG blocks in from the edges).
  const int brightest = std::stoi(script("alpha_in_box " + q(dir / "image-000.png") + " 294 516 567 581"));
  EXPECT_LE(brightest, 48) << "the picture still holds its pixels under the area";
}

TEST_F(TarjarHostile, SoftMaskLosesTheWordWithItsPicture) {
  const fs::path masked = make("masked");
  const fs::path out = dir / "masked-out.pdf";
  const MotorRun r = run("tarjar", R"({"areas":[{"pagina":1,"retangulo":[130,140,440,235]}]})", masked, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["imagens_removidas"], 0) << r.output;
  const std::string list = run_command("pdfimages -list " + q(out), 60).output;
  EXPECT_NE(list.find("smask"), std::string::npos) << "the picture was removed whole:\n" << list;
  ASSERT_EQ(run_command("cd " + q(dir.path()) + " && pdfimages -png " + q(out) + " after", 60).status, 0);
  // The mask's pixels under the area (30..340, 48..143 of its 400 × 200)
  // are cleared: the word drawn in the alpha is gone.
  EXPECT_EQ(script("alpha_in_box " + q(dir / "after-001.png") + " 32 50 338 141"), "0\n");
  // Outside the area the mask keeps what it had elsewhere (nothing there
  // but it must not have gone whole): the picture stays drawn.
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
}

TEST_F(TarjarHostile, NamesTypedWithoutAccentsAreFound) {
  const fs::path file = make("accents");
  const fs::path out = dir / "accents-out.pdf";
  const MotorRun r = run("tarjar", R"({"termos":["Joao Conceicao"]})", file, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["ocorrencias"], 1);
  const std::string text = readers_text(out);
  EXPECT_EQ(text.find("Jo"), std::string::npos) << text;
  EXPECT_EQ(text.find("Concei"), std::string::npos) << text;
  EXPECT_NE(text.find("Texto publico"), std::string::npos) << text;
  const MotorRun found = run("localizar", R"({"termos":["JOAO"]})", file, dir / "none.pdf");
  ASSERT_EQ(found.status, 0) << found.output;
  EXPECT_EQ(found.report["ocorrencias"].size(), 1u) << found.output;
  // Asked to keep accents, the search does not fold them.
  const MotorRun kept = run("tarjar", R"({"termos":["Joao"],"ignorar_acentos":false})", file, dir / "kept.pdf");
  EXPECT_NE(kept.status, 0);
  EXPECT_NE(kept.output.find("nenhuma ocorrência"), std::string::npos) << kept.output;
}

TEST_F(TarjarHostile, ThesisLikeFileRedactsItsMarkedPages) {
  const fs::path thesis = make("thesis");
  // Page 1 holds a pattern and a vertical column away from the word; page 2
  // holds more patterns than one inspection may read, and has no mark.
  for (const char* options : {R"({"termos":["confidencial"],"paginas":[1]})", R"({"termos":["confidencial"]})"}) {
    const fs::path out = dir / "thesis-out.pdf";
    const MotorRun r = run("tarjar", options, thesis, out);
    ASSERT_EQ(r.status, 0) << options << ": " << r.output;
    EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
    const std::string first = run_command("pdftotext -f 1 -l 1 " + q(out) + " -", 60).output;
    EXPECT_EQ(first.find("confidencial"), std::string::npos) << first;
    EXPECT_NE(first.find("Texto publico"), std::string::npos) << first;
    EXPECT_NE(readers_text(out).find("Capitulo 95"), std::string::npos);
  }
}

// A name written down a column in a vertical font is one find that the
// page shows, its boxes down the column where the readers see it; the
// redaction cuts it from the column, and counts the column where the name
// is redacted from another page only.
TEST_F(TarjarHostile, AVerticalNameIsFoundOnceWhereItShows) {
  const fs::path file = make("vertical");
  std::string column = run_command("pdftotext -f 1 -l 1 " + q(file) + " -", 60).output;
  std::erase_if(column, [](char c) { return c == ' ' || c == '\n'; });
  ASSERT_NE(column.find("MariaSouza"), std::string::npos) << column;
  const MotorRun found =
      run("localizar", R"({"termos":["Maria Souza"],"paginas":[1]})", file, dir / "none.pdf");
  ASSERT_EQ(found.status, 0) << found.output;
  ASSERT_EQ(found.report["ocorrencias"].size(), 1u) << found.output;
  const nlohmann::json& match = found.report["ocorrencias"][0];
  EXPECT_FALSE(match.contains("oculta")) << found.output;
  // The column from (300, 600) down, 12 pt a glyph, in view space (792 pt
  // tall): x near 300, y from about 192 to 324.
  double top = 1e9;
  double bottom = -1e9;
  for (const nlohmann::json& r : match["retangulos"]) {
    EXPECT_GE(r[0].get<double>(), 290) << found.output;
    EXPECT_LE(r[2].get<double>(), 310) << found.output;
    top = std::min(top, r[1].get<double>());
    bottom = std::max(bottom, r[3].get<double>());
  }
  EXPECT_NEAR(top, 193, 4) << found.output;
  EXPECT_NEAR(bottom, 325, 4) << found.output;
  const fs::path both = dir / "vertical-out.pdf";
  const MotorRun cut = run("tarjar", R"({"termos":["Maria Souza"]})", file, both);
  ASSERT_EQ(cut.status, 0) << cut.output;
  EXPECT_EQ(cut.report["ainda_em"]["total"], 0) << cut.output;
  std::string rest = run_command("pdftotext " + q(both) + " -", 60).output;
  std::erase_if(rest, [](char c) { return c == ' ' || c == '\n'; });
  EXPECT_EQ(rest.find("Maria"), std::string::npos) << rest;
  EXPECT_EQ(rest.find("Souza"), std::string::npos) << rest;
  EXPECT_NE(rest.find("Textopublico"), std::string::npos) << rest;
  const fs::path out = dir / "vertical-page2.pdf";
  const MotorRun second = run("tarjar", R"({"termos":["Maria Souza"],"paginas":[2]})", file, out);
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.report["ainda_em"]["conteudo"], 1) << second.output;
  EXPECT_EQ(second.report["ainda_em"]["total"], 1) << second.output;
}

// A CJK column in a real TrueType face embedded with Identity-V: the name
// in the middle of the column is cut, by its term or by an area over it,
// whether the column's glyphs stand by the font's default vertical metrics
// or by W2 entries of their own with TJ numbers between them, or are set
// one by one down the column in the face written horizontally. After it no
// reader (pdftotext plain, -layout and -raw, mutool, fitz) reads a glyph of
// the name and no object holds it or its codes; the rest of the column
// still reads in order, the overlay covers the name, and the page outside
// the name's boxes is drawn as it was, pixel for pixel.
TEST_F(TarjarHostile, AVerticalCjkNameIsCutFromItsColumn) {
  const std::string column = "公開資料山田太郎東京本社";
  const std::string rest = "公開資料東京本社";
  const std::vector<std::string> name = {"山", "田", "太", "郎"};
  const struct {
    const char* kind;
    bool by_area;
  } rows[] = {
      {"plain", false}, {"spaced", false}, {"placed", false}, {"plain", true}, {"spaced", true}};
  for (const auto& row : rows) {
    const std::string tag = std::string(row.kind) + (row.by_area ? "-area" : "-term");
    SCOPED_TRACE(tag);
    const fs::path file = dir / (tag + ".pdf");
    ASSERT_EQ(
        run_command("/usr/bin/python3 " + q(fixtures) + " cjk_column " + q(file) + " " + row.kind,
                    120)
            .status,
        0);
    const nlohmann::json before =
        nlohmann::json::parse(script("column_read " + q(file)), nullptr, false);
    ASSERT_TRUE(before.is_object());
    for (const auto& [tool, text] : before.items()) {
      if (tool == "pikepdf") {
        EXPECT_TRUE(text.get<bool>()) << "the fixture holds no name";
      } else {
        EXPECT_NE(text.get<std::string>().find(column), std::string::npos) << tool << ": " << text;
      }
    }
    const MotorRun found = run("localizar", R"({"termos":["山田太郎"]})", file, dir / "none.pdf");
    ASSERT_EQ(found.status, 0) << found.output;
    ASSERT_EQ(found.report["ocorrencias"].size(), 1u) << found.output;
    // The find reads as the term does, as one on a line would.
    EXPECT_EQ(found.report["ocorrencias"][0]["texto"], "山田太郎") << found.output;
    std::vector<std::array<double, 4>> boxes;
    std::array<double, 4> all{1e9, 1e9, -1e9, -1e9};
    for (const nlohmann::json& r : found.report["ocorrencias"][0]["retangulos"]) {
      boxes.push_back(
          {r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()});
      for (std::size_t k = 0; k < 4; ++k)
        all[k] = k < 2 ? std::min(all[k], boxes.back()[k]) : std::max(all[k], boxes.back()[k]);
      // Each box spans the glyph's em across the column (its width of
      // 1000, centred on the column's x 300 by the default position
      // vector), as fitz places the glyph; the ink stays inside it.
      EXPECT_LE(boxes.back()[0], 290.5) << found.output;
      EXPECT_GE(boxes.back()[2], 309.5) << found.output;
    }
    // A column at x 300, 20 pt a glyph, the name its fifth to eighth glyph.
    EXPECT_NEAR((all[0] + all[2]) / 2, 300, 3) << found.output;
    EXPECT_GT(all[3] - all[1], 70) << found.output;
    const fs::path out = dir / (tag + "-out.pdf");
    const std::string options =
        row.by_area ? nlohmann::json{{"areas", {{{"pagina", 1}, {"retangulo", all}}}}}.dump()
                    : std::string(R"({"termos":["山田太郎"]})");
    const MotorRun r = run("tarjar", options, file, out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.report["ainda_em"]["total"], 0) << r.output;
    EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
    const nlohmann::json after =
        nlohmann::json::parse(script("column_read " + q(out)), nullptr, false);
    ASSERT_TRUE(after.is_object());
    for (const auto& [tool, text] : after.items()) {
      if (tool == "pikepdf") {
        EXPECT_FALSE(text.get<bool>()) << "an object still holds the name";
        continue;
      }
      const std::string read = text.get<std::string>();
      for (const std::string& glyph : name)
        EXPECT_EQ(read.find(glyph), std::string::npos) << tool << ": " << read;
      EXPECT_NE(read.find(rest), std::string::npos) << tool << ": " << read;
      EXPECT_NE(read.find("Textopublico"), std::string::npos) << tool << ": " << read;
    }
    ASSERT_EQ(run_command("cd " + q(dir.path()) + " && pdftoppm -r 72 -png " + q(file) + " " + tag +
                              "-before && pdftoppm -r 72 -png " + q(out) + " " + tag + "-after",
                          120)
                  .status,
              0);
    // Outside the marks the page is drawn as it was, a point around them
    // for the edges' shading; no ink of a cut glyph is left white beside
    // the overlay. Over the marks the overlay is dark.
    const std::vector<std::array<double, 4>> marks =
        row.by_area ? std::vector<std::array<double, 4>>{all} : boxes;
    const std::string outside =
        fmt::format(" {} {} {} {}", all[0] - 1, all[1] - 1, all[2] + 1, all[3] + 1);
    EXPECT_EQ(script("psnr " + q(dir / (tag + "-before-1.png")) + " " +
                     q(dir / (tag + "-after-1.png")) + outside),
              "99\n");
    EXPECT_EQ(script("ink_left_white " + q(dir / (tag + "-before-1.png")) + " " +
                     q(dir / (tag + "-after-1.png"))),
              "0\n");
    for (const auto& b : marks)
      EXPECT_LE(std::stoi(script(fmt::format("alpha_in_box {} {:.0f} {:.0f} {:.0f} {:.0f}",
                                             q(dir / (tag + "-after-1.png")), b[0] + 2, b[1] + 2,
                                             b[2] - 2, b[3] - 2))),
                64);
  }
}

TEST_F(TarjarHostile, APrunedPatternIsNoLongerSelected) {
  const fs::path file = make("tiling");
  const fs::path out = dir / "tiling-out.pdf";
  const MotorRun r = run("tarjar", R"({"areas":[{"pagina":1,"retangulo":[0,0,612,792]}]})", file, out);
  ASSERT_EQ(r.status, 0) << r.output;
  // The patterns go with the fills, and so do the operators that chose
  // them, in the stream that painted and in the one that did not.
  EXPECT_EQ(run_command("/usr/bin/python3 " + q(dangling_helper) + " " + q(out), 60).output, "");
  const std::string mutool = run_command("mutool draw -o /dev/null " + q(out), 60).output;
  EXPECT_EQ(mutool.find("cannot find"), std::string::npos) << mutool;
  const std::string poppler = run_command("pdftoppm -r 18 " + q(out) + " " + q(dir / "tiling"), 60).output;
  EXPECT_EQ(poppler.find("Unknown pattern"), std::string::npos) << poppler;
  const fs::path decoded = dir / "tiling.qdf";
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(decoded), 60).status, 0);
  EXPECT_EQ(run_command("grep -ac SEGREDO " + q(decoded), 60).output, "0\n");
  EXPECT_EQ(readers_text(out).find("SEGREDO"), std::string::npos);
}

TEST_F(TarjarHostile, AType3FontLeftWithoutGlyphsStaysWhereItIsNamed) {
  const fs::path file = make("type3");
  const fs::path out = dir / "type3-out.pdf";
  // The area (top-left origin) covers the glyphs; their kerning stays
  // in the content, and so does the font it is set in.
  const MotorRun r = run("tarjar", R"({"areas":[{"pagina":1,"retangulo":[0,0,612,392]}]})", file, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(run_command("/usr/bin/python3 " + q(dangling_helper) + " " + q(out), 60).output, "");
  const std::string mutool = run_command("mutool draw -o /dev/null " + q(out), 60).output;
  EXPECT_EQ(mutool.find("cannot find"), std::string::npos) << mutool;
  const std::string poppler = run_command("pdftoppm -r 18 " + q(out) + " " + q(dir / "type3"), 60).output;
  EXPECT_EQ(poppler.find("Unknown font"), std::string::npos) << poppler;
  const std::string text = readers_text(out);
  EXPECT_EQ(text.find("SEGREDO"), std::string::npos) << text;
  EXPECT_NE(text.find("Texto publico"), std::string::npos) << text;
  // Neither the glyph nor the map that read it as the word is left.
  const fs::path decoded = dir / "type3.qdf";
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(decoded), 60).status, 0);
  EXPECT_EQ(run_command("grep -ac -e 0053004500470052 -e '1000 1000 re f' " + q(decoded), 60).output, "0\n");
}

// A Type 3 glyph away from the marks whose procedure shows the glyph of a
// second Type 3 font without resources, which shows one of a third: the
// page keeps both fonts, as it keeps the glyph that draws through them.
TEST_F(TarjarHostile, FontsATypeThreeProcedureShowsStayWithTheGlyph) {
  const fs::path in = dir / "nested.pdf";
  ASSERT_EQ(script("hiding type3_nested_page_resources " + q(in)), "");
  const fs::path out = dir / "nested-out.pdf";
  // The area (top-left origin) covers the line at the top only.
  const MotorRun r =
      run("tarjar", R"({"areas":[{"pagina":1,"retangulo":[60,75,320,100]}]})", in, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(run_command("/usr/bin/python3 " + q(dangling_helper) + " " + q(out), 60).output, "");
  // MuPDF draws no Type 3 glyph inside another; Ghostscript reads the
  // glyph's text through all three.
  const std::string text =
      run_command("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -sOutputFile=- " + q(out), 60)
          .output;
  EXPECT_EQ(text.find("Cliente"), std::string::npos) << text;
  EXPECT_NE(text.find("Maria Souza"), std::string::npos) << text;
}

TEST_F(TarjarHostile, CopiesOutsideThePageAreCountedWhereTheyStand) {
  const fs::path copies = make("copies");
  const fs::path out = dir / "copies-out.pdf";
  const MotorRun r = run("tarjar", R"({"termos":["Maria Souza"]})", copies, out);
  ASSERT_EQ(r.status, 0) << r.output;
  const nlohmann::json& left = r.report["ainda_em"];
  EXPECT_EQ(left["links"], 1) << r.output;
  EXPECT_EQ(left["scripts"], 1) << r.output;
  EXPECT_EQ(left["dados_de_aplicativos"], 1) << r.output;
  // The field's value and the choice's option are cut, not only counted.
  EXPECT_EQ(left["valores_de_campos"], 0) << r.output;
  EXPECT_EQ(left["opcoes_de_campos"], 0) << r.output;
  EXPECT_GE(left["total"], 3) << r.output;
  EXPECT_EQ(readers_text(out).find("Cliente Maria"), std::string::npos);
  // The marked page's thumbnail, which showed the name, is gone.
  const std::string json = run_command("qpdf --json --json-key=objects " + q(out), 60).output;
  EXPECT_EQ(json.find("/Thumb"), std::string::npos);
  // Whatever a byte search of the decoded file still finds is counted.
  const fs::path qdf = dir / "copies.qdf";
  ASSERT_EQ(run_command("qpdf --qdf --decode-level=all --object-streams=disable " + q(out) + " " + q(qdf), 60).status,
            0);
  const std::string raw = run_command("cat " + q(qdf), 60).output;
  if (raw.find("Maria Souza") != std::string::npos) EXPECT_GT(left["total"], 0);
}

// A page the marks leave alone but whose look the redaction changed (a
// widget of a field the marks took, a field drawn again without the cut
// value) loses the thumbnail that still pictures the old look; a page
// nothing changed keeps its own.
TEST_F(TarjarHostile, ThumbnailsOfPagesTheRedactionChangedGo) {
  const fs::path in = dir / "thumbnails.pdf";
  ASSERT_EQ(script("stale_thumbnails " + q(in)), "");
  ASSERT_EQ(script("thumbnails " + q(in)), "1 1 1 1\n");
  const fs::path out = dir / "thumbnails-out.pdf";
  const MotorRun r = run("tarjar", R"({"termos":["Maria Souza"],"paginas":[1]})", in, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(script("thumbnails " + q(out)), "0 0 0 1\n");
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  EXPECT_EQ(readers_text(out).find("Maria"), std::string::npos);
}

// The name's other copy in each place it may hide: after tarjar either no
// outside tool recovers it (pdftotext, mutool, fitz with comments, fields,
// metadata and bookmarks, pikepdf over every object with streams
// inflated), or the answer counts the place it stands in.
TEST_F(TarjarHostile, EveryHidingPlaceIsCutOrCounted) {
  struct Row {
    const char* place;
    const char* options;
    nlohmann::json left;  // the counts of "ainda_em" that are not 0
    // A piece of the notice that tells what was cut, where one must.
    const char* told = nullptr;
  };
  const char* name = R"({"termos":["Maria Souza"]})";
  const Row rows[] = {
      {"type3", name, nlohmann::json::object()},
      {"type3_page_resources", name, nlohmann::json::object()},
      // Three Type 3 fonts deep, with resources of their own or the
      // page's; a font without resources chosen by a graphics state.
      {"type3_nested", name, nlohmann::json::object()},
      {"type3_nested_page_resources", name, nlohmann::json::object()},
      {"type3_state_font", name, nlohmann::json::object()},
      {"freetext", name, nlohmann::json::object()},
      {"rich_only", name, {{"comentarios", 1}, {"total", 1}}},
      // A comment no reader shows is read in the comments list, its look
      // with it.
      {"hidden_comment", name, {{"comentarios", 1}, {"total", 1}}},
      {"sticky", name, {{"comentarios", 1}, {"total", 1}}},
      {"author", name, {{"comentarios", 1}, {"total", 1}}},
      {"widget", name, nlohmann::json::object()},
      {"pushed", name, nlohmann::json::object()},
      {"render3", name, nlohmann::json::object()},
      {"white", name, nlohmann::json::object()},
      {"layer_off", name, nlohmann::json::object()},
      {"tagged", name, {{"conteudo", 1}, {"textos_alternativos", 1}, {"total", 2}}},
      {"outline", name, {{"marcadores", 1}, {"total", 1}}},
      {"metadata", name, nlohmann::json::object()},
      // A bookmark under two closed ones; a PDF attached to the PDF, its
      // page compressed; a picture's own XMP: counted where they stand.
      {"outline_collapsed", name, {{"marcadores", 1}, {"total", 1}}},
      {"attached_pdf", name, {{"conteudo_de_anexos", 1}, {"total", 1}}},
      {"picture_xmp", name, {{"xmp", 1}, {"total", 1}}},
      {"revision", name, nlohmann::json::object()},
      // A reset shows the default value again; the choice's export and
      // shown values, the field's tooltip and export name.
      {"default_value", name, nlohmann::json::object()},
      {"default_only", name, nlohmann::json::object(), "do formulário tinha o texto tarjado"},
      {"export_value", name, nlohmann::json::object(), "do formulário tinha o texto tarjado"},
      {"display_value", name, nlohmann::json::object()},
      {"field_tooltip", name, nlohmann::json::object(), "do formulário tinha o texto tarjado"},
      {"down_caption", name, nlohmann::json::object(), "do formulário tinha o texto tarjado"},
      {"xfa_datasets", name, nlohmann::json::object(), "O XFA do formulário foi retirado"},
      {"xfa_template", name, nlohmann::json::object(), "O XFA do formulário foi retirado"},
      {"document_script", name, {{"scripts", 1}, {"total", 1}}},
      {"mailto", name, {{"links", 1}, {"total", 1}}},
      {"annotation_name", name, {{"comentarios", 1}, {"total", 1}}},
      {"movie_title", name, {{"comentarios", 1}, {"total", 1}}},
      {"sound_title", name, {{"comentarios", 1}, {"total", 1}}},
      {"unseen_comment", name, {{"comentarios", 1}, {"total", 1}}},
      // One set to print and not to be viewed shows on paper: found and cut
      // with the page.
      {"printed_comment", name, nlohmann::json::object()},
      // The same comment written in place in Annots, without a reference.
      {"printed_direct", name, nlohmann::json::object()},
      // The name shown in two content streams of the page, split between
      // two shows or inside one array of shows; in two fonts; broken at a
      // hyphen across two lines (searched as one word); mirrored; drawn
      // twice a fraction apart (a fake bold); in a layer off only for
      // printing or only for viewing.
      {"split_shows", name, nlohmann::json::object()},
      {"split_array", name, nlohmann::json::object()},
      {"two_fonts", name, nlohmann::json::object()},
      {"hyphenated", name, nlohmann::json::object()},
      {"mirrored", name, nlohmann::json::object()},
      {"fake_bold", name, nlohmann::json::object()},
      {"layer_print_off", name, nlohmann::json::object()},
      {"layer_view_off", name, nlohmann::json::object()},
      // A combo box's typed value and a rich text field's rich value, cut
      // and drawn again; a comment's default style and a web address,
      // counted; a page label's prefix and a tag's expansion, counted; a
      // named property list's ActualText, and an Info key of the file's
      // own, cut.
      {"combo_edit", name, nlohmann::json::object()},
      {"rich_value", name, nlohmann::json::object()},
      {"freetext_style", name, {{"outros", 1}, {"total", 1}}},
      {"link_uri", name, {{"links", 1}, {"total", 1}}},
      {"page_label", name, {{"rotulos_de_pagina", 1}, {"total", 1}}},
      {"structure_expansion", name, {{"textos_alternativos", 1}, {"total", 1}}},
      {"named_properties", name, nlohmann::json::object()},
      {"info_custom", name, nlohmann::json::object()},
      {"file_name", name, {{"anexos", 1}, {"total", 1}}},
      {"file_description", name, {{"anexos", 1}, {"total", 1}}},
      {"file_key", name, {{"anexos", 1}, {"total", 1}}},
      // A layer's name, which a reader lists among the layers.
      {"layer_name", name, {{"outros", 1}, {"total", 1}}},
      {"structure_title", name, {{"textos_alternativos", 1}, {"total", 1}}},
      {"dests_key", name, {{"destinos", 1}, {"total", 1}}},
      {"dests_tree", name, {{"destinos", 1}, {"total", 1}}},
      // Text that only clips (7 Tr), and an ActualText inside a form, cut;
      // an attachment comment's file name and description, a link to
      // another file by the name, an article thread's title, counted; a
      // page's own XMP, cut.
      {"clip_mode", name, nlohmann::json::object()},
      {"form_actual_text", name, nlohmann::json::object()},
      {"attached_comment", name, {{"anexos", 1}, {"total", 1}}},
      {"remote_link", name, {{"links", 1}, {"total", 1}}},
      {"thread_title", name, {{"outros", 1}, {"total", 1}}},
      {"page_metadata", name, nlohmann::json::object()},
      // Drawn where no reader shows it, or from codes that are not its
      // letters: found and cut.
      {"mapped_codes", name, nlohmann::json::object()},
      {"clipped", name, nlohmann::json::object()},
      {"no_width", name, nlohmann::json::object()},
      {"no_size", name, nlohmann::json::object()},
      {"flat_matrix", name, nlohmann::json::object()},
      {"off_crop", name, nlohmann::json::object()},
      {"form_twice", name, nlohmann::json::object()},
      // Names the file's writer made up after the name: an embedded font's
      // name, its TrueType program's name table, a Type 1 program's clear
      // text and a CFF program's names and strings, a structure type the role map
      // maps and a class an element names: counted.
      {"font_name", name, {{"outros", 1}, {"total", 1}}},
      {"font_program_name", name, {{"outros", 1}, {"total", 1}}},
      {"font_program_name_type1", name, {{"outros", 1}, {"total", 1}}},
      {"font_program_name_cff", name, {{"outros", 1}, {"total", 1}}},
      // The private dictionary a Type 1 program encrypts, a picture's colour
      // profile, the name a form is listed under, a check box's state.
      {"font_program_private_type1", name, {{"outros", 1}, {"total", 1}}},
      {"icc_profile", name, {{"outros", 1}, {"total", 1}}},
      {"resource_key", name, {{"outros", 1}, {"total", 1}}},
      {"appearance_state", name, {{"outros", 1}, {"total", 1}}},
      {"role_map", name, {{"outros", 1}, {"total", 1}}},
      {"class_map", name, {{"outros", 2}, {"total", 2}}},
      // A link going by a destination the name names; a page template, a
      // named appearance; an element's ID and its key in the ID tree; a
      // label of the layers' order; a portfolio's field; the web capture's
      // records; an output intent; the base of link addresses; the legal
      // attestation; a DocMDP signature's name and reason, a signature
      // field's signer, place and contact: counted. A
      // redaction annotation over the name, its overlay text saying it,
      // goes with what it marks.
      {"link_named_dest", name, {{"destinos", 1}, {"outros", 1}, {"total", 2}}},
      {"template_page", name, {{"conteudo", 1}, {"total", 1}}},
      {"named_appearance", name, {{"conteudo", 1}, {"total", 1}}},
      {"structure_id", name, {{"outros", 2}, {"total", 2}}},
      {"layer_order_label", name, {{"outros", 1}, {"total", 1}}},
      {"collection_schema", name, {{"outros", 1}, {"total", 1}}},
      {"web_capture", name, {{"outros", 2}, {"total", 2}}},
      {"output_intent", name, {{"outros", 1}, {"total", 1}}},
      {"catalog_base", name, {{"outros", 1}, {"total", 1}}},
      {"legal", name, {{"outros", 1}, {"total", 1}}},
      {"perms", name, {{"outros", 1}, {"total", 1}}},
      {"signature_value", name, {{"outros", 1}, {"valores_de_campos", 1}, {"total", 2}}},
      {"redact_overlay", name, nlohmann::json::object()},
      // Page 2 draws the form page 1 drew: it still shows the name.
      {"shared_form",
       R"({"termos":["Maria Souza"],"paginas":[1]})",
       {{"conteudo", 2}, {"total", 2}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.place);
    const fs::path in = dir / (std::string(row.place) + ".pdf");
    ASSERT_EQ(script(std::string("hiding ") + row.place + " " + q(in)), "");
    const fs::path out = dir / (std::string(row.place) + "-out.pdf");
    const MotorRun r = run("tarjar", row.options, in, out);
    ASSERT_EQ(r.status, 0) << r.output;
    nlohmann::json left = nlohmann::json::object();
    for (const auto& [key, count] : r.report["ainda_em"].items()) {
      if (count != 0) left[key] = count;
    }
    EXPECT_EQ(left, row.left) << r.output;
    if (row.told != nullptr)
      EXPECT_NE(r.report.value("avisos", nlohmann::json::array()).dump().find(row.told), std::string::npos) << r.output;
    const nlohmann::json recovered =
        nlohmann::json::parse(script("recover " + q(out)), nullptr, false);
    ASSERT_TRUE(recovered.is_object());
    for (const auto& [tool, reads] : recovered.items()) {
      if (reads == true)
        EXPECT_GT(r.report["ainda_em"]["total"], 0) << tool << " reads it: " << r.output;
    }
    // The page shows the name no more (page 2 of the shared form does).
    EXPECT_EQ(recovered["pdftotext"], std::string(row.place) == "shared_form");
  }
  // A tiling pattern whose cell holds the name: refused, nothing written.
  const fs::path in = dir / "pattern.pdf";
  ASSERT_EQ(script("hiding pattern " + q(in)), "");
  const MotorRun refused = run("tarjar", name, in, dir / "pattern-out.pdf");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("a página 1 não pode ser tarjada com segurança: um padrão de ladrilhos traz texto"),
            std::string::npos)
      << refused.output;
  EXPECT_FALSE(fs::exists(dir / "pattern-out.pdf"));
}

// The name in places a mark reaches, or beside what it marks: drawn by a
// Type 3 glyph's procedure, a tiling pattern's cell, a soft mask's group, a
// form two pages share; read from a span's ActualText or hidden under one;
// a tag's Alt or E over the marked content, in the tag or in the content's
// own properties; a button's caption, down look or export values, a
// check box's off look, a text field's Opt; a comment's author, subject or
// rich text over the marked line; the destination a bookmark goes to.
// Each file is marked by the name or by areas over the line at the top and
// the place at (72, 300). Whatever a reader still reads must be counted;
// where the name was drawn under a mark, the page as pdftoppm draws it shows
// one flat colour there.
TEST_F(TarjarHostile, PlacesAMarkReachesAreCutOrCounted) {
  struct Row {
    const char* place;
    const char* options;
    nlohmann::json left;  // the counts of "ainda_em" that are not 0
    // The name is drawn at (72, 300) on page 1; after, the mark leaves the
    // place one flat colour, or (a copy counted, not cut) still drawn.
    bool drawn = false;
    bool still_drawn = false;
    const char* told = nullptr;
    // A page the mark did not reach that draws the name: it keeps it.
    int kept_page = 0;
    // pdftotext still reads the name on page 1 (a copy counted, not cut).
    bool page_reads = false;
  };
  const char* term = R"({"termos":["Maria Souza"]})";
  const char* areas =
      R"({"areas":[{"pagina":1,"retangulo":[60,70,320,100]},{"pagina":1,"retangulo":[60,462,320,512]}]})";
  const char* cut = "do formulário tinha o texto tarjado";
  const char* looks_cut = "essas aparências foram retiradas";
  const nlohmann::json none = nlohmann::json::object();
  const auto counted = [](const char* where) { return nlohmann::json{{where, 1}, {"total", 1}}; };
  const Row rows[] = {
      // The glyph reads "a" and its procedure shows the name: the name is
      // found where the glyph draws it, and the glyph goes whole.
      {"type3_draws", term, none, true},
      // Page 2 shows the same glyph and line, and is not searched: it keeps
      // both, and the count tells the page and the procedure.
      {"type3_draws_twice",
       R"({"termos":["Maria Souza"],"paginas":[1]})",
       {{"conteudo", 1}, {"outros", 1}, {"total", 2}},
       true,
       false,
       nullptr,
       2},
      {"type3_draws", areas, none, true},
      {"pattern_area", areas, none, true},
      {"soft_mask_area", term, none, true},
      {"soft_mask_area", areas, none, true},
      {"shared_form_area", R"({"areas":[{"pagina":1,"retangulo":[60,462,320,512]}]})",
       counted("conteudo"), true, false, nullptr, 2},
      // Page 2 draws the same mask and its own line: it keeps both.
      {"soft_mask_shared",
       R"({"termos":["Maria Souza"],"paginas":[1]})",
       {{"conteudo", 2}, {"total", 2}},
       true,
       false,
       nullptr,
       2},
      {"actual_text_under", term, none, true},
      {"actual_text_under", areas, none, true},
      {"actual_text_area", term, none},
      {"actual_text_area", areas, none},
      // An area over "M." alone takes the span's ActualText with it.
      {"actual_text_part",
       R"({"areas":[{"pagina":1,"retangulo":[60,70,320,100]},{"pagina":1,"retangulo":[60,462,90,512]}]})",
       none},
      // The name spelt in UTF-16, and glyphs of the name under an empty
      // ActualText (mutool reads them), are found and cut. The name in an
      // ActualText inside another's: the outer one stands for both, as ISO
      // 32000 says and our reading reads, so it is not found; pdftotext
      // reads the inner one, and the count tells it.
      {"actual_text_utf16", term, none},
      {"actual_text_empty", term, none, true},
      {"actual_text_nested", term, counted("conteudo"), false, false, nullptr, 0, true},
      {"alt_marked", term, counted("textos_alternativos")},
      {"alt_marked", areas, none},
      {"expansion_marked", term, counted("textos_alternativos")},
      {"expansion_marked", areas, none},
      {"inline_alt", term, counted("conteudo")},
      {"inline_alt", areas, none},
      // Looks a widget shows only when pressed or turned off: taken out,
      // and told.
      {"checkbox_off", term, none, false, false, looks_cut},
      {"checkbox_down", term, none, false, false, looks_cut},
      {"text_down", term, none, false, false, looks_cut},
      {"button_down", term, none, false, false, looks_cut},
      // A check box's or a radio button's on state named by the name: its
      // export value, which readers give as the field's value.
      {"checkbox_state", term, counted("valores_de_campos")},
      {"radio_state", term, counted("valores_de_campos")},
      {"checkbox_opt", term, none, false, false, cut},
      {"text_opt", term, none, false, false, cut},
      {"button_caption", term, none, false, false, cut},
      {"author_marked", term, none},
      // A comment in a layer that is off is searched as one that is on.
      {"comment_layer_off", term, none},
      // A pop-up's own text is read as its note's, and goes with the note
      // a mark takes.
      {"popup_text", term, counted("comentarios")},
      {"popup_text",
       R"({"areas":[{"pagina":1,"retangulo":[60,70,320,100]},{"pagina":1,"retangulo":[60,270,320,295]}]})",
       none},
      {"rich_marked", term, none},
      {"outline_named_dest", term, {{"destinos", 1}, {"outros", 1}, {"total", 2}}},
  };
  const auto marks_at_name = [&](const fs::path& pdf, int page, const std::string& tag) {
    const std::string prefix = (dir / tag).string();
    EXPECT_EQ(run_command(fmt::format("pdftoppm -r 72 -f {0} -l {0} -png {1} {2}", page, q(pdf),
                                      shell_quote(prefix)),
                          60)
                  .status,
              0);
    return std::stoi(
        script(fmt::format("marks_in_box {} 74 484 136 492",
                           shell_quote(prefix + "-" + std::to_string(page) + ".png"))));
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.place) + " " + row.options);
    const std::string tag = fmt::format("{}-{}", row.place, n++);
    const fs::path in = dir / (tag + ".pdf");
    ASSERT_EQ(script(std::string("hiding ") + row.place + " " + q(in)), "");
    const fs::path out = dir / (tag + "-out.pdf");
    const MotorRun r = run("tarjar", row.options, in, out);
    ASSERT_EQ(r.status, 0) << r.output;
    nlohmann::json left = nlohmann::json::object();
    for (const auto& [key, count] : r.report["ainda_em"].items()) {
      if (count != 0) left[key] = count;
    }
    EXPECT_EQ(left, row.left) << r.output;
    if (row.told != nullptr)
      EXPECT_NE(r.report.value("avisos", nlohmann::json::array()).dump().find(row.told), std::string::npos) << r.output;
    const nlohmann::json recovered =
        nlohmann::json::parse(script("recover " + q(out)), nullptr, false);
    ASSERT_TRUE(recovered.is_object());
    for (const auto& [tool, reads] : recovered.items()) {
      if (reads == true)
        EXPECT_GT(r.report["ainda_em"]["total"], 0) << tool << " reads it: " << r.output;
    }
    EXPECT_EQ(run_command("pdftotext -f 1 -l 1 " + q(out) + " -", 60).output.find("Maria") !=
                  std::string::npos,
              row.page_reads);
    EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
    if (row.drawn) {
      ASSERT_GT(marks_at_name(in, 1, tag + "-before"), 0);
      const int after = marks_at_name(out, 1, tag + "-after");
      if (row.still_drawn) {
        EXPECT_GT(after, 0);
      } else {
        EXPECT_EQ(after, 0);
      }
    }
    if (row.kept_page != 0) {
      const std::string page = std::to_string(row.kept_page);
      EXPECT_NE(run_command("pdftotext -f " + page + " -l " + page + " " + q(out) + " -", 60)
                    .output.find("Maria Souza"),
                std::string::npos);
      EXPECT_EQ(marks_at_name(out, row.kept_page, tag + "-kept"),
                marks_at_name(in, row.kept_page, tag + "-was"));
    }
  }
}

// A page redacted whole loses the actions it runs on opening or closing
// that say what it showed, and the answer tells so; actions that say
// nothing of it, and those of a page whose words say none, stay untold.
TEST_F(TarjarHostile, PageActionsAWholePageRedactionDropsAreTold) {
  const fs::path in = make("page_actions");
  const auto told = [](const MotorRun& r) {
    int n = 0;
    for (const auto& a : r.report.value("avisos", nlohmann::json::array()))
      n += a.value("mensagem", "").find("redacted whole ran on opening or closing") !=
           std::string::npos;
    return n;
  };
  const auto page_actions = [&](const fs::path& pdf) {
    return run_command("/usr/bin/python3 -c " +
                           shell_quote("import pikepdf,sys\n"
                                       "d = pikepdf.open(sys.argv[1])\n"
                                       "for p in d.pages:\n"
                                       "  print(sorted(p.obj.get('/AA', {}).keys()))") +
                           " " + q(pdf),
                       60)
        .output;
  };
  const fs::path first = dir / "actions-first.pdf";
  const MotorRun r = run("tarjar", R"({"paginas_inteiras":[1]})", in, first);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(told(r), 1) << r.output;
  EXPECT_EQ(page_actions(first), "['/C']\n['/C', '/O']\n");
  const fs::path qdf = dir / "actions-first.qdf";
  ASSERT_EQ(
      run_command(
          "qpdf --qdf --decode-level=all --object-streams=disable " + q(first) + " " + q(qdf), 60)
          .status,
      0);
  EXPECT_EQ(run_command("cat " + q(qdf), 60).output.find("Maria"), std::string::npos);
  const fs::path second = dir / "actions-second.pdf";
  const MotorRun s = run("tarjar", R"({"paginas_inteiras":[2]})", in, second);
  ASSERT_EQ(s.status, 0) << s.output;
  EXPECT_EQ(told(s), 0) << s.output;
  EXPECT_EQ(page_actions(second), "['/C', '/O']\n['/C', '/O']\n");
}

// What belongs to a page redacted whole or points at it, saying what it
// showed: its thumbnail, the private data of a form it draws and its
// fields go with it; a tag's title, a thread's title and a link elsewhere
// that says its line stay, counted.
TEST_F(TarjarHostile, AWholePageTakesOrCountsWhatSaysIt) {
  struct Row {
    const char* place;
    nlohmann::json left;  // the counts of "ainda_em" that are not 0
  };
  const Row rows[] = {
      {"thumb", nlohmann::json::object()},
      {"form_pieceinfo", nlohmann::json::object()},
      {"widget", nlohmann::json::object()},
      {"structure_title", {{"textos_alternativos", 1}, {"total", 1}}},
      {"bead", {{"outros", 1}, {"total", 1}}},
      {"link_contents", {{"comentarios", 1}, {"total", 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.place);
    const fs::path in = dir / (std::string("whole-") + row.place + ".pdf");
    ASSERT_EQ(script(std::string("whole_page ") + row.place + " " + q(in)), "");
    const fs::path out = dir / (std::string("whole-") + row.place + "-out.pdf");
    const MotorRun r = run("tarjar", R"({"paginas_inteiras":[1]})", in, out);
    ASSERT_EQ(r.status, 0) << r.output;
    nlohmann::json left = nlohmann::json::object();
    for (const auto& [key, count] : r.report["ainda_em"].items()) {
      if (count != 0) left[key] = count;
    }
    EXPECT_EQ(left, row.left) << r.output;
    const nlohmann::json recovered = nlohmann::json::parse(script("recover " + q(out)), nullptr, false);
    ASSERT_TRUE(recovered.is_object());
    for (const auto& [tool, reads] : recovered.items()) {
      if (reads == true) EXPECT_FALSE(row.left.empty()) << tool << " reads it: " << r.output;
    }
  }
}

// A portfolio keeps an attachment's item data (the column a reader lists
// it by) and its related files beside the file: a copy of the name there
// stays in the file and is counted where it stands.
TEST_F(TarjarHostile, APortfoliosItemDataAndRelatedFilesAreCounted) {
  const fs::path portfolio = make("portfolio");
  const fs::path out = dir / "portfolio-out.pdf";
  const MotorRun r = run("tarjar", R"({"termos":["Maria Souza"]})", portfolio, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(readers_text(out).find("Maria"), std::string::npos);
  const fs::path qdf = dir / "portfolio.qdf";
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(qdf), 60).status,
            0);
  const std::string raw = run_command("cat " + q(qdf), 60).output;
  EXPECT_NE(raw.find("/cliente (Maria Souza)"), std::string::npos);
  EXPECT_NE(raw.find("rascunho de Maria Souza"), std::string::npos);
  const nlohmann::json& left = r.report["ainda_em"];
  EXPECT_EQ(left["outros"], 1) << r.output;
  EXPECT_EQ(left["conteudo_de_anexos"], 1) << r.output;
  EXPECT_EQ(left["anexos"], 0) << r.output;
  EXPECT_EQ(left["total"], 2) << r.output;
}

// A link's address written with percent escapes and scripts written with
// string escapes say the name to a browser and when they run: they are
// counted. The address is judged decoded as a browser decodes it.
TEST_F(TarjarHostile, EscapedCopiesInLinksAndScriptsAreCounted) {
  const fs::path escaped = make("escaped");
  const fs::path out = dir / "escaped-out.pdf";
  const MotorRun r = run("tarjar", R"({"termos":["João Conceição"]})", escaped, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(readers_text(out).find("Concei"), std::string::npos);
  // The address is still in the file and names her once decoded.
  const std::string uri =
      run_command(
          "/usr/bin/python3 -c " +
              shell_quote(
                  "import pikepdf, sys, urllib.parse\n"
                  "pdf = pikepdf.open(sys.argv[1])\n"
                  "for a in pdf.pages[0].Annots: print(urllib.parse.unquote(str(a.A.URI)))") +
              " " + q(out),
          60)
          .output;
  EXPECT_NE(uri.find("João Conceição"), std::string::npos) << uri;
  const nlohmann::json& left = r.report["ainda_em"];
  EXPECT_EQ(left["links"], 1) << r.output;
  // The open action's and the three named scripts.
  EXPECT_EQ(left["scripts"], 4) << r.output;
  EXPECT_EQ(left["total"], 5) << r.output;
}

// A stream no filter decodes is a part of the document the search could
// not read: the warning says so, not that the document is too large.
TEST_F(TarjarHostile, AnUndecodableStreamIsWarnedAboutForWhatItIs) {
  const fs::path unreadable = make("unreadable");
  const fs::path out = dir / "unreadable-out.pdf";
  const MotorRun r = run("tarjar", R"({"termos":["Maria Souza"]})", unreadable, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(readers_text(out).find("Maria"), std::string::npos);
  const std::string warnings = r.report["avisos"].dump();
  EXPECT_NE(
      warnings.find("parte do documento não pôde ser lida para procurar as palavras tarjadas"),
      std::string::npos)
      << r.output;
  EXPECT_EQ(warnings.find("grande demais"), std::string::npos) << r.output;
}

// A drawing program keeps its own document, compressed in a form of its
// own, in a page's or a placed drawing's private data and opens that
// rather than what is drawn: the copies of the marked page and of the
// drawing the marks cut go with the marks; those of the page that was not
// marked and of the document stay, and are counted, since what they say
// can't be read here.
TEST_F(TarjarHostile, ADrawingProgramsOwnCopiesGoWithTheMarkedPageOrAreCounted) {
  const fs::path drawing = make("drawing");
  EXPECT_EQ(script("drawn_copies " + q(drawing)), "8 8 8 8\n");
  const fs::path out = dir / "drawing-out.pdf";
  const MotorRun r = run("tarjar", R"({"termos":["SEGREDO"],"paginas":[1]})", drawing, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(script("drawn_copies " + q(out)), "0 8 8 0\n");
  EXPECT_EQ(r.report["ainda_em"]["dados_de_aplicativos"], 2) << r.output;
  EXPECT_EQ(r.report["ainda_em"]["conteudo"], 1) << r.output;
}

TEST_F(TarjarHostile, FieldValuesAndOptionsLoseTheWordAndAreDrawnAgain) {
  const fs::path fields = make("fields");
  const fs::path out = dir / "fields-out.pdf";
  const MotorRun r = run("tarjar", R"({"termos":["Maria Souza"]})", fields, out);
  ASSERT_EQ(r.status, 0) << r.output;
  const nlohmann::json& left = r.report["ainda_em"];
  EXPECT_EQ(left["valores_de_campos"], 0) << r.output;
  EXPECT_EQ(left["opcoes_de_campos"], 0) << r.output;
  EXPECT_EQ(left["conteudo"], 0) << r.output;
  EXPECT_EQ(left["total"], 0) << r.output;
  EXPECT_NE(r.output.find("campos do formulário tinham o texto tarjado"), std::string::npos) << r.output;
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  // Neither the values nor the looks drawn from them say the name; the
  // rest of each is drawn.
  const std::string text = readers_text(out);
  EXPECT_EQ(text.find("Maria"), std::string::npos) << text;
  EXPECT_EQ(text.find("Souza"), std::string::npos) << text;
  EXPECT_NE(text.find("Cliente"), std::string::npos) << text;
  EXPECT_NE(text.find("Outra pessoa"), std::string::npos) << text;
  const fs::path qdf = dir / "fields.qdf";
  ASSERT_EQ(run_command("qpdf --qdf --decode-level=all --object-streams=disable " + q(out) + " " + q(qdf), 60).status,
            0);
  EXPECT_EQ(run_command("grep -c -e Maria -e Souza " + q(qdf), 60).output, "0\n");
  const std::string values = run_command("/usr/bin/python3 -c " +
                                             shell_quote("import pikepdf,sys\n"
                                                         "p=pikepdf.open(sys.argv[1])\n"
                                                         "for f in p.Root.AcroForm.Fields:\n"
                                                         "  print(repr(str(f.get('/V'))), [str(o) for o in f.get('/Opt', [])])") +
                                             " " + q(out),
                                         60)
                                 .output;
  EXPECT_NE(values.find("'Cliente '"), std::string::npos) << values;
  EXPECT_NE(values.find("', gerente'"), std::string::npos) << values;
}

TEST_F(TarjarHostile, FontMapEntriesOfGlyphsNoLongerShownLeave) {
  const fs::path file = make("fontmap");
  // The word's UTF-16 digits, as the map writes them.
  const std::string digits = "0053004500470052004500440";
  const auto digits_left = [&](const fs::path& pdf) {
    const fs::path qdf = dir / "fontmap.qdf";
    EXPECT_EQ(run_command("qpdf --qdf --decode-level=all --object-streams=disable " + q(pdf) + " " + q(qdf), 60).status,
              0);
    return run_command("grep -a -i -c " + digits + " " + q(qdf), 60).output;
  };
  ASSERT_EQ(digits_left(file), "1\n");
  {
    // Page 2 still shows the glyph: its entry stays, and is counted.
    const fs::path out = dir / "fontmap-page1.pdf";
    const MotorRun r = run("tarjar", R"({"termos":["SEGREDO"],"paginas":[1]})", file, out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.report["ainda_em"]["mapas_de_fontes"], 1) << r.output;
    EXPECT_EQ(digits_left(out), "1\n");
  }
  const fs::path out = dir / "fontmap-out.pdf";
  const MotorRun r = run("tarjar", R"({"termos":["SEGREDO"]})", file, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["ocorrencias"], 2) << r.output;
  EXPECT_EQ(r.report["ainda_em"]["mapas_de_fontes"], 0) << r.output;
  EXPECT_EQ(r.report["ainda_em"]["total"], 0) << r.output;
  EXPECT_EQ(digits_left(out), "0\n");
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  const std::string text = readers_text(out);
  EXPECT_EQ(text.find("SEGREDO"), std::string::npos) << text;
  EXPECT_NE(text.find("Texto publico"), std::string::npos) << text;
}

TEST_F(TarjarHostile, AuditFindsTextUnderAPictureAndNotBesideAFigure) {
  const fs::path fakes = make("fakes");
  const MotorRun r = run("auditar", "{}", fakes, dir / "none.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(r.report["total"], 1) << r.output;
  EXPECT_EQ(r.report["achados"][0]["texto"], "Segredo sob imagem") << r.output;
  EXPECT_EQ(r.report["achados"][0]["tipo"], "texto-coberto");
}

TEST_F(TarjarHostile, TextNoReaderShowsIsFoundAndCut) {
  const fs::path unseen = make("unseen");
  // What the outside readers still extract.
  ASSERT_NE(readers_text(unseen).find("Segredo"), std::string::npos);
  const MotorRun found = run("localizar", R"({"termos":["Segredo"]})", unseen, dir / "none.pdf");
  ASSERT_EQ(found.status, 0) << found.output;
  ASSERT_EQ(found.report["ocorrencias"].size(), 5u) << found.output;
  const fs::path out = dir / "unseen-out.pdf";
  const MotorRun r = run("tarjar", R"({"termos":["Segredo"]})", unseen, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["ocorrencias"], 5) << r.output;
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  const std::string text = readers_text(out);
  EXPECT_EQ(text.find("Segredo"), std::string::npos) << text;
  EXPECT_NE(text.find("Publico"), std::string::npos) << text;
  const fs::path qdf = dir / "unseen.qdf";
  ASSERT_EQ(run_command("qpdf --qdf --decode-level=all --object-streams=disable " + q(out) + " " + q(qdf), 60).status,
            0);
  EXPECT_EQ(run_command("grep -c Segredo " + q(qdf), 60).output, "0\n");
  // The soft mask lost only the word: the rest of its line still lets the
  // blue fill through.
  ASSERT_EQ(run_command("cd " + q(dir.path()) + " && pdftoppm -r 72 -f 5 -l 5 -png " + q(out) + " masked", 60).status, 0);
  EXPECT_NE(script("blue_in_box " + q(dir / "masked-5.png") + " 172 72 258 98"), "0\n");
}

// The word stays on pages 2 to 4, drawn from codes that are not its
// letters (a font with its own Differences, two-byte codes read through a
// ToUnicode map, the first font again inside a form and in a stamp's
// appearance): no byte search of the file finds it there, but every reader
// shows it, so the report counts the three, whether page 1 lost it to an
// area or to a search. The longer word SEGREDOS on page 4 is another word
// and is not counted.
TEST_F(TarjarHostile, CopiesDrawnFromOtherCodesAreCounted) {
  const fs::path file = make("encoded");
  for (int p = 1; p <= 4; ++p) {
    const std::string page = std::to_string(p);
    ASSERT_NE(run_command("pdftotext -f " + page + " -l " + page + " " + q(file) + " -", 60)
                  .output.find("SEGREDO"),
              std::string::npos)
        << p;
  }
  for (const char* options : {R"({"areas":[{"pagina":1,"retangulo":[90,75,220,100]}]})",
                              R"({"termos":["SEGREDO"],"paginas":[1]})"}) {
    const fs::path out = dir / "encoded-out.pdf";
    const MotorRun r = run("tarjar", options, file, out);
    ASSERT_EQ(r.status, 0) << options << r.output;
    const auto page_text = [&](int p) {
      const std::string page = std::to_string(p);
      return run_command("pdftotext -f " + page + " -l " + page + " " + q(out) + " -", 60).output;
    };
    EXPECT_EQ(page_text(1).find("SEGREDO"), std::string::npos) << options;
    EXPECT_NE(page_text(1).find("Texto publico"), std::string::npos) << options;
    EXPECT_NE(page_text(2).find("SEGREDO"), std::string::npos) << options;
    EXPECT_NE(page_text(3).find("SEGREDO"), std::string::npos) << options;
    EXPECT_NE(page_text(4).find("SEGREDO"), std::string::npos) << options;
    EXPECT_EQ(r.report["ainda_em"]["conteudo"], 3) << options << r.output;
    EXPECT_EQ(r.report["ainda_em"]["total"], 3) << options << r.output;
  }
}

// Japanese text in fonts whose encoding is a predefined CMap (UCS-2 and
// Shift-JIS codes of one and two bytes), and a form whose field names say
// the redacted name: made by the redaction library's fixtures.
TEST_F(TarjarHostile, TermsInCompositeFontsAndFieldNamesAreFoundAndCut) {
  const std::string library_fixtures =
      std::string(TOLVANESK_SOURCE_DIR) + "/libs/redact/tests/font_text_fixtures.py";
  const auto library_make = [&](const std::string& kind) {
    const fs::path file = dir / (kind + ".pdf");
    EXPECT_EQ(run_command("/usr/bin/python3 " + shell_quote(library_fixtures) + " " + kind + " " + q(file), 120).status,
              0);
    return file;
  };
  for (const char* kind : {"unijis", "rksj"}) {
    SCOPED_TRACE(kind);
    const fs::path file = library_make(kind);
    ASSERT_NE(readers_text(file).find("秘密"), std::string::npos);
    const fs::path out = dir / (std::string(kind) + "-out.pdf");
    const MotorRun r = run("tarjar", R"({"termos":["秘密"]})", file, out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_GE(r.report["ocorrencias"], 1) << r.output;
    EXPECT_EQ(r.report["ainda_em"]["total"], 0) << r.output;
    const std::string text = readers_text(out);
    EXPECT_EQ(text.find("秘密"), std::string::npos) << text;
    EXPECT_NE(text.find("公開"), std::string::npos) << text;
  }
  const fs::path form = library_make("field-names");
  const fs::path out = dir / "field-names-out.pdf";
  const MotorRun r = run("tarjar", R"({"termos":["Maria Souza"]})", form, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["ainda_em"]["total"], 0) << r.output;
  EXPECT_NE(r.output.find("receberam um nome neutro"), std::string::npos) << r.output;
  EXPECT_EQ(run_command("qpdf --qdf --decode-level=all --object-streams=disable " + q(out) +
                            " - | grep -a -c -e Maria -e Souza",
                        60)
                .output,
            "0\n");
}

std::string stream_of(const std::string& data, const std::string& entries = "") {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A 300 by 200 pt page showing "SB" at 20 pt from (40, 100) in a Type 3
// font whose glyphs advance 12 pt and paint a 12 by 14 pt block `offset`
// glyph units (1/50 pt here) right of their origin.
std::string type3_away_page(int offset) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "BT /F1 20 Tf 40 100 Td (SB) Tj ET",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 " + std::to_string(offset + 600) +
          " 700] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /S 6 0 R /B 7 0 R >> "
          "/Encoding << /Type /Encoding /Differences [66 /B 83 /S] >> /FirstChar 66 /LastChar 83 "
          "/Widths [600 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 600] /ToUnicode 8 0 R >>",
      "600 0 d0 " + std::to_string(offset) + " 0 600 700 re f",
      "600 0 d0 " + std::to_string(offset) + " 0 600 700 re f",
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry "
      "(Adobe) "
      "/Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 "
      "begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar <42> <0042> <53> <0053> "
      "endbfchar "
      "endcmap CMapName currentdict /CMap defineresource pop end end"};
  for (std::size_t i : {3, 5, 6, 7}) objects[i] = stream_of(objects[i]);
  return varnosta::pdf_testing::make_pdf(objects);
}

// The mean grey of a rectangle (top-left origin, pixels) of a 72 dpi
// grey rendering.
double mean_grey(const std::string& pgm, int x0, int y0, int x1, int y1) {
  std::size_t at = 2;  // past "P5"
  std::vector<int> header;
  while (header.size() < 3 && at < pgm.size()) {
    while (at < pgm.size() && (pgm[at] < '0' || pgm[at] > '9')) ++at;
    int v = 0;
    while (at < pgm.size() && pgm[at] >= '0' && pgm[at] <= '9') v = v * 10 + (pgm[at++] - '0');
    header.push_back(v);
  }
  ++at;
  const int width = header.at(0);
  double sum = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) sum += static_cast<unsigned char>(pgm.at(at + y * width + x));
  }
  return sum / ((x1 - x0) * (y1 - y0));
}

// A searched word in a Type 3 font whose glyphs paint away from their
// advance: the black box of its redaction stands where the glyphs were
// seen, and nothing dark is left where they were not.
TEST(TarjarType3, TheSearchMarkStandsWhereTheGlyphsPaint) {
  for (const char* p : {"pdftoppm", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(p);
  struct Case {
    int offset;
    std::array<int, 4> painted;  // where the glyphs paint, pixels from the top left
    std::array<int, 4> elsewhere;
  };
  // Advance boxes at x 40..64; an offset of 3000 paints at x 100..124. Both
  // paint y 100..114, rows 86..100.
  const Case cases[] = {
      {0, {42, 88, 62, 98}, {102, 88, 122, 98}},
      {3000, {102, 88, 122, 98}, {42, 88, 62, 98}},
  };
  base_testing::TempDir dir("tarjar-type3-away");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const fs::path in = dir / "in.pdf";
    const fs::path out = dir / "out.pdf";
    {
      std::ofstream f(in, std::ios::binary);
      f << type3_away_page(c.offset);
    }
    const auto grey = [&](const fs::path& pdf, const std::array<int, 4>& r) {
      EXPECT_EQ(
          run_command("pdftoppm -gray -r 72 -singlefile " + q(pdf) + " " + q(dir / "page"), 60)
              .status,
          0);
      std::ifstream f(dir / "page.pgm", std::ios::binary);
      const std::string pgm{std::istreambuf_iterator<char>(f), {}};
      return mean_grey(pgm, r[0], r[1], r[2], r[3]);
    };
    // The renderer sees the glyphs where they paint.
    ASSERT_LT(grey(in, c.painted), 64);
    ASSERT_GT(grey(in, c.elsewhere), 192);
    ASSERT_NE(run_command("pdftotext " + q(in) + " -", 60).output.find("SB"), std::string::npos);
    const MotorRun r = run("tarjar", R"({"termos":["SB"]})", in, out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.report["tarjadas"], 1) << r.output;
    EXPECT_EQ(run_command("pdftotext " + q(out) + " -", 60).output.find("SB"), std::string::npos);
    EXPECT_LT(grey(out, c.painted), 64);
    EXPECT_GT(grey(out, c.elsewhere), 192);
  }
}

// A word a form draws outside the crop box: other readers extract it, so
// the search finds it (as not shown) and the redaction cuts it.
TEST(TarjarForms, AWordAFormDrawsOutsideTheCropBoxIsFoundAndCut) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  base_testing::TempDir dir("tarjar-form-crop");
  const fs::path in = dir / "in.pdf";
  const fs::path out = dir / "out.pdf";
  {
    std::ofstream f(in, std::ios::binary);
    f << varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /CropBox [0 0 300 200] "
         "/Resources << /XObject << /X1 5 0 R >> >> /Contents 4 0 R >>",
         stream_of("/X1 Do"),
         stream_of("BT /F1 12 Tf 40 300 Td (Hidden) Tj ET BT /F1 12 Tf 40 100 Td (Shown) Tj ET",
                   "/Type /XObject /Subtype /Form /BBox [0 0 300 400] /Resources << /Font << /F1 6 0 R >> >>"),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  }
  ASSERT_NE(run_command("pdftotext " + q(in) + " -", 60).output.find("Hidden"), std::string::npos);
  const MotorRun found = run("localizar", R"({"termos":["Hidden"]})", in, dir / "none.pdf");
  ASSERT_EQ(found.status, 0) << found.output;
  ASSERT_EQ(found.report["ocorrencias"].size(), 1u) << found.output;
  EXPECT_EQ(found.report["ocorrencias"][0]["oculta"], true) << found.output;
  const MotorRun cut = run("tarjar", R"({"termos":["Hidden"]})", in, out);
  ASSERT_EQ(cut.status, 0) << cut.output;
  const std::string text = run_command("pdftotext " + q(out) + " -", 60).output;
  EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
  EXPECT_NE(text.find("Shown"), std::string::npos) << text;
}

// Words spaced letter by letter: by character spacing, by TJ numbers and
// in small capitals with tracking, beside a word set normally. The search
// finds each, the redaction cuts each, and neither pdftotext (in both its
// modes, its -raw reading put together again without its spaces) nor
// mutool reads a letter-spaced copy in the output.
TEST(TarjarSpacing, LetterSpacedWordsAreFoundAndCut) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  base_testing::TempDir dir("tarjar-spaced");
  const fs::path in = dir / "in.pdf";
  const fs::path out = dir / "out.pdf";
  {
    std::ofstream f(in, std::ios::binary);
    f << varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
         "/Contents 4 0 R >>",
         stream_of("BT /F1 12 Tf 2 Tc 50 700 Td (Sigilo total) Tj ET\n"
                   "BT /F1 8 Tf 3 Tc 50 670 Td (Sigilo parcial) Tj ET\n"
                   "BT /F1 12 Tf 0 Tc 50 640 Td [(S) -300 (i) -300 (g) -300 (i) -300 (l) -300 (o)] TJ ET\n"
                   "BT 2 Tc 50 610 Td /F1 14 Tf (S) Tj /F1 10 Tf (IGILO) Tj ET\n"
                   "BT /F1 12 Tf 0 Tc 50 580 Td (Texto publico permanece) Tj ET"),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  }
  const MotorRun found = run("localizar", R"({"termos":["sigilo"]})", in, dir / "none.pdf");
  ASSERT_EQ(found.status, 0) << found.output;
  EXPECT_EQ(found.report["ocorrencias"].size(), 4u) << found.output;
  const MotorRun cut = run("tarjar", R"({"termos":["sigilo"]})", in, out);
  ASSERT_EQ(cut.status, 0) << cut.output;
  EXPECT_EQ(cut.report["ocorrencias"], 4) << cut.output;
  EXPECT_EQ(cut.report["restantes"], nlohmann::json::array()) << cut.output;
  std::string text = readers_text(out) + run_command("pdftotext -raw " + q(out) + " -", 60).output;
  for (const char* kept : {"Texto publico permanece", "total", "parcial"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " lost:\n" << text;
  }
  std::erase_if(text, [](char c) { return c == ' '; });
  for (const char* gone : {"Sigilo", "SIGILO"}) EXPECT_EQ(text.find(gone), std::string::npos) << text;
}

// An Arabic word drawn left to right as it shows, in a font whose one glyph
// for lam-alef gives both letters (or their presentation form) and whose
// fatha is a glyph of its own drawn over the word's last letter: searched
// with its haraka and accents kept, it is found, and neither pdftotext nor
// mutool reads a letter of it in the output, while the word beside it stays.
TEST(TarjarRightToLeft, WordWithALigatureAndAHarakaIsFoundAndCut) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  // The lam-alef glyph maps to its two letters, or to its presentation
  // form (the final lam-alef), as many fonts map their shaped glyphs.
  for (const std::string lam_alef : {"06440627", "FEFC"}) {
    base_testing::TempDir dir("tarjar-rtl");
    const fs::path in = dir / "in.pdf";
    const fs::path out = dir / "out.pdf";
    // A meem, B lam-alef, C seen, D kaf, E teh, F beh, G fatha (no advance).
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mapped def /CMapType 2 def "
        "1 begincodespacerange <00> <FF> endcodespacerange 8 beginbfchar\n<20> <0020>\n<41> <0645>\n"
        "<42> <" + lam_alef + ">\n<43> <0633>\n<44> <0643>\n<45> <062A>\n<46> <0628>\n<47> <064E>\n"
        "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    {
      std::ofstream f(in, std::ios::binary);
      f << varnosta::pdf_testing::make_pdf(
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
           "/Contents 4 0 R >>",
           stream_of("BT /F1 20 Tf 100 700 Td (FED ) Tj [(A) 278 (G) -278 (BC)] TJ ET"),
           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 71 /Widths [278 0 0 0 0 0 "
           "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 556 556 556 556 556 556 0] /ToUnicode 6 0 R >>",
           stream_of(cmap)});
    }
    const std::string seen = "\u0633", meem = "\u0645", kaf = "\u0643";
    ASSERT_NE(readers_text(in).find(seen), std::string::npos) << lam_alef;
    const MotorRun cut =
        run("tarjar", R"({"termos":["\u0633\u0644\u0627\u0645\u064E"],"ignorar_acentos":false})", in, out);
    ASSERT_EQ(cut.status, 0) << lam_alef << ": " << cut.output;
    EXPECT_EQ(cut.report["ocorrencias"], 1) << cut.output;
    EXPECT_EQ(cut.report["restantes"], nlohmann::json::array()) << cut.output;
    const std::string text = readers_text(out);
    for (const std::string& gone : {seen, meem, std::string("\u0644"), std::string("\uFEFC")}) {
      EXPECT_EQ(text.find(gone), std::string::npos) << lam_alef << ": " << text;
    }
    EXPECT_NE(text.find(kaf), std::string::npos) << lam_alef << ": " << text;
  }
}

}  // namespace
