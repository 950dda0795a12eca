// links, editar-links, achatar, corrigir-linhas-finas, acessibilidade and
// marcar-acessibilidade through `tolvanesk-motor run`, their outputs judged
// by pikepdf, pdftoppm and qpdf.
#include "base_testing/ppm_image.hpp"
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

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";
// The tests rely on its four pages: a link to page 4 is accepted and page 5 is refused.
const std::string four_pages = corpus + "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";

// Paths go into command lines as text, so each must be quoted to reach the program as one
// argument.
std::string q(const fs::path& p) { return shell_quote(p.string()); }

// Takes the operation, its options as JSON text, the input and the output path. The tests read
// back the exit status, the printed output and the parsed report.
constexpr auto run = motor_testing::run_motor;

// Runs a short Python script on the file and returns what it prints. The expression is pasted
// inside print(...), so several parts split by commas come out with a space between them, and the
// expected strings end in a newline. In the script, idx turns a page's object number into its
// index from 0, links(i) keeps the link annotations of page i, and tags walks the structure tree
// from parent to child.
std::string pikepdf(const fs::path& file, const std::string& expression) {
  const base_testing::TempDir dir("motor-py");
  // The stream is a temporary, destroyed at the end of this statement, which closes the file. Held
  // in a named variable, it could still have unwritten text when Python starts.
  std::ofstream(dir / "read.py") << "import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\n"
                                 << "idx={p.objgen:i for i,p in enumerate(pdf.pages)}\n"
                                 << "def links(i):\n"
                                 << "  return [a for a in pdf.pages[i].get('/Annots', []) if a.Subtype == '/Link']\n"
                                 << "def tags(node, out):\n"
                                 << "  kids = node.get('/K')\n"
                                 << "  kids = kids if isinstance(kids, pikepdf.Array) else [kids] if kids is not None else []\n"
                                 << "  for k in kids:\n"
                                 << "    if isinstance(k, pikepdf.Dictionary) and '/S' in k:\n"
                                 << "      out.append(str(k.S)); tags(k, out)\n"
                                 << "  return out\n"
                                 << "print(" << expression << ")\n";
  return run_command("/usr/bin/python3 " + q(dir / "read.py") + " " + q(file)).output;
}

// Binary mode keeps the bytes as given, since a changed line ending would shift the offsets inside
// a PDF. The temporary stream is closed before the function returns, so the file can be used at
// once.
void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// One page of Helvetica lines.
std::string page_of_lines(const std::vector<std::string>& lines, const std::string& extra = "") {
  // The first line sits at y = 720 and each later one 20 points lower: 720, 700, 680. The text
  // goes between parentheses without escaping, so a line must not hold a backslash or an unmatched
  // parenthesis.
  std::string content = "BT /F1 12 Tf 72 720 Td";
  for (const std::string& l : lines) content += " (" + l + ") Tj 0 -20 Td";
  // The extra operators come after ET because paths may not be drawn inside a text object.
  content += " ET" + extra;
  // The objects are numbered by their place in this list, which the references rely on: 4 0 R is
  // the content and 5 0 R the font. An object put in the middle would shift them.
  return varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

class EditsRun : public testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE_PROGRAM("qpdf");
    TOLVANESK_REQUIRE_PROGRAM("python3");
    TOLVANESK_REQUIRE_CORPUS();
  }
  base_testing::TempDir dir_{"motor-edicoes"};
};

TEST_F(EditsRun, LinksAddedOpenTheirTargetsAndAreListedChangedAndRemoved) {
  // The second area is given with its x values reversed, 300 before 72, and must still be stored
  // from left to right. With an A4 height of 841.89, y from 100 to 120 becomes 841.89 - 120 =
  // 721.89 up to 741.89. The space in the address is stored as %20.
  const auto added = run("editar-links",
                         R"({"acoes":[{"tipo":"adicionar","pagina":1,"retangulo":[72,100,300,120],"endereco":"https://tolvanesk.example/a b"},
                                       {"tipo":"adicionar","pagina":2,"retangulo":[300,700,72,720],"paraPagina":4,"borda":true}]})",
                         four_pages, dir_ / "links.pdf");
  ASSERT_EQ(added.status, 0) << added.output;
  EXPECT_EQ(added.report["feitas"], 2);
  // The areas come as the page shows them, from its top left: in the A4
  // page's own space they are counted from the bottom.
  EXPECT_EQ(pikepdf(dir_ / "links.pdf",
                    "[(str(a.A.S), str(a.A.URI), [round(float(x), 2) for x in a.Rect]) for a in links(0)], "
                    "[(idx[a.Dest[0].objgen], str(a.Dest[1]), [round(float(x), 2) for x in a.Rect], float(a.BS.W)) for a in links(1)]"),
            "[('/URI', 'https://tolvanesk.example/a%20b', [72.0, 721.89, 300.0, 741.89])] "
            "[(3, '/Fit', [72.0, 121.89, 300.0, 141.89], 1.0)]\n");
  EXPECT_EQ(run_command("qpdf --check " + q(dir_ / "links.pdf")).status, 0);
  // The list names each link as editar-links does.
  const auto listed = run("links", "", dir_ / "links.pdf", dir_ / "none.pdf");
  ASSERT_EQ(listed.status, 0) << listed.output;
  ASSERT_EQ(listed.report["links"].size(), 2u);
  const auto& first = listed.report["links"][0];
  EXPECT_EQ(first["pagina"], 1);
  EXPECT_EQ(first["destino"]["endereco"], "https://tolvanesk.example/a%20b");
  // The way back undoes the flip, so an area read from the list can be sent again in an edit
  // unchanged.
  EXPECT_EQ(first["retangulo"], nlohmann::json::parse("[72.0,100.0,300.0,120.0]"));
  EXPECT_EQ(listed.report["links"][1]["destino"]["pagina"], 4);
  // The index is taken from the list and not assumed, because it counts all annotations of the
  // page and not just links.
  const std::string index = std::to_string(first["indice"].get<int>());
  const auto changed = run("editar-links",
                           R"({"acoes":[{"tipo":"mudar","pagina":1,"indice":)" + index +
                               R"(,"paraPagina":3},{"tipo":"remover","pagina":2,"indice":)" +
                               std::to_string(listed.report["links"][1]["indice"].get<int>()) + "}]}",
                           dir_ / "links.pdf", dir_ / "changed.pdf");
  ASSERT_EQ(changed.status, 0) << changed.output;
  // Page 3 has index 2. A link holds either an action or a destination, so giving it a page must
  // also take away /A; with both present, a viewer could still open the old address.
  EXPECT_EQ(pikepdf(dir_ / "changed.pdf", "[idx[a.Dest[0].objgen] for a in links(0)], '/A' in links(0)[0], len(links(1))"),
            "[2] False 0\n");
}

// A LaTeX link framed in red with Border, and one of another program with
// a dashed frame, a push highlight and the lines it covers: a change of
// the colour alone, or of the frame alone, keeps the rest of the look, and
// a new area drops the old lines.
TEST_F(EditsRun, ChangingPartOfALinksLookKeepsTheRest) {
  // The two links state their frames in different ways, the first with /Border and the second with
  // a /BS dictionary, so both forms are read by the changes below.
  write(dir_ / "in.pdf",
        varnosta::pdf_testing::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
             "<< /Type /Annot /Subtype /Link /Rect [100 600 300 640] /Border [0 0 1] /H /I /C [1 0 0] "
             "/A << /S /URI /URI (https://ctan.org/) >> >>",
             "<< /Type /Annot /Subtype /Link /Rect [100 500 300 540] /BS << /W 2 /S /D /D [2 1] >> /H /P "
             "/C [0 0 1] /QuadPoints [110 530 200 530 110 510 200 510] /Dest [3 0 R /Fit] >>"}));
  // Actions run in order on the same document: the second link first loses its frame, then gets a
  // new colour, and the later step must not bring the frame back.
  const auto r = run("editar-links",
                     R"({"acoes":[{"tipo":"mudar","pagina":1,"indice":0,"cor":"#00FF00"},
                                  {"tipo":"mudar","pagina":1,"indice":1,"borda":false},
                                  {"tipo":"mudar","pagina":1,"indice":1,"cor":"#000000"}]})",
                     dir_ / "in.pdf", dir_ / "look.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string look =
      "[(float(a.BS.W), str(a.BS.S), [float(x) for x in a.BS.get('/D', [])], str(a.H), [float(x) for x in a.C],"
      " '/QuadPoints' in a) for a in links(0)]";
  // The first link's frame is now in /BS with the width 1 that /Border gave it. On the second,
  // taking the frame away sets the width to 0 but leaves the dash pattern, and /QuadPoints stays
  // because the area did not change.
  EXPECT_EQ(pikepdf(dir_ / "look.pdf", look),
            "[(1.0, '/S', [], '/I', [0.0, 1.0, 0.0], False), (0.0, '/D', [2.0, 1.0], '/P', [0.0, 0.0, 0.0], True)]\n");
  // Starts again from in.pdf and not look.pdf, so the width is still the 2 of the source.
  const auto moved = run("editar-links", R"({"acoes":[{"tipo":"mudar","pagina":1,"indice":1,"retangulo":[50,50,400,400]}]})",
                         dir_ / "in.pdf", dir_ / "moved.pdf");
  ASSERT_EQ(moved.status, 0) << moved.output;
  EXPECT_EQ(pikepdf(dir_ / "moved.pdf", "'/QuadPoints' in links(0)[1], float(links(0)[1].BS.W)"), "False 2.0\n");
  // After every link is removed, a link added over a square and changed in
  // colour alone keeps the frame it was given: its place is the square's
  // next, not that of the frameless link the page had there.
  write(dir_ / "square.pdf",
        varnosta::pdf_testing::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
             "<< /Type /Annot /Subtype /Link /Rect [100 600 300 640] /Border [0 0 0] /Dest [3 0 R /Fit] >>",
             "<< /Type /Annot /Subtype /Square /Rect [100 500 300 540] >>"}));
  // Indices refer to the state left by the actions before. Once every link is removed, the square
  // is annotation 0 and the new link is 1, the same index the frameless link could not have had.
  const auto again = run("editar-links",
                         R"({"acoes":[{"tipo":"remover-todos"},
                                      {"tipo":"adicionar","pagina":1,"retangulo":[72,100,300,120],"paraPagina":1,"borda":true},
                                      {"tipo":"mudar","pagina":1,"indice":1,"cor":"#00FF00"}]})",
                         dir_ / "square.pdf", dir_ / "again.pdf");
  ASSERT_EQ(again.status, 0) << again.output;
  // A width of 0 would mean that the look of the removed link had been carried over to the new
  // one.
  EXPECT_EQ(pikepdf(dir_ / "again.pdf", "[(float(a.BS.W), [float(x) for x in a.C]) for a in links(0)]"),
            "[(1.0, [0.0, 1.0, 0.0])]\n");
}

// A link that two pages list (one object in both /Annots) moved on page 1
// stays where it was on page 2.
TEST_F(EditsRun, ALinkTwoPagesListChangesOnThePageNamedOnly) {
  // Object 5 stands in the /Annots of both pages, so writing to it in place would move the link on
  // page 2 as well.
  write(dir_ / "in.pdf",
        varnosta::pdf_testing::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
             "<< /Type /Annot /Subtype /Link /Rect [100 600 300 640] /Dest [3 0 R /Fit] >>"}));
  const auto r = run(
      "editar-links",
      R"({"acoes":[{"tipo":"mudar","pagina":1,"indice":0,"retangulo":[50,50,150,100],"paraPagina":2}]})",
      dir_ / "in.pdf", dir_ / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(run_command("qpdf --check " + q(dir_ / "out.pdf")).status, 0);
  // On a page 792 high, 50 to 100 from the top becomes 692 to 742 from the bottom. The changed
  // link is a separate object that names page index 0 in /P; the one on page 2 keeps its area, its
  // target and its lack of /P.
  EXPECT_EQ(pikepdf(dir_ / "out.pdf",
                    "[([float(x) for x in a.Rect], idx[a.Dest[0].objgen], idx.get(a.P.objgen) if "
                    "'/P' in a else None) for i in range(2) for a in links(i)]"),
            "[([50.0, 692.0, 150.0, 742.0], 1, 0), ([100.0, 600.0, 300.0, 640.0], 0, None)]\n");
}

TEST_F(EditsRun, WebAddressesFoundInTheText) {
  write(dir_ / "in.pdf", page_of_lines({"Site: www.tolvanesk.example/ajuda.", "Sem endereco aqui",
                                        "E https://exemplo.org/x?y=1 tambem"}));
  const auto r = run("editar-links", R"({"acoes":[{"tipo":"da-web"}]})", dir_ / "in.pdf", dir_ / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(pikepdf(dir_ / "out.pdf", "sorted(str(a.A.URI) for a in links(0))"),
            "['http://www.tolvanesk.example/ajuda', 'https://exemplo.org/x?y=1']\n");
  // Only the area given: the lower line's address; then nothing is left.
  const auto area = run("editar-links", R"({"acoes":[{"tipo":"da-web","retangulo":[0,100,612,130]}]})", dir_ / "in.pdf",
                        dir_ / "area.pdf");
  ASSERT_EQ(area.status, 0) << area.output;
  // The baselines at 720, 700 and 680 lie 72, 92 and 112 points from the top. The area from 100 to
  // 130 therefore takes in just the third line.
  EXPECT_EQ(pikepdf(dir_ / "area.pdf", "[str(a.A.URI) for a in links(0)]"), "['https://exemplo.org/x?y=1']\n");
  // Reads out.pdf, where both addresses already carry links; these are not found a second time, so
  // the edit is refused instead of stacking links.
  EXPECT_EQ(run("editar-links", R"({"acoes":[{"tipo":"da-web"}]})", dir_ / "out.pdf", dir_ / "none.pdf").output,
            "edicao: o motor recusou a mudança: no web addresses were found\n");
}

TEST_F(EditsRun, BadLinkEditsAreOptionErrors) {
  struct Case {
    std::string options, refusal;
  };
  const std::string refused = "edicao: o motor recusou a mudança: ";
  // Two kinds of refusal appear. Those that start with "opcoes:" name the faulty option, while
  // "edicao:" passes on the engine's own words, where index 0 is called comment 1. The script
  // address has a leading space and mixed capitals, which must not hide its scheme. Its literal
  // uses the delimiter j because the text holds a parenthesis followed by a quote, which would end
  // a plain raw string.
  const Case cases[] = {
      {"", "opcoes: acoes: uma lista de mudanças nos links"},
      {R"({"acoes":[]})", "opcoes: acoes: uma lista de mudanças nos links"},
      {R"({"acoes":[3]})", "opcoes: acoes[0].tipo: cada ação é um objeto com o seu tipo"},
      {R"({"acoes":[{"tipo":"pintar"}]})",
       "opcoes: acoes[0].tipo: \"pintar\" (adicionar, mudar, remover, remover-todos ou da-web)"},
      {R"({"acoes":[{"tipo":"adicionar","pagina":5,"retangulo":[0,0,9,9],"endereco":"a.b"}]})",
       "opcoes: acoes[0].pagina: a página 5 não existe (o documento tem 4)"},
      {R"({"acoes":[{"tipo":"adicionar","pagina":1,"retangulo":[0,0,9],"endereco":"a.b"}]})",
       "opcoes: acoes[0].retangulo: 4 números, em pontos a partir do canto de cima à esquerda (x0, "
       "y0, x1, y1)"},
      {R"({"acoes":[{"tipo":"adicionar","pagina":1,"retangulo":[0,0,9,9]}]})",
       "opcoes: acoes[0].endereco: escolha um endereço da web ou uma página"},
      {R"({"acoes":[{"tipo":"adicionar","pagina":1,"retangulo":[0,0,9,9],"endereco":"a","paraPagina":2}]})",
       "opcoes: acoes[0].endereco: um link leva a um endereço ou a uma página, não aos dois"},
      {R"({"acoes":[{"tipo":"adicionar","pagina":1,"retangulo":[0,0,9,9],"endereco":"a","cor":"azul"}]})",
       "opcoes: cor: \"azul\" não é uma cor #RRGGBB"},
      {R"({"acoes":[{"tipo":"mudar","pagina":1,"indice":0}]})",
       "opcoes: acoes[0].tipo: diga o que mudar no link (retangulo, endereco, paraPagina, cor ou "
       "borda)"},
      {R"({"acoes":[{"tipo":"remover","pagina":1}]})",
       "opcoes: acoes[0].indice: a posição do link entre as anotações da página, de 0 em diante"},
      {R"({"acoes":[{"tipo":"da-web","paginas":[9]}]})",
       "opcoes: acoes[0].paginas: a página 9 não existe (o documento tem 4)"},
      {R"({"acoes":[{"tipo":"adicionar","pagina":1,"retangulo":[0,0,1,9],"endereco":"a.b"}]})",
       refused + "the link area is too small or too large"},
      {R"({"acoes":[{"tipo":"adicionar","pagina":1,"retangulo":[0,0,9,9],"endereco":"  "}]})",
       refused + "type the web address first"},
      {R"({"acoes":[{"tipo":"remover","pagina":1,"indice":0}]})",
       refused + "there is no comment 1 on page 1"},
      // An address that would run a script or open a local file or program.
      {R"j({"acoes":[{"tipo":"adicionar","pagina":1,"retangulo":[0,0,9,9],"endereco":" JavaScript:app.alert(1)"}]})j",
       refused + "a link opens web, mail or telephone addresses (http, https, ftp, mailto, tel), "
                 "not \"javascript:\" ones"},
      {R"({"acoes":[{"tipo":"adicionar","pagina":1,"retangulo":[0,0,9,9],"endereco":"file:///etc/passwd"}]})",
       refused + "a link opens web, mail or telephone addresses (http, https, ftp, mailto, tel), "
                 "not \"file:\" ones"},
  };
  for (const Case& c : cases) {
    const auto r = run("editar-links", c.options, four_pages, dir_ / "none.pdf");
    // Both kinds of refusal share exit status 2, so the text alone tells them apart. The options
    // are printed on failure to show which case broke.
    EXPECT_EQ(r.status, 2) << c.options;
    EXPECT_EQ(r.output, c.refusal + "\n") << c.options;
  }
  // All cases name the same output, so one look at the end covers them: a refused edit must leave
  // no file behind.
  EXPECT_FALSE(fs::exists(dir_ / "none.pdf"));
}

TEST_F(EditsRun, FlattenedCommentsAreDrawnAndGoneFromAnnots) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  const std::string annotated = corpus + "qpdf/qpdf/qtest/qpdf/form-fields-and-annotations.pdf";
  // Links, popups and form widgets are left out of the count, as they are not comments. The same
  // expression is used before and after flattening.
  const std::string markups =
      "sum(1 for p in pdf.pages for a in p.get('/Annots', []) if a.Subtype not in ('/Link', '/Popup', '/Widget'))";
  // Fixes the starting count, so that the 0 found later shows that comments went away and not that
  // there were none.
  ASSERT_EQ(pikepdf(annotated, markups), "5\n");
  const auto r = run("achatar", R"({"campos":false})", annotated, dir_ / "flat.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["comentarios"], 5);
  EXPECT_EQ(r.report["campos"], 0);
  // They carry no flags, so they did not print, and now do: the answer
  // says so.
  ASSERT_TRUE(r.report.contains("avisos")) << r.report.dump();
  EXPECT_EQ(r.report["avisos"][0]["texto"],
            "5 comentários marcados para não sair na impressão foram desenhados na página e agora "
            "saem na "
            "impressão.")
      << r.report.dump();
  EXPECT_EQ(pikepdf(dir_ / "flat.pdf", markups), "0\n");
  EXPECT_EQ(run_command("qpdf --check " + q(dir_ / "flat.pdf")).status, 0);
  // pdftoppm draws the page as it drew it with its comments, and now draws
  // the comments even when it leaves annotations out.
  auto draw = [&](const fs::path& file, const std::string& name, bool annotations) {
    // With -singlefile, pdftoppm draws one page and adds no page number to the name, so the
    // picture is exactly name.ppm.
    run_command("pdftoppm -r 40 -singlefile " + std::string(annotations ? "" : "-hide-annotations ") + q(file) + " " +
                q(dir_ / name));
    return base_testing::read_ppm(dir_ / (name + ".ppm"));
  };
  const auto before = draw(annotated, "before", true);
  const auto before_bare = draw(annotated, "before-bare", false);
  const auto after = draw(dir_ / "flat.pdf", "after", true);
  const auto after_bare = draw(dir_ / "flat.pdf", "after-bare", false);
  ASSERT_TRUE(before && before_bare && after && after_bare);
  // With a peak of 255, 35 dB is a root mean square error of about 4.5 levels, which leaves room
  // for small differences in edge smoothing. The next check asks for the opposite: with
  // annotations hidden, the page must differ, since the comments are now part of its content.
  EXPECT_GE(base_testing::psnr(*before, *after), 35);
  EXPECT_LT(base_testing::psnr(*before_bare, *after_bare), 35);
  // Fields: the form's widgets go, its values stay drawn; the two text
  // boxes without the Print flag are drawn too, and print now. The answer
  // counts the 14 fields pdftk lists, not their 20 widgets.
  const std::string fields = corpus + "qpdf/qpdf/qtest/qpdf/fields-two-pages.pdf";
  const auto f = run("achatar", R"({"comentarios":false})", fields, dir_ / "fields.pdf");
  ASSERT_EQ(f.status, 0) << f.output;
  EXPECT_EQ(f.report["campos"].get<int>(), 14);
  // Widgets and fields are counted apart because they live in two places: the /Annots of the pages
  // and the form's /Fields list. Clearing one would not clear the other.
  EXPECT_EQ(pikepdf(dir_ / "fields.pdf",
                    "sum(1 for p in pdf.pages for a in p.get('/Annots', []) if a.Subtype == '/Widget'), "
                    "len(pdf.Root.AcroForm.get('/Fields', []))"),
            "0 0\n");
  // The radio group r1 holds 2 while all three of its buttons show on: the
  // page keeps what viewers show, and the report says so.
  ASSERT_EQ(f.report["avisos"].size(), 2u) << f.report.dump();
  EXPECT_EQ(f.report["avisos"][0]["texto"],
            "2 campos marcados para não sair na impressão foram desenhados na página e agora saem "
            "na impressão.");
  // The notices are checked by position, so their order counts: printing first, then the buttons.
  EXPECT_EQ(f.report["avisos"][1]["mensagem"],
            "1 button field(s) were flattened as their widgets showed them, not as their values "
            "said: r1 (value 2, "
            "shown 1 2 3)");
  // A form that asks viewers to draw its fields again is flattened with the
  // values drawn, not with its stored looks, which show none of them.
  const std::string stale = corpus + "qpdf/qpdf/qtest/qpdf/need-appearances.pdf";
  const fs::path plain = dir_ / "plain-values.pdf";
  // The helper serves here to change a file. The list is built only for its side effect of setting
  // the value of text2, and the save runs as the second argument of print. The quoted path doubles
  // as a Python string.
  pikepdf(stale, "[setattr(f, 'V', pikepdf.String('salada')) for f in pdf.Root.AcroForm.Fields if str(f.get('/T')) == "
                 "'text2'], pdf.save(" + shell_quote(plain.string()) + ")");
  // The helper returns just the printed text, so a script that failed shows up here as a missing
  // file.
  ASSERT_TRUE(fs::exists(plain));
  const auto v = run("achatar", R"({"comentarios":false})", plain, dir_ / "values.pdf");
  ASSERT_EQ(v.status, 0) << v.output;
  // No widgets remain in this file, as checked below, so the words found must come from the page
  // content itself.
  const std::string drawn = run_command("pdftotext -q " + q(dir_ / "values.pdf") + " -").output;
  for (const char* value : {"abc", "salada", "elephant", "delta"}) EXPECT_NE(drawn.find(value), std::string::npos) << value;
  EXPECT_EQ(pikepdf(dir_ / "values.pdf", "sum(1 for p in pdf.pages for a in p.get('/Annots', []) if a.Subtype == '/Widget')"),
            "0\n");
  // Its check boxes left Off have no look for Off, and every viewer draws
  // nothing there: they go with the rest, and the page is drawn as before.
  const std::string sample = corpus + "qpdf/qpdf/qtest/qpdf/sample-form.pdf";
  const auto s = run("achatar", R"({"comentarios":false})", sample, dir_ / "sample.pdf");
  ASSERT_EQ(s.status, 0) << s.output;
  EXPECT_EQ(s.report["campos"], 17) << s.report.dump();
  // Neither notice of the earlier form applies here, so the key must be absent, not an empty list.
  EXPECT_FALSE(s.report.contains("avisos")) << s.report.dump();
  EXPECT_EQ(pikepdf(dir_ / "sample.pdf",
                    "len(pdf.pages[0].get('/Annots', [])), len(pdf.Root.AcroForm.Fields)"),
            "0 0\n");
  const auto sample_before = draw(sample, "sample-before", true);
  const auto sample_after = draw(dir_ / "sample.pdf", "sample-after", true);
  ASSERT_TRUE(sample_before && sample_after);
  // Compared byte for byte, not by PSNR: flattening this form may not change a single pixel.
  EXPECT_EQ(sample_before->rgb, sample_after->rgb);
  EXPECT_EQ(run("achatar", R"({"comentarios":false,"campos":false})", fields, dir_ / "x.pdf").output,
            "opcoes: comentarios: escolha achatar os comentários, os campos ou os dois\n");
  // Empty options ask for the default, which takes in both comments and fields. Finding neither is
  // answered with "nada:" and not with an option error, as the choice itself was valid.
  EXPECT_EQ(run("achatar", "", four_pages, dir_ / "x.pdf").output,
            "nada: não há comentários nem campos visíveis para achatar\n");
}

// The dark pixels of a page as pdftoppm draws it in grey.
std::size_t dark_pixels(const fs::path& file, const fs::path& dir) {
  // Each call writes the same lines.ppm, so the picture has to be read and counted before the next
  // file is drawn.
  run_command("pdftoppm -r 150 -singlefile " + q(file) + " " + q(dir / "lines"));
  const auto image = base_testing::read_ppm(dir / "lines.ppm");
  // No picture counts as no dark pixels.
  if (!image) return 0;
  std::size_t n = 0;
  // A pixel is three bytes and only the first is tested, which is enough for black and grey, where
  // all three are equal.
  for (std::size_t i = 0; i < image->rgb.size(); i += 3) n += image->rgb[i] < 128 ? 1 : 0;
  return n;
}

TEST_F(EditsRun, HairlinesAreDrawnAtTheChosenWidth) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  // Ten lines 0.05 points wide, which print at a device's thinnest.
  std::string lines = " 0.05 w";
  // The lines stand at y = 100, 130, up to 370, each 540 - 72 = 468 points long. At 150 dpi that
  // is 468 × 150 / 72 = 975 pixels.
  for (int i = 0; i < 10; ++i) lines += " 72 " + std::to_string(100 + 30 * i) + " m 540 " + std::to_string(100 + 30 * i) + " l S";
  write(dir_ / "thin.pdf", page_of_lines({"Linhas"}, lines));
  const auto r = run("corrigir-linhas-finas", R"({"limite":0.5,"largura":2})", dir_ / "thin.pdf", dir_ / "fixed.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(run_command("qpdf --check " + q(dir_ / "fixed.pdf")).status, 0);
  const std::size_t before = dark_pixels(dir_ / "thin.pdf", dir_.path());
  // The growth asked for is 10 lines × 900 pixels × 3 rows = 27000: a line goes from about one row
  // of pixels to about four, and 900 leaves some slack below the full 975.
  const std::size_t after = dark_pixels(dir_ / "fixed.pdf", dir_.path());
  // Two points at 150 dpi are about four pixels across each line.
  EXPECT_GT(after, before + 10 * 900 * 3) << before << " " << after;
  // The repaired lines are 2 points wide, over the limit of 0.5, so a second run finds nothing to
  // do. Repeating the repair cannot widen them again.
  EXPECT_EQ(run("corrigir-linhas-finas", R"({"limite":0.5,"largura":2})", dir_ / "fixed.pdf", dir_ / "again.pdf").output,
            "edicao: o motor recusou a mudança: no hairlines found on those pages\n");
  EXPECT_EQ(run("corrigir-linhas-finas", R"({"paginas":[2]})", dir_ / "thin.pdf", dir_ / "x.pdf").output,
            "opcoes: paginas: a página 2 não existe (o documento tem 1)\n");
  EXPECT_EQ(run("corrigir-linhas-finas", R"({"limite":"fino"})", dir_ / "thin.pdf", dir_ / "x.pdf").status, 2);
  // These lines belong to the page alone, so there is no notice about others, unlike for the
  // shared glyph in the next test.
  EXPECT_FALSE(r.report.contains("avisos")) << r.report;
}

// A Type 3 glyph of hairlines that two pages draw is repaired where it is,
// for both: the answer for page 1 says the other page changed too.
TEST_F(EditsRun, AGlyphSharedWithAnotherPageIsToldOf) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  // The d1 operator gives the glyph its width and bounding box and must come first. A width of 0
  // asks for the thinnest line the device can draw.
  std::string glyph = "1000 0 0 0 1000 1000 d1 0 w";
  for (int i = 0; i < 10; ++i) glyph += " 0 " + std::to_string(100 * i) + " m 1000 " + std::to_string(100 * i) + " l S";
  // The font matrix scales by 0.001, so at size 300 the 1000 units of the glyph cover 300 points
  // and its lines lie 30 points apart.
  const std::string content = "BT /T3 300 Tf 100 300 Td (a) Tj ET";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /T3 6 0 R >> "
                           ">> /Contents 5 0 R >>";
  // The same page text goes in twice, so objects 3 and 4 share the content, the font and, through
  // it, glyph 7. A repair of the glyph therefore cannot stay on one page.
  write(dir_ / "glyph.pdf",
        varnosta::pdf_testing::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page, page,
             "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
             "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs "
             "<< /a 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
             "/Widths [1000] /Resources << >> >>",
             "<< /Length " + std::to_string(glyph.size()) + " >>\nstream\n" + glyph + "\nendstream"}));
  // Only page 1 is named, and tipo3 lets the repair reach into glyphs.
  const auto r = run("corrigir-linhas-finas", R"({"paginas":[1],"tipo3":true,"limite":0.5,"largura":2})",
                     dir_ / "glyph.pdf", dir_ / "fixed.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(r.report.contains("avisos")) << r.report;
  EXPECT_NE(r.report["avisos"][0]["mensagem"].get<std::string>().find("1 Type 3 glyphs or tiling patterns"),
            std::string::npos)
      << r.report;
  // Page 2, not chosen, draws the wider lines too.
  const auto second = [&](const fs::path& file) {
    // Draws page 2 alone, the page that was not asked for.
    run_command("pdftoppm -r 150 -f 2 -l 2 -singlefile " + q(file) + " " + q(dir_ / "second"));
    const auto image = base_testing::read_ppm(dir_ / "second.ppm");
    std::size_t n = 0;
    for (std::size_t i = 0; image && i < image->rgb.size(); i += 3) n += image->rgb[i] < 128 ? 1 : 0;
    return n;
  };
  // A glyph line is 300 points or 625 pixels long at 150 dpi. Asking for 10 × 500 more dark pixels
  // means nearly one extra row for each line, which an unchanged page cannot reach.
  EXPECT_GT(second(dir_ / "fixed.pdf"), second(dir_ / "glyph.pdf") + 10 * 500);
}

TEST_F(EditsRun, AutomaticTagsAreWhatTheReportPromises) {
  const auto untagged = run("acessibilidade", "", four_pages, dir_ / "none.pdf");
  ASSERT_EQ(untagged.status, 0) << untagged.output;
  EXPECT_EQ(untagged.report["marcado"], false);
  EXPECT_EQ(untagged.report["problemas"][0]["codigo"], "sem-marcas");
  const auto tagged = run("marcar-acessibilidade", R"({"acoes":[{"tipo":"automatico"}]})", four_pages, dir_ / "tagged.pdf");
  ASSERT_EQ(tagged.status, 0) << tagged.output;
  const nlohmann::json& promised = tagged.report["tipos"];
  // Without at least one paragraph, the comparison below could pass on two empty objects.
  ASSERT_GT(promised.value("P", 0), 0) << promised;
  // pikepdf reads the tree back with as many tags of each type.
  const std::string counted = pikepdf(
      dir_ / "tagged.pdf",
      "__import__('json').dumps(dict(__import__('collections').Counter(s[1:] for s in tags(pdf.Root.StructTreeRoot, []))), "
      "sort_keys=True, separators=(',', ':'))");
  // Compared as parsed JSON, so the order of keys does not matter. The match is exact both ways: a
  // type listed with a count of 0 would fail, because the Python count has no entry for it.
  EXPECT_EQ(nlohmann::json::parse(counted), promised) << counted;
  EXPECT_EQ(run_command("qpdf --check " + q(dir_ / "tagged.pdf")).status, 0);
  // The report of the tagged file lists the tags with the text they hold.
  const auto report = run("acessibilidade", "", dir_ / "tagged.pdf", dir_ / "none.pdf");
  ASSERT_EQ(report.status, 0) << report.output;
  EXPECT_EQ(report.report["marcado"], true);
  const auto& elements = report.report["elementos"];
  ASSERT_GT(elements.size(), 2u);
  nlohmann::json paragraph;
  // Takes the first paragraph that reports text, since an element need not have the "texto" key.
  for (const auto& e : elements) {
    if (e["papel"] == "P" && e.contains("texto")) {
      paragraph = e;
      break;
    }
  }
  ASSERT_FALSE(paragraph.is_null()) << report.output;
  // A paragraph made a heading, then moved before its first sibling.
  const std::string id = paragraph["id"].dump();
  // The id is the pair of object number and generation, and its JSON form goes into the action
  // just as the report gave it.
  const auto heading = run("marcar-acessibilidade",
                           R"({"acoes":[{"tipo":"propriedade","elemento":)" + id + R"(,"propriedade":"tipo","texto":"H2"}]})",
                           dir_ / "tagged.pdf", dir_ / "heading.pdf");
  ASSERT_EQ(heading.status, 0) << heading.output;
  // Counted against the earlier H2 tags, as the automatic pass may already have made some.
  EXPECT_EQ(heading.report["tipos"].value("H2", 0), promised.value("H2", 0) + 1);
  // Looks the element up by its old number and generation, which proves that the tag was changed
  // in place and that ids from an earlier report still point to it.
  EXPECT_EQ(pikepdf(dir_ / "heading.pdf", "str(pdf.get_object(" + std::to_string(paragraph["id"][0].get<int>()) + ", " +
                                              std::to_string(paragraph["id"][1].get<int>()) + ").S)"),
            "/H2\n");
  // The automatic pass refuses a document that has a structure tree, so it cannot put a second set
  // of tags over the first.
  const auto again = run("marcar-acessibilidade", R"({"acoes":[{"tipo":"automatico"}]})", dir_ / "tagged.pdf", dir_ / "x.pdf");
  EXPECT_EQ(again.output, "edicao: o motor recusou a mudança: the document already has a structure tree; review its "
                          "existing tags instead\n");
}

TEST_F(EditsRun, BadTagEditsAreOptionErrors) {
  struct Case {
    std::string options, refusal;
  };
  // All but the last are turned down for the form of the options, before it matters that this
  // document has no tags. The last is well formed, so it reaches the engine, which then refuses
  // it. The marker [7,0] is a placeholder that no case gets to use.
  const Case cases[] = {
      {"", "opcoes: acoes: uma lista de mudanças nas marcas"},
      {R"({"acoes":[{"tipo":"colorir"}]})",
       "opcoes: acoes[0].tipo: \"colorir\" (automatico, campos, texto-alternativo, propriedade, mover, decorativa, "
       "artefato ou desfazer-tabela)"},
      {R"({"acoes":[{"tipo":"texto-alternativo","elemento":7,"texto":"x"}]})",
       "opcoes: acoes[0].elemento: a marca como [número, geração]"},
      {R"({"acoes":[{"tipo":"texto-alternativo","elemento":[7,0],"texto":3}]})",
       "opcoes: acoes[0].texto: um texto, ou null para tirá-lo"},
      {R"({"acoes":[{"tipo":"propriedade","elemento":[7,0],"propriedade":"cor"}]})",
       "opcoes: acoes[0].propriedade: \"cor\" (tipo, titulo, texto-real, texto-alternativo, idioma, resumo ou escopo)"},
      {R"({"acoes":[{"tipo":"mover","elemento":[7,0]}]})", "opcoes: acoes[0].alvo: a marca como [número, geração]"},
      {R"({"acoes":[{"tipo":"texto-alternativo","elemento":[7,0],"texto":"x"}]})",
       "edicao: o motor recusou a mudança: the document has no tags"},
  };
  for (const Case& c : cases) {
    const auto r = run("marcar-acessibilidade", c.options, four_pages, dir_ / "none.pdf");
    EXPECT_EQ(r.status, 2) << c.options;
    EXPECT_EQ(r.output, c.refusal + "\n") << c.options;
  }
  // As with the links, no refused case may write the shared output.
  EXPECT_FALSE(fs::exists(dir_ / "none.pdf"));
}

// A change to a signed file goes on as an update after the signed bytes.
TEST_F(EditsRun, EditsOfASignedFileGoAfterTheSignedBytes) {
  // A signature covers fixed byte ranges of the file, so rewriting it, even with the same content,
  // would break the signature. Edits have to be appended instead.
  const std::string signed_pdf = corpus + "signed/pyhanko-sig-no-signed-attrs.pdf";
  const auto r = run("editar-links", R"({"acoes":[{"tipo":"adicionar","pagina":1,"retangulo":[10,10,60,30],"paraPagina":1}]})",
                     signed_pdf, dir_ / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(signed_pdf, std::ios::binary);
  // The braces keep this from being read as a function declaration, and the empty pair stands for
  // the end of the stream.
  const std::string before{std::istreambuf_iterator<char>(in), {}};
  std::ifstream out_in(dir_ / "out.pdf", std::ios::binary);
  const std::string after{std::istreambuf_iterator<char>(out_in), {}};
  // The output must be strictly longer, which shows that the link was really added; an untouched
  // copy would pass the prefix check on its own.
  ASSERT_GT(after.size(), before.size());
  // The first before.size() bytes must equal the whole source file, not just the ranges the
  // signature covers.
  EXPECT_EQ(after.compare(0, before.size(), before), 0);
}

}  // namespace
