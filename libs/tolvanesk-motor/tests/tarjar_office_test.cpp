// tarjar on pages LibreOffice wrote (subset TrueType text in glyph codes,
// images it shares between pages, headings exported as bookmarks), judged
// by poppler and MuPDF: the words gone, the images (PNG and JPEG alike) cleared
// under their areas and kept, and every pixel outside the redacted places as
// it was.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

const std::string motor = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor";
const std::string fixture =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/tarjar_office_fixture.py";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

struct MotorRun {
  int status;
  nlohmann::json report;
  std::string output;
};

MotorRun run(const std::string& op, const std::string& options, const fs::path& in, const fs::path& out) {
  const auto r = run_command(motor + " run " + op + " --opcoes " + shell_quote(options) + " --saida " + q(out) +
                                 " " + q(in),
                             300);
  return {r.status, nlohmann::json::parse(r.output, nullptr, false), r.output};
}

struct Box {
  double x0, y0, x1, y1;
};

// The words pdftotext places on one page, in points from the top left.
std::multimap<std::string, Box> word_boxes(const fs::path& pdf, int page) {
  const std::string xml =
      run_command("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + q(pdf) + " -",
                  60)
          .output;
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::multimap<std::string, Box> boxes;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), word); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    boxes.emplace(m[5].str(), Box{std::stod(m[1].str()), std::stod(m[2].str()), std::stod(m[3].str()),
                                  std::stod(m[4].str())});
  }
  return boxes;
}

// One page rendered at 72 dpi (a pixel per point) with the given boxes,
// grown by 2 px, painted over in magenta, so that two renders can be
// compared everywhere else.
fs::path masked_render(const fs::path& dir, const fs::path& pdf, int page, const std::vector<Box>& boxes,
                       const std::string& name) {
  const fs::path base = dir / name;
  EXPECT_EQ(run_command("pdftoppm -r 72 -png -singlefile -f " + std::to_string(page) + " -l " +
                            std::to_string(page) + " " + q(pdf) + " " + q(base),
                        60)
                .status,
            0);
  std::string draw;
  for (const Box& b : boxes) {
    draw += " -draw " + shell_quote("rectangle " + std::to_string(std::floor(b.x0) - 2) + "," +
                                    std::to_string(std::floor(b.y0) - 2) + " " + std::to_string(std::ceil(b.x1) + 2) +
                                    "," + std::to_string(std::ceil(b.y1) + 2));
  }
  const fs::path masked = dir / (name + "-masked.png");
  EXPECT_EQ(run_command("convert " + q(base.string() + ".png") + " -fill magenta" + draw + " " + q(masked), 60).status,
            0);
  return masked;
}

// The colour of one pixel of a PNG as ImageMagick names it, 0..255 each.
std::string pixel(const fs::path& png, int x, int y) {
  return run_command("convert " + q(png) + " -format '%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                         "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                         "}.g)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.b)]' info:",
                     60)
      .output;
}

// `pdfimages -list` rows of one page: the encoding and the object number.
std::vector<std::pair<std::string, std::string>> images_on(const fs::path& pdf, int page) {
  const std::string list =
      run_command("pdfimages -list -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + q(pdf), 60)
          .output;
  static const std::regex row(R"(^\s*\d+\s+\d+\s+image\s+\d+\s+\d+\s+\S+\s+\d+\s+\d+\s+(\S+)\s+\S+\s+(\d+)\s)");
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = list.find('\n', start);
    const std::string line = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::smatch m;
    if (std::regex_search(line, m, row)) rows.emplace_back(m[1].str(), m[2].str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rows;
}

TEST(TarjarOffice, SofficePagesLoseTheWordsAndKeepEverythingElse) {
  for (const char* p : {"/usr/bin/python3", "soffice", "qpdf", "pdftotext", "pdftoppm", "pdfimages", "mutool",
                        "convert", "compare"}) {
    TOLVANESK_REQUIRE_PROGRAM(p);
  }
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import PIL'").status == 0, "python3-pil");
  const base_testing::TempDir dir{"tarjar-office"};
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(fixture) + " office " + q(dir / "cliente.fodt"), 60).status, 0);
  const auto made = run_command("cd " + q(dir.path()) + " && HOME=" + q(dir.path()) +
                                    " soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                                    " --headless --convert-to pdf cliente.fodt --outdir " + q(dir.path()),
                                240);
  const fs::path in = dir / "cliente.pdf";
  ASSERT_TRUE(fs::exists(in)) << made.output;
  // LibreOffice stores the PNG once and draws it on all three pages; the JPEG
  // keeps its DCT data.
  const auto before_p1 = images_on(in, 1);
  const auto before_p2 = images_on(in, 2);
  ASSERT_EQ(before_p1.size(), 1u);
  ASSERT_EQ(before_p2.size(), 2u);
  ASSERT_EQ(before_p2[0].first, "jpeg");
  ASSERT_EQ(before_p2[1].first, "image");
  ASSERT_EQ(images_on(in, 3).size(), 1u);

  // Frames at 1 in, 5 in, 2 in by 1 in: view 72..216 across, 360..432 down.
  // The areas take the top left quarter of the PNG on page 1 and of the
  // JPEG on page 2.
  const std::string options =
      R"({"padroes":["cpf"],"termos":["Maria Souza","987654"],"paginas_inteiras":[3],)"
      R"("areas":[{"pagina":1,"retangulo":[72,360,144,396]},{"pagina":2,"retangulo":[72,360,144,396]}]})";
  const MotorRun found = run("localizar", options, in, dir / "none.pdf");
  ASSERT_EQ(found.status, 0) << found.output;
  // The heading, the client's line, the CPF and the account.
  ASSERT_EQ(found.report["ocorrencias"].size(), 4u) << found.output;

  const fs::path out = dir / "tarjado.pdf";
  const MotorRun r = run("tarjar", options, in, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["ocorrencias"], 4) << r.output;
  EXPECT_EQ(r.report["tarjadas"], 7);
  EXPECT_EQ(r.report["paginas"], nlohmann::json::parse("[1,2,3]"));
  EXPECT_EQ(r.report["restantes"], nlohmann::json::array());
  // The heading's bookmark keeps the name, and the report says so.
  EXPECT_EQ(r.report["ainda_em"]["marcadores"], 1) << r.output;
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);

  const std::string text =
      run_command("pdftotext " + q(out) + " -", 60).output + "\n" + run_command("mutool draw -q -F txt " + q(out), 60).output;
  for (const char* gone : {"Maria", "Souza", "123.456.789-09", "987654", "secreta", "Pagina"}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " still read in:\n" << text;
  }
  for (const char* kept : {"Cliente:", "CPF", "Texto publico permanece", "reservada", "Rodape publico"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " lost:\n" << text;
  }
  // Page 3 went whole: no text and no image.
  EXPECT_EQ(run_command("pdftotext -f 3 -l 3 " + q(out) + " - | tr -d ' \\n\\f'", 60).output, "");
  EXPECT_TRUE(images_on(out, 3).empty());

  // Page 1: the PNG stays, cleared to black under its area only, as an
  // image of its own (pages 1 and 2 no longer share it). Page 2: the JPEG
  // is cleared under its area and stays a JPEG; the PNG beyond every mark
  // is drawn as before.
  const auto after_p1 = images_on(out, 1);
  const auto after_p2 = images_on(out, 2);
  ASSERT_EQ(after_p1.size(), 1u);
  ASSERT_EQ(after_p2.size(), 2u);
  EXPECT_EQ(after_p1[0].first, "image");
  EXPECT_EQ(after_p2[0].first, "jpeg");
  EXPECT_EQ(after_p2[1].first, "image");
  EXPECT_NE(after_p1[0].second, after_p2[1].second) << "the cleared image must be a new object";
  EXPECT_NE(after_p2[0].second, before_p2[0].second) << "the cleared JPEG must be a new object";
  EXPECT_EQ(r.report["imagens_removidas"], 0) << r.output;
  ASSERT_EQ(run_command("cd " + q(dir.path()) + " && pdfimages -png -f 1 -l 2 " + q(out) + " after && pdfimages -png -f 2 -l 2 " +
                            q(in) + " before",
                        60)
                .status,
            0);
  EXPECT_EQ(run_command("compare -metric AE " + q(dir / "after-002.png") + " " + q(dir / "before-001.png") + " null:", 60)
                .output,
            "0");
  const fs::path cleared = dir / "after-000.png";
  const struct {
    int x, y;
    const char* rgb;
  } samples[] = {{10, 10, "0,0,0"},       {60, 30, "0,0,0"},       {10, 50, "200,30,30"},
                 {100, 10, "30,30,200"}, {100, 60, "30,30,200"}, {60, 60, "200,30,30"}};
  for (const auto& s : samples) EXPECT_EQ(pixel(cleared, s.x, s.y), s.rgb) << s.x << "," << s.y;

  // Everywhere but the marks, the removed words and the JPEG's frame (the
  // JPEG is written again, so its samples may move by a little), each page
  // renders as before.
  const auto rects_of = [&](int page) {
    std::vector<Box> boxes;
    for (const auto& o : found.report["ocorrencias"]) {
      if (o["pagina"] != page) continue;
      for (const auto& rc : o["retangulos"]) {
        boxes.push_back({rc[0].get<double>(), rc[1].get<double>(), rc[2].get<double>(), rc[3].get<double>()});
      }
    }
    return boxes;
  };
  std::vector<Box> page1 = rects_of(1);
  std::vector<Box> page2 = rects_of(2);
  page1.push_back({72, 360, 144, 396});
  page2.push_back({72, 360, 216, 432});
  for (const auto& [word, box] : word_boxes(in, 1)) {
    if (word == "Maria" || word == "Souza" || word == "123.456.789-09") page1.push_back(box);
  }
  for (const auto& [word, box] : word_boxes(in, 2)) {
    if (word == "987654") page2.push_back(box);
  }
  for (const auto& [page, boxes] : {std::pair{1, page1}, std::pair{2, page2}}) {
    const std::string tag = "p" + std::to_string(page);
    const fs::path a = masked_render(dir.path(), in, page, boxes, tag + "-in");
    const fs::path b = masked_render(dir.path(), out, page, boxes, tag + "-out");
    const auto diff = run_command("compare -metric AE " + q(a) + " " + q(b) + " null:", 60);
    EXPECT_EQ(diff.output, "0") << "page " << page << " differs outside the redacted places";
  }
  // The JPEG's frame outside its area keeps its picture.
  ASSERT_EQ(run_command("cd " + q(dir.path()) + " && pdftoppm -r 72 -png -f 2 -l 2 " + q(in) + " whole-in && pdftoppm -r 72 "
                            "-png -f 2 -l 2 " + q(out) + " whole-out",
                        120)
                .status,
            0);
  const auto channel_gap = [&](const std::string& a, const std::string& b) {
    int x[3] = {0, 0, 0}, y[3] = {0, 0, 0};
    std::sscanf(a.c_str(), "%d,%d,%d", &x[0], &x[1], &x[2]);
    std::sscanf(b.c_str(), "%d,%d,%d", &y[0], &y[1], &y[2]);
    return std::max({std::abs(x[0] - y[0]), std::abs(x[1] - y[1]), std::abs(x[2] - y[2])});
  };
  for (const auto& [x, y] : {std::pair{200, 420}, std::pair{180, 400}, std::pair{100, 420}}) {
    const std::string was = pixel(dir / "whole-in-2.png", x, y);
    EXPECT_NE(was, "255,255,255");
    EXPECT_LE(channel_gap(pixel(dir / "whole-out-2.png", x, y), was), 24) << x << "," << y;
  }

  const MotorRun audit = run("auditar", "{}", out, dir / "none.pdf");
  ASSERT_EQ(audit.status, 0) << audit.output;
  EXPECT_EQ(audit.report["total"], 0) << audit.output;
}

}  // namespace
