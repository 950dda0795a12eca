// Areas of scanned pages read as the editor reads them: pages rendered at
// 200 dpi into image-only PDFs, their lines recognised by tesseract, the
// drawings and font files the motor asks for made and sent by the test's
// page (tests/escaneado/pagina.py); the lines judged against the source's
// own text boxes (poppler) and sizes (MuPDF).
#include "worker_process.hpp"

#include "base_testing/cpu_time.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/sanitized.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using Json = nlohmann::json;
using base_testing::shell_quote;

std::string script(const std::string& name) { return std::string(TOLVANESK_SOURCE_DIR) + "/tests/escaneado/" + name; }

void require_tools() {
  for (const char* tool : {"pdftoppm", "pdftotext", "mutool", "img2pdf", "tesseract"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  const auto py = base_testing::run_command("/usr/bin/python3 -c 'import freetype, reportlab, PIL'", 60);
  TOLVANESK_REQUIRE(py.status == 0, "python3-freetype, python3-reportlab and python3-pil");
  const auto por = base_testing::run_command("tesseract --list-langs", 60);
  TOLVANESK_REQUIRE(por.output.find("por") != std::string::npos, "tesseract's Portuguese data");
}

Json judged(const std::string& source_args, const base_testing::TempDir& tmp) {
  const auto r = base_testing::run_command("/usr/bin/python3 " + shell_quote(script("julgar.py")) + " " +
                                               shell_quote(worker_path()) + " " + source_args + " " +
                                               shell_quote(tmp.path().string()),
                                           900, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.status == 0 ? Json::parse(r.output) : Json();
}

double share(const Json& lines, auto ok) {
  std::size_t n = 0, good = 0;
  for (const Json& l : lines) {
    if (l.contains("par")) continue;  // no source line under it
    ++n;
    good += ok(l) ? 1 : 0;
  }
  return n == 0 ? 0.0 : static_cast<double>(good) / static_cast<double>(n);
}

// The lines against the source: boxes within 2 pt, sizes within half a
// point on 90 % and one point on 98 % of the lines.
void expect_lines_agree(const Json& j) {
  const Json& lines = j["linhas"];
  ASSERT_GE(lines.size(), 3u) << j.dump();
  EXPECT_GE(share(lines, [](const Json& l) { return l["bordas"].get<double>() <= 2; }), 0.95) << lines.dump(1);
  const auto size_within = [](double d) {
    return [d](const Json& l) {
      return !l["tamanhoDaFonte"].is_null() &&
             std::abs(l["tamanho"].get<double>() - l["tamanhoDaFonte"].get<double>()) <= d;
    };
  };
  EXPECT_GE(share(lines, size_within(0.5)), 0.90) << lines.dump(1);
  EXPECT_GE(share(lines, size_within(1.0)), 0.98) << lines.dump(1);
}

TEST(ScannedAreaRun, LibreOfficeLettersInDejaVuSans) {
  require_tools();
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir tmp("area-002");
  const Json j = judged(shell_quote(std::string(TOLVANESK_SHARED_DIR) +
                                    "/corpus/pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf"),
                        tmp);
  ASSERT_TRUE(j.is_object());
  ASSERT_TRUE(j["catalogo"].is_object()) << j.dump();
  EXPECT_TRUE(j["catalogo"]["comum"]["chave"].get<std::string>().starts_with("dejavu-sans")) << j["catalogo"].dump();
  // The page asked for drawings before it got its answer.
  EXPECT_GT(j["chamadas"]["desenhos"].get<int>(), 0);
  expect_lines_agree(j);
  for (const Json& l : j["linhas"]) {
    EXPECT_FALSE(l["negrito"].get<bool>()) << l["texto"];
    for (const char* c : {"r", "g", "b"}) EXPECT_LT(l["tinta"][c].get<double>(), 60) << l["texto"];
  }
  for (const char* c : {"r", "g", "b"}) EXPECT_GT(j["papel"][c].get<double>(), 243);
}

TEST(ScannedAreaRun, WhiteOnBlack) {
  require_tools();
  const base_testing::TempDir tmp("area-escura");
  const Json j = judged("--reportlab 'Liberation Sans' --escuro", tmp);
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["chamadas"]["invertida"], true);
  for (const char* c : {"r", "g", "b"}) EXPECT_LT(j["papel"][c].get<double>(), 40);
  ASSERT_FALSE(j["linhas"].empty());
  for (const Json& l : j["linhas"]) {
    for (const char* c : {"r", "g", "b"}) EXPECT_GT(l["tinta"][c].get<double>(), 200) << l["texto"];
  }
}

TEST(ScannedAreaRun, RefusalsOnTheCommandLine) {
  const base_testing::TempDir tmp("area-recusas");
  const auto raster = tmp.file("a.rgba");
  std::ofstream(raster, std::ios::binary) << std::string(10 * 10 * 4, '\xff');
  const auto options = tmp.file("o.json");
  struct Case {
    std::string options, line;
  };
  const Case cases[] = {
      {R"({"largura":16385,"altura":10})", "opcoes: largura: de 1 a 16384 pixels\n"},
      {R"({"largura":10,"altura":10,"escala":0})", "opcoes: escala: de 0 a 100 pixels por ponto\n"},
      {R"({"largura":10,"altura":10,"escala":1,"caixa":[0,0,1,1],"rotacao":45})", "opcoes: rotacao: 0, 90, 180 ou 270\n"},
  };
  for (const Case& c : cases) {
    std::ofstream(options) << c.options;
    const ProcessResult r = run_process(worker_path(), {"run", "ler-area", "--opcoes", "@" + options.string(), raster.string()}, {});
    EXPECT_EQ(r.code(), 2) << c.options;
    EXPECT_EQ(r.err, c.line);
  }
  // 2000 lines of 4000 characters are past the limit of one argument; from a
  // file they read, and 17 areas of boxes are refused.
  Json many{{"largura", 10}, {"altura", 10}, {"escala", 1}, {"caixa", {0, 0, 1, 1}}, {"linhas", Json::array()}};
  for (int i = 0; i < 2000; ++i) many["linhas"].push_back({std::string(4000, 'A'), {{0, 0}, {1, 1}}});
  std::ofstream(options) << many.dump();
  const ProcessResult big = run_process(worker_path(), {"run", "ler-area", "--opcoes", "@" + options.string(), raster.string()}, {});
  EXPECT_EQ(big.code(), 2);
  EXPECT_EQ(big.err, "opcoes: linhas: as caixas das linhas passam de 16 vezes a área\n");
  // An unreadable catalogue: the reading goes on without one.
  std::ofstream(options) << R"({"largura":10,"altura":10,"escala":1,"caixa":[0,0,1,1],"catalogo":1})";
  const ProcessResult none = run_process(worker_path(), {"run", "ler-area", "--opcoes", "@" + options.string(), raster.string(), options.string()}, {});
  EXPECT_EQ(none.code(), 0) << none.err;
  EXPECT_EQ(Json::parse(none.out_text())["semCatalogo"], true);
  const ProcessResult missing = run_process(worker_path(), {"run", "ler-area", "--opcoes", "@" + tmp.file("nenhum.json").string(), raster.string()}, {});
  EXPECT_EQ(missing.code(), 2);
  EXPECT_TRUE(missing.err.starts_with("ilegivel: não deu para abrir: ")) << missing.err;
}

// The area of a turned page is drawn upright and its box given on the
// unturned page: a line's box is turned back by the page's rotation in
// degrees. The line spans u 0.1 to 0.5 and v 0.2 to 0.3 of the picture.
TEST(ScannedAreaRun, LineBoxesOfATurnedPage) {
  const base_testing::TempDir tmp("area-girada");
  const auto raster = tmp.file("a.rgba");
  std::ofstream(raster, std::ios::binary) << std::string(100 * 100 * 4, '\xff');
  const auto options = tmp.file("o.json");
  struct Case {
    int rotacao;
    double x, y, width, height;
  };
  const Case cases[] = {{0, 20, 60, 40, 20}, {90, 30, 120, 10, 80}, {180, 60, 160, 40, 20}, {270, 80, 40, 10, 80}};
  for (const Case& c : cases) {
    const Json o{{"largura", 100}, {"altura", 100}, {"escala", 1}, {"caixa", {10, 20, 100, 200}}, {"rotacao", c.rotacao},
                 {"linhas", {{{"texto", "linha"}, {"cantos", {{0.1, 0.2}, {0.5, 0.2}, {0.5, 0.3}, {0.1, 0.3}}}}}}};
    std::ofstream(options) << o.dump();
    const ProcessResult r = run_process(worker_path(), {"run", "ler-area", "--opcoes", "@" + options.string(), raster.string()}, {});
    ASSERT_EQ(r.code(), 0) << r.err;
    const Json lines = Json::parse(r.out_text())["linhas"];
    ASSERT_EQ(lines.size(), 1u) << c.rotacao;
    const Json& box = lines[0]["caixa"];
    EXPECT_NEAR(box["x"].get<double>(), c.x, 1e-6) << c.rotacao;
    EXPECT_NEAR(box["y"].get<double>(), c.y, 1e-6) << c.rotacao;
    EXPECT_NEAR(box["width"].get<double>(), c.width, 1e-6) << c.rotacao;
    EXPECT_NEAR(box["height"].get<double>(), c.height, 1e-6) << c.rotacao;
  }
}

// The reportlab pages: a bold heading, body lines, an underlined line and a
// ruled 3 × 3 grid in five families, dark blue ink on cream paper. The
// chosen face is the source's family or its metric twin; the underlined and
// grid lines get pieces of paper that cover every letter pixel under their
// boxes and touch no grid rule.
// Box edges are held against the source line's type box or its letters,
// whichever is nearer: a heading without descenders is recognised down to
// its baseline, 3 pt above the type box of a 16 pt line.
class HeavyScannedAreaRun : public testing::TestWithParam<const char*> {};

TEST_P(HeavyScannedAreaRun, ReportlabPage) {
  require_tools();
  const base_testing::TempDir tmp("area-reportlab");
  const std::string family = GetParam();
  const Json j = judged("--reportlab " + shell_quote(family), tmp);
  ASSERT_TRUE(j.is_object());
  ASSERT_TRUE(j["catalogo"].is_object()) << j.dump();
  std::string want = family;
  std::transform(want.begin(), want.end(), want.begin(), [](unsigned char c) { return c == ' ' ? '-' : std::tolower(c); });
  const std::map<std::string, std::string> twins = {{"liberation-sans", "texgyre-heros-"},
                                                    {"liberation-serif", "texgyre-termes-"},
                                                    {"liberation-mono", "texgyre-cursor-"}};
  const std::string chosen = j["catalogo"]["comum"]["chave"].get<std::string>();
  EXPECT_TRUE(chosen.starts_with(want + "-") || (twins.contains(want) && chosen.starts_with(twins.at(want)))) << chosen;
  EXPECT_EQ(j["chamadas"]["invertida"], false);
  expect_lines_agree(j);
  int bold_body = 0, ruled = 0;
  for (const Json& l : j["linhas"]) {
    if (l.value("tamanhoDaFonte", Json()) == 16.0) {
      EXPECT_TRUE(l["negrito"].get<bool>()) << l["texto"];
    } else if (l["negrito"].get<bool>()) {
      ++bold_body;
    }
    EXPECT_NEAR(l["tinta"]["r"].get<double>(), 0x1a, 40) << l["texto"];
    EXPECT_NEAR(l["tinta"]["g"].get<double>(), 0x2a, 40) << l["texto"];
    EXPECT_NEAR(l["tinta"]["b"].get<double>(), 0x6c, 40) << l["texto"];
    if (l.value("regrada", false)) {
      ++ruled;
      EXPECT_FALSE(l["pedacos"].is_null()) << l["texto"];
      EXPECT_EQ(l["letrasFora"], 0) << l["texto"] << " " << l["pedacos"].dump();
      EXPECT_EQ(l["pedacosNaGrade"], 0) << l["texto"] << " " << l["pedacos"].dump();
    }
  }
  EXPECT_EQ(ruled, 10) << j["linhas"].dump(1);  // the underlined line and the nine cells
  EXPECT_LE(bold_body, 1);
  EXPECT_NEAR(j["papel"]["r"].get<double>(), 0xfb, 12);
  EXPECT_NEAR(j["papel"]["g"].get<double>(), 0xf6, 12);
  EXPECT_NEAR(j["papel"]["b"].get<double>(), 0xe4, 12);
}

INSTANTIATE_TEST_SUITE_P(Faces, HeavyScannedAreaRun,
                         testing::Values("Liberation Sans", "Liberation Serif", "Liberation Mono", "Carlito", "Caladea"));

// The limits of one call, from the worker's processor time and peak memory:
// a 7,200 × 7,200 area with 2,000 lines whose boxes add up to nearly 16
// times it within 20 s and 2 GiB, and 2,000 lines of 4,000 capitals cleaned
// within 2 s. The sanitizer build runs the worker's pixel loops up to
// fifteen times slower (160 s of processor time against 11 s for the wide
// boxes, 9.5 s against 1.2-1.8 s for the capitals) and maps shadow memory:
// its bounds are sixteen times the time and 3 GiB, which still catch work
// that grows past linear. There the wide boxes are read on an area a
// quarter as wide, with the same 2,000 lines over the same rows, their
// boxes still 16 areas: the whole width took 160 to 300 s of processor
// time, more than a test may take on a loaded machine. A quarter of the
// width takes a third of the time and half the memory (93 s against 298 s,
// 1,042 MiB against 2,157, on one loaded machine), so its bounds are 0.4 of
// the time and 1.5 GiB. The full call is timed by the scanned-area
// benchmark.
constexpr double slowdown = base_testing::sanitized ? 16.0 : 1.0;
constexpr long gib_kib = 1024L * 1024;
constexpr std::uint64_t limit_side = 7200;
constexpr std::uint64_t wide_boxes_width = base_testing::sanitized ? limit_side / 4 : limit_side;
constexpr double wide_boxes_time_share = base_testing::sanitized ? 0.4 : 1.0;
constexpr double wide_boxes_gib = base_testing::sanitized ? 1.5 : 2.0;

// Paper with text-like bands of ink: 14-row bands every 36 rows, broken
// into 6-pixel letters; `width` columns of `limit_side` rows.
void write_limit_area(const std::filesystem::path& path, std::uint64_t width) {
  std::vector<char> row(width * 4);
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t y = 0; y < limit_side; ++y) {
    const bool band = y % 36 >= 11 && y % 36 < 25;
    for (std::uint64_t x = 0; x < width; ++x) {
      const char v = band && x % 9 < 6 ? '\x20' : '\xf4';
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
      row[4 * x + 3] = '\xff';
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

// 2,000 lines of `text`, line i's box across the whole area from v = i /
// 2000 down `tall` of it.
Json limit_options(const std::string& text, double tall, std::uint64_t width) {
  const double side = static_cast<double>(limit_side);
  Json o{{"largura", width},
         {"altura", limit_side},
         {"escala", 4},
         {"caixa", {0, 0, static_cast<double>(width) / 4, side / 4}},
         {"linhas", Json::array()}};
  for (int i = 0; i < 2000; ++i) {
    const double v0 = i / 2000.0, v1 = std::min(1.0, v0 + tall);
    o["linhas"].push_back({text, {{0, v0}, {1, v0}, {1, v1}, {0, v1}}});
  }
  return o;
}

struct Measured {
  ProcessResult run;
  double cpu_seconds = 0;
  long peak_kib = 0;  // of the largest child waited for so far: at least this one's
};

Measured run_limit(const base_testing::TempDir& tmp, const Json& options) {
  const auto file = tmp.file("o.json");
  std::ofstream(file) << options.dump();
  const double before = base_testing::children_cpu_seconds();
  Measured m;
  // Waited for past its bounds, so that a slow call is measured, not cut.
  m.run = run_process(worker_path(), {"run", "ler-area", "--opcoes", "@" + file.string(), tmp.file("a.rgba").string()},
                      {}, {}, std::chrono::seconds(900));
  m.cpu_seconds = base_testing::children_cpu_seconds() - before;
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  m.peak_kib = u.ru_maxrss;
  return m;
}

// The two limits are tests of their own: together they took longer than a
// test may under the sanitizers on a loaded machine.
TEST(HeavyScannedAreaLimits, BoxesOfSixteenAreas) {
  const base_testing::TempDir tmp("area-limites");
  write_limit_area(tmp.file("a.rgba"), wide_boxes_width);
  // Boxes 57 rows tall: 2000 × 57 rows of the area's 7200, 15.8 areas.
  const Measured wide =
      run_limit(tmp, limit_options("Linha de texto para medir o limite de uma chamada", 57.0 / 7200, wide_boxes_width));
  ASSERT_EQ(wide.run.code(), 0) << wide.run.err;
  const Json read = Json::parse(wide.run.out_text());
  // The last ten boxes, cut by the bottom edge to under 0.65 of the median
  // height, are dropped.
  ASSERT_EQ(read["linhas"].size(), 1990u);
  for (const char* c : {"r", "g", "b"}) {
    EXPECT_EQ(read["papel"][c], 0xf4);
    EXPECT_EQ(read["linhas"][1000]["tinta"][c], 0x20);
  }
  EXPECT_LT(wide.cpu_seconds, 20 * slowdown * wide_boxes_time_share);
  EXPECT_LT(static_cast<double>(wide.peak_kib), wide_boxes_gib * gib_kib) << wide.peak_kib / 1024 << " MiB";
  std::printf("boxes of 16 areas: %.2f s of processor time, peak %ld MiB\n", wide.cpu_seconds, wide.peak_kib / 1024);
}

TEST(HeavyScannedAreaLimits, LongCapitals) {
  const base_testing::TempDir tmp("area-limites");
  write_limit_area(tmp.file("a.rgba"), limit_side);
  const Measured capitals = run_limit(tmp, limit_options(std::string(4000, 'A'), 0.0001, limit_side));
  ASSERT_EQ(capitals.run.code(), 0) << capitals.run.err;
  const Json cleaned = Json::parse(capitals.run.out_text());
  ASSERT_EQ(cleaned["linhas"].size(), 2000u);
  EXPECT_EQ(cleaned["linhas"][1999]["texto"], std::string(4000, 'A'));
  EXPECT_LT(capitals.cpu_seconds, 2 * slowdown);
  std::printf("2000 lines of 4000 capitals: %.2f s of processor time\n", capitals.cpu_seconds);
}

}  // namespace
