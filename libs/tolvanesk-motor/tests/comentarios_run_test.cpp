// comentarios and editar-comentarios through `tolvanesk-motor run`: every
// kind of comment made on a page is drawn by pdftoppm and mutool as our
// renderer draws it and listed by pikepdf with its kind and text; comments
// already there are changed; bad options are option errors.
#include "base_testing/ppm_image.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;
namespace fs = std::filesystem;

// Commands are built as one shell string, so paths go through here to survive spaces and quotes.
std::string q(const fs::path& p) { return shell_quote(p.string()); }

const std::string motor = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor";
const std::string renderer = std::string(TOLVANESK_BIN_DIR) + "/tovrin-render";

// The first path is the document and a second one, where given, is the file that goes with it (an
// attachment, a picture or a model). The report is parsed without exceptions: a refusal is plain
// text, so the report is then a discarded value and the tests read the raw output instead. Check
// the status before reading keys of the report.
motor_testing::MotorRun run(const std::string& op, const json& options, const std::vector<fs::path>& in,
                            const fs::path& out) {
  std::string command = motor + " run " + op + " --opcoes " + shell_quote(options.dump()) + " --saida " + q(out);
  for (const fs::path& p : in) command += " " + q(p);
  const auto r = run_command(command, 300);
  return {r.status, json::parse(r.output, nullptr, false), r.output};
}

// Evaluates a Python expression on the saved file and returns what print writes, so the expected
// strings follow Python's own way of writing lists, tuples and booleans. The helper annots(i)
// takes a page from 0 and leaves pop-ups out. An index into it can therefore differ from an
// "indice", which counts the pop-ups and links of the page as well.
std::string pikepdf(const fs::path& file, const std::string& expression) {
  const base_testing::TempDir dir("motor-py");
  // The stream is a temporary that closes at the end of this statement, so the script is whole on
  // disk before Python opens it. Going through a file also spares the expression a round of shell
  // quoting.
  std::ofstream(dir / "read.py") << "import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\n"
                                 << "def annots(i):\n"
                                 << "  return [a for a in pdf.pages[i].get('/Annots', []) if a.Subtype != '/Popup']\n"
                                 << "print(" << expression << ")\n";
  return run_command("/usr/bin/python3 " + q(dir / "read.py") + " " + q(file)).output;
}

// An empty Letter page.
std::string blank_page() {
  // The strings given to make_pdf become objects 1, 2, 3 and so on by their place in the list.
  // References such as "2 0 R" rely on that, here and in the other hand-written files below, so an
  // object put in the middle shifts the ones after it.
  return varnosta::pdf_testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
}

// The page's cells, 150 by 110 points from the top left, four a row.
std::array<double, 2> cell(int k) { return {20.0 + 150 * (k % 4), 20.0 + 110 * (k / 4)}; }
// Gives x0, y0, x1, y1 in points from the top left. Cell 5 is the second of the second row: x is
// 20 + 150 = 170 and y is 20 + 110 = 130, so its default area is 170, 130, 290, 210. The default
// size leaves 30 points free to the next cell.
json area(int k, double w = 120, double h = 80) {
  const auto [x, y] = cell(k);
  return {x, y, x + w, y + h};
}
// A point given by its offset from the corner of the cell, with y growing downwards.
json at(int k, double dx, double dy) {
  const auto [x, y] = cell(k);
  return {x + dx, y + dy};
}

// One of each kind, in its cell, with its text "c-<kind>".
std::vector<std::pair<std::string, json>> every_kind() {
  // The order matters: entry k is drawn in cell k, becomes annotation k of the page and is paired
  // with entry k of the subtypes. A new kind goes at the end of both lists. The cells from 22 on,
  // used by the picture and the measurements, and the count of 22 would then have to move too.
  std::vector<std::pair<std::string, json>> out;
  auto add = [&](std::string kind, json extra) {
    extra["tipo"] = "criar";
    extra["pagina"] = 1;
    extra["especie"] = kind;
    extra["conteudo"] = "c-" + kind;
    out.emplace_back(kind, std::move(extra));
  };
  // The outer braces make a list of one point, because "pontos" is a list even where the kind
  // takes a single place.
  add("nota", {{"pontos", {at(0, 10, 10)}}, {"cor", "#FFD000"}});
  add("realce", {{"retangulos", {area(1, 120, 14)}}, {"cor", "#FFFF00"}});
  add("sublinhado", {{"retangulos", {area(2, 120, 14)}}, {"cor", "#0000FF"}});
  add("tachado", {{"retangulos", {area(3, 120, 14)}}, {"cor", "#FF0000"}});
  add("ondulado", {{"retangulos", {area(4, 120, 14)}}, {"cor", "#00AA00"}});
  add("retangulo", {{"retangulo", area(5)}, {"cor", "#FF0000"}, {"preenchimento", "#FFCCCC"}, {"largura", 2}});
  add("oval", {{"retangulo", area(6)}, {"cor", "#0000FF"}, {"largura", 3}, {"opacidade", 0.5}});
  add("linha", {{"pontos", {at(7, 0, 0), at(7, 120, 80)}}, {"largura", 2}, {"pontas", {"nenhuma", "seta-fechada"}}});
  add("marca-texto", {{"tracos", {{at(8, 0, 40), at(8, 60, 30), at(8, 120, 40)}}}, {"cor", "#FFFF00"}, {"largura", 12}});
  add("lapis", {{"tracos", {{at(9, 0, 0), at(9, 60, 80), at(9, 120, 0)}}}, {"cor", "#AA00AA"}, {"largura", 2}});
  add("caixa-de-texto", {{"retangulo", area(10)}, {"tamanho", 14}});
  add("maquina-de-escrever", {{"retangulo", area(11, 120, 20)}});
  add("marca", {{"retangulo", area(12, 30, 30)}, {"marca", "visto"}});
  add("assinatura-desenhada", {{"tracos", {{at(13, 0, 40), at(13, 30, 10), at(13, 60, 60), at(13, 120, 20)}}}});
  add("carimbo", {{"retangulo", area(14)}, {"carimbo", "Approved"}});
  // The outlines are given as fractions of the rectangle, from 0 to 1, and not in points. Two
  // triangles stand in for letters.
  add("assinatura-digitada",
      {{"retangulo", area(15, 120, 40)}, {"contornos", {{{0, 1}, {0.5, 0}, {1, 1}}, {{0.6, 0.2}, {0.9, 0.2}, {0.9, 0.6}}}}});
  add("tarja", {{"retangulos", {area(16, 120, 20)}}});
  add("poligono", {{"pontos", {at(17, 0, 80), at(17, 60, 0), at(17, 120, 80)}}, {"cor", "#008800"}, {"largura", 2}});
  add("linhas-ligadas", {{"pontos", {at(18, 0, 80), at(18, 60, 0), at(18, 120, 80)}}, {"cor", "#880000"}, {"largura", 2}});
  // The box starts 50 points into the cell, which leaves room for its line on the left. The first
  // point is the knee and the second is where the arrow ends.
  add("chamada", {{"retangulo", {cell(19)[0] + 50, cell(19)[1], cell(19)[0] + 140, cell(19)[1] + 40}},
                  {"pontos", {at(19, 30, 60), at(19, 0, 80)}}, {"tamanho", 10}});
  add("texto-inserido", {{"retangulo", area(20, 14, 14)}});
  add("anexo", {{"pontos", {at(21, 10, 10)}}});
  return out;
}

// The PDF Subtype of each kind, in the order of every_kind().
const std::vector<std::string> subtypes = {
    "Text", "Highlight", "Underline", "StrikeOut", "Squiggly", "Square", "Circle", "Line", "Ink", "Ink", "FreeText",
    "FreeText", "Stamp", "Ink", "Stamp", "Stamp", "Redact", "Polygon", "PolyLine", "FreeText", "Caret", "FileAttachment"};

// The result has the size asked for even where the window leaves the picture: pixels outside are
// filled with white. Two crops with the same window can then be compared pixel by pixel.
base_testing::PpmImage crop(const base_testing::PpmImage& image, int x0, int y0, int w, int h) {
  base_testing::PpmImage out;
  out.width = w;
  out.height = h;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      for (int c = 0; c < 3; ++c) {
        const bool inside = x >= 0 && y >= 0 && x < image.width && y < image.height;
        // Three bytes a pixel, row after row. The index is worked out only for a pixel inside, so
        // the cast never meets a negative row.
        out.rgb.push_back(inside ? image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3 + c] : 255);
      }
    }
  }
  return out;
}

// googletest builds a new fixture for each test, and with it the directory, so tests can reuse
// names such as made.pdf. Calls that only read still have to name an output, and for those the
// tests pass none.pdf.
class CommentsRun : public testing::Test {
 protected:
  // Prepares what the tests share: an empty page, a text file to attach and a small picture of one
  // colour. A fatal failure here keeps the body of the test from running.
  void SetUp() override {
    for (const char* program : {"python3", "pdftoppm", "mutool", "qpdf", "convert"}) TOLVANESK_REQUIRE_PROGRAM(program);
    std::ofstream(dir_ / "blank.pdf", std::ios::binary) << blank_page();
    std::ofstream(dir_ / "nota.txt") << "anexo de teste\n";
    ASSERT_EQ(run_command("convert -size 60x30 xc:'#3366CC' " + q(dir_ / "foto.png")).status, 0);
  }
  base_testing::TempDir dir_{"motor-comentarios"};
};

TEST_F(CommentsRun, EveryKindIsDrawnByThePeersAsWeDrawItAndListedWithItsKindAndText) {
  // "arquivo" is the name under which the second file of the request goes in; the attachment kind
  // needs that file.
  json options{{"arquivo", "nota.txt"}, {"acoes", json::array()}};
  for (const auto& [kind, action] : every_kind()) options["acoes"].push_back(action);
  const auto made = run("editar-comentarios", options, {dir_ / "blank.pdf", dir_ / "nota.txt"}, dir_ / "made.pdf");
  ASSERT_EQ(made.status, 0) << made.output;
  // The report counts the actions done, one for each kind.
  EXPECT_EQ(made.report["feitas"], 22);
  // A picture stamp and the three measurements, with the picture as the
  // second file.
  const json second{
      {"arquivo", "foto.png"},
      {"acoes",
       {{{"tipo", "carimbo-de-imagem"}, {"pagina", 1}, {"retangulo", area(22)}, {"nome", "c-foto"}},
        {{"tipo", "medida"}, {"pagina", 1}, {"medida", "distancia"}, {"pontos", {at(23, 0, 40), at(23, 120, 40)}},
         {"escala", {{"papel", 72}, {"real", 2}, {"unidade", "m"}}}, {"conteudo", "c-distancia"}},
        {{"tipo", "medida"}, {"pagina", 1}, {"medida", "perimetro"}, {"pontos", {at(24, 0, 0), at(24, 120, 0), at(24, 60, 80)}}},
        {{"tipo", "medida"}, {"pagina", 1}, {"medida", "area"}, {"pontos", {at(25, 0, 0), at(25, 120, 0), at(25, 120, 80)}},
         {"preenchimento", "#CCFFCC"}}}}};
  const auto all = run("editar-comentarios", second, {dir_ / "made.pdf", dir_ / "foto.png"}, dir_ / "all.pdf");
  ASSERT_EQ(all.status, 0) << all.output;
  // qpdf exits with 0 only when it finds neither errors nor warnings, so this refuses a file that
  // merely opens.
  EXPECT_EQ(run_command("qpdf --check " + q(dir_ / "all.pdf") + " >/dev/null 2>&1").status, 0);

  // pikepdf reads each with its kind and text.
  std::string expected = "[";
  const auto kinds = every_kind();
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    // Builds the list as Python prints it, a tuple of subtype and text for each comment, so that
    // one comparison covers kind, text and order.
    expected += fmt::format("{}('/{}', 'c-{}')", k == 0 ? "" : ", ", subtypes[k], kinds[k].first);
  }
  // A measurement's text is what it measures: 120 points at 72 points to
  // 2 m; 220 points of lines and 4800 square points at the default inch.
  expected += ", ('/Stamp', 'c-foto'), ('/Line', '3.33 m'), ('/PolyLine', '3.06 in'), ('/Polygon', '0.93 sq in')]\n";
  // The distance is 120 / 72 × 2 = 3.33 m. The perimeter is that of the open line: 120 along the
  // top and 100 down the slope (60 across, 80 down), 220 / 72 = 3.06 in, without the side that
  // would close it. The area is 120 × 80 / 2 = 4800 square points, and 4800 / 5184 = 0.93.
  EXPECT_EQ(pikepdf(dir_ / "all.pdf", "[(str(a.Subtype), str(a.get('/Contents', ''))) for a in annots(0)]"), expected);
  // The three measurements carry a rectilinear measure, and the first is in the unit of its scale.
  // Index 21 is the last of the kinds, the attachment, whose file name is read here. The last
  // value says that no comment was left without an appearance stream, which the drawing below
  // depends on.
  EXPECT_EQ(pikepdf(dir_ / "all.pdf",
                    "[str(a.Measure.Subtype) for a in annots(0) if '/Measure' in a], "
                    "[str(a.Measure.D[0].U) for a in annots(0) if '/Measure' in a][0], "
                    "str(annots(0)[21].FS.F), all('/AP' in a for a in annots(0))"),
            "['/RL', '/RL', '/RL'] m nota.txt True\n");

  // The list of comments names them as the edits do.
  const auto listed = run("comentarios", json::object(), {dir_ / "all.pdf"}, dir_ / "none.pdf");
  ASSERT_EQ(listed.status, 0) << listed.output;
  const json& list = listed.report["comentarios"];
  // The 22 kinds, the picture stamp and three measurements; pop-ups are not listed.
  ASSERT_EQ(list.size(), kinds.size() + 4);
  EXPECT_EQ(list[5]["tipo"], "Square");
  EXPECT_EQ(list[5]["conteudo"], "c-retangulo");
  // The rectangle comes back as it was given, that of cell 5, though the file stores it from the
  // bottom of the page. The list and the edits thus share one system of coordinates.
  EXPECT_EQ(list[5]["retangulo"], json::parse("[170.0,130.0,290.0,210.0]"));

  // Drawn alike, cell by cell, and each cell holds a drawing. Our
  // renderer's picture of the blank page is white.
  ASSERT_EQ(run_command(renderer + " page " + q(dir_ / "all.pdf") + " 1 --dpi 72 -o " + q(dir_ / "ours.ppm")).status, 0);
  // With -singlefile the picture is named exactly poppler.ppm, without a page number.
  ASSERT_EQ(run_command("pdftoppm -r 72 -singlefile " + q(dir_ / "all.pdf") + " " + q(dir_ / "poppler")).status, 0);
  ASSERT_EQ(run_command("mutool draw -q -r 72 -o " + q(dir_ / "mupdf.ppm") + " " + q(dir_ / "all.pdf") + " 1 2>/dev/null").status, 0);
  const auto ours = base_testing::read_ppm(dir_ / "ours.ppm");
  const auto poppler = base_testing::read_ppm(dir_ / "poppler.ppm");
  const auto mupdf = base_testing::read_ppm(dir_ / "mupdf.ppm");
  ASSERT_TRUE(ours && poppler && mupdf);
  // A white picture of the same size, the reference for telling a drawn cell from an empty one.
  base_testing::PpmImage white{ours->width, ours->height, std::vector<std::uint8_t>(ours->rgb.size(), 255)};
  // A higher ratio means closer pictures. The whole page is mostly white and could hide one
  // missing comment, so the loop below compares cell by cell.
  EXPECT_GE(base_testing::psnr(*ours, *poppler), 25);
  EXPECT_GE(base_testing::psnr(*ours, *mupdf), 25);
  // Within a cell of text alone, the readers' different smoothing of the
  // letters' edges weighs more (about 22 dB, the letters in the same places).
  const std::set<std::string> text_only = {"caixa-de-texto", "maquina-de-escrever", "chamada"};
  // The 22 kinds and the four comments of the second request.
  for (int k = 0; k < 26; ++k) {
    const auto [x, y] = cell(k);
    // The window starts 10 points before the cell, so that line ends, arrow heads and thick
    // strokes that pass the rectangle are compared too. It is as wide and high as the step between
    // cells, so neighbouring windows do not overlap.
    const int x0 = static_cast<int>(x) - 10;
    const int y0 = static_cast<int>(y) - 10;
    const auto mine = crop(*ours, x0, y0, 150, 110);
    // The kinds go by name, which also picks their threshold below; the four later ones have just
    // their number.
    const std::string name = k < 22 ? kinds[static_cast<std::size_t>(k)].first : std::to_string(k);
    // Without this check a comment that none of the programs drew would pass, since three white
    // cells agree perfectly.
    EXPECT_LT(base_testing::psnr(mine, crop(white, x0, y0, 150, 110)), 40) << name << " is not drawn";
    const double floor = text_only.contains(name) ? 20 : 25;
    EXPECT_GE(base_testing::psnr(mine, crop(*poppler, x0, y0, 150, 110)), floor) << name << " (pdftoppm)";
    EXPECT_GE(base_testing::psnr(mine, crop(*mupdf, x0, y0, 150, 110)), floor) << name << " (mutool)";
  }
}

// Text boxes, typewriter text and a callout in the standard faces: DA
// names the face, DS and RC (an XHTML body of paragraphs, as readers of
// rich text take it) say it too, pdftoppm and mutool draw the page as we
// do, and once flattened pdftotext reads the words.
// Each note icon the page names is the icon written, and each attachment
// icon too: pikepdf reads the /Name of every note made.
TEST_F(CommentsRun, EachIconNamedIsTheIconWritten) {
  // On the left the word the option takes, on the right the name expected in the PDF. Both strings
  // are spelled out so that a mix-up between two icons shows.
  const std::vector<std::pair<std::string, std::string>> notes = {
      {"comentario", "Comment"}, {"nota", "Note"},          {"ajuda", "Help"},           {"inserir", "Insert"},
      {"chave", "Key"},          {"novo-paragrafo", "NewParagraph"}, {"paragrafo", "Paragraph"},
      {"visto", "Check"},        {"circulo", "Circle"},     {"cruz", "Cross"},           {"mira", "CrossHairs"},
      {"estrela", "Star"},       {"seta-direita", "RightArrow"}, {"seta-acima", "UpArrow"}};
  json options{{"acoes", json::array()}};
  std::string expected = "[";
  // The notes stand in one row 30 points apart; the last of the 14 is at x 430, still on the page.
  for (std::size_t i = 0; i < notes.size(); ++i) {
    options["acoes"].push_back({{"tipo", "criar"},
                                {"pagina", 1},
                                {"especie", "nota"},
                                {"pontos", {{40 + 30 * static_cast<int>(i), 100}}},
                                {"icone", notes[i].first}});
    expected += fmt::format("{}'/{}'", i == 0 ? "" : ", ", notes[i].second);
  }
  expected += "]\n";
  const auto made = run("editar-comentarios", options, {dir_ / "blank.pdf"}, dir_ / "icons.pdf");
  ASSERT_EQ(made.status, 0) << made.output;
  // The order of the actions is the order on the page, so the names can be compared as one list.
  EXPECT_EQ(pikepdf(dir_ / "icons.pdf", "[str(a.Name) for a in annots(0) if a.Subtype == '/Text']"), expected);
}

TEST_F(CommentsRun, TextCommentsTakeTheirFaceInTheirRichTextAndAreDrawnAlike) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  // Builds a text comment with the settings the three boxes share. The face options are merged in
  // last, so a key in them would replace a shared one.
  const auto box = [](std::string kind, json rect, std::string text, json font) {
    json a{{"tipo", "criar"}, {"pagina", 1}, {"especie", std::move(kind)}, {"retangulo", std::move(rect)},
           {"conteudo", std::move(text)}, {"tamanho", 16}, {"cor", "#003399"}};
    a.update(font);
    return a;
  };
  // Bold alone, italic alone, then both. The third names no face and is expected in Helvetica, and
  // its line break has to give two paragraphs.
  const json options{{"acoes",
                      {box("caixa-de-texto", {60, 60, 360, 120}, "Serifa em negrito", {{"fonte", "times"}, {"negrito", true}}),
                       box("maquina-de-escrever", {60, 200, 360, 230}, "Maquina italica", {{"fonte", "courier"}, {"italico", true}}),
                       box("caixa-de-texto", {60, 300, 360, 360}, "Linha um\nLinha dois", {{"negrito", true}, {"italico", true}})}}};
  const auto made = run("editar-comentarios", options, {dir_ / "blank.pdf"}, dir_ / "faces.pdf");
  ASSERT_EQ(made.status, 0) << made.output;
  // Reading RC with an XML parser shows that it is well formed and that its root is a body in the
  // XHTML namespace. The second parse collects the text of each paragraph.
  const std::string read = pikepdf(
      dir_ / "faces.pdf",
      "[(str(a.DA), str(a.DS), __import__('xml.etree.ElementTree', fromlist=['x']).fromstring(str(a.RC).encode()).tag, "
      "[p.text for p in __import__('xml.etree.ElementTree', fromlist=['x']).fromstring(str(a.RC).encode())]) for a in annots(0)]");
  const std::string body = "'{http://www.w3.org/1999/xhtml}body'";
  // The colour #003399 appears twice: as fractions in DA, where 0x33 is 51 / 255 = 0.2 and 0x99 is
  // 153 / 255 = 0.6, and in hexadecimal in DS. The face also appears as a short font name in DA
  // and as words in DS, and the two have to agree.
  EXPECT_EQ(read,
            "[('0 0.2 0.6 rg /TiBo 16 Tf', 'font: bold Times 16pt; text-align:left; color:#003399', " + body +
                ", ['Serifa em negrito']), ('0 0.2 0.6 rg /CoOb 16 Tf', 'font: italic Courier 16pt; text-align:left; "
                "color:#003399', " + body + ", ['Maquina italica']), ('0 0.2 0.6 rg /HeBO 16 Tf', 'font: italic bold "
                "Helvetica 16pt; text-align:left; color:#003399', " + body + ", ['Linha um', 'Linha dois'])]\n");
  ASSERT_EQ(run_command(renderer + " page " + q(dir_ / "faces.pdf") + " 1 --dpi 72 -o " + q(dir_ / "ours.ppm")).status, 0);
  ASSERT_EQ(run_command("pdftoppm -r 72 -singlefile " + q(dir_ / "faces.pdf") + " " + q(dir_ / "poppler")).status, 0);
  ASSERT_EQ(run_command("mutool draw -q -r 72 -o " + q(dir_ / "mupdf.ppm") + " " + q(dir_ / "faces.pdf") + " 1 2>/dev/null").status, 0);
  const auto ours = base_testing::read_ppm(dir_ / "ours.ppm");
  const auto poppler = base_testing::read_ppm(dir_ / "poppler.ppm");
  const auto mupdf = base_testing::read_ppm(dir_ / "mupdf.ppm");
  ASSERT_TRUE(ours && poppler && mupdf);
  base_testing::PpmImage white{ours->width, ours->height, std::vector<std::uint8_t>(ours->rgb.size(), 255)};
  // First that something is drawn at all: blank pictures would also agree with each other.
  EXPECT_LT(base_testing::psnr(*ours, white), 40);
  EXPECT_GE(base_testing::psnr(*ours, *poppler), 25);
  EXPECT_GE(base_testing::psnr(*ours, *mupdf), 25);
  // Flattened, the words are the page's text.
  const auto flat = run("achatar", json{{"campos", false}}, {dir_ / "faces.pdf"}, dir_ / "flat.pdf");
  ASSERT_EQ(flat.status, 0) << flat.output;
  // The dash sends the text to standard output instead of a file.
  const std::string text = run_command("pdftotext " + q(dir_ / "flat.pdf") + " -").output;
  for (const char* words : {"Serifa em negrito", "Maquina italica", "Linha um", "Linha dois"}) {
    EXPECT_NE(text.find(words), std::string::npos) << words << " in " << text;
  }
}

// A note, a drawing and a rectangle, then every change of a comment
// already on the page: the changes land where the page shows them, the
// answer answers, a locked comment refuses changes, and the removed one is
// gone.
TEST_F(CommentsRun, CommentsOnThePageAreChangedAnsweredLockedAndRemoved) {
  // Positions here count from the top left, as in the requests. The tests on the saved file turn
  // them round with the page height of 792.
  const json made_options{{"acoes",
                           {{{"tipo", "criar"}, {"pagina", 1}, {"especie", "nota"}, {"pontos", {{100, 100}}}, {"conteudo", "primeira"}},
                            {{"tipo", "criar"}, {"pagina", 1}, {"especie", "lapis"}, {"tracos", {{{100, 300}, {300, 300}}}}, {"largura", 4}},
                            {{"tipo", "criar"}, {"pagina", 1}, {"especie", "retangulo"}, {"retangulo", {100, 400, 200, 450}}},
                            {{"tipo", "criar"}, {"pagina", 1}, {"especie", "linha"}, {"pontos", {{50, 600}, {150, 650}}}}}}};
  ASSERT_EQ(run("editar-comentarios", made_options, {dir_ / "blank.pdf"}, dir_ / "made.pdf").status, 0);
  const auto listed = run("comentarios", json::object(), {dir_ / "made.pdf"}, dir_ / "none.pdf");
  ASSERT_EQ(listed.status, 0) << listed.output;
  // The note's pop-up is no comment of the list.
  std::vector<int> index;
  // The index is taken from the list rather than assumed: pop-ups hold places among the
  // annotations without being listed, so the third comment listed need not have index 2.
  for (const json& c : listed.report["comentarios"]) index.push_back(c["indice"].get<int>());
  ASSERT_EQ(index.size(), 4u);
  // Takes a comment by its place in the list and fills in the real index. The extra keys come in
  // by value, so one call does not touch another.
  auto change = [&](const std::string& tipo, int which, json extra) {
    extra["tipo"] = tipo;
    extra["pagina"] = 1;
    extra["indice"] = index[static_cast<std::size_t>(which)];
    return extra;
  };
  // One batch mixes several comments and several changes of the same one. The lock comes last,
  // after the note has been edited and answered.
  const json changes{{"acoes",
                      {change("editar", 0, {{"conteudo", "mudada"}}), change("responder", 0, {{"conteudo", "resposta"}, {"autor", "Ana"}}),
                       change("mover", 2, {{"deslocamento", {50, 100}}}), change("apagar", 1, {{"pontos", {{200, 300}}}, {"largura", 10}}),
                       change("estilo", 3, {{"cor", "#00FF00"}, {"largura", 3}, {"pontas", {"seta-aberta", "nenhuma"}}}),
                       change("travar", 0, json::object())}}};
  const auto changed = run("editar-comentarios", changes, {dir_ / "made.pdf"}, dir_ / "changed.pdf");
  ASSERT_EQ(changed.status, 0) << changed.output;
  EXPECT_EQ(changed.report["feitas"], 6);
  // The rectangle moves from y 400–450 to 500–550 measured from the top, which in the file is 792
  // − 550 = 242 to 792 − 500 = 292, and 50 to the right. Rubbing out the middle of the stroke, at
  // x 200, leaves two strokes in the same drawing. 128 is the Locked flag of an annotation. The
  // answer is added at the end and is the one entry with IRT; #00FF00 is stored as 0, 1, 0.
  EXPECT_EQ(pikepdf(dir_ / "changed.pdf",
                    "[str(a.get('/Contents', '')) for a in annots(0)], "
                    "[str(a.T) for a in annots(0) if '/IRT' in a], "
                    "int(annots(0)[0].F) & 128, "
                    "[len(a.InkList) for a in annots(0) if a.Subtype == '/Ink'], "
                    "[round(float(x)) for x in [a for a in annots(0) if a.Subtype == '/Square'][0].Rect], "
                    "[(list(map(float, a.C)), str(a.LE[0]), float(a.BS.W)) for a in annots(0) if a.Subtype == '/Line']"),
            "['mudada', '', '', '', 'resposta'] ['Ana'] 128 [2] [150, 242, 250, 292] "
            "[([0.0, 1.0, 0.0], '/OpenArrow', 3.0)]\n");
  // The list gives the answer and the lock.
  const auto again = run("comentarios", json::object(), {dir_ / "changed.pdf"}, dir_ / "none.pdf");
  ASSERT_EQ(again.status, 0) << again.output;
  const json& list = again.report["comentarios"];
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0]["travado"], true);
  // The answer names its comment by the same index that the edits take, so a caller can go from an
  // answer to its comment without a search.
  EXPECT_EQ(list[4]["responde"], index[0]);
  EXPECT_EQ(list[4]["autor"], "Ana");
  // A locked comment is neither removed nor moved (its text may change);
  // the batch leaves nothing behind.
  const json locked{{"acoes", {change("excluir", 2, json::object()), change("excluir", 0, json::object())}}};
  const auto refused = run("editar-comentarios", locked, {dir_ / "changed.pdf"}, dir_ / "refused.pdf");
  // The first deletion of the batch would have been accepted on its own; the refusal of the second
  // stops the whole batch. The exact text is checked, line break included.
  EXPECT_EQ(refused.output, "edicao: o motor recusou a mudança: the comment is locked\n");
  EXPECT_FALSE(fs::exists(dir_ / "refused.pdf"));
  // The unlocking holds for the next action of the same batch, so no separate request is needed to
  // remove a locked comment.
  const json removed{{"acoes", {change("destravar", 0, json::object()), change("excluir", 0, json::object())}}};
  ASSERT_EQ(run("editar-comentarios", removed, {dir_ / "changed.pdf"}, dir_ / "removed.pdf").status, 0);
  // Five comments less the note leaves four, and its answer goes with it, which leaves the
  // drawing, the rectangle and the line, none with a text.
  EXPECT_EQ(pikepdf(dir_ / "removed.pdf", "[str(a.get('/Contents', '')) for a in annots(0)]"), "['', '', '']\n");
}

// A text box whose text the standard font can't draw shows "?" in its
// place: the report says so, with the character; a text it can draw, and
// a sticky note (whose text is not drawn), says nothing.
TEST_F(CommentsRun, TextTheFontCantDrawIsToldAsItShows) {
  // Both comments hold the Cyrillic word, but only the box draws its text on the page. A warning
  // for the note would be a false alarm.
  const json options{{"acoes",
                      {{{"tipo", "criar"}, {"pagina", 1}, {"especie", "caixa-de-texto"}, {"retangulo", {50, 50, 400, 120}},
                        {"conteudo", "Relatório Привет"}},
                       {{"tipo", "criar"}, {"pagina", 1}, {"especie", "nota"}, {"pontos", {{9, 9}}}, {"conteudo", "Привет"}}}}};
  const auto made = run("editar-comentarios", options, {dir_ / "blank.pdf"}, dir_ / "made.pdf");
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_TRUE(made.report.contains("avisos")) << made.output;
  // Six letters cannot be drawn, yet there is one warning, which names the first of them.
  ASSERT_EQ(made.report["avisos"].size(), 1u) << made.output;
  EXPECT_EQ(made.report["avisos"][0]["mensagem"],
            "a comment on page 1 holds \"П\" (U+041F), which its font can't draw: it shows ? in its place");
  // Looks into the appearance stream itself: after the space come six question marks, one for each
  // letter, and then the end of the string.
  EXPECT_EQ(pikepdf(dir_ / "made.pdf", "b' ' + b'?' * 6 + b')' in annots(0)[0].AP.N.read_bytes()"),
            "True\n");
  const auto edited = run("editar-comentarios",
                          json{{"acoes", {{{"tipo", "editar"}, {"pagina", 1}, {"indice", 0}, {"conteudo", "Relatório"}}}}},
                          {dir_ / "made.pdf"}, dir_ / "edited.pdf");
  ASSERT_EQ(edited.status, 0) << edited.output;
  // The key is absent when there is nothing to tell, not an empty list.
  EXPECT_FALSE(edited.report.contains("avisos")) << edited.output;
}

// An attachment named with folders before its name: a reader that saves
// it (pdfdetach here) writes it where it is asked to, never up the tree.
TEST_F(CommentsRun, AnAttachmentKeepsOnlyItsOwnName) {
  TOLVANESK_REQUIRE_PROGRAM("pdfdetach");
  // The name climbs two folders. The bytes still come from nota.txt, since "arquivo" is only the
  // name to record.
  const json options{{"arquivo", "../../escapou.txt"},
                     {"acoes", {{{"tipo", "criar"}, {"pagina", 1}, {"especie", "anexo"}, {"pontos", {{50, 50}}}}}}};
  const auto made = run("editar-comentarios", options, {dir_ / "blank.pdf", dir_ / "nota.txt"}, dir_ / "anexo.pdf");
  ASSERT_EQ(made.status, 0) << made.output;
  // Three folders deep, so that a climb of two levels from the innermost would land in "a", still
  // within the directory of the test, where the next check looks for it.
  fs::create_directories(dir_ / "a" / "b" / "c");
  const auto saved = run_command("cd " + q(dir_ / "a" / "b" / "c") + " && pdfdetach -saveall " + q(dir_ / "anexo.pdf"));
  ASSERT_EQ(saved.status, 0) << saved.output;
  EXPECT_FALSE(fs::exists(dir_ / "a" / "escapou.txt"));
  std::ifstream kept(dir_ / "a" / "b" / "c" / "escapou.txt");
  // The file is saved under its bare name with its content unchanged.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "anexo de teste\n");
}

// A hostile page: Annots through an array object, comments that answer each
// other in a loop, one without Rect, one with its corners swapped and one
// beyond what the page's view can hold, a link as far, a note whose IRT
// names that link and one grouped with the first (RT Group). Both lists
// give every comment and link, each place a rectangle of numbers or none;
// the last two notes answer no comment.
TEST_F(CommentsRun, HostileListsGiveEveryEntryAndOnlyRealPlaces) {
  // The annotations are objects 5 to 10, so object n has index n − 5. The corner of the square is
  // 1 followed by 300 zeros and that of the link 1 followed by 39 zeros; both are beyond the
  // largest single-precision number, about 3.4 × 10^38.
  std::ofstream(dir_ / "hostile.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 4 0 R >>", "[5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R]",
       "<< /Type /Annot /Subtype /Text /Rect [300 700 100 600] /Contents (a) /IRT 6 0 R /Popup 5 0 R >>",
       "<< /Type /Annot /Subtype /Text /Contents (b) /IRT 5 0 R >>",
       "<< /Type /Annot /Subtype /Square /Rect [1" + std::string(300, '0') + " 0 5 5] /Contents (c) >>",
       "<< /Type /Annot /Subtype /Link /Rect [0 0 1" + std::string(39, '0') + ".5 5] /Dest [3 0 R /Fit] >>",
       "<< /Type /Annot /Subtype /Text /Contents (d) /IRT 8 0 R >>",
       "<< /Type /Annot /Subtype /Text /Contents (e) /RT /Group /IRT 5 0 R >>"});
  const auto comments = run("comentarios", json::object(), {dir_ / "hostile.pdf"}, dir_ / "none.pdf");
  ASSERT_EQ(comments.status, 0) << comments.output;
  std::string places;
  // Writes each comment as its text, then ^ and the index it answers if there is one, then its
  // rectangle or a dash. One string then shows the order, the answers and the missing places
  // together.
  for (const json& c : comments.report["comentarios"]) {
    places += c["conteudo"].get<std::string>() + (c.contains("responde") ? "^" + c["responde"].dump() : "") + " " +
              (c.contains("retangulo") ? c["retangulo"].dump() : "-") + "; ";
  }
  // The swapped corners are put in order and turned to count from the top: 792 − 700 = 92 and 792
  // − 600 = 192. The loop is reported as it stands, a answering 1 and b answering 0, without being
  // followed for ever.
  EXPECT_EQ(places, "a^1 [100.0,92.0,300.0,192.0]; b^0 -; c -; d -; e -; ");
  const auto links = run("links", json::object(), {dir_ / "hostile.pdf"}, dir_ / "none.pdf");
  ASSERT_EQ(links.status, 0) << links.output;
  ASSERT_EQ(links.report["links"].size(), 1u);
  // The index counts all the annotations of the page, so the link after three comments is 3.
  EXPECT_EQ(links.report["links"][0]["indice"], 3);
  EXPECT_FALSE(links.report["links"][0].contains("retangulo"));
}

// Damaged page trees: the comment list (the numbering of the comment and
// content edits) and localizar (the renderer's text of each page) take
// page N to be the same object. Page 3 says A and holds note 110, 4 says B
// (120), 5 says C (130); 6 is a node without Type, 7 a node listing the
// root back, 9 a node that may be listed twice, 10 a /Type /Pages without
// Kids drawn as a page (P, 140).
TEST_F(CommentsRun, DamagedPageTreesNumberPagesAsTheyAreDrawn) {
  // The width of the page is also the text of its note, so a note read back tells which page
  // object it came from. The type is a parameter because object 10 is a page that calls itself
  // Pages.
  auto page = [](const std::string& type, int width, const std::string& contents) {
    return "<< /Type /" + type + " /MediaBox [0 0 " + std::to_string(width) +
           " 300] /Resources << /Font << /F 11 0 R >> >> /Contents " + contents +
           " /Annots [<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (" +
           std::to_string(width) + ") >>] >>";
  };
  // Length is taken from the text itself, so the word can change without breaking the stream. Each
  // page shows WORD and its own letter.
  auto text = [](const std::string& word) {
    const std::string shown = "BT /F 20 Tf 10 100 Td (WORD" + word + ") Tj ET";
    return "<< /Length " + std::to_string(shown.size()) + " >>\nstream\n" + shown + "\nendstream";
  };
  // A node listed twice counts once, so "9 5 9" gives three pages. A page listed twice counts
  // twice, so "3 4 3 5" gives four. An empty string marks the tree that has to be refused.
  const struct {
    std::string kids;
    const char* pages;  // word and note of each page, in order
  } cases[] = {
      {"[3 0 R 6 0 R]", "A110 B120 C130 "},
      {"[3 0 R null 4 0 R 8 5 0 R]", "A110 B120 C130 "},
      {"[3 0 R 7 0 R 5 0 R]", "A110 B120 C130 "},
      {"[9 0 R 5 0 R 9 0 R]", "A110 B120 C130 "},
      {"[3 0 R 4 0 R 3 0 R 5 0 R]", "A110 B120 A110 C130 "},
      {"[3 0 R 10 0 R 5 0 R]", "A110 P140 C130 "},
      // Drawn as page 2, the page written inside Kids has no object: it and
      // the pages after it cannot be numbered, and the list says so.
      {"[3 0 R " + page("Page", 150, "12 0 R") + " 4 0 R 5 0 R]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kids);
    // Count says 3 in each case, even where four pages come out, so the expected numbering can
    // only come from walking Kids. Objects 12 to 16 are the contents, which the pages name
    // directly.
    std::ofstream(dir_ / "tree.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids " + c.kids + " /Count 3 >>",
         page("Page", 110, "13 0 R"), page("Page", 120, "14 0 R"), page("Page", 130, "15 0 R"),
         "<< /Kids [4 0 R 5 0 R] >>", "<< /Type /Pages /Kids [2 0 R 4 0 R] >>", "(no page)",
         "<< /Type /Pages /Kids [3 0 R 4 0 R] >>", page("Pages", 140, "16 0 R"),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", text("I"), text("A"), text("B"),
         text("C"), text("P")});
    const auto comments =
        run("comentarios", json::object(), {dir_ / "tree.pdf"}, dir_ / "none.pdf");
    if (std::string(c.pages).empty()) {
      EXPECT_NE(comments.status, 0);
      EXPECT_NE(comments.output.find("tem uma página escrita dentro de uma lista Kids"),
                std::string::npos)
          << comments.output;
      // localizar reads the pages before it and refuses at that page,
      // naming the page tree.
      const auto found =
          run("localizar", json{{"termos", {"WORDA"}}}, {dir_ / "tree.pdf"}, dir_ / "none.pdf");
      EXPECT_NE(found.status, 0);
      EXPECT_NE(
          found.output.find("página 2: a árvore de páginas está danificada: "
                            "tem uma página escrita dentro de uma lista Kids"),
          std::string::npos)
          << found.output;
      continue;
    }
    ASSERT_EQ(comments.status, 0) << comments.output;
    const auto found = run("localizar", json{{"termos", {"WORDA", "WORDB", "WORDC", "WORDP"}}},
                           {dir_ / "tree.pdf"}, dir_ / "none.pdf");
    ASSERT_EQ(found.status, 0) << found.output;
    // Joins the two numberings under the page number: the letter found by the search, then the
    // note from the list. Were the two to disagree, a mixed entry such as "A120" would come out.
    std::map<int, std::string> pages;
    for (const json& f : found.report["ocorrencias"]) {
      // Drops "WORD" and keeps the letter. The searches go in before the notes so that the letter
      // stands first.
      pages[f["pagina"].get<int>()] += f["texto"].get<std::string>().substr(4);
    }
    for (const json& n : comments.report["comentarios"]) {
      pages[n["pagina"].get<int>()] += n["conteudo"].get<std::string>();
    }
    std::string shown;
    // The map goes by page number, so the entries come out in page order.
    for (const auto& [number, held] : pages) shown += held + " ";
    EXPECT_EQ(shown, c.pages);
  }
}

// A reply written onto another page than its comment is listed as the
// answer to it, by its page and place, and goes with it: qpdf finds
// neither text in the saved file, and the other page keeps its own
// comment and a link that named the deleted one.
TEST_F(CommentsRun, AReplyOnAnotherPageIsListedAndGoesWithItsComment) {
  // The parent (object 4) and its pop-up are on the first page, and its answer is on the second.
  // The link there also names object 4 in IRT, though it is no comment and has to stay.
  std::ofstream(dir_ / "replies.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
       "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /Contents (PARENTSECRET) /Popup 5 0 R >>",
       "<< /Type /Annot /Subtype /Popup /Rect [200 600 400 700] /Parent 4 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R 8 0 R 9 0 R] >>",
       "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /Contents (REPLYSECRET) /IRT 4 0 R >>",
       "<< /Type /Annot /Subtype /Text /Rect [300 700 320 720] /Contents (OTHERKEEP) >>",
       "<< /Type /Annot /Subtype /Link /Rect [300 300 400 320] /IRT 4 0 R /A << /S /URI /URI (https://keep.example) >> >>"});
  const auto listed = run("comentarios", json::object(), {dir_ / "replies.pdf"}, dir_ / "none.pdf");
  ASSERT_EQ(listed.status, 0) << listed.output;
  std::string answers;
  for (const json& c : listed.report["comentarios"]) {
    // Reads as text@page:index^page:index, the second pair being the comment answered. Where the
    // report has no such key the default is a JSON null, printed as "null".
    answers += fmt::format("{}@{}:{}^{}:{}; ", c["conteudo"].get<std::string>(), c["pagina"].dump(), c["indice"].dump(),
                           c.value("responde_pagina", json()).dump(), c.value("responde", json()).dump());
  }
  EXPECT_EQ(answers, "PARENTSECRET@1:0^null:null; REPLYSECRET@2:0^1:0; OTHERKEEP@2:1^null:null; ");
  const json options{{"acoes", {{{"tipo", "excluir"}, {"pagina", 1}, {"indice", 0}}}}};
  const auto deleted = run("editar-comentarios", options, {dir_ / "replies.pdf"}, dir_ / "deleted.pdf");
  ASSERT_EQ(deleted.status, 0) << deleted.output;
  // The plain form of qpdf writes streams and objects uncompressed, so a search of the output
  // would find a text that was left anywhere in the file.
  const std::string saved = run_command("qpdf --qdf " + q(dir_ / "deleted.pdf") + " -").output;
  EXPECT_EQ(saved.find("PARENTSECRET"), std::string::npos);
  EXPECT_EQ(saved.find("REPLYSECRET"), std::string::npos);
  // The first page is counted on its raw list, pop-ups included, so 0 shows that the pop-up of the
  // deleted comment went as well.
  EXPECT_EQ(pikepdf(dir_ / "deleted.pdf",
                    "len(pdf.pages[0].get('/Annots', [])), [str(a.get('/Contents', a.Subtype)) for a in annots(1)]"),
            "0 ['OTHERKEEP', '/Link']\n");
}

// The same page object listed twice in Kids is pages 1 and 2, as qpdf and
// the viewers count them: page 2's comments and links are that object's.
TEST_F(CommentsRun, APageListedTwiceIsItsSecondPageToo) {
  std::ofstream(dir_ / "twice.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
       "<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /Contents (SHAREDNOTE) >>",
       "<< /Type /Annot /Subtype /Link /Rect [300 300 400 320] /A << /S /URI /URI (https://gone.example) >> >>"});
  // Settles first that an independent program counts two pages; the rest of the test asks for page
  // 2.
  ASSERT_EQ(run_command("qpdf --show-npages " + q(dir_ / "twice.pdf")).output, "2\n");
  // The request names only page 2. The address has to be gone from the whole file, because the
  // link belongs to the one object behind both pages.
  const json links{{"acoes", {{{"tipo", "remover-todos"}, {"paginas", {2}}}}}};
  const auto unlinked = run("editar-links", links, {dir_ / "twice.pdf"}, dir_ / "unlinked.pdf");
  ASSERT_EQ(unlinked.status, 0) << unlinked.output;
  EXPECT_EQ(run_command("qpdf --qdf " + q(dir_ / "unlinked.pdf") + " -").output.find("gone.example"), std::string::npos);
  const json moved{{"acoes", {{{"tipo", "mover"}, {"pagina", 2}, {"indice", 0}, {"deslocamento", {10, 0}}}}}};
  const auto shifted = run("editar-comentarios", moved, {dir_ / "twice.pdf"}, dir_ / "moved.pdf");
  ASSERT_EQ(shifted.status, 0) << shifted.output;
  // annots(1) is page 2. Moving 10 to the right takes x from 100–200 to 110–210 and leaves y
  // alone.
  EXPECT_EQ(pikepdf(dir_ / "moved.pdf", "[round(float(x)) for x in annots(1)[0].Rect]"), "[110, 600, 210, 700]\n");
  // The lists and a new comment take page 2 as the edits do.
  const auto comments = run("comentarios", json{{"paginas", {2}}}, {dir_ / "twice.pdf"}, dir_ / "none.pdf");
  ASSERT_EQ(comments.status, 0) << comments.output;
  ASSERT_EQ(comments.report["comentarios"].size(), 1u) << comments.output;
  // The page is reported under the number asked for, not as page 1, where the same object also
  // stands.
  EXPECT_EQ(comments.report["comentarios"][0]["pagina"], 2);
  EXPECT_EQ(comments.report["comentarios"][0]["conteudo"], "SHAREDNOTE");
  const auto listed = run("links", json{{"paginas", {2}}}, {dir_ / "twice.pdf"}, dir_ / "none.pdf");
  ASSERT_EQ(listed.status, 0) << listed.output;
  ASSERT_EQ(listed.report["links"].size(), 1u) << listed.output;
  EXPECT_EQ(listed.report["links"][0]["pagina"], 2);
  const json note{{"acoes", {{{"tipo", "criar"}, {"pagina", 2}, {"especie", "nota"}, {"pontos", {{50, 50}}}, {"conteudo", "NOVA"}}}}};
  const auto made = run("editar-comentarios", note, {dir_ / "twice.pdf"}, dir_ / "made.pdf");
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(pikepdf(dir_ / "made.pdf", "'NOVA' in [str(a.get('/Contents', '')) for a in annots(1)]"), "True\n");
}

// A text box another program wrote with a bold word in its rich text keeps
// it when its size changes: pikepdf reads the span back with the new size.
TEST_F(CommentsRun, ATextBoxKeepsItsBoldWordWhenItsSizeChanges) {
  // The size is written in three places: DA, DS and the style of the body in RC. The bold span
  // names no size, so it takes that of the body.
  std::ofstream(dir_ / "rich.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
       "<< /Type /Annot /Subtype /FreeText /Rect [100 600 300 650] /Contents (Plain BOLD) /DA (1 0 0 rg /Helv 12 Tf) "
       "/DS (font: Helvetica 12.0pt; color:#FF0000) /RC (<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
       "style=\"font-size:12.0pt;color:#FF0000\"><p dir=\"ltr\">Plain <span style=\"font-weight:bold\">BOLD</span></p></body>) >>"});
  const json options{{"acoes", {{{"tipo", "tamanho"}, {"pagina", 1}, {"indice", 0}, {"tamanho", 20}}}}};
  const auto sized = run("editar-comentarios", options, {dir_ / "rich.pdf"}, dir_ / "sized.pdf");
  ASSERT_EQ(sized.status, 0) << sized.output;
  // Splitting at the first > cuts off the XML declaration, so the comparison starts at the body.
  // The colour, the paragraph and the span come back as they were; only the sizes change.
  EXPECT_EQ(pikepdf(dir_ / "sized.pdf", "str(annots(0)[0].RC).split('>', 1)[1], str(annots(0)[0].DS)"),
            "<body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"font-size:20pt;color:#FF0000\"><p dir=\"ltr\">Plain "
            "<span style=\"font-weight:bold\">BOLD</span></p></body> font: Helvetica 20pt; color:#FF0000\n");
}

// The list gives what the list's edits start from: a note's icon (Note
// when it names none, nothing for a name of no icon), the subject, whether
// a text box is a callout and whether a border colour would show on it. A
// border colour on a text box without a border is refused, the file left
// as it was; a callout's takes, its arrow moves alone, its knee kept; a
// rectangle's fill is taken away and is drawn no more.
TEST_F(CommentsRun, TheListGivesWhatItsEditsStartFromAndAnEditThatShowsNothingIsRefused) {
  // Four comments as another program might write them: a note without an icon name, one with an
  // unknown name, a box of width 0 with a cloudy border, and a box that says nothing of its
  // border.
  std::ofstream(dir_ / "others.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>",
       "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Subj (Pergunta) >>",
       "<< /Type /Annot /Subtype /Text /Rect [40 10 60 30] /Name /Dragon >>",
       "<< /Type /Annot /Subtype /FreeText /Rect [100 100 200 150] /DA (0 g /Helv 12 Tf) /BS << /W "
       "0 >> "
       "/BE << /S /C /I 1 >> >>",
       "<< /Type /Annot /Subtype /FreeText /Rect [100 200 200 250] /DA (0 g /Helv 12 Tf) >>"});
  const auto others = run("comentarios", json::object(), {dir_ / "others.pdf"}, dir_ / "none.pdf");
  ASSERT_EQ(others.status, 0) << others.output;
  const json& theirs = others.report["comentarios"];
  ASSERT_EQ(theirs.size(), 4u);
  // The default "-" appears if the key is missing, so a missing icon fails with a readable value
  // and not with an exception.
  EXPECT_EQ(theirs[0].value("icone", "-"), "nota");
  EXPECT_EQ(theirs[0]["assunto"], "Pergunta");
  EXPECT_FALSE(theirs[1].contains("icone"));
  // A cloudy border is drawn 1 point wide; no border entry is a width of 1.
  EXPECT_EQ(theirs[2]["borda"], true);
  EXPECT_EQ(theirs[3]["borda"], true);
  EXPECT_EQ(theirs[3]["chamada"], false);

  // The same list is then read on comments made here: a note, a plain box, a callout and a filled
  // rectangle. The edits below refer to them as 0 to 3.
  const json made_options{{"acoes",
                           {{{"tipo", "criar"},
                             {"pagina", 1},
                             {"especie", "nota"},
                             {"pontos", {{50, 50}}},
                             {"icone", "chave"}},
                            {{"tipo", "criar"},
                             {"pagina", 1},
                             {"especie", "caixa-de-texto"},
                             {"retangulo", {100, 300, 300, 350}},
                             {"conteudo", "caixa"}},
                            {{"tipo", "criar"},
                             {"pagina", 1},
                             {"especie", "chamada"},
                             {"retangulo", {300, 400, 450, 450}},
                             {"pontos", {{280, 480}, {250, 500}}},
                             {"conteudo", "chamada"}},
                            {{"tipo", "criar"},
                             {"pagina", 1},
                             {"especie", "retangulo"},
                             {"retangulo", {100, 100, 200, 200}},
                             {"preenchimento", "#FFFF00"}}}}};
  ASSERT_EQ(run("editar-comentarios", made_options, {dir_ / "blank.pdf"}, dir_ / "made.pdf").status,
            0);
  const auto listed = run("comentarios", json::object(), {dir_ / "made.pdf"}, dir_ / "none.pdf");
  ASSERT_EQ(listed.status, 0) << listed.output;
  const json& ours = listed.report["comentarios"];
  ASSERT_EQ(ours.size(), 4u);
  EXPECT_EQ(ours[0].value("icone", "-"), "chave");
  // No subject was given, so this is the one a new text box receives.
  EXPECT_EQ(ours[1]["assunto"], "Text Box");
  EXPECT_EQ(ours[1]["borda"], false);
  EXPECT_EQ(ours[1]["chamada"], false);
  EXPECT_EQ(ours[2]["borda"], true);
  EXPECT_EQ(ours[2]["chamada"], true);
  // The key belongs to text boxes; for a rectangle it is absent rather than false.
  EXPECT_FALSE(ours[3].contains("borda"));
  EXPECT_EQ(ours[1]["preenchido"], false);
  EXPECT_EQ(ours[3]["preenchido"], true);
  // Wraps one action in a whole request, with the index read from the list. It captures by
  // reference, so it can be used only while that list lives.
  auto edit = [&](const std::string& tipo, int which, json extra) {
    extra["tipo"] = tipo;
    extra["pagina"] = 1;
    extra["indice"] = ours[static_cast<std::size_t>(which)]["indice"];
    return json{{"acoes", {extra}}};
  };

  const auto refused =
      run("editar-comentarios", edit("cor-da-borda", 1, {{"corDaBorda", "#FF0000"}}),
          {dir_ / "made.pdf"}, dir_ / "refused.pdf");
  // A refusal that starts with "opcoes" names the key at fault, while one that starts with
  // "edicao" passes on the engine's own reason. This one is the first kind, though it depends on
  // the comment in the file.
  EXPECT_EQ(refused.output,
            "opcoes: acoes[0].corDaBorda: a caixa de texto não tem borda (a largura dela é 0), não "
            "há borda para colorir\n");
  EXPECT_FALSE(fs::exists(dir_ / "refused.pdf"));
  // Each edit of a batch is judged on the comments as the edits before it
  // leave them: a second one on the page is refused as the first would be,
  // and a box given a width first takes its colour.
  const auto second = run("editar-comentarios",
                          json{{"acoes",
                                {{{"tipo", "cor-da-borda"},
                                  {"pagina", 1},
                                  {"indice", ours[2]["indice"]},
                                  {"corDaBorda", "#00FF00"}},
                                 {{"tipo", "cor-da-borda"},
                                  {"pagina", 1},
                                  {"indice", ours[1]["indice"]},
                                  {"corDaBorda", "#FF0000"}}}}},
                          {dir_ / "made.pdf"}, dir_ / "second.pdf");
  // The message points to the second action, counted from 0, and the valid change of the callout
  // before it is not written either.
  EXPECT_EQ(second.output,
            "opcoes: acoes[1].corDaBorda: a caixa de texto não tem borda (a largura dela é 0), não "
            "há borda para colorir\n");
  EXPECT_FALSE(fs::exists(dir_ / "second.pdf"));
  const auto widened =
      run("editar-comentarios",
          json{{"acoes",
                {{{"tipo", "estilo"}, {"pagina", 1}, {"indice", ours[1]["indice"]}, {"largura", 2}},
                 {{"tipo", "cor-da-borda"},
                  {"pagina", 1},
                  {"indice", ours[1]["indice"]},
                  {"corDaBorda", "#FF0000"}}}}},
          {dir_ / "made.pdf"}, dir_ / "widened.pdf");
  ASSERT_EQ(widened.status, 0) << widened.output;
  // RG is the operator for the stroke colour, so finding "1 0 0 RG" in the appearance shows that
  // the red border is drawn and not merely recorded.
  EXPECT_EQ(pikepdf(dir_ / "widened.pdf",
                    "float(annots(0)[1].BS.W), b'1 0 0 RG' in annots(0)[1].AP.N.read_bytes()"),
            "2.0 True\n");
  // Taking a border colour away shows as it says: nothing to refuse.
  ASSERT_EQ(run("editar-comentarios", edit("cor-da-borda", 1, {{"corDaBorda", nullptr}}),
                {dir_ / "made.pdf"}, dir_ / "uncoloured.pdf")
                .status,
            0);
  ASSERT_EQ(run("editar-comentarios", edit("cor-da-borda", 2, {{"corDaBorda", "#FF0000"}}),
                {dir_ / "made.pdf"}, dir_ / "coloured.pdf")
                .status,
            0);
  // In a callout the border colour is kept in DA next to the text colour: rg for the letters, RG
  // for the line.
  EXPECT_EQ(pikepdf(dir_ / "coloured.pdf",
                    "str(annots(0)[2].DA), b'1 0 0 RG' in annots(0)[2].AP.N.read_bytes()"),
            "0 0 0 rg 1 0 0 RG /Helv 12 Tf True\n");

  const auto moved = run("editar-comentarios", edit("remodelar", 2, {{"pontos", {{200, 600}}}}),
                         {dir_ / "made.pdf"}, dir_ / "arrow.pdf");
  ASSERT_EQ(moved.status, 0) << moved.output;
  // The file lists the arrow end first, then the knee. One point moves the arrow end alone: (200,
  // 600) becomes 200 and 792 − 600 = 192, while the knee given as (280, 480) stays at 280 and 312.
  // The slice leaves out the end at the box.
  EXPECT_EQ(pikepdf(dir_ / "arrow.pdf", "[round(float(x)) for x in annots(0)[2].CL][:4]"),
            "[200, 192, 280, 312]\n");
  const auto one_point = run("editar-comentarios", edit("remodelar", 3, {{"pontos", {{200, 600}}}}),
                             {dir_ / "made.pdf"}, dir_ / "one.pdf");
  // A single point has a meaning for a callout but none for a rectangle, which is changed by its
  // corners.
  EXPECT_EQ(one_point.output,
            "edicao: o motor recusou a mudança: Square comments have no points to move\n");

  ASSERT_EQ(run("editar-comentarios", edit("preenchimento", 3, {{"preenchimento", nullptr}}),
                {dir_ / "made.pdf"}, dir_ / "unfilled.pdf")
                .status,
            0);
  // IC is the fill colour. The stream ends with a line break, so the second to last piece is its
  // last operator: S draws the outline only, without filling.
  EXPECT_EQ(pikepdf(dir_ / "unfilled.pdf",
                    "'/IC' in annots(0)[3], annots(0)[3].AP.N.read_bytes().split(b'\\n')[-2]"),
            "False b'S'\n");
  const auto unfilled =
      run("comentarios", json::object(), {dir_ / "unfilled.pdf"}, dir_ / "none.pdf");
  EXPECT_EQ(unfilled.report["comentarios"][3]["preenchido"], false);
  // Takes a single pixel, the centre of the rectangle that runs from 100 to 200 both ways, at one
  // pixel to the point.
  ASSERT_EQ(run_command("pdftoppm -r 72 -png -x 150 -y 150 -W 1 -H 1 " + q(dir_ / "unfilled.pdf") +
                        " " + q(dir_ / "px"))
                .status,
            0);
  // The same pixel before the change. If this were not yellow, a white one afterwards would prove
  // nothing.
  ASSERT_EQ(run_command("pdftoppm -r 72 -png -x 150 -y 150 -W 1 -H 1 " + q(dir_ / "made.pdf") +
                        " " + q(dir_ / "was"))
                .status,
            0);
  // Without -singlefile pdftoppm adds the page number, hence px-1. The first six digits are red,
  // green and blue; whatever follows them is cut off.
  EXPECT_EQ(run_command("convert " + q(dir_ / "px-1.png") + " -format '%[hex:p{0,0}]' info:")
                .output.substr(0, 6),
            "FFFFFF");
  EXPECT_EQ(run_command("convert " + q(dir_ / "was-1.png") + " -format '%[hex:p{0,0}]' info:")
                .output.substr(0, 6),
            "FFFF00");
}

// A 3D model from its file, with the poster the engine draws.
TEST_F(CommentsRun, ModelFromItsFile) {
  // The length is given because the header holds zero bytes, at which a plain literal would end.
  // What follows is filler.
  std::ofstream(dir_ / "cubo.u3d", std::ios::binary) << std::string("U3D\0\0\0\0\0", 8) << std::string(64, 'x');
  const json options{{"arquivo", "cubo.u3d"},
                     {"acoes", {{{"tipo", "modelo-3d"}, {"pagina", 1}, {"retangulo", {100, 100, 300, 250}}, {"conteudo", "c-3d"}}}}};
  const auto r = run("editar-comentarios", options, {dir_ / "blank.pdf", dir_ / "cubo.u3d"}, dir_ / "model.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  // Reads the raw list of annotations. The key 3DD starts with a digit, so Python can reach it
  // only by index and not as an attribute.
  EXPECT_EQ(pikepdf(dir_ / "model.pdf", "[(str(a.Subtype), str(a.Contents), str(a['/3DD'].Subtype)) for a in pdf.pages[0].Annots]"),
            "[('/3D', 'c-3d', '/U3D')]\n");
  // Not a model.
  std::ofstream(dir_ / "x.u3d") << "not a model";
  // The request still calls the file cubo.u3d, so the name is not enough: the content decides.
  // Finding the prefix at position 0 means that the output starts with it.
  EXPECT_EQ(run("editar-comentarios", options, {dir_ / "blank.pdf", dir_ / "x.u3d"}, dir_ / "x.pdf").output.rfind("edicao: ", 0), 0u);
}

// Each bad option is an option error naming the action and the key, and
// nothing is written.
// A comment that pages 1 and 2 both list, with its pop-up: its text changed
// on page 1 (as UTF-16BE, letters beyond ASCII) shows on page 1 alone, as
// pikepdf and MuPDF read the pages; the rich text of the old words goes.
TEST_F(CommentsRun, ACommentTwoPagesListChangesOnThePageNamed) {
  // Both pages list objects 5 and 6, so writing the new text straight into the comment would
  // change page 2 as well. The old words also stand in RC, which a reader of rich text would go on
  // showing.
  std::ofstream(dir_ / "shared.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>",
       "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /Contents (OLDWORDS) /Popup 6 0 R "
       "/RC (<?xml version=\"1.0\"?><body "
       "xmlns=\"http://www.w3.org/1999/xhtml\"><p><b>OLDWORDS</b></p></body>) >>",
       "<< /Type /Annot /Subtype /Popup /Rect [200 600 400 700] /Parent 5 0 R >>"});
  const json options{
      {"acoes",
       {{{"tipo", "editar"}, {"pagina", 1}, {"indice", 0}, {"conteudo", "Olá — ação ✓"}}}}};
  const auto edited =
      run("editar-comentarios", options, {dir_ / "shared.pdf"}, dir_ / "edited.pdf");
  ASSERT_EQ(edited.status, 0) << edited.output;
  // feff is the byte order mark of UTF-16BE, needed for the dash and the check mark. The three
  // comparisons of object numbers check that, on each page, the comment and its pop-up point to
  // each other, and that the pop-up listed on page 1 is that of the changed comment and not the
  // one page 2 keeps.
  EXPECT_EQ(pikepdf(dir_ / "edited.pdf",
                    "[[str(a.get('/Contents')) for a in annots(i)] for i in (0, 1)], "
                    "bytes(annots(0)[0].Contents)[:2].hex(), '/RC' in annots(0)[0], "
                    "annots(0)[0].Popup.Parent.objgen == annots(0)[0].objgen, "
                    "pdf.pages[0].Annots[1].objgen == annots(0)[0].Popup.objgen, "
                    "annots(1)[0].Popup.Parent.objgen == annots(1)[0].objgen"),
            "[['Olá — ação ✓'], ['OLDWORDS']] feff False True True True\n");
  // A second reader, MuPDF through its Python module, so the result does not rest on pikepdf
  // alone.
  std::ofstream(dir_ / "mupdf_annots.py")
      << "import fitz,sys\nd=fitz.open(sys.argv[1])\n"
      << "print([[a.info['content'] for a in p.annots()] for p in d])\n";
  EXPECT_EQ(
      run_command("/usr/bin/python3 " + q(dir_ / "mupdf_annots.py") + " " + q(dir_ / "edited.pdf"))
          .output,
      "[['Olá — ação ✓'], ['OLDWORDS']]\n");
}

// A comment and its pop-up moved on pages turned by each rotation go right
// and down on the page as shown, as MuPDF shows it (the rectangles taken
// through the page's rotation; the pop-up's as its Rect stands in the file).
TEST_F(CommentsRun, AMoveOnATurnedPageGoesAsThePageIsShown) {
  // Prints two lines for the square, its own rectangle and that of its pop-up, both as seen on the
  // turned page. MuPDF gives the first from the top of the unturned page. The second is read raw
  // from the file, so it is first flipped with the page height. Both then go through the rotation
  // matrix.
  std::ofstream(dir_ / "shown.py")
      << "import fitz,sys\nd=fitz.open(sys.argv[1])\np=d[0]\n"
      << "for a in p.annots(types=[fitz.PDF_ANNOT_SQUARE]):\n"
      << "  r=a.rect*p.rotation_matrix\n"
      << "  print(round(r.x0),round(r.y0),round(r.x1),round(r.y1))\n"
      << "  x0,y0,x1,y1=[float(v) for v in d.xref_get_key(a.popup_xref,'Rect')[1][1:-1].split()]\n"
      << "  h=p.mediabox.height\n"
      << "  q=fitz.Rect(x0,h-y1,x1,h-y0)*p.rotation_matrix\n"
      << "  print(round(q.x0),round(q.y0),round(q.x1),round(q.y1))\n";
  const auto shown = [&](const fs::path& pdf) {
    return run_command("/usr/bin/python3 " + q(dir_ / "shown.py") + " " + q(pdf)).output;
  };
  // The same move is asked for at each rotation and the same result expected, though the numbers
  // written to the file differ from one to the next.
  for (const int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    std::ofstream(dir_ / "turned.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " +
             std::to_string(rotation) + " /Annots [4 0 R 5 0 R] >>",
         "<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /C [1 0 0] /Contents (MOVE) "
         "/Popup 5 0 R >>",
         "<< /Type /Annot /Subtype /Popup /Rect [300 500 400 560] /Parent 4 0 R >>"});
    const json options{
        {"acoes", {{{"tipo", "mover"}, {"pagina", 1}, {"indice", 0}, {"deslocamento", {30, 20}}}}}};
    const auto moved =
        run("editar-comentarios", options, {dir_ / "turned.pdf"}, dir_ / "moved.pdf");
    ASSERT_EQ(moved.status, 0) << moved.output;
    // The two outputs are read side by side. The round in the script keeps small differences of
    // decimals from mattering.
    std::istringstream before(shown(dir_ / "turned.pdf")), after(shown(dir_ / "moved.pdf"));
    for (int box = 0; box < 2; ++box) {
      std::array<int, 4> a{}, b{};
      before >> a[0] >> a[1] >> a[2] >> a[3];
      after >> b[0] >> b[1] >> b[2] >> b[3];
      // Fails when either output had fewer numbers than expected, for example because the script
      // stopped, before the values are compared.
      ASSERT_TRUE(before && after) << shown(dir_ / "moved.pdf");
      // Both corners move by the same amount, so the box keeps its size. Box 0 is the comment and
      // box 1 the pop-up.
      EXPECT_EQ((std::array<int, 4>{b[0] - a[0], b[1] - a[1], b[2] - a[2], b[3] - a[3]}),
                (std::array<int, 4>{30, 20, 30, 20}))
          << "box " << box;
    }
  }
}

// A refusal names the page and the comment as the person counts them, from
// 1: the page the request names and the comment's place among the page's
// annotations (a link there is no comment).
TEST_F(CommentsRun, ARefusalCountsPagesAndCommentsFromOne) {
  // Page 3 holds a link at index 0 and a square at index 1; the other two pages hold nothing.
  std::ofstream(dir_ / "three.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 7 0 R] >>",
       "<< /Type /Annot /Subtype /Link /Rect [300 300 400 320] /A << /S /URI /URI "
       "(https://a.example) >> >>",
       "<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /Contents (KEEP) >>"});
  const std::string refused = "edicao: o motor recusou a mudança: ";
  // The request counts from 0 and the message from 1, so index 0 on page 3 is "comment 1". That
  // place exists, but a link is there. Index 2 is one past the end, and pages 1 and 2 have no
  // comment at any index.
  const struct {
    json action;
    std::string output;
  } cases[] = {
      {{{"tipo", "excluir"}, {"pagina", 3}, {"indice", 0}}, "there is no comment 1 on page 3"},
      {{{"tipo", "editar"}, {"pagina", 3}, {"indice", 2}, {"conteudo", "x"}},
       "there is no comment 3 on page 3"},
      {{{"tipo", "mover"}, {"pagina", 2}, {"indice", 0}, {"deslocamento", {1, 1}}},
       "there is no comment 1 on page 2"},
      {{{"tipo", "responder"}, {"pagina", 1}, {"indice", 4}, {"conteudo", "x"}},
       "there is no comment 5 on page 1"},
      {{{"tipo", "travar"}, {"pagina", 3}, {"indice", 9}}, "there is no comment 10 on page 3"},
  };
  for (const auto& c : cases) {
    // The first action is sound: the refusal of the second leaves the file as it was.
    const json options{
        {"acoes",
         {{{"tipo", "estilo"}, {"pagina", 3}, {"indice", 1}, {"cor", "#FF0000"}}, c.action}}};
    const auto r = run("editar-comentarios", options, {dir_ / "three.pdf"}, dir_ / "none.pdf");
    // Comparing the whole output also shows that only the refusal is printed, with nothing about
    // the first action.
    EXPECT_EQ(r.output, refused + c.output + "\n") << c.action.dump();
  }
  EXPECT_FALSE(fs::exists(dir_ / "none.pdf"));
}

// The file has one page and no comments, yet the cases that name index 0 expect an option error:
// the options are checked before the comment is looked for. The messages are compared whole, since
// a caller shows them as they are.
TEST_F(CommentsRun, BadOptionsAreOptionErrors) {
  struct Case {
    std::string options;
    std::string refusal;
  };
  // An action that is valid by itself. The cases that add one bad key to it can therefore fail
  // only on that key.
  const std::string note = R"("tipo":"criar","pagina":1,"especie":"nota","pontos":[[10,10]])";
  const Case cases[] = {
      {"{}", "acoes: uma lista de mudanças nos comentários"},
      {R"({"acoes":[]})", "acoes: uma lista de mudanças nos comentários"},
      {R"({"acoes":[1]})", "acoes[0].tipo: cada ação é um objeto com o seu tipo"},
      {R"({"acoes":[{"tipo":"criar","especie":"nota"}]})", "acoes[0].pagina: o número da página, de 1 em diante"},
      {R"({"acoes":[{"tipo":"criar","pagina":2,"especie":"nota"}]})", "acoes[0].pagina: a página 2 não existe (o documento tem 1)"},
      {R"({"acoes":[{"tipo":"voar","pagina":1,"indice":0}]})",
       "acoes[0].tipo: \"voar\" (criar, carimbo-de-imagem, medida, escala, modelo-3d, excluir, redesenhar, editar, responder, estado, "
       "marcar, travar, destravar, mover, redimensionar, remodelar, apagar, estilo, preenchimento, cor-da-borda, tamanho ou autor)"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"balao"}]})",
       "acoes[0].especie: \"balao\" (nota, realce, sublinhado, tachado, ondulado, retangulo, oval, linha, marca-texto, lapis, "
       "caixa-de-texto, maquina-de-escrever, marca, assinatura-desenhada, carimbo, assinatura-digitada, tarja, poligono, "
       "linhas-ligadas, chamada, texto-inserido ou anexo)"},
      {"{\"acoes\":[{" + note + R"(,"cor":"azul"}]})", "acoes[0].cor: uma cor como \"#RRGGBB\", ou null para nenhuma"},
      {"{\"acoes\":[{" + note + R"(,"opacidade":2}]})", "acoes[0].opacidade: a opacidade de 0 a 1"},
      {"{\"acoes\":[{" + note + R"(,"largura":-1}]})", "acoes[0].largura: a largura da linha em pontos de 0 a 100"},
      {"{\"acoes\":[{" + note + R"(,"icone":"dragao"}]})",
       "acoes[0].icone: \"dragao\" (comentario, nota, ajuda, inserir, chave, novo-paragrafo, paragrafo, visto, circulo, cruz, "
       "mira, estrela, seta-direita ou seta-acima)"},
      {"{\"acoes\":[{" + note + R"(,"conteudo":5}]})", "acoes[0].conteudo: um texto"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"nota"}]})", "acoes[0].pontos: pelo menos 1 pontos [x, y]"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"nota","pontos":[[1,2],[3,4]]}]})",
       "acoes[0].pontos: um ponto [x, y], onde fica o ícone"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"retangulo","retangulo":[1,2,3]}]})",
       "acoes[0].retangulo: 4 números, em pontos a partir do canto de cima à esquerda (x0, y0, x1, y1)"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"retangulo","retangulo":[1,2,3,1e300]}]})",
       "acoes[0].retangulo: 4 números, em pontos a partir do canto de cima à esquerda (x0, y0, x1, y1)"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"retangulo"}]})", "acoes[0].retangulo: diga onde fica o comentário"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"realce"}]})",
       "acoes[0].retangulos: de 1 a 1000 retângulos [x0, y0, x1, y1] do texto marcado"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"lapis","tracos":[[]]}]})",
       "acoes[0].tracos: um traço tem pelo menos um ponto"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"linha","pontos":[[1,2],[3,4]],"pontas":["nenhuma","bola"]}]})",
       "acoes[0].pontas: \"bola\" (nenhuma, quadrado, circulo, losango, seta-aberta, seta-fechada, traco, "
       "seta-aberta-invertida, seta-fechada-invertida ou barra)"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"carimbo","retangulo":[1,2,3,4],"carimbo":"Lindo"}]})",
       "acoes[0].carimbo: \"Lindo\" (Approved, VNCompleted, Confidential, Draft, Final, ForComment, ForPublicRelease, "
       "VNInformationOnly, NotApproved, NotForPublicRelease, VNPreliminaryResults, VNVoid, VNAccepted, VNInitialHere, "
       "VNRejected, VNSignHere, VNWitness, VNDynApproved, VNDynConfidential, VNDynReceived, VNDynReviewed, VNDynRevised)"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"assinatura-digitada","retangulo":[1,2,3,4],"contornos":[[[0,0],[2,0],[1,1]]]}]})",
       "acoes[0].contornos: os contornos das letras, cada um uma lista de pelo menos 3 pontos [x, y] de 0 a 1 no retângulo"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"anexo","pontos":[[1,2]]}]})",
       "acoes[0].especie: o anexo é o segundo arquivo do pedido"},
      {R"({"acoes":[{"tipo":"carimbo-de-imagem","pagina":1,"retangulo":[1,2,3,4]}]})",
       "acoes[0].tipo: o carimbo de imagem vem no segundo arquivo do pedido"},
      {R"({"acoes":[{"tipo":"medida","pagina":1,"medida":"volume","pontos":[[1,2],[3,4]]}]})",
       "acoes[0].medida: \"volume\" (distancia, perimetro ou area)"},
      {R"({"acoes":[{"tipo":"medida","pagina":1,"medida":"area","pontos":[[1,2],[3,4]]}]})",
       "acoes[0].pontos: pelo menos 3 pontos [x, y]"},
      {R"({"acoes":[{"tipo":"medida","pagina":1,"pontos":[[1,2],[3,4]],"escala":{"papel":72,"real":0,"unidade":"m"}}]})",
       "acoes[0].escala.real: o tamanho real de 1e-09 a 1e+09"},
      {R"({"acoes":[{"tipo":"medida","pagina":1,"pontos":[[1,2],[3,4]],"escala":{"papel":72,"real":1}}]})",
       "acoes[0].escala.unidade: o nome da unidade, como \"m\" ou \"cm\""},
      {R"({"acoes":[{"tipo":"escala","pagina":1}]})", "acoes[0].escala: a escala do desenho"},
      {R"({"acoes":[{"tipo":"modelo-3d","pagina":1,"retangulo":[1,2,3,4]}]})",
       "acoes[0].tipo: o modelo 3D (U3D ou PRC) vem no segundo arquivo do pedido"},
      {R"({"acoes":[{"tipo":"excluir","pagina":1}]})",
       "acoes[0].indice: a posição do comentário entre as anotações da página, de 0 em diante"},
      {R"({"acoes":[{"tipo":"editar","pagina":1,"indice":0}]})", "acoes[0].conteudo: o novo texto do comentário"},
      {R"({"acoes":[{"tipo":"responder","pagina":1,"indice":0,"conteudo":""}]})", "acoes[0].conteudo: o texto da resposta"},
      {R"({"acoes":[{"tipo":"estado","pagina":1,"indice":0,"estado":"talvez"}]})",
       "acoes[0].estado: \"talvez\" (nenhum, aceito, rejeitado, cancelado ou concluido)"},
      {R"({"acoes":[{"tipo":"mover","pagina":1,"indice":0,"deslocamento":[1]}]})",
       "acoes[0].deslocamento: [dx, dy] em pontos, para a direita e para baixo na página como mostrada"},
      {R"({"acoes":[{"tipo":"estilo","pagina":1,"indice":0}]})",
       "acoes[0].tipo: diga o que mudar no estilo (cor, opacidade, largura ou pontas)"},
      {R"({"acoes":[{"tipo":"tamanho","pagina":1,"indice":0,"tamanho":0}]})",
       "acoes[0].tamanho: o tamanho da letra em pontos de 1 a 400"},
      {R"({"acoes":[{"tipo":"autor","pagina":1,"indice":0}]})", "acoes[0].tipo: diga o que mudar (autor, assunto ou icone)"},
      {"{\"acoes\":[{" + note + R"(,"fonte":"times"}]})",
       "acoes[0].fonte: só as caixas de texto, a máquina de escrever e as chamadas escolhem a fonte"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"caixa-de-texto","retangulo":[1,2,90,40],"fonte":"arial"}]})",
       "acoes[0].fonte: \"arial\" (helvetica, times ou courier)"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"especie":"chamada","retangulo":[1,2,90,40],"pontos":[[0,50],[0,60]],"negrito":"sim"}]})",
       "acoes[0].negrito: true ou false"},
      {R"({"acoes":[{"tipo":"redesenhar","pagina":1}]})",
       "acoes[0].indice: a posição do comentário entre as anotações da página, de 0 em diante"},
  };
  for (const Case& c : cases) {
    // Only the document goes in, which is what the cases about a missing second file rely on.
    // Parsing the text first means that a case has to be valid JSON; a slip in one throws instead
    // of reaching the program.
    const auto r = run("editar-comentarios", json::parse(c.options), {dir_ / "blank.pdf"}, dir_ / "none.pdf");
    EXPECT_EQ(r.output, "opcoes: " + c.refusal + "\n") << c.options;
  }
  // The second file's name is read only when that file comes.
  const json long_name{
      {"arquivo", std::string(501, 'n')},
      {"acoes",
       {{{"tipo", "criar"}, {"pagina", 1}, {"especie", "anexo"}, {"pontos", {{50, 50}}}}}}};
  // 501 letters, one over the limit. Here the second file is given, so its name is read and
  // refused.
  EXPECT_EQ(run("editar-comentarios", long_name, {dir_ / "blank.pdf", dir_ / "nota.txt"},
                dir_ / "none.pdf")
                .output,
            "opcoes: arquivo: texto com mais de 500 caracteres\n");
  EXPECT_FALSE(fs::exists(dir_ / "none.pdf"));
  // Reading checks its options too: page 3 of a document with one page is refused with the same
  // prefix.
  EXPECT_EQ(run("comentarios", json{{"paginas", {3}}}, {dir_ / "blank.pdf"}, dir_ / "none.pdf").output.rfind("opcoes: paginas", 0), 0u);
}

// A comment on a signed file is an update after the signed bytes: pdfsig
// still finds the signature valid and the report tells of no signature
// broken. A file behind a password the request does not give is not read.
TEST_F(CommentsRun, SignedFilesKeepTheirSignatureAndLockedFilesAreRefused) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  TOLVANESK_REQUIRE_CORPUS();
  const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";
  const json note{{"acoes", {{{"tipo", "criar"}, {"pagina", 1}, {"especie", "nota"}, {"pontos", {{100, 100}}}, {"conteudo", "visto"}}}}};
  // The signature covers a range of bytes of the original file, so the edit has to add after them;
  // rewriting the file would break it.
  const auto r = run("editar-comentarios", note, {corpus + "signed/pyhanko-sig-no-signed-attrs.pdf"}, dir_ / "signed.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  // The whole report is compared, so one more key, such as a notice about a signature, would fail
  // the test.
  EXPECT_EQ(r.report, json::parse(R"({"feitas":1})"));
  EXPECT_NE(run_command("pdfsig " + q(dir_ / "signed.pdf")).output.find("Signature Validation: Signature is Valid."), std::string::npos);
  // Keeps to notes, so other annotations of the signed file do not enter the comparison.
  EXPECT_EQ(pikepdf(dir_ / "signed.pdf", "[str(a.Contents) for a in annots(0) if a.Subtype == '/Text']"), "['visto']\n");
  const std::string locked = corpus + "pypdf/005-libreoffice-writer-password/libreoffice-writer-password.pdf";
  for (const char* op : {"comentarios", "editar-comentarios"}) {
    // Reading and editing give the same message, word for word, and both get the same options,
    // since the password is what stops them.
    EXPECT_EQ(run(op, note, {locked}, dir_ / "x.pdf").output, "senha: o PDF está protegido por senha\n") << op;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.pdf"));
}

}  // namespace
