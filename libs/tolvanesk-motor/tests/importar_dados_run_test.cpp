// importar-dados through `tolvanesk-motor run`: a form made in the test by
// pikepdf filled from the data files outside tools write or a person types
// (FDF from pdftk, XFDF, comma- and tab-separated text), the comments of
// another PDF copied in, and files of no known kind refused; judged with
// pdftk, pikepdf and qpdf.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;
using nlohmann::json;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

const std::string motor = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor";

motor_testing::MotorRun run(const json& options, const fs::path& pdf, const fs::path& data,
                            const fs::path& out) {
  const auto r = run_command(motor + " run importar-dados --opcoes " + shell_quote(options.dump()) +
                                 " --saida " + q(out) + " " + q(pdf) + " " + q(data),
                             300);
  return {r.status, json::parse(r.output, nullptr, false), r.output};
}

void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a pikepdf script with `pdf` (one page, 300 by 200 points), `page`
// and the names D, N, A, S, then saves to the script's first argument.
void pikepdf_make(const fs::path& dir, const std::string& body, const fs::path& out) {
  write(dir / "make.py",
        "import pikepdf, sys\n"
        "from pikepdf import Dictionary as D, Name as N, Array as A, String as S\n"
        "pdf = pikepdf.new()\n"
        "pdf.add_blank_page(page_size=(300, 200))\n"
        "page = pdf.pages[0]\n"
        "page.Annots = A([])\n" +
            body + "\npdf.save(sys.argv[1])\n");
  const auto made = run_command("/usr/bin/python3 " + q(dir / "make.py") + " " + q(out));
  ASSERT_EQ(made.status, 0) << made.output;
}

// A form of two text fields, "nome" and "cidade", empty.
void make_form(const fs::path& dir, const fs::path& out) {
  pikepdf_make(
      dir,
      "helv = pdf.make_indirect(D(Type=N.Font, Subtype=N.Type1, BaseFont=N.Helvetica, "
      "Encoding=N.WinAnsiEncoding))\n"
      "fields = []\n"
      "for i, name in enumerate(['nome', 'cidade']):\n"
      "    w = pdf.make_indirect(D(Type=N.Annot, Subtype=N.Widget, FT=N.Tx, T=S(name), "
      "Rect=A([20, 20 + 40 * i, 200, 50 + 40 * i]), P=page.obj, DA=S('/Helv 10 Tf 0 g'), F=4))\n"
      "    page.Annots.append(w)\n"
      "    fields.append(w)\n"
      "pdf.Root.AcroForm = D(Fields=A(fields), DR=D(Font=D(Helv=helv)), DA=S('/Helv 0 Tf 0 g'))\n",
      out);
}

// "name=value" for each field as pdftk reads the file, one a line.
std::string pdftk_values(const fs::path& file) {
  const auto r = run_command("pdftk " + q(file) + " dump_data_fields_utf8 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
  std::string out, name;
  std::size_t at = 0;
  while (at < r.output.size()) {
    std::size_t end = r.output.find('\n', at);
    if (end == std::string::npos) end = r.output.size();
    const std::string line = r.output.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("FieldName: ")) name = line.substr(11);
    if (line.starts_with("FieldValue: ")) out += name + "=" + line.substr(12) + "\n";
  }
  return out;
}

void expect_qpdf_check(const fs::path& file) {
  const auto r = run_command("qpdf --check " + q(file) + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
}

class ImportarDados : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0,
                      "Debian's python3-pikepdf");
    TOLVANESK_REQUIRE_PROGRAM("pdftk");
    TOLVANESK_REQUIRE_PROGRAM("qpdf");
    make_form(dir_.path(), form_);
  }
  base_testing::TempDir dir_{"motor-importar"};
  fs::path form_ = dir_ / "form.pdf";
};

// The FDF pdftk writes of the form, with the values a person typed in,
// and the same values as XFDF, comma- and tab-separated text: each fills
// the form, pdftk reads the values from the new file, and the report
// names the file for the history.
TEST_F(ImportarDados, FillsTheFormFromEachKindOfData) {
  const auto fdf =
      run_command("pdftk " + q(form_) + " generate_fdf output " + q(dir_ / "gerado.fdf") + " 2>&1");
  ASSERT_EQ(fdf.status, 0) << fdf.output;
  std::string edited = read(dir_ / "gerado.fdf");
  for (const auto& [field, value] :
       {std::pair{"nome", "Ana (Lima)"}, std::pair{"cidade", "Belém"}}) {
    const std::string empty = std::string("/T (") + field + ")\n/V ()";
    const std::size_t at = edited.find(empty);
    ASSERT_NE(at, std::string::npos) << edited;
    // FDF strings are PDF strings: the parentheses escaped, the é in PDFDocEncoding.
    std::string literal = value == std::string("Belém") ? "Bel\xE9m" : "Ana \\(Lima\\)";
    edited.replace(at, empty.size(), std::string("/T (") + field + ")\n/V (" + literal + ")");
  }
  struct Case {
    std::string file, contents;
  };
  const std::string expected = "nome=Ana (Lima)\ncidade=Belém\n";
  const Case cases[] = {
      {"dados.fdf", edited},
      {"dados.xfdf",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>"
       "<field name=\"nome\"><value>Ana (Lima)</value></field>"
       "<field name=\"cidade\"><value>Belém</value></field>"
       "</fields></xfdf>\n"},
      {"dados.csv", "nome,cidade\n\"Ana (Lima)\",Belém\n"},
      {"dados.txt", "cidade\tnome\nBelém\tAna (Lima)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write(dir_ / c.file, c.contents);
    const fs::path out = dir_ / (c.file + ".pdf");
    const auto r = run({{"nome", "/home/ana/" + c.file}}, form_, dir_ / c.file, out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.report["nome"], c.file) << r.output;
    EXPECT_FALSE(r.report.contains("avisos")) << r.output;
    EXPECT_EQ(pdftk_values(out), expected);
    expect_qpdf_check(out);
  }
}

// A value with a line break for a field of one line is stored as the line
// the field shows, and the answer names the field.
TEST_F(ImportarDados, ALineBreakForAFieldOfOneLineBecomesASpace) {
  write(dir_ / "dados.xfdf",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>"
        "<field name=\"nome\"><value>Ana\nLima</value></field>"
        "<field name=\"cidade\"><value>Belém</value></field>"
        "</fields></xfdf>\n");
  const fs::path out = dir_ / "dados.pdf";
  const auto r = run({{"nome", "dados.xfdf"}}, form_, dir_ / "dados.xfdf", out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(pdftk_values(out), "nome=Ana Lima\ncidade=Belém\n");
  EXPECT_EQ(
      r.report.value("avisos", json::array()),
      json::parse(
          R"([{"mensagem":"nome: the line breaks of the value given became spaces, as the field holds a single line",
                "texto":"O campo \"nome\" tem uma linha só: as quebras de linha do valor dado viraram espaços."}])"))
      << r.output;
  expect_qpdf_check(out);
}

// A field computed by a calculate script of its own, which this build does
// not run: data that changes what it is computed from leaves it as it was,
// and the answer says so, as a fill's does; data that changes nothing
// tells nothing.
TEST_F(ImportarDados, TellsOfACalculatedFieldLeftAsItWas) {
  const fs::path form = dir_ / "calc.pdf";
  pikepdf_make(
      dir_.path(),
      "helv = pdf.make_indirect(D(Type=N.Font, Subtype=N.Type1, BaseFont=N.Helvetica))\n"
      "fields = []\n"
      "for i, name in enumerate(['nome', 'total']):\n"
      "    w = pdf.make_indirect(D(Type=N.Annot, Subtype=N.Widget, FT=N.Tx, T=S(name), V=S('x'), "
      "Rect=A([20, 20 + 40 * i, 200, 50 + 40 * i]), P=page.obj, DA=S('/Helv 10 Tf 0 g'), F=4))\n"
      "    page.Annots.append(w)\n"
      "    fields.append(w)\n"
      "fields[1].AA = D(C=D(S=N.JavaScript, JS=S('event.value = this.getField(\"nome\").value + \"!\";')))\n"
      "pdf.Root.AcroForm = D(Fields=A(fields), CO=A([fields[1]]), DR=D(Font=D(Helv=helv)), "
      "DA=S('/Helv 0 Tf 0 g'))\n",
      form);
  for (const auto& [value, told] : {std::pair{"Ana", true}, std::pair{"x", false}}) {
    SCOPED_TRACE(value);
    write(dir_ / "dados.csv", std::string("nome\n") + value + "\n");
    const fs::path out = dir_ / "calc-out.pdf";
    const auto r = run(json::object(), form, dir_ / "dados.csv", out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(pdftk_values(out), std::string("nome=") + value + "\ntotal=x\n");
    const json expected = json::array(
        {{{"mensagem", "running the calculate scripts of \"total\" is not available in this build: its value was "
                       "not recalculated"},
          {"texto", "O campo \"total\" é calculado por um script que esta versão não executa: o valor dele não foi "
                    "recalculado."}}});
    EXPECT_EQ(r.report.value("avisos", json::array()), told ? expected : json::array()) << r.output;
  }
}

// A radio group whose buttons share one on state, "Sim" on: data choosing
// "Não" turns the other button on, and the value, the same On before and
// after, is told as one that does not say which.
TEST_F(ImportarDados, AChoiceBetweenButtonsOfOneStateIsTold) {
  const fs::path form = dir_ / "radio.pdf";
  pikepdf_make(
      dir_.path(),
      "group = pdf.make_indirect(D(FT=N.Btn, Ff=49152, T=S('r'), V=N.On, "
      "Opt=A([S('Sim'), S('N\\u00e3o')]), Kids=A([])))\n"
      "for i in range(2):\n"
      "    look = D(On=pdf.make_stream(b'0 g 0 0 20 20 re f'), Off=pdf.make_stream(b''))\n"
      "    w = pdf.make_indirect(D(Type=N.Annot, Subtype=N.Widget, Parent=group, F=4, P=page.obj, "
      "Rect=A([20 + 40 * i, 150, 40 + 40 * i, 170]), AS=N.On if i == 0 else N.Off, AP=D(N=look)))\n"
      "    group.Kids.append(w)\n"
      "    page.Annots.append(w)\n"
      "pdf.Root.AcroForm = D(Fields=A([group]))\n",
      form);
  write(dir_ / "dados.xfdf",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields><field "
        "name=\"r\"><value>Não</value></field>"
        "</fields></xfdf>\n");
  const fs::path out = dir_ / "out.pdf";
  const auto r = run({{"nome", "dados.xfdf"}}, form, dir_ / "dados.xfdf", out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(
      run_command(
          "/usr/bin/python3 -c " +
          shell_quote("import pikepdf,sys\nf = pikepdf.open(sys.argv[1]).Root.AcroForm.Fields[0]\n"
                      "print(f.V, *[k.AS for k in f.Kids])") +
          " " + q(out))
          .output,
      "/On /Off /On\n");
  ASSERT_TRUE(r.report.contains("avisos")) << r.output;
  EXPECT_EQ(r.report["avisos"][0]["mensagem"],
            "radio group \"r\" shows \"Não\" on, but its buttons share the on state On: its value "
            "is On, which "
            "does not tell which option was chosen")
      << r.output;
}

// Data that names a field the form lacks fills the rest, and the report
// tells the person which name found no field.
TEST_F(ImportarDados, TellsOfNamesThatMatchNoField) {
  write(dir_ / "dados.csv", "nome,telefone\nAna,555\n");
  const fs::path out = dir_ / "out.pdf";
  const auto r = run(json::object(), form_, dir_ / "dados.csv", out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["nome"], "dados") << r.output;
  ASSERT_TRUE(r.report.contains("avisos")) << r.output;
  EXPECT_NE(r.report["avisos"].dump().find("telefone"), std::string::npos) << r.output;
  EXPECT_EQ(pdftk_values(out), "nome=Ana\n");
  expect_qpdf_check(out);
}

// Imported values the page cannot show as they are are told as a fill's
// are: a character the field's font cannot draw (its look shows "?") and
// text wider than the field's box; each kind of data the same.
TEST_F(ImportarDados, TellsWhatThePageDoesNotShowOfTheValues) {
  const std::string wide = "a value far wider than the box of this field is";
  struct Case {
    std::string file, contents;
  };
  const Case cases[] = {
      {"dados.fdf",
       "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [ << /T (nome) /V <FEFF004F006C00E10020D80CDC00> >> "
       "<< /T (cidade) /V (" +
           wide + ") >> ] >> >>\nendobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"},
      {"dados.xfdf",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf "
       "xmlns=\"http://ns.adobe.com/xfdf/\"><fields>"
       "<field name=\"nome\"><value>Olá \U00013000</value></field><field name=\"cidade\"><value>" +
           wide + "</value></field></fields></xfdf>\n"},
      {"dados.csv", "nome,cidade\nOlá \U00013000," + wide + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write(dir_ / c.file, c.contents);
    const fs::path out = dir_ / (c.file + ".pdf");
    const auto r = run(json::object(), form_, dir_ / c.file, out);
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> told;
    for (const json& a : r.report.value("avisos", json::array()))
      told.push_back(a.value("mensagem", ""));
    EXPECT_EQ(told, (std::vector<std::string>{
                        "field \"nome\" on page 1 holds \"\U00013000\" (U+13000), which its "
                        "appearance can't draw: "
                        "it shows ? in its place",
                        "field \"cidade\" on page 1 holds text wider than its box, which cuts it"}))
        << r.output;
    EXPECT_EQ(pdftk_values(out), "nome=Olá \U00013000\ncidade=" + wide + "\n");
    // The field's own look, which the page shows, draws "?" for the glyph.
    EXPECT_EQ(
        run_command("/usr/bin/python3 -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
                    "print(b'(Ol\\\\xe1 ?)' in p.Root.AcroForm.Fields[0].AP.N.read_bytes())\" " +
                    q(out))
            .output,
        "True\n");
  }
}

// The comments of another PDF come into the form, and its fields keep
// their values.
TEST_F(ImportarDados, CopiesTheCommentsOfAnotherPdf) {
  pikepdf_make(dir_.path(),
               "page.Annots.append(pdf.make_indirect(D(Type=N.Annot, Subtype=N.Text, Rect=A([40, "
               "120, 60, 140]), "
               "Contents=S('nota de fora'), NM=S('n1'))))\n",
               dir_ / "notas.pdf");
  const fs::path out = dir_ / "out.pdf";
  const auto r = run({{"nome", "notas.pdf"}}, form_, dir_ / "notas.pdf", out);
  ASSERT_EQ(r.status, 0) << r.output;
  write(dir_ / "read.py",
        "import pikepdf, sys\n"
        "pdf = pikepdf.open(sys.argv[1])\n"
        "print([(str(a.Subtype), str(a.get('/Contents', ''))) for a in pdf.pages[0].Annots "
        "if a.Subtype != '/Widget'])\n");
  const auto read_back = run_command("/usr/bin/python3 " + q(dir_ / "read.py") + " " + q(out));
  EXPECT_EQ(read_back.output, "[('/Text', 'nota de fora')]\n");
  EXPECT_EQ(pdftk_values(out), "");
  expect_qpdf_check(out);
}

// A file of no kind the engine reads, data that names no field of the form
// and a PDF without comments are refused in the engine's words, and no PDF
// is written.
TEST_F(ImportarDados, RefusesWhatItCannotImport) {
  pikepdf_make(dir_.path(), "", dir_ / "vazio.pdf");
  struct Case {
    std::string file, contents, refusal;
  };
  const std::string refused = "edicao: o motor recusou a mudança: ";
  const std::string nothing = refused + "nothing in the file matches this document\n";
  const Case cases[] = {
      // No second line: neither names and values nor any other kind.
      {"foto.gif", std::string("GIF89a\x01\0\x01\0\x80\0\0", 13),
       refused + "this file isn't XFDF, FDF, XML or text form data\n"},
      {"outro.csv", "telefone,email\n555,a@b\n", nothing},
      {"vazio.pdf", "", nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.file != "vazio.pdf") write(dir_ / c.file, c.contents);
    const fs::path out = dir_ / (c.file + ".out.pdf");
    const auto r = run({{"nome", c.file}}, form_, dir_ / c.file, out);
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_EQ(r.output, c.refusal);
    EXPECT_FALSE(fs::exists(out));
  }
}

// A name longer than the history keeps is refused before the file is read,
// naming the option as the other options' refusals do; 500 characters pass.
TEST_F(ImportarDados, RefusesAnOverlongNameNamingTheOption) {
  write(dir_ / "dados.csv", "nome\nAna\n");
  const fs::path out = dir_ / "longo.pdf";
  const auto refused = run({{"nome", std::string(501, 'n')}}, form_, dir_ / "dados.csv", out);
  EXPECT_NE(refused.status, 0) << refused.output;
  EXPECT_EQ(refused.output, "opcoes: nome: texto com mais de 500 caracteres\n");
  EXPECT_FALSE(fs::exists(out));
  const auto taken = run({{"nome", std::string(500, 'n')}}, form_, dir_ / "dados.csv", out);
  EXPECT_EQ(taken.status, 0) << taken.output;
  EXPECT_EQ(pdftk_values(out), "nome=Ana\n");
}

}  // namespace
