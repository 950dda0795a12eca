// preparar-formulario through `tolvanesk-motor run`: a form made on a page
// is filled by pdftk and read back by qpdf; properties, copies, deletion
// and the orders are judged by pikepdf; bad options are option errors.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";
const std::string four_pages = corpus + "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

constexpr auto run = motor_testing::run_motor;

// A Python expression over the file opened as `pdf` by pikepdf, printed;
// `fields` maps each field's full name to its dictionary.
std::string pikepdf(const fs::path& file, const std::string& expression) {
  const base_testing::TempDir dir("motor-py");
  std::ofstream(dir / "read.py")
      << "import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\n"
      << "idx={p.objgen:i for i,p in enumerate(pdf.pages)}\n"
      << "fields={}\n"
      << "def walk(n, prefix):\n"
      << "  name = prefix + ('.' if prefix and '/T' in n else '') + (str(n.T) if '/T' in n else "
         "'')\n"
      << "  if '/T' in n: fields[name] = n\n"
      << "  for k in n.get('/Kids', []): walk(k, name)\n"
      << "for f in pdf.Root.get('/AcroForm', {}).get('/Fields', []): walk(f, '')\n"
      << "def widgets(i):\n"
      << "  return [str(a.get('/T', a.get('/Parent', {}).get('/T', ''))) for a in "
         "pdf.pages[i].get('/Annots', []) if a.get('/Subtype') == '/Widget']\n"
      << "print(" << expression << ")\n";
  return run_command("/usr/bin/python3 " + q(dir / "read.py") + " " + q(file)).output;
}

// The count of %%EOF markers in the file and which of the words (a Python
// tuple of bytes literals) its raw bytes or any stream inflated, wherever it
// sits, still hold.
std::string words_in_bytes(const fs::path& file, const std::string& words) {
  const base_testing::TempDir py("motor-py");
  std::ofstream(py / "scan.py")
      << "import re,sys,zlib\nb=open(sys.argv[1],'rb').read()\nparts=[b]\n"
      << "for m in re.finditer(rb'stream\\r?\\n', b):\n"
      << "  try: parts.append(zlib.decompressobj().decompress(b[m.end():]))\n"
      << "  except Exception: pass\n"
      << "t=b''.join(parts)\n"
      << "print(b.count(b'%%EOF'), [w for w in (" << words << ",) if w in t])\n";
  return run_command("/usr/bin/python3 " + q(py / "scan.py") + " " + q(file)).output;
}

class FormRun : public testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE_PROGRAM("qpdf");
    TOLVANESK_REQUIRE_PROGRAM("python3");
    TOLVANESK_REQUIRE_PROGRAM("pdftk");
    TOLVANESK_REQUIRE_CORPUS();
  }
  base_testing::TempDir dir_{"motor-formulario"};
};

// Every kind the page offers, made in one request with its properties.
const char* const every_kind = R"({"acoes":[
  {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,80,300,100],"nome":"nome","dica":"Seu nome completo",
   "obrigatorio":true,"tamanhoMaximo":40,"valorPadrao":"Fulano","fonte":"courier","tamanhoDaFonte":11,
   "corDoTexto":"#003366","corDaBorda":"#ff0000","corDoFundo":null,"alinhamento":"centro"},
  {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,110,300,130],"nome":"valor",
   "formato":{"tipo":"numero","casas":2,"separador":2,"moeda":"R$ "}},
  {"tipo":"criar","pagina":1,"campo":"caixa","retangulo":[72,140,90,158],"nome":"aceito"},
  {"tipo":"criar","pagina":1,"campo":"radio","retangulo":[72,170,90,188],"grupo":"cor","valorDeExportacao":"azul"},
  {"tipo":"criar","pagina":1,"campo":"radio","retangulo":[100,170,118,188],"grupo":"cor","valorDeExportacao":"verde"},
  {"tipo":"criar","pagina":1,"campo":"combo","retangulo":[72,200,200,220],"nome":"estado","opcoes":["SP","RJ","MG"]},
  {"tipo":"criar","pagina":1,"campo":"lista","retangulo":[72,230,200,290],"nome":"frutas","opcoes":["maçã","pera"],"multipla":true,"somenteLeitura":true},
  {"tipo":"criar","pagina":1,"campo":"botao","retangulo":[72,300,160,320],"nome":"enviar","rotulo":"Enviar"},
  {"tipo":"criar","pagina":2,"campo":"assinatura","retangulo":[72,330,260,380],"nome":"assinatura"}]})";

TEST_F(FormRun, AFormMadeOnThePageIsFilledByPdftkAndReadBackByQpdf) {
  const auto made = run("preparar-formulario", every_kind, four_pages, dir_ / "form.pdf");
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(made.report["feitas"], 9);
  std::map<std::string, std::string> kinds;
  for (const auto& f : made.report["campos"])
    kinds[f["nome"].get<std::string>()] = f["tipo"].get<std::string>();
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"nome", "texto"},
                                                       {"valor", "texto"},
                                                       {"aceito", "caixa"},
                                                       {"cor", "radio"},
                                                       {"estado", "combo"},
                                                       {"frutas", "lista"},
                                                       {"enviar", "botao"},
                                                       {"assinatura", "assinatura"}}));
  const fs::path form = dir_ / "form.pdf";
  ASSERT_EQ(run_command("qpdf --check " + q(form)).status, 0);
  // The properties as another reader sees them.
  EXPECT_EQ(
      pikepdf(form,
              "str(fields['nome'].TU), int(fields['nome'].Ff), int(fields['nome'].MaxLen), "
              "str(fields['nome'].DV), "
              "int(fields['nome'].Q), '/Cour 11 Tf' in str(fields['nome'].DA), "
              "[round(float(x), 2) for x in fields['nome'].MK.BC], '/BG' in fields['nome'].MK"),
      "Seu nome completo 2 40 Fulano 1 True [1.0, 0.0, 0.0] False\n");
  EXPECT_EQ(
      pikepdf(form,
              "'AFNumber_Format(2, 2' in str(fields['valor'].AA.F.JS), str(fields['estado'].FT), "
              "int(fields['estado'].Ff), int(fields['frutas'].Ff), len(fields['cor'].Kids), "
              "str(fields['assinatura'].FT), int(fields['enviar'].Ff)"),
      "True /Ch 131072 2097153 2 /Sig 65536\n");
  // The areas come from the top left of the page as shown (an A4 page).
  EXPECT_EQ(pikepdf(form, "[round(float(x)) for x in fields['nome'].Rect], sorted(widgets(1))"),
            "[72, 742, 300, 762] ['assinatura']\n");

  // pdftk fills it; qpdf reads the values back.
  std::ofstream(dir_ / "data.xfdf")
      << R"(<?xml version="1.0" encoding="UTF-8"?><xfdf xmlns="http://ns.adobe.com/xfdf/"><fields>)"
      << R"(<field name="nome"><value>Maria Souza</value></field><field name="valor"><value>1234.5</value></field>)"
      << R"(<field name="aceito"><value>Yes</value></field><field name="cor"><value>verde</value></field>)"
      << R"(<field name="estado"><value>RJ</value></field></fields></xfdf>)";
  const auto filled = run_command("pdftk " + q(form) + " fill_form " + q(dir_ / "data.xfdf") +
                                  " output " + q(dir_ / "filled.pdf"));
  ASSERT_EQ(filled.status, 0) << filled.output;
  const auto json = run_command("qpdf --json --json-key=acroform " + q(dir_ / "filled.pdf"));
  ASSERT_EQ(json.status, 0);
  const auto read = nlohmann::json::parse(json.output, nullptr, false);
  ASSERT_FALSE(read.is_discarded());
  std::map<std::string, std::string> values;
  for (const auto& f : read["acroform"]["fields"]) {
    const auto& v = f["value"];
    values[f["fullname"].get<std::string>()] = v.is_string() ? v.get<std::string>() : v.dump();
  }
  EXPECT_EQ(values["nome"], "u:Maria Souza");
  EXPECT_EQ(values["valor"], "u:1234.5");
  EXPECT_EQ(values["aceito"], "/Yes");
  EXPECT_EQ(values["cor"], "/verde");
  EXPECT_EQ(values["estado"], "u:RJ");
}

// The list of fields carries each one's properties as the file holds them,
// under the keys of the property patch; those of a field made with the
// patch's own words, sent back, leave its dictionary as it was, as pikepdf
// reads it (a colour the file holds finer than #rrggbb would not).
TEST_F(FormRun, TheFieldListReadsEachFieldsPropertiesBack) {
  const auto made = run("preparar-formulario", every_kind, four_pages, dir_ / "form.pdf");
  ASSERT_EQ(made.status, 0) << made.output;
  std::map<std::string, nlohmann::json> props;
  for (const auto& f : made.report["campos"]) props[f["nome"].get<std::string>()] = f["propriedades"];
  ASSERT_EQ(props.size(), 8u);
  // Each field's properties, or the one under a JSON pointer.
  const struct {
    const char* field;
    const char* pointer;
    const char* expected;
  } cases[] = {
      {"nome", "",
       R"({"alinhamento":"centro","corDaBorda":"#ff0000","corDoFundo":null,"corDoTexto":"#003366",
           "dica":"Seu nome completo","estiloDaBorda":"solida","fonte":"courier","larguraDaBorda":1.0,
           "multilinha":false,"obrigatorio":true,"somenteLeitura":false,"tabulacao":1,
           "tamanhoDaFonte":11.0,"tamanhoMaximo":40,"valorPadrao":"Fulano"})"},
      {"valor", "/formato",
       R"({"tipo":"numero","casas":2,"separador":2,"negativo":0,"moeda":"R$ ","moedaAntes":true})"},
      {"valor", "/tabulacao", "2"},
      {"estado", "/opcoes", R"(["SP","RJ","MG"])"},
      {"estado", "/editavel", "false"},
      {"frutas", "/multipla", "true"},
      {"frutas", "/somenteLeitura", "true"},
      {"enviar", "/rotulo", R"("Enviar")"},
      {"cor", "/valorDeExportacao", R"("azul")"},
  };
  for (const auto& c : cases) {
    const nlohmann::json& p = props[c.field];
    const nlohmann::json::json_pointer at(c.pointer);
    ASSERT_TRUE(p.contains(at)) << c.field << c.pointer << " in " << p.dump();
    EXPECT_EQ(p[at], nlohmann::json::parse(c.expected)) << c.field << c.pointer;
  }

  nlohmann::json patch = props["nome"];
  patch.erase("tabulacao");
  patch["tipo"] = "propriedades";
  patch["nome"] = "nome";
  const nlohmann::json back = {{"acoes", {patch}}};
  const auto again = run("preparar-formulario", back.dump(), dir_ / "form.pdf", dir_ / "again.pdf");
  ASSERT_EQ(again.status, 0) << again.output;
  const std::string dictionaries =
      "[(k, pikepdf.Array([fields[n][k]]).unparse(resolved=True) if k in fields[n] else None) for n in ('nome',) "
      "for k in ('/TU', '/Ff', '/MaxLen', '/DV', '/Q', '/DA', '/MK', '/BS', '/AA')]";
  EXPECT_EQ(pikepdf(dir_ / "again.pdf", dictionaries), pikepdf(dir_ / "form.pdf", dictionaries));
  for (const auto& f : again.report["campos"]) {
    EXPECT_EQ(f["propriedades"], props[f["nome"].get<std::string>()]) << f["nome"];
  }
}

// A field another program made, read as it stands: a CMYK text colour, a
// grey background, an underline border, its flags, format and calculation.
TEST_F(FormRun, AFieldMadeElsewhereIsListedWithItsProperties) {
  std::ofstream(dir_ / "outro.pdf", std::ios::binary)
      << "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R]/DA(/Helv 0 Tf 0 g)>>>>endobj\n"
         "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
         "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Annots[4 0 R]>>endobj\n"
         "4 0 obj<</Type/Annot/Subtype/Widget/FT/Tx/T(a)/TU(dica)/Ff 4098/MaxLen 5/DV(x)/Q 2/P 3 0 R"
         "/Rect[10 10 100 30]/DA(/Cour 9 Tf 0.1 0.2 0.3 0.4 k)/MK<</BC[1 0 0]/BG[0.5]>>/BS<</S/U/W 3>>"
         "/AA<</F<</S/JavaScript/JS(AFNumber_Format\\(2, 1, 0, 0, \"$\", true\\);)>>"
         "/C<</S/JavaScript/JS(AFSimple_Calculate\\(\"SUM\", new Array \\(\"b\", \"c\"\\)\\);)>>>>>>endobj\n"
         "trailer<</Root 1 0 R/Size 5>>\n%%EOF\n";
  const auto made = run("preparar-formulario",
                        R"({"acoes":[{"tipo":"criar","pagina":1,"campo":"combo","retangulo":[10,40,90,60],"nome":"b","opcoes":["x","y"]}]})",
                        dir_ / "outro.pdf", dir_ / "listado.pdf");
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_EQ(made.report["campos"].size(), 2u);
  EXPECT_EQ(made.report["campos"][0]["propriedades"], nlohmann::json::parse(R"({
      "alinhamento":"direita","calculo":{"campos":["b","c"],"operacao":"soma"},"corDaBorda":"#ff0000",
      "corDoFundo":"#808080","corDoTexto":"#8a7a6b","dica":"dica","estiloDaBorda":"sublinhada","fonte":"courier",
      "formato":{"casas":2,"moeda":"$","moedaAntes":true,"negativo":0,"separador":1,"tipo":"numero"},
      "larguraDaBorda":3.0,"multilinha":true,"obrigatorio":true,"somenteLeitura":false,"tabulacao":1,
      "tamanhoDaFonte":9.0,"tamanhoMaximo":5,"valorPadrao":"x"})"));
  EXPECT_EQ(made.report["campos"][1]["propriedades"]["tabulacao"], 2);

  // Listing alone reads the same before any edit, and writes nothing.
  const auto listed = run("preparar-formulario", R"({"listar":true})", dir_ / "outro.pdf", dir_ / "so-lista.pdf");
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(listed.report["feitas"], 0);
  ASSERT_EQ(listed.report["campos"].size(), 1u);
  EXPECT_EQ(listed.report["campos"][0], made.report["campos"][0]);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "so-lista.pdf"));
}

// A page tree that lists one page object twice, and two pages that share
// one Annots array: a new field goes on the page shown under the number
// chosen, and on no other, as fitz lists the widgets page by page.
TEST_F(FormRun, ANewFieldSitsOnThePageChosenAndNoOther) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import fitz'", 30).status == 0, "Debian's python3-fitz");
  std::ofstream(dir_ / "paginas.pdf", std::ios::binary)
      << "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
         "2 0 obj<</Type/Pages/Kids[3 0 R 3 0 R 4 0 R 5 0 R 6 0 R]/Count 5>>endobj\n"
         "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
         "4 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
         "5 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Annots 7 0 R>>endobj\n"
         "6 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Annots 7 0 R>>endobj\n"
         "7 0 obj[]endobj\n"
         "trailer<</Root 1 0 R/Size 8>>\n%%EOF\n";
  std::ofstream(dir_ / "widgets.py") << "import fitz,sys\n"
                                        "print([[w.field_name for w in p.widgets()] for p in fitz.open(sys.argv[1])])\n";
  const auto widgets = [&](const fs::path& file) {
    return run_command("/usr/bin/python3 " + q(dir_ / "widgets.py") + " " + q(file)).output;
  };
  const auto made_on = [](int page) {
    return R"({"tipo":"criar","pagina":)" + std::to_string(page) +
           R"(,"campo":"texto","retangulo":[10,10,90,30],"nome":"x"})";
  };
  const auto request = [](const std::string& actions) { return R"({"acoes":[)" + actions + "]}"; };
  const std::string copy_to_4 = R"({"tipo":"copiar","nome":"x","paginas":[4]})";
  struct Case {
    std::string options;
    nlohmann::json pages;
    std::string seen;
  };
  const Case cases[] = {
      {request(made_on(3)), {3}, "[[], [], ['x'], [], []]\n"},
      {request(made_on(4)), {4}, "[[], [], [], ['x'], []]\n"},
      {request(made_on(5)), {5}, "[[], [], [], [], ['x']]\n"},
      {request(made_on(3) + "," + copy_to_4), {3, 4}, "[[], [], ['x'], ['x'], []]\n"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const fs::path out = dir_ / ("feito-" + std::to_string(i) + ".pdf");
    const auto made = run("preparar-formulario", c.options, dir_ / "paginas.pdf", out);
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(made.report["campos"][0]["paginas"], c.pages) << c.options;
    EXPECT_EQ(widgets(out), c.seen) << c.options;
  }
  // Pages 1 and 2 are one object: a widget on either shows on both.
  for (const std::string& options : {request(made_on(2)), request(made_on(3) + R"(,{"tipo":"copiar","nome":"x","paginas":[2]})")}) {
    const auto doubled = run("preparar-formulario", options, dir_ / "paginas.pdf", dir_ / "na-2.pdf");
    EXPECT_NE(doubled.status, 0);
    EXPECT_EQ(doubled.output, "edicao: o motor recusou a mudança: page 2 is the same page object as page 1: "
                              "a field on it would show on both\n") << options;
    EXPECT_FALSE(fs::exists(dir_ / "na-2.pdf"));
  }
}

// On a turned page (its own Rotate or its tree's) a new button sits over
// the area chosen in the page as shown, and its caption reads upright
// there: qpdf flattens the widget into the page, and fitz gives the
// caption's direction as the page is shown.
TEST_F(FormRun, ANewFieldOnATurnedPageReadsUprightWhereItWasPlaced) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import fitz'", 30).status == 0, "Debian's python3-fitz");
  std::ofstream(dir_ / "look.py")
      << "import fitz,subprocess,sys\n"
         "subprocess.run(['qpdf','--flatten-annotations=all',sys.argv[1],sys.argv[2]],check=True)\n"
         "doc=fitz.open(sys.argv[1]); page=doc[0]; m=page.rotation_matrix\n"
         "print([round(v) for v in page.widgets().__next__().rect * m], end=' ')\n"
         "flat=fitz.open(sys.argv[2])\n"
         "for b in flat[0].get_text('dict')['blocks']:\n"
         "  for l in b.get('lines', []):\n"
         "    d = fitz.Point(l['dir']) * m - fitz.Point(0, 0) * m\n"
         "    print(''.join(s['text'] for s in l['spans']), round(d.x), round(d.y), end=' ')\n";
  struct Case {
    const char* page;
    const char* tree;
  };
  const Case cases[] = {{"/Rotate 90", ""}, {"/Rotate 180", ""}, {"/Rotate 270", ""}, {"", "/Rotate 270"},
                        {"/Rotate -90", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + c.tree);
    std::ofstream(dir_ / "virada.pdf", std::ios::binary)
        << "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
        << "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1" << c.tree << ">>endobj\n"
        << "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 300]" << c.page << ">>endobj\n"
        << "trailer<</Root 1 0 R/Size 4>>\n%%EOF\n";
    const auto made = run("preparar-formulario",
                          R"({"acoes":[{"tipo":"criar","pagina":1,"campo":"botao","retangulo":[20,30,220,60],"nome":"b","rotulo":"CLICK"}]})",
                          dir_ / "virada.pdf", dir_ / "botao.pdf");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(run_command("/usr/bin/python3 " + q(dir_ / "look.py") + " " + q(dir_ / "botao.pdf") + " " +
                          q(dir_ / "plano.pdf"))
                  .output,
              "[20, 30, 220, 60] CLICK 1 0 ");
  }
  // A copy on a page turned otherwise reads upright there too, both ways.
  std::ofstream(dir_ / "duas.pdf", std::ios::binary)
      << "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
         "2 0 obj<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>endobj\n"
         "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 300]/Rotate 90>>endobj\n"
         "4 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 300]>>endobj\n"
         "trailer<</Root 1 0 R/Size 5>>\n%%EOF\n";
  std::ofstream(dir_ / "each.py") << "import fitz,subprocess,sys\n"
                                     "subprocess.run(['qpdf','--flatten-annotations=all',sys.argv[1],sys.argv[2]],check=True)\n"
                                     "for page in fitz.open(sys.argv[2]):\n"
                                     "  m=page.rotation_matrix\n"
                                     "  for b in page.get_text('dict')['blocks']:\n"
                                     "    for l in b.get('lines', []):\n"
                                     "      d = fitz.Point(l['dir']) * m - fitz.Point(0, 0) * m\n"
                                     "      print(''.join(s['text'] for s in l['spans']), round(d.x), round(d.y), end=' ')\n";
  for (const int from : {1, 2}) {
    SCOPED_TRACE(from);
    const auto copied = run("preparar-formulario",
                            R"({"acoes":[{"tipo":"criar","pagina":)" + std::to_string(from) +
                                R"(,"campo":"botao","retangulo":[20,30,220,60],"nome":"b","rotulo":"CLICK"},)"
                                R"({"tipo":"copiar","nome":"b","paginas":[)" + std::to_string(3 - from) + "]}]}",
                            dir_ / "duas.pdf", dir_ / "copia.pdf");
    ASSERT_EQ(copied.status, 0) << copied.output;
    EXPECT_EQ(run_command("/usr/bin/python3 " + q(dir_ / "each.py") + " " + q(dir_ / "copia.pdf") + " " +
                          q(dir_ / "plano.pdf"))
                  .output,
              "CLICK 1 0 CLICK 1 0 ");
  }
}

TEST_F(FormRun, FieldsAreChangedCopiedDeletedAndOrdered) {
  ASSERT_EQ(run("preparar-formulario", every_kind, four_pages, dir_ / "form.pdf").status, 0);
  const auto changed = run("preparar-formulario", R"({"acoes":[
      {"tipo":"propriedades","nome":"nome","novoNome":"pessoa","dica":"","obrigatorio":false,"tamanhoMaximo":null,
       "valorPadrao":null,"estiloDaBorda":"tracejada","larguraDaBorda":2},
      {"tipo":"copiar","nome":"aceito","paginas":[3,4]},
      {"tipo":"excluir","nome":"enviar"},
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[320,110,500,130],"nome":"total",
       "calculo":{"operacao":"soma","campos":["valor"]}},
      {"tipo":"ordem-de-calculo","campos":["total"]},
      {"tipo":"ordem-de-tabulacao","ordem":"colunas"},
      {"tipo":"propriedades","nome":"assinatura","pagina":2,"retangulo":[100,400,300,450]}]})",
                           dir_ / "form.pdf", dir_ / "changed.pdf");
  ASSERT_EQ(changed.status, 0) << changed.output;
  EXPECT_EQ(changed.report["feitas"], 7);
  const fs::path out = dir_ / "changed.pdf";
  EXPECT_EQ(
      pikepdf(
          out,
          "'nome' in fields, '/TU' in fields['pessoa'], int(fields['pessoa'].get('/Ff', 0)), "
          "'/MaxLen' in fields['pessoa'], '/DV' in fields['pessoa'], str(fields['pessoa'].BS.S), "
          "int(fields['pessoa'].BS.W)"),
      "False False 0 False False /D 2\n");
  EXPECT_EQ(pikepdf(out,
                    "'enviar' in fields, [widgets(i).count('aceito') for i in range(4)], "
                    "[str(f.T) for f in pdf.Root.AcroForm.CO], "
                    "'AFSimple_Calculate' in str(fields['total'].AA.C.JS), "
                    "[str(p.get('/Tabs', '')) for p in pdf.pages]"),
            "False [1, 0, 1, 1] ['total'] True ['/C', '/C', '/C', '/C']\n");
  // The signature field moved on its page, page 2, from its top left.
  EXPECT_EQ(pikepdf(out, "[round(float(x)) for x in fields['assinatura'].Rect]"),
            "[100, 392, 300, 442]\n");
  EXPECT_EQ(
      run("preparar-formulario",
          R"({"acoes":[{"tipo":"propriedades","nome":"assinatura","pagina":1,"retangulo":[0,0,50,50]}]})",
          out, dir_ / "none.pdf")
          .output,
      "opcoes: acoes[0].pagina: o widget 0 de \"assinatura\" fica na página 2\n");
}

TEST_F(FormRun, AFieldMovesOneStepInItsPagesTabOrder) {
  ASSERT_EQ(run("preparar-formulario", R"({"acoes":[
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,80,300,100],"nome":"a"},
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,110,300,130],"nome":"b"},
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,140,300,160],"nome":"c"},
      {"tipo":"ordem-de-tabulacao","ordem":"linhas","paginas":[1]}]})",
                four_pages, dir_ / "abc.pdf")
                .status,
            0);
  const auto moved = run("preparar-formulario",
                         R"({"acoes":[{"tipo":"mover-na-tabulacao","nome":"c","antes":true}]})",
                         dir_ / "abc.pdf", dir_ / "acb.pdf");
  ASSERT_EQ(moved.status, 0) << moved.output;
  // The widgets keep their slots among the page's annotations in the new
  // order, and the page's own order gives way to it.
  EXPECT_EQ(pikepdf(dir_ / "acb.pdf", "widgets(0), '/Tabs' in pdf.pages[0]"),
            "['a', 'c', 'b'] False\n");
  EXPECT_EQ(run("preparar-formulario",
                R"({"acoes":[{"tipo":"mover-na-tabulacao","nome":"z","antes":false}]})",
                dir_ / "abc.pdf", dir_ / "none.pdf")
                .output,
            "opcoes: acoes[0].nome: o documento não tem um campo \"z\" numa página\n");
}

// A value whose characters the field's appearance cannot draw keeps its
// text, and the report names each field that shows "?" on the page; a value
// the page shows is not told about.
TEST_F(FormRun, FillsTellWhichFieldsShowQuestionMarks) {
  ASSERT_EQ(run("preparar-formulario", R"({"acoes":[
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,80,300,100],"nome":"latino"},
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,110,300,130],"nome":"hieroglifo"},
      {"tipo":"criar","pagina":2,"campo":"texto","retangulo":[72,140,300,160],"nome":"hebraico"}]})",
                four_pages, dir_ / "form.pdf")
                .status,
            0);
  const auto filled = run("preencher-formulario", R"({"campos":[
      {"nome":"latino","valor":"Ação"},
      {"nome":"hieroglifo","valor":"Olá \ud80c\udc00"},
      {"nome":"hebraico","valor":"\u05e9\u05dc\u05d5\u05dd"}]})",
                          dir_ / "form.pdf", dir_ / "filled.pdf");
  ASSERT_EQ(filled.status, 0) << filled.output;
  std::vector<std::string> notes;
  for (const auto& a : filled.report.value("avisos", nlohmann::json::array())) {
    notes.push_back(a.value("mensagem", ""));
  }
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "field \"hebraico\" on page 2 holds \"\u05e9\" (U+05E9), which its appearance can't draw: it "
                       "shows ? in its place",
                       "field \"hieroglifo\" on page 1 holds \"\U00013000\" (U+13000), which its appearance can't "
                       "draw: it shows ? in its place"}))
      << filled.output;
  EXPECT_EQ(pikepdf(dir_ / "filled.pdf", "[str(fields[n].V) for n in ('latino', 'hieroglifo', 'hebraico')]"),
            "['Ação', 'Olá \U00013000', '\u05e9\u05dc\u05d5\u05dd']\n");
}

// preenchidos counts the fields filled: a field named twice is one, and
// keeps the later value.
TEST_F(FormRun, AFieldNamedTwiceCountsOnceAndKeepsTheLaterValue) {
  ASSERT_EQ(run("preparar-formulario", R"({"acoes":[
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,80,300,100],"nome":"a"},
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,110,300,130],"nome":"b"}]})",
                four_pages, dir_ / "form.pdf")
                .status,
            0);
  const auto filled = run("preencher-formulario", R"({"campos":[
      {"nome":"a","valor":"primeiro"},{"nome":"b","valor":"outro"},{"nome":"a","valor":"segundo"}]})",
                          dir_ / "form.pdf", dir_ / "filled.pdf");
  ASSERT_EQ(filled.status, 0) << filled.output;
  EXPECT_EQ(filled.report["preenchidos"], 2) << filled.output;
  EXPECT_EQ(pikepdf(dir_ / "filled.pdf", "str(fields['a'].V), str(fields['b'].V)"),
            "segundo outro\n");
}

// A field made with a caption or options its font cannot draw shows them
// from the fallback fonts, as a filled value is shown (pdftotext reads them
// on the flattened page); the report names only a field that shows "?",
// for a character no font at hand draws.
TEST_F(FormRun, MadeFieldsDrawTheirCaptionsAndOptionsAsFilledValuesAre) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  // A blank page, so that the page's own text does not come between the
  // pieces of a caption in what pdftotext reads.
  const fs::path blank = dir_ / "blank.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 -c " +
                        shell_quote("import pikepdf,sys; p=pikepdf.new(); "
                                    "p.add_blank_page(page_size=(612, 792)); p.save(sys.argv[1])") +
                        " " + q(blank))
                .status,
            0);
  const auto made = run("preparar-formulario", R"({"acoes":[
      {"tipo":"criar","pagina":1,"campo":"botao","retangulo":[72,80,250,100],"nome":"enviar","rotulo":"Wyślij"},
      {"tipo":"criar","pagina":1,"campo":"lista","retangulo":[72,110,250,170],"nome":"paises","opcoes":["Ελλάδα","日本","Brasil"]},
      {"tipo":"criar","pagina":1,"campo":"botao","retangulo":[72,180,250,200],"nome":"ok","rotulo":"Ação"},
      {"tipo":"criar","pagina":1,"campo":"botao","retangulo":[72,210,250,230],"nome":"sinal","rotulo":"Olá \ud80c\udc00"}]})",
                        blank, dir_ / "form.pdf");
  ASSERT_EQ(made.status, 0) << made.output;
  std::vector<std::string> notes;
  for (const auto& a : made.report.value("avisos", nlohmann::json::array()))
    notes.push_back(a.value("mensagem", ""));
  EXPECT_EQ(notes, (std::vector<std::string>{"field \"sinal\" on page 1 holds \"\U00013000\" "
                                             "(U+13000), which its appearance can't draw: it "
                                             "shows ? in its place"}))
      << made.output;
  // What the page shows as drawn, not as a viewer asked to draw the fields
  // again might.
  const fs::path looks = dir_ / "looks.pdf";
  const fs::path drawn = dir_ / "drawn.pdf";
  pikepdf(dir_ / "form.pdf", "pdf.Root.AcroForm.__delitem__('/NeedAppearances') or pdf.save('" +
                                 looks.string() + "')");
  const auto flattened = run_command("qpdf " + q(looks) + " --flatten-annotations=all " + q(drawn));
  ASSERT_EQ(flattened.status, 0) << flattened.output;
  const std::string page = run_command("pdftotext -f 1 -l 1 " + q(drawn) + " -").output;
  for (const char* shown : {"Wyślij", "Ελλάδα", "日本", "Brasil", "Ação", "Olá ?"})
    EXPECT_NE(page.find(shown), std::string::npos) << shown << " in:\n" << page;
}

// Sums are worked out on filling; a calculate script of the form's own is
// not run, and the report names the fields it computes instead of letting
// their old values pass as recalculated.
TEST_F(FormRun, FillsNameTheFieldsTheirScriptsWouldRecalculate) {
  ASSERT_EQ(run("preparar-formulario", R"({"acoes":[
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,80,300,100],"nome":"preco"},
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,110,300,130],"nome":"qtd"},
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,140,300,160],"nome":"total",
       "calculo":{"operacao":"soma","campos":["preco","qtd"]}},
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,170,300,190],"nome":"dobro"}]})",
                four_pages, dir_ / "sum.pdf")
                .status,
            0);
  const base_testing::TempDir py("motor-py");
  std::ofstream(py / "script.py") << R"(import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
form = pdf.Root.AcroForm
dobro = [f for f in form.Fields if str(f.T) == 'dobro'][0]
dobro.V = pikepdf.String('100')
dobro.AA = pikepdf.Dictionary(C=pikepdf.Dictionary(S=pikepdf.Name.JavaScript,
    JS=pikepdf.String('event.value = this.getField("total").value * 2;')))
form.CO.append(dobro)
pdf.save(sys.argv[2])
)";
  const auto scripted = run_command("/usr/bin/python3 " + q(py / "script.py") + " " + q(dir_ / "sum.pdf") + " " +
                                    q(dir_ / "script.pdf"));
  ASSERT_EQ(scripted.status, 0) << scripted.output;
  const char* const fill = R"({"campos":[{"nome":"preco","valor":"2"},{"nome":"qtd","valor":"3"}]})";
  struct Case {
    const char* file;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"sum.pdf", {}},
      {"script.pdf",
       {"running the calculate scripts of \"dobro\" is not available in this build: its value was not "
        "recalculated"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto filled = run("preencher-formulario", fill, dir_ / c.file, dir_ / "filled.pdf");
    ASSERT_EQ(filled.status, 0) << filled.output;
    std::vector<std::string> notes;
    for (const auto& a : filled.report.value("avisos", nlohmann::json::array())) {
      notes.push_back(a.value("mensagem", ""));
    }
    EXPECT_EQ(notes, c.notes) << filled.output;
    EXPECT_EQ(pikepdf(dir_ / "filled.pdf", "str(fields['total'].V)"), "5\n");
  }
}

// A check box checked as /Sim that has no appearance of its own (the form
// leaves drawing to the viewer) is drawn checked and baked into the page,
// not left behind as a field with nothing to draw.
// Whether pdftoppm draws anything dark in the square [100 100 130 130] of
// the 300-point page: "True" and a line break when it does.
std::string box_marked(const fs::path& file, const fs::path& dir) {
  const auto drawn = run_command("pdftoppm -r 72 -gray -x 100 -y 170 -W 30 -H 30 " + q(file) + " " +
                                 q(dir / "mark"));
  EXPECT_EQ(drawn.status, 0) << drawn.output;
  return run_command(
             "/usr/bin/python3 -c \"import sys; b=open(sys.argv[1],'rb').read(); "
             "print(min(b[-900:]) < 128)\" " +
             q(dir / "mark-1.pgm"))
      .output;
}

TEST_F(FormRun, CheckedBoxesWithoutAppearancesAreFlattened) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  const base_testing::TempDir py("motor-py");
  std::ofstream(py / "make.py") << R"(import pikepdf, sys
pdf = pikepdf.new()
page = pdf.add_blank_page(page_size=(300, 300))
box = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget,
    FT=pikepdf.Name.Btn, T=pikepdf.String('aceito'), V=pikepdf.Name('/Sim'), AS=pikepdf.Name('/Sim'),
    Rect=[100, 100, 130, 130], P=page.obj, F=4, MK=pikepdf.Dictionary(CA=pikepdf.String('4'))))
page.obj.Annots = pdf.make_indirect(pikepdf.Array([box]))
pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[box], NeedAppearances=True, DA=pikepdf.String('/ZaDb 0 Tf 0 g'))
pdf.save(sys.argv[1])
)";
  const auto made = run_command("/usr/bin/python3 " + q(py / "make.py") + " " + q(dir_ / "box.pdf"));
  ASSERT_EQ(made.status, 0) << made.output;
  const auto flat = run("achatar", R"({"comentarios":false})", dir_ / "box.pdf", dir_ / "flat.pdf");
  ASSERT_EQ(flat.status, 0) << flat.output;
  EXPECT_EQ(flat.report["campos"], 1) << flat.output;
  EXPECT_FALSE(flat.report.contains("avisos")) << flat.output;
  EXPECT_EQ(pikepdf(dir_ / "flat.pdf", "len(pdf.pages[0].get('/Annots', [])), len(fields)"), "0 0\n");
  // The check mark is on the page: the box's square is not blank.
  EXPECT_EQ(box_marked(dir_ / "flat.pdf", dir_.path()), "True\n");
}

// A box with no look of its own, checked by the fill: it shows the mark
// its value says it has, and the flattening draws it.
TEST_F(FormRun, ABoxCheckedByTheFillShowsItsMarkAndIsFlattenedSo) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  const base_testing::TempDir py("motor-py");
  std::ofstream(py / "make.py") << R"(import pikepdf, sys
pdf = pikepdf.new()
page = pdf.add_blank_page(page_size=(300, 300))
box = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget,
    FT=pikepdf.Name.Btn, T=pikepdf.String('aceito'), V=pikepdf.Name('/Off'),
    Rect=[100, 100, 130, 130], P=page.obj, F=4, MK=pikepdf.Dictionary(CA=pikepdf.String('4'))))
page.obj.Annots = pdf.make_indirect(pikepdf.Array([box]))
pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[box], DA=pikepdf.String('/ZaDb 0 Tf 0 g'))
pdf.save(sys.argv[1])
)";
  const auto made =
      run_command("/usr/bin/python3 " + q(py / "make.py") + " " + q(dir_ / "box.pdf"));
  ASSERT_EQ(made.status, 0) << made.output;
  const auto filled = run("preencher-formulario", R"({"campos":[{"nome":"aceito","valor":true}]})",
                          dir_ / "box.pdf", dir_ / "filled.pdf");
  ASSERT_EQ(filled.status, 0) << filled.output;
  EXPECT_EQ(pikepdf(dir_ / "filled.pdf", "str(fields['aceito'].V), str(pdf.pages[0].Annots[0].AS)"),
            "/Yes /Yes\n");
  EXPECT_EQ(box_marked(dir_ / "filled.pdf", dir_.path()), "True\n");
  const auto flat =
      run("achatar", R"({"comentarios":false})", dir_ / "filled.pdf", dir_ / "flat.pdf");
  ASSERT_EQ(flat.status, 0) << flat.output;
  EXPECT_EQ(pikepdf(dir_ / "flat.pdf", "len(pdf.pages[0].get('/Annots', [])), len(fields)"),
            "0 0\n");
  EXPECT_EQ(box_marked(dir_ / "flat.pdf", dir_.path()), "True\n");
}

// A static XFA form (template and datasets packets beside the AcroForm, as
// Designer writes them) with two text fields, name and other. The word
// ur3 among the further arguments adds usage rights, signed as Reader's
// extended features are; extra, a data value no field shows; som, the node
// path of each field's data as the engine's layout records it.
const char* const static_xfa_form_py = R"(import pikepdf, sys
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
page = pdf.pages[0]
template = (b'<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1">'
            b'<subform name="page1"><field name="name"><ui><textEdit/></ui></field>'
            b'<field name="other"><ui><textEdit/></ui></field></subform></subform></template>')
data = (b'<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1><page1>'
        b'<name>VALOR-SIGILOSO</name><other>FICA</other></page1>'
        + (b'<nota>SEM-CAMPO</nota>' if 'extra' in sys.argv[2:] else b'')
        + b'</form1></xfa:data></xfa:datasets>')
def widget(t, v, y):
    return pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget,
        FT=pikepdf.Name.Tx, T=t, V=v, Rect=[72, y, 288, y + 20], P=page.obj, F=4))
name, other = widget('name[0]', 'VALOR-SIGILOSO', 700), widget('other[0]', 'FICA', 600)
if 'som' in sys.argv[2:]:
    name.VNSom, other.VNSom = 'form1[0].page1[0].name[0]', 'form1[0].page1[0].other[0]'
page1 = pdf.make_indirect(pikepdf.Dictionary(T='page1[0]', Kids=[name, other]))
form1 = pdf.make_indirect(pikepdf.Dictionary(T='form1[0]', Kids=[page1]))
name.Parent = other.Parent = page1
page1.Parent = form1
page.Annots = pdf.make_indirect(pikepdf.Array([name, other]))
pdf.Root.AcroForm = pdf.make_indirect(pikepdf.Dictionary(Fields=[form1], XFA=pikepdf.Array([
    'preamble', pdf.make_stream(b'<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">'),
    'template', pdf.make_stream(template), 'datasets', pdf.make_stream(data),
    'postamble', pdf.make_stream(b'</xdp:xdp>')])))
if 'ur3' in sys.argv[2:]:
    # Usage rights, signed as Reader's extended features are.
    pdf.Root.Perms = pikepdf.Dictionary(UR3=pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Sig, Filter=pikepdf.Name('/Adobe.PPKLite'), SubFilter=pikepdf.Name('/adbe.pkcs7.detached'),
        ByteRange=[0, 10, 20, 10], Contents=pikepdf.String(b'\x30\x82\x01\x00' + bytes(60)),
        Reference=[pikepdf.Dictionary(Type=pikepdf.Name.SigRef, TransformMethod=pikepdf.Name.UR3,
                                      TransformParams=pikepdf.Dictionary(Form=[pikepdf.Name.FillIn]))])))
pdf.save(sys.argv[1])
)";

// A deleted field leaves nothing of its value in the file: no earlier
// revision, no unreferenced object, no compressed stream still holds it.
TEST_F(FormRun, ADeletedFieldsValueIsGoneFromEveryByteOfTheFile) {
  ASSERT_EQ(run("preparar-formulario", R"({"acoes":[
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,80,300,100],"nome":"segredo","valorPadrao":"PADRAO-SIGILOSO"},
      {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,110,300,130],"nome":"fica"}]})",
                four_pages, dir_ / "form.pdf")
                .status,
            0);
  const auto filled =
      run("preencher-formulario", R"({"campos":[{"nome":"segredo","valor":"VALOR-SIGILOSO"}]})",
          dir_ / "form.pdf", dir_ / "filled.pdf");
  ASSERT_EQ(filled.status, 0) << filled.output;
  const auto deleted =
      run("preparar-formulario", R"({"acoes":[{"tipo":"excluir","nome":"segredo"}]})",
          dir_ / "filled.pdf", dir_ / "deleted.pdf");
  ASSERT_EQ(deleted.status, 0) << deleted.output;
  nlohmann::json left = deleted.report["campos"];
  // What is left, with its properties (read back in their own test).
  if (left.is_array() && !left.empty() && left[0].is_object()) left[0].erase("propriedades");
  EXPECT_EQ(left, nlohmann::json::parse(R"([{"nome":"fica","tipo":"texto","paginas":[1]}])"));
  const char* const words = "b'VALOR-SIGILOSO', b'PADRAO-SIGILOSO', b'segredo'";
  EXPECT_EQ(words_in_bytes(dir_ / "filled.pdf", words),
            "3 [b'VALOR-SIGILOSO', b'PADRAO-SIGILOSO', b'segredo']\n");
  EXPECT_EQ(words_in_bytes(dir_ / "deleted.pdf", words), "1 []\n");
  EXPECT_FALSE(deleted.report.contains("avisos"));

  // A signed file keeps the signed bytes, and says what stays in them.
  const std::string signed_pdf = corpus + "signed/pyhanko-sig-no-signed-attrs.pdf";
  const auto made = run(
      "preparar-formulario",
      R"({"acoes":[{"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,80,300,100],"nome":"nota"}]})",
      signed_pdf, dir_ / "signed-form.pdf");
  ASSERT_EQ(made.status, 0) << made.output;
  const auto signed_deleted =
      run("preparar-formulario", R"({"acoes":[{"tipo":"excluir","nome":"nota"}]})",
          dir_ / "signed-form.pdf", dir_ / "signed-deleted.pdf");
  ASSERT_EQ(signed_deleted.status, 0) << signed_deleted.output;
  std::ifstream in(dir_ / "signed-form.pdf", std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(in), {}};
  std::ifstream out(dir_ / "signed-deleted.pdf", std::ios::binary);
  const std::string after{std::istreambuf_iterator<char>(out), {}};
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.compare(0, before.size(), before), 0);
  const auto& avisos = signed_deleted.report["avisos"];
  EXPECT_NE(std::find(avisos.begin(), avisos.end(),
                      nlohmann::json{{"texto",
                                      "O campo excluído continua nas versões anteriores do "
                                      "arquivo, guardadas pela assinatura."}}),
            avisos.end())
      << avisos.dump();
}

// A static XFA form (template and datasets packets beside the AcroForm, as
// Designer writes them): a deleted field would live on in the template and
// its value in the data, shown by an XFA viewer. The XFA goes with a note,
// the other field keeps its value, and no byte holds the deleted value.
TEST_F(FormRun, DeletingAFieldOfAStaticXfaFormLeavesNoneOfItInTheXfa) {
  const base_testing::TempDir py("motor-py");
  std::ofstream(py / "make.py") << static_xfa_form_py;
  const char* const words = "b'VALOR-SIGILOSO', b'NOVO-SIGILOSO', b'name'";
  const std::string excluir = R"({"acoes":[{"tipo":"excluir","nome":"form1[0].page1[0].name[0]"}]})";
  for (const bool rights : {false, true}) {
    SCOPED_TRACE(rights ? "with usage rights" : "plain");
    const auto made = run_command("/usr/bin/python3 " + q(py / "make.py") + " " + q(dir_ / "xfa.pdf") +
                                  (rights ? " ur3" : ""));
    ASSERT_EQ(made.status, 0) << made.output;
    fs::path form = dir_ / "xfa.pdf";
    if (rights) {
      // The usage rights keep the earlier revision of a change: the old
      // value stays in the file beside the new one.
      const auto filled = run("preencher-formulario",
                              R"({"campos":[{"nome":"form1[0].page1[0].name[0]","valor":"NOVO-SIGILOSO"}]})", form,
                              dir_ / "filled.pdf");
      ASSERT_EQ(filled.status, 0) << filled.output;
      form = dir_ / "filled.pdf";
      ASSERT_EQ(words_in_bytes(form, words), "2 [b'VALOR-SIGILOSO', b'NOVO-SIGILOSO', b'name']\n");
    } else {
      ASSERT_EQ(words_in_bytes(form, words), "1 [b'VALOR-SIGILOSO', b'name']\n");
    }
    const auto deleted = run("preparar-formulario", excluir, form, dir_ / "deleted.pdf");
    ASSERT_EQ(deleted.status, 0) << deleted.output;
    EXPECT_EQ(pikepdf(dir_ / "deleted.pdf",
                      "'/XFA' in pdf.Root.AcroForm, '/Perms' in pdf.Root, sorted(fields), "
                      "str(fields['form1[0].page1[0].other[0]'].V)"),
              "False False ['form1[0]', 'form1[0].page1[0]', 'form1[0].page1[0].other[0]'] FICA\n");
    // Taking the XFA out voids the usage rights: nothing keeps the earlier
    // revisions, and the file is written whole.
    EXPECT_EQ(words_in_bytes(dir_ / "deleted.pdf", words), "1 []\n");
    const auto& avisos = deleted.report["avisos"];
    std::vector<std::string> notes;
    for (const auto& a : avisos) notes.push_back(a.value("mensagem", a.value("texto", "")));
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front(),
              "The XFA was taken out of the form: its preamble, template, datasets, postamble packet(s) are gone "
              "from the saved file")
        << avisos.dump();
    EXPECT_EQ(std::count(notes.begin(), notes.end(),
                         "Adobe Reader extended features were removed (changing the form voids them)"),
              rights ? 1 : 0)
        << avisos.dump();
    EXPECT_EQ(std::count(notes.begin(), notes.end(),
                         "O campo excluído continua nas versões anteriores do arquivo, guardadas pela assinatura."),
              0)
        << avisos.dump();
  }
}

// Flattening leaves only what the page shows: the fields go, and with them
// every byte of their values, tooltips and unchosen options, of fields no
// page showed and of the XFA data, from the earlier revisions as much as
// from the last. A signed file keeps its signed bytes and says what stays
// in them.
TEST_F(FormRun, FlattenedFieldsLeaveNothingBehindButWhatThePageShows) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const base_testing::TempDir py("motor-py");
  std::ofstream(py / "acroform.py") << R"(import pikepdf, sys
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.new()
page = pdf.add_blank_page(page_size=(612, 792))
def widget(y, **entries):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=[72, y, 300, y + 20], P=page.obj,
                                        F=4, DA=String('/Helv 10 Tf 0 g'), **entries))
text = widget(700, FT=Name.Tx, T=String('a'), V=String('VALOR-ANTIGO'), TU=String('DICA-SIGILOSA'))
combo = widget(650, FT=Name.Ch, Ff=1 << 17, T=String('escolha'), V=String('ESCOLHIDA'),
               Opt=[String('ESCOLHIDA'), String('OUTRA-OPCAO')])
unshown = pdf.make_indirect(Dictionary(FT=Name.Tx, T=String('orfao'), V=String('ORFAO-SIGILOSO')))
page.obj.Annots = pdf.make_indirect(Array([text, combo]))
helv = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding)
pdf.Root.AcroForm = Dictionary(Fields=[text, combo, unshown], DR=Dictionary(Font=Dictionary(Helv=helv)),
                               DA=String('/Helv 0 Tf 0 g'))
pdf.save(sys.argv[1])
)";
  std::ofstream(py / "xfa.py") << static_xfa_form_py;
  const auto make = [&](const std::string& script, const fs::path& out,
                        const std::string& extra = "") {
    const auto made = run_command("/usr/bin/python3 " + q(py / script) + " " + q(out) + extra);
    EXPECT_EQ(made.status, 0) << made.output;
  };
  make("acroform.py", dir_ / "acroform.pdf");
  // The fill leaves the old value in the revision before it.
  const fs::path filled = dir_ / "filled.pdf";
  const auto fill = run("preencher-formulario", R"({"campos":[{"nome":"a","valor":"VALOR-NOVO"}]})",
                        dir_ / "acroform.pdf", filled);
  ASSERT_EQ(fill.status, 0) << fill.output;
  make("xfa.py", dir_ / "xfa.pdf", " extra som");
  make("xfa.py", dir_ / "xfa-rights.pdf", " ur3 som");
  struct Case {
    fs::path form;
    const char* words;
    const char* before;
    std::vector<const char*> drawn;
    // The XFA data values that no field showed, gone with the XFA.
    int unshown;
  };
  const Case cases[] = {
      {filled,
       "b'VALOR-ANTIGO', b'DICA-SIGILOSA', b'OUTRA-OPCAO', b'ORFAO-SIGILOSO', b'/Widget'",
       "2 [b'VALOR-ANTIGO', b'DICA-SIGILOSA', b'OUTRA-OPCAO', b'ORFAO-SIGILOSO', b'/Widget']\n",
       {"VALOR-NOVO", "ESCOLHIDA"},
       0},
      {dir_ / "xfa.pdf",
       "b'xfa:datasets', b'<name>', b'SEM-CAMPO', b'/Widget'",
       "1 [b'xfa:datasets', b'<name>', b'SEM-CAMPO', b'/Widget']\n",
       {"VALOR-SIGILOSO", "FICA"},
       1},
      {dir_ / "xfa-rights.pdf",
       "b'xfa:datasets', b'<name>', b'/Widget', b'/UR3'",
       "1 [b'xfa:datasets', b'<name>', b'/Widget', b'/UR3']\n",
       {"VALOR-SIGILOSO", "FICA"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form.filename().string());
    ASSERT_EQ(words_in_bytes(c.form, c.words), c.before);
    const fs::path flat = dir_ / ("flat-" + c.form.filename().string());
    const auto r = run("achatar", "{}", c.form, flat);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(words_in_bytes(flat, c.words), "1 []\n") << r.output;
    const std::string text = run_command("pdftotext -q " + q(flat) + " -").output;
    for (const char* value : c.drawn)
      EXPECT_NE(text.find(value), std::string::npos) << value << "\n" << text;
    EXPECT_EQ(
        pikepdf(flat,
                "len(pdf.pages[0].get('/Annots', [])), len(fields), '/XFA' in pdf.Root.AcroForm"),
        "0 0 False\n");
    EXPECT_EQ(r.report.dump().find("versões anteriores"), std::string::npos) << r.output;
    // The count is of the values the fields did not show before they went.
    std::vector<std::string> notes;
    for (const auto& a : r.report.value("avisos", nlohmann::json::array()))
      notes.push_back(a.value("mensagem", ""));
    const auto unshown = std::find_if(notes.begin(), notes.end(), [](const std::string& note) {
      return note.find("no field showed") != std::string::npos;
    });
    EXPECT_EQ(unshown == notes.end() ? "" : *unshown,
              c.unshown == 0
                  ? ""
                  : std::to_string(c.unshown) +
                        " value(s) the form's XFA data held that no field showed are gone with it")
        << r.output;
  }

  // A signed file keeps the signed bytes, and says what stays in them.
  const std::string signed_pdf = corpus + "signed/pyhanko-sig-no-signed-attrs.pdf";
  const auto made = run(
      "preparar-formulario",
      R"({"acoes":[{"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,80,300,100],"nome":"nota"}]})",
      signed_pdf, dir_ / "signed-form.pdf");
  ASSERT_EQ(made.status, 0) << made.output;
  const auto signed_flat = run("achatar", "{}", dir_ / "signed-form.pdf", dir_ / "signed-flat.pdf");
  ASSERT_EQ(signed_flat.status, 0) << signed_flat.output;
  std::ifstream in(dir_ / "signed-form.pdf", std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(in), {}};
  std::ifstream out(dir_ / "signed-flat.pdf", std::ios::binary);
  const std::string after{std::istreambuf_iterator<char>(out), {}};
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.compare(0, before.size(), before), 0);
  const auto& avisos = signed_flat.report["avisos"];
  EXPECT_NE(std::find(avisos.begin(), avisos.end(),
                      nlohmann::json{
                          {"texto",
                           "O que foi achatado continua, como estava, nas versões anteriores do "
                           "arquivo, guardadas pela assinatura."}}),
            avisos.end())
      << avisos.dump();
}

// A form of two pages with one filled text field, velho, on the first, and usage rights whose Form
// parameters are the further arguments (names without their slash).
const char* const rights_form_py = R"(import pikepdf, sys
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
pdf.add_blank_page(page_size=(612, 792))
page = pdf.pages[0]
w = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget,
    FT=pikepdf.Name.Tx, T='velho', V='VALOR-VELHO', Rect=[72, 700, 288, 720], P=page.obj, F=4))
page.Annots = pdf.make_indirect(pikepdf.Array([w]))
pdf.Root.AcroForm = pdf.make_indirect(pikepdf.Dictionary(Fields=[w]))
pdf.Root.Perms = pikepdf.Dictionary(UR3=pdf.make_indirect(pikepdf.Dictionary(
    Type=pikepdf.Name.Sig, Filter=pikepdf.Name('/Adobe.PPKLite'), SubFilter=pikepdf.Name('/adbe.pkcs7.detached'),
    ByteRange=[0, 10, 20, 10], Contents=pikepdf.String(b'\x30\x82\x01\x00' + bytes(60)),
    Reference=[pikepdf.Dictionary(Type=pikepdf.Name.SigRef, TransformMethod=pikepdf.Name.UR3,
        TransformParams=pikepdf.Dictionary(Form=[pikepdf.Name('/' + n) for n in sys.argv[2:]]))])))
pdf.save(sys.argv[1])
)";

// Usage rights that grant adding or deleting fields stay where every edit
// of the request is one they grant, in an update appended to the signed
// bytes; an edit they do not grant (a property of a field the form had, a
// right missing) takes them out and says so. A deletion the rights keep
// leaves the earlier revision, value and all, and says so.
TEST_F(FormRun, UsageRightsStayWhereTheyGrantAddingOrDeletingFields) {
  const base_testing::TempDir py("motor-py");
  std::ofstream(py / "make.py") << rights_form_py;
  const std::string criar =
      R"({"tipo":"criar","pagina":1,"campo":"texto","retangulo":[72,80,300,100],"nome":"novo","dica":"Novo"})";
  const std::string excluir = R"({"tipo":"excluir","nome":"velho"})";
  const std::string copiar = R"({"tipo":"copiar","nome":"velho","paginas":[2]})";
  const std::string dica = R"({"tipo":"propriedades","nome":"velho","dica":"Velho"})";
  const std::string dropped =
      "Os direitos de uso do formulário (os recursos estendidos do Adobe Reader) foram retirados";
  const std::string kept_deleted =
      "O campo excluído continua nas versões anteriores do arquivo, guardadas pelos recursos "
      "estendidos do formulário.";
  struct Case {
    const char* granted;
    std::string actions;
    bool kept;
    // Whether the deleted value stays in the bytes (an earlier revision).
    bool value_stays;
  };
  const Case cases[] = {
      {"FillIn Add Delete", criar, true, true},
      {"Add", criar + "," + copiar, true, true},
      {"FillIn Add Delete", excluir, true, true},
      {"Add Delete", criar + "," + excluir, true, true},
      {"FillIn", criar, false, true},
      {"Add", excluir, false, false},
      {"Delete", criar + "," + excluir, false, false},
      {"FillIn Add Delete", dica, false, true},
      {"FillIn Add Delete", criar + "," + dica, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.granted) + ": " + c.actions);
    const fs::path in = dir_ / "rights.pdf";
    const auto made =
        run_command("/usr/bin/python3 " + q(py / "make.py") + " " + q(in) + " " + c.granted);
    ASSERT_EQ(made.status, 0) << made.output;
    const auto edited =
        run("preparar-formulario", "{\"acoes\":[" + c.actions + "]}", in, dir_ / "out.pdf");
    ASSERT_EQ(edited.status, 0) << edited.output;
    EXPECT_EQ(run_command("qpdf --check " + q(dir_ / "out.pdf")).status, 0);
    std::ifstream before_in(in, std::ios::binary);
    const std::string before{std::istreambuf_iterator<char>(before_in), {}};
    std::ifstream after_in(dir_ / "out.pdf", std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(after_in), {}};
    EXPECT_EQ(pikepdf(dir_ / "out.pdf", "'/Perms' in pdf.Root"), c.kept ? "True\n" : "False\n");
    // Kept rights hold only over the bytes they signed.
    if (c.kept) EXPECT_EQ(after.compare(0, before.size(), before), 0);
    EXPECT_EQ(after.find("VALOR-VELHO") != std::string::npos, c.value_stays);
    std::vector<std::string> notes;
    for (const auto& a : edited.report.value("avisos", nlohmann::json::array()))
      notes.push_back(a.value("texto", ""));
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [&](const std::string& n) { return n.starts_with(dropped); }),
              c.kept ? 0 : 1)
        << edited.output;
    const bool deletes = c.actions.find("excluir") != std::string::npos;
    EXPECT_EQ(std::count(notes.begin(), notes.end(), kept_deleted), c.kept && deletes ? 1 : 0)
        << edited.output;
  }
}

// A form edit that fails leaves no change: the whole request is one batch.
TEST_F(FormRun, BadFormEditsAreOptionErrorsAndChangeNothing) {
  const std::string refused = "edicao: o motor recusou a mudança: ";
  struct Case {
    const char* options;
    std::string refusal;
  };
  const Case cases[] = {
      {"", "opcoes: acoes: uma lista de mudanças no formulário"},
      {R"({"acoes":[]})", "opcoes: acoes: uma lista de mudanças no formulário"},
      {R"({"acoes":["x"]})", "opcoes: acoes[0].tipo: cada ação é um objeto com o seu tipo"},
      {R"({"acoes":[{"tipo":"pintar"}]})",
       "opcoes: acoes[0].tipo: \"pintar\" (criar, propriedades, excluir, copiar, "
       "ordem-de-tabulacao, mover-na-tabulacao "
       "ou ordem-de-calculo)"},
      {R"({"acoes":[{"tipo":"criar","pagina":9,"campo":"texto","retangulo":[0,0,50,50]}]})",
       "opcoes: acoes[0].pagina: a página 9 não existe (o documento tem 4)"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"campo":"texto","retangulo":[0,0,50]}]})",
       "opcoes: acoes[0].retangulo: 4 números, em pontos a partir do canto de cima à esquerda (x0, "
       "y0, x1, y1)"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"campo":"foto","retangulo":[0,0,50,50]}]})",
       "opcoes: acoes[0].campo: \"foto\" (texto, data, caixa, radio, combo, lista, botao ou "
       "assinatura)"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"campo":"radio","retangulo":[0,0,50,50],"valorDeExportacao":"Off"}]})",
       "opcoes: acoes[0].valorDeExportacao: o valor do botão quando marcado, que não pode ser Off"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"campo":"lista","retangulo":[0,0,50,50],"opcoes":[]}]})",
       "opcoes: acoes[0].opcoes: uma lista precisa de ao menos uma opção"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"campo":"texto","retangulo":[0,0,50,50],"dica":"x"}]})",
       "opcoes: acoes[0].nome: dê um nome ao campo para escolher as suas propriedades ao criá-lo"},
      {R"({"acoes":[{"tipo":"propriedades","nome":"a"}]})",
       "opcoes: acoes[0].tipo: diga que propriedades do campo mudar"},
      {R"({"acoes":[{"tipo":"propriedades","dica":"x"}]})",
       "opcoes: acoes[0].nome: o nome do campo"},
      {R"({"acoes":[{"tipo":"propriedades","nome":"a","corDaBorda":"roxo"}]})",
       "opcoes: acoes[0].corDaBorda: \"roxo\" não é uma cor #RRGGBB"},
      {R"({"acoes":[{"tipo":"propriedades","nome":"a","larguraDaBorda":13}]})",
       "opcoes: acoes[0].larguraDaBorda: um número de 0 a 12"},
      {R"({"acoes":[{"tipo":"propriedades","nome":"a","alinhamento":"justificado"}]})",
       "opcoes: acoes[0].alinhamento: \"justificado\" (esquerda, centro ou direita)"},
      {R"({"acoes":[{"tipo":"propriedades","nome":"a","tamanhoMaximo":0}]})",
       "opcoes: acoes[0].tamanhoMaximo: um número inteiro de 1 a 1000000, ou null para tirá-lo"},
      {R"({"acoes":[{"tipo":"propriedades","nome":"a","formato":{"tipo":"data"}}]})",
       "opcoes: acoes[0].formato.padrao: o modelo da data, como dd/mm/yyyy"},
      {R"({"acoes":[{"tipo":"propriedades","nome":"a","formato":{"tipo":"numero","casas":11}}]})",
       "opcoes: acoes[0].formato.casas: um número inteiro de 0 a 10"},
      {R"({"acoes":[{"tipo":"propriedades","nome":"a","calculo":{"operacao":"soma","campos":[]}}]})",
       "opcoes: acoes[0].calculo.campos: os nomes dos campos do cálculo"},
      {R"({"acoes":[{"tipo":"copiar","nome":"a"}]})",
       "opcoes: acoes[0].paginas: as páginas que recebem a cópia"},
      {R"({"acoes":[{"tipo":"ordem-de-tabulacao","ordem":"diagonal"}]})",
       "opcoes: acoes[0].ordem: \"diagonal\" (linhas, colunas, estrutura ou nenhuma)"},
      {R"({"acoes":[{"tipo":"ordem-de-calculo"}]})",
       "opcoes: acoes[0].campos: os campos calculados, na ordem do cálculo"},
      {R"({"acoes":[{"tipo":"propriedades","nome":"a","retangulo":[0,0,50,50]}]})",
       "opcoes: acoes[0].retangulo: o documento não tem um campo \"a\" com o widget 0 numa página"},
      {R"({"acoes":[{"tipo":"mover-na-tabulacao","nome":"a"}]})",
       "opcoes: acoes[0].antes: verdadeiro para passar o campo para antes, falso para depois"},
      // The engine's own refusals, after a first edit that would have worked.
      {R"({"acoes":[{"tipo":"criar","pagina":1,"campo":"texto","retangulo":[0,0,50,50],"nome":"a"},
                    {"tipo":"criar","pagina":1,"campo":"texto","retangulo":[0,60,50,110],"nome":"a"}]})",
       refused + "a field named a already exists"},
      {R"({"acoes":[{"tipo":"criar","pagina":1,"campo":"texto","retangulo":[0,0,2,50]}]})",
       refused + "the field is too small"},
      {R"({"acoes":[{"tipo":"excluir","nome":"ninguem"}]})",
       refused + "there is no field named ninguem"},
  };
  for (const Case& c : cases) {
    const auto r = run("preparar-formulario", c.options, four_pages, dir_ / "none.pdf");
    EXPECT_NE(r.status, 0) << c.options;
    EXPECT_EQ(r.output, c.refusal + "\n") << c.options;
  }
  EXPECT_FALSE(fs::exists(dir_ / "none.pdf"));
}

}  // namespace
