// What a document made of some of a PDF's pages leaves behind of it, and
// tells: extrair-paginas, dividir-pdf and juntar through `tolvanesk-motor
// run` on files pikepdf makes, their answers and outputs read by pikepdf.
// Links that led to a page left out lose their jump, the attached files
// stay with the whole PDF, and a protected PDF's password and permissions
// do not come into the new document: each is said in `avisos`, and only
// when it happened.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

// Three pages; page 1 holds four links: to page 3 by /Dest, to page 2 by a
// GoTo action, to page 3 by a name of the catalog's /Dests, and to a name
// no destination has (a link that led nowhere already). One attached file.
// protected.pdf is the same file with an owner password that forbids
// printing. named.pdf has two pages and two named destinations: "b" in a
// Dests name tree whose names sit in a kid, "a" and again "b" in the
// catalog's /Dests. scripted.pdf has two blank pages, a script that runs on opening
// and one that runs on closing; jumped.pdf opens at its page 2 and runs a
// script after that jump. forms.pdf has a form of two pages: page 1 holds
// the field "nome", a button that submits only "cidade" of page 2, one that
// resets "nome", one that hides "cidade", and a reply to a comment of page
// 2; "total" is a field with no widget, data of the whole document.
constexpr const char* make_script = R"(import pikepdf, sys
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
for i in range(3):
    pdf.add_blank_page(page_size=(300, 300))
P = [p.obj for p in pdf.pages]
def link(y, **jump):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([10, y, 100, y + 20]), **jump))
P[0].Annots = Array([link(10, Dest=Array([P[2], Name.Fit])),
                     link(40, A=Dictionary(S=Name.GoTo, D=Array([P[1], Name.Fit]))),
                     link(70, Dest=Name.n3), link(100, Dest=String("ghost"))])
pdf.Root.Dests = Dictionary(n3=Array([P[2], Name.Fit]))
pdf.attachments["a.txt"] = pikepdf.AttachedFileSpec(pdf, b"attached", mime_type="text/plain")
pdf.save(sys.argv[1] + "/nav.pdf")
pdf.save(sys.argv[1] + "/protected.pdf", encryption=pikepdf.Encryption(owner="dono", user="", R=6,
         allow=pikepdf.Permissions(print_lowres=False, print_highres=False, modify_assembly=True)))
scripted = pikepdf.new()
for i in range(2):
    scripted.add_blank_page(page_size=(300, 300))
scripted.Root.OpenAction = Dictionary(S=Name.JavaScript, JS=String("app.alert('aberto');"))
scripted.Root.AA = Dictionary(WC=Dictionary(S=Name.JavaScript, JS=String("app.alert('fechado');")))
scripted.save(sys.argv[1] + "/scripted.pdf")
jumped = pikepdf.new()
for i in range(2):
    jumped.add_blank_page(page_size=(300, 300))
jumped.Root.OpenAction = Dictionary(S=Name.GoTo, D=Array([jumped.pages[1].obj, Name.Fit]),
                                    Next=Dictionary(S=Name.JavaScript, JS=String("app.alert('depois');")))
jumped.save(sys.argv[1] + "/jumped.pdf")
named = pikepdf.new()
for i in range(2):
    named.add_blank_page(page_size=(300, 300))
N = [p.obj for p in named.pages]
leaf = named.make_indirect(Dictionary(Names=Array([String("b"), Array([N[1], Name.Fit])])))
leaf.Limits = Array([String("b"), String("b")])
named.Root.Names = Dictionary(Dests=named.make_indirect(Dictionary(Kids=Array([leaf]))))
named.Root.Dests = Dictionary(a=Array([N[0], Name.Fit]), b=Array([N[0], Name.Fit]))
named.save(sys.argv[1] + "/named.pdf")
form = pikepdf.new()
for i in range(2):
    form.add_blank_page(page_size=(300, 300))
P = [p.obj for p in form.pages]
def widget(page, y, **entries):
    return form.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=Array([10, y, 120, y + 20]),
                                        P=page, F=4, **entries))
nome = widget(P[0], 250, FT=Name.Tx, T=String("nome"), V=String("Ana"))
cidade = widget(P[1], 250, FT=Name.Tx, T=String("cidade"), V=String("Lisboa"))
total = form.make_indirect(Dictionary(FT=Name.Tx, T=String("total"), V=String("42")))
enviar = widget(P[0], 200, FT=Name.Btn, Ff=65536, T=String("enviar"),
                A=Dictionary(S=Name.SubmitForm, F=Dictionary(FS=Name.URL, F=String("https://example.org/")),
                             Fields=Array([cidade])))
limpar = widget(P[0], 150, FT=Name.Btn, Ff=65536, T=String("limpar"),
                A=Dictionary(S=Name.ResetForm, Fields=Array([nome])))
esconder = widget(P[0], 100, FT=Name.Btn, Ff=65536, T=String("esconder"),
                  A=Dictionary(S=Name.Hide, T=cidade))
pergunta = form.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=Array([200, 250, 220, 270]),
                                        Contents=String("Pergunta?"), T=String("Bia"), P=P[1]))
resposta = form.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=Array([200, 250, 220, 270]),
                                        Contents=String("Resposta."), T=String("Caio"), IRT=pergunta, F=28,
                                        Name=Name.Comment, P=P[0]))
P[0].Annots = Array([nome, enviar, limpar, esconder, resposta])
P[1].Annots = Array([cidade, pergunta])
form.Root.AcroForm = Dictionary(Fields=Array([nome, cidade, total, enviar, limpar, esconder]))
form.save(sys.argv[1] + "/forms.pdf")
)";

struct Ran {
  int status;
  nlohmann::json report;
  std::vector<fs::path> parts;
};

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Ran run(const std::string& op, const std::string& options, const std::vector<fs::path>& inputs,
        const fs::path& dir) {
  std::string command = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor run " + op +
                        " --opcoes " + shell_quote(options) + " --saida " + q(dir / "out.pdf");
  for (const fs::path& in : inputs) command += " " + q(in);
  const auto r = run_command(command, 300);
  Ran ran{r.status, nlohmann::json::parse(r.output, nullptr, false), {}};
  if (r.status != 0 || !ran.report.is_object()) return ran;
  if (!ran.report.contains("partes")) {
    ran.parts.push_back(dir / "out.pdf");
    return ran;
  }
  // An answer of parts is their documents one after the other.
  const std::string bytes = file_bytes(dir / "out.pdf");
  std::size_t at = 0;
  for (const auto& part : ran.report["partes"]) {
    const std::size_t n = part.at("tamanho").get<std::size_t>();
    if (at + n > bytes.size()) break;
    const fs::path p = dir / ("parte-" + std::to_string(ran.parts.size() + 1) + ".pdf");
    std::ofstream(p, std::ios::binary).write(bytes.data() + at, static_cast<std::streamsize>(n));
    ran.parts.push_back(p);
    at += n;
  }
  EXPECT_EQ(at, bytes.size());
  return ran;
}

// The English texts of the answer's notes.
std::vector<std::string> messages(const nlohmann::json& report) {
  std::vector<std::string> out;
  if (report.contains("avisos")) {
    for (const auto& a : report["avisos"]) out.push_back(a.value("mensagem", ""));
  }
  return out;
}

// What pikepdf reads of a document: whether it is encrypted, its attached
// files, and for each page the links that still jump.
std::string read(const fs::path& file) {
  const auto r = run_command("/usr/bin/python3 -c " +
                             shell_quote("import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\n"
                                         "print(pdf.is_encrypted, sorted(pdf.attachments.keys()), "
                                         "[sum(1 for a in p.obj.get('/Annots', []) "
                                         "if '/Dest' in a or '/A' in a) for p in pdf.pages])") +
                             " " + q(file));
  return r.output;
}

class PagesLeftBehind : public testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE_PROGRAM("qpdf");
    TOLVANESK_REQUIRE_PROGRAM("python3");
    ASSERT_EQ(run_command("/usr/bin/python3 -c " + shell_quote(make_script) + " " + q(dir_.path()))
                  .status,
              0);
  }
  base_testing::TempDir dir_{"motor-deixadas"};
};

TEST_F(PagesLeftBehind, TheAnswerTellsWhatTheNewDocumentsLeftBehind) {
  const fs::path nav = dir_ / "nav.pdf";
  const fs::path locked = dir_ / "protected.pdf";
  struct Case {
    std::string op;
    std::string options;
    std::vector<fs::path> inputs;
    std::vector<std::string> notes;  // the answer's English notes, in order
    std::vector<std::string> read;   // pikepdf's reading of each new document
  };
  const std::string links_cut = "2 links led to pages that were left out; they lead nowhere now";
  const std::string attachments =
      "the PDF's attached files were left out: they come along only with all of its pages";
  const std::string protection =
      "the PDF was protected (a password or permissions), and the new document is not";
  const std::string one_name =
      "1 named destination (the #name by which links from other files lead to a place in it) was "
      "left out: the "
      "joined file does not have that name";
  const Case cases[] = {
      // Pages 1 and 2: the links to page 3 lose their jump, the one to page
      // 2 keeps it, the one that led nowhere is not counted.
      {"extrair-paginas",
       R"({"paginas":[1,2]})",
       {nav},
       {links_cut, attachments},
       {"False [] [1, 0]\n"}},
      // Every page: nothing is left behind, nothing is said.
      {"extrair-paginas", R"({"paginas":[1,2,3]})", {nav}, {}, {"False ['a.txt'] [3, 0, 0]\n"}},
      {"dividir-pdf",
       R"({"modo":"a-cada","aCada":2})",
       {nav},
       {links_cut, attachments},
       {"False [] [1, 0]\n", "False [] [0]\n"}},
      // Page 3 alone has no link; the attached files stay behind.
      {"extrair-paginas", R"({"paginas":[3]})", {nav}, {attachments}, {"False [] [0]\n"}},
      {"extrair-paginas",
       R"({"paginas":[1,2,3]})",
       {locked},
       {protection},
       {"False ['a.txt'] [3, 0, 0]\n"}},
      // The opening and closing scripts are the whole document's.
      {"extrair-paginas",
       R"({"paginas":[2]})",
       {dir_ / "scripted.pdf"},
       {"The PDF's opening action (JavaScript) did not come into the new documents.",
        "The document actions (WC), which run on closing, saving or printing, did not come into "
        "the new documents."},
       {"False [] [0]\n"}},
      {"extrair-paginas",
       R"({"paginas":[2]})",
       {dir_ / "jumped.pdf"},
       {"The actions that followed the PDF's opening jump did not come into the new documents."},
       {"False [] [0]\n"}},
      // Page 1 of the first file joined with the whole second one: all three
      // jumps of the first file's page lose their page.
      {"juntar",
       R"({"intervalos":["1",""]})",
       {nav, nav},
       {"documento-1.pdf: 3 links led to pages that were left out; they lead nowhere now",
        "documento-1.pdf: " + attachments, "documento-1.pdf: " + one_name,
        "documento-2.pdf: " + one_name},
       {"False ['a.txt'] [0, 3, 0, 0]\n"}},
      {"juntar",
       "{}",
       {nav, locked},
       {"documento-1.pdf: " + one_name, "documento-2.pdf: " + one_name,
        "documento-2.pdf: " + protection},
       {"False ['a.txt', 'a.txt (2)'] [3, 0, 0, 3, 0, 0]\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + " " + c.options + " " + c.inputs.back().filename().string());
    const base_testing::TempDir here("motor-deixadas-run");
    const Ran ran = run(c.op, c.options, c.inputs, here.path());
    ASSERT_EQ(ran.status, 0) << ran.report.dump();
    EXPECT_EQ(messages(ran.report), c.notes) << ran.report.dump();
    ASSERT_EQ(ran.parts.size(), c.read.size());
    for (std::size_t i = 0; i < ran.parts.size(); ++i) {
      EXPECT_EQ(run_command("qpdf --check " + q(ran.parts[i])).status, 0) << ran.parts[i];
      EXPECT_EQ(read(ran.parts[i]), c.read[i]) << ran.parts[i];
    }
  }
}

// What a new document's form and comments hold, as pdftk, pikepdf and
// MuPDF read them: the fields' names, each field's action (its kind, and
// for a Hide how many targets it has), and each page's comments that are
// not widgets with their text and whether they answer another.
std::string form_of(const fs::path& file) {
  const auto fields =
      run_command("pdftk " + q(file) + " dump_data_fields | grep FieldName: | sort");
  const auto actions = run_command(
      "/usr/bin/python3 -c " +
      shell_quote("import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\nout=[]\n"
                  "for f in pdf.Root.AcroForm.Fields:\n"
                  "  a=f.get('/A')\n"
                  "  if a is None: a=([k.get('/A') for k in f.get('/Kids', [])] + [None])[0]\n"
                  "  if a is None: out.append(str(f.T)+':-'); continue\n"
                  "  out.append(str(f.T)+':'+str(a.S)+(str(len(a.T) if isinstance(a.T, "
                  "pikepdf.Array) else 'R') if a.S=='/Hide' else ''))\n"
                  "print(sorted(out))") +
      " " + q(file));
  const auto comments = run_command(
      "/usr/bin/python3 -c " +
      shell_quote(
          "import fitz,sys\nd=fitz.open(sys.argv[1])\n"
          "print([[(a.info['content'], a.irt_xref > 0) for a in p.annots() if a.type[1] == 'Text'] "
          "for p in d])") +
      " " + q(file));
  return fields.output + actions.output + comments.output;
}

// The buttons and triggers that submit or reset only fields left behind
// lose that action, a Hide of targets left behind hides nothing and a reply
// to a comment left behind stands alone: each is told, per source for a
// joined file. The field that holds data and no widget belongs to the
// document and comes into every new document made of its pages.
TEST_F(PagesLeftBehind, FormActionsAndRepliesThatNamedWhatStayedBehindAreTold) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  const fs::path form = dir_ / "forms.pdf";
  const std::string fields_first =
      "FieldName: enviar\nFieldName: esconder\nFieldName: limpar\nFieldName: nome\nFieldName: "
      "total\n";
  const std::string first_page =
      fields_first +
      "['enviar:-', 'esconder:/Hide0', 'limpar:/ResetForm', 'nome:-', 'total:-']\n"
      "[[('Resposta.', False)]]\n";
  const std::vector<std::string> told = {
      "1 button or trigger submitted or reset only form fields that were left out; it came without "
      "that action",
      "1 action showed or hid only fields or comments that were left out; it shows or hides "
      "nothing now",
      "1 reply answered a comment that was left out; it shows as a comment of its own"};
  std::vector<std::string> told_first;
  for (const std::string& t : told) told_first.push_back("documento-1.pdf: " + t);
  struct Case {
    std::string op;
    std::string options;
    std::vector<fs::path> inputs;
    std::vector<std::string> notes;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {"extrair-paginas", R"({"paginas":[1]})", {form}, told, {first_page}},
      // Every page: nothing named is left behind.
      {"extrair-paginas",
       R"({"paginas":[1,2]})",
       {form},
       {},
       {"FieldName: cidade\n" + fields_first +
        "['cidade:-', 'enviar:/SubmitForm', 'esconder:/HideR', 'limpar:/ResetForm', 'nome:-', "
        "'total:-']\n"
        "[[('Resposta.', True)], [('Pergunta?', False)]]\n"}},
      {"dividir-pdf",
       R"({"modo":"a-cada","aCada":1})",
       {form},
       told,
       {first_page,
        "FieldName: cidade\nFieldName: total\n['cidade:-', 'total:-']\n[[('Pergunta?', "
        "False)]]\n"}},
      {"juntar",
       R"({"intervalos":["1",""]})",
       {form, dir_ / "jumped.pdf"},
       told_first,
       {first_page.substr(0, first_page.find("[[")) + "[[('Resposta.', False)], [], []]\n"}},
      // A page taken twice loses the same once, and says it once.
      {"juntar",
       R"({"intervalos":["1,1",""]})",
       {form, dir_ / "jumped.pdf"},
       told_first,
       {first_page.substr(0, first_page.find("[[")) + "[[('Resposta.', False)], [('Resposta.', False)], [], []]\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + " " + c.options);
    const base_testing::TempDir here("motor-deixadas-formulario");
    const Ran ran = run(c.op, c.options, c.inputs, here.path());
    ASSERT_EQ(ran.status, 0) << ran.report.dump();
    std::vector<std::string> notes;
    for (const std::string& m : messages(ran.report)) {
      if (m.find("open") == std::string::npos) notes.push_back(m);
    }
    EXPECT_EQ(notes, c.notes) << ran.report.dump();
    ASSERT_EQ(ran.parts.size(), c.read.size());
    for (std::size_t i = 0; i < ran.parts.size(); ++i) {
      EXPECT_EQ(run_command("qpdf --check " + q(ran.parts[i])).status, 0) << ran.parts[i];
      EXPECT_EQ(form_of(ran.parts[i]), c.read[i]) << ran.parts[i];
    }
  }
}

// The names of a joined file's places, as pikepdf reads them: the Dests
// name tree's, then the catalog's /Dests dictionary's.
std::string names_of(const fs::path& file) {
  const auto r = run_command(
      "/usr/bin/python3 -c " +
      shell_quote(
          "import pikepdf,sys\nfrom pikepdf import NameTree\npdf=pikepdf.open(sys.argv[1])\n"
          "t=sorted(NameTree(pdf.Root.Names.Dests).keys()) if '/Names' in pdf.Root and '/Dests' in "
          "pdf.Root.Names else []\nd=sorted(k[1:] for k in pdf.Root.Dests.keys()) if '/Dests' in "
          "pdf.Root else []\nprint(t, d)") +
      " " + q(file));
  return r.output;
}

// A joined file keeps no input's named destinations; the answer says so for
// each input that had some, with how many names, each name once however
// many places define it, and for no input without any. The link that
// reached its page by a name still jumps.
TEST_F(PagesLeftBehind, JoiningTellsHowManyNamedDestinationsWereLeftOut) {
  ASSERT_EQ(names_of(dir_ / "named.pdf"), "['b'] ['a', 'b']\n");
  const std::string two_names =
      "2 named destinations (the #name by which links from other files lead to a place in it) were "
      "left out: "
      "the joined file does not have those names";
  struct Case {
    std::vector<fs::path> inputs;
    std::string options;
    std::vector<std::string> notes;  // the answer's notes about names
    std::string read;                // pikepdf's reading of the joined file
  };
  const Case cases[] = {
      {{dir_ / "named.pdf", dir_ / "nav.pdf"},
       "{}",
       {"documento-1.pdf: " + two_names,
        "documento-2.pdf: 1 named destination (the #name by which links from other files lead to a "
        "place in it) "
        "was left out: the joined file does not have that name"},
       "False ['a.txt'] [0, 0, 3, 0, 0]\n"},
      // Part of a file: its names are not in the joined file either.
      {{dir_ / "named.pdf", dir_ / "jumped.pdf"},
       R"({"intervalos":["2",""]})",
       {"documento-1.pdf: " + two_names},
       "False [] [0, 0, 0]\n"},
      // No input has names: nothing is said about them.
      {{dir_ / "jumped.pdf", dir_ / "jumped.pdf"}, "{}", {}, "False [] [0, 0, 0, 0]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs.front().filename().string() + " " + c.inputs.back().filename().string() +
                 " " + c.options);
    const base_testing::TempDir here("motor-deixadas-nomes");
    const Ran ran = run("juntar", c.options, c.inputs, here.path());
    ASSERT_EQ(ran.status, 0) << ran.report.dump();
    std::vector<std::string> notes;
    for (const std::string& m : messages(ran.report)) {
      if (m.find("named destination") != std::string::npos) notes.push_back(m);
    }
    EXPECT_EQ(notes, c.notes) << ran.report.dump();
    ASSERT_EQ(ran.parts.size(), 1u);
    EXPECT_EQ(run_command("qpdf --check " + q(ran.parts[0])).status, 0);
    EXPECT_EQ(names_of(ran.parts[0]), "[] []\n");
    EXPECT_EQ(read(ran.parts[0]), c.read);
  }
}

}  // namespace

// The same notes on the files that people's writers make: a web page printed
// by Chromium (links by names of the catalog's /Dests) and a text document
// exported by LibreOffice with an attached file added by qpdf.
class HeavyPagesLeftBehind : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"chromium", "soffice", "qpdf", "python3"})
      TOLVANESK_REQUIRE_PROGRAM(tool);
  }
  base_testing::TempDir dir_{"motor-deixadas-escritores"};
};

TEST_F(HeavyPagesLeftBehind, WritersFilesTellTheLinksAndAttachmentsLeftOut) {
  // Four printed pages; pages 1 and 2 link to pages 3 and 4.
  std::ofstream(dir_ / "page.html")
      << "<!doctype html><html><head><meta "
         "charset='utf-8'><style>section{page-break-after:always}</style></head>"
         "<body><section id='s1'><h1>Um</h1><a href='#s3'>para três</a> <a "
         "href='https://example.org/'>fora</a>"
         "</section><section id='s2'><h1>Dois</h1><a href='#s4'>para quatro</a></section>"
         "<section id='s3'><h1>Três</h1><a href='#s1'>para um</a></section>"
         "<section id='s4'><h1>Quatro</h1></section></body></html>";
  const std::string d = q(dir_.path());
  run_command(
      "cd " + d +
          " && timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir=" + d +
          "/chromium --no-pdf-header-footer --print-to-pdf=chrome.pdf file://" +
          (dir_ / "page.html").string() + " >/dev/null 2>&1",
      240);
  ASSERT_TRUE(fs::exists(dir_ / "chrome.pdf"));
  const base_testing::TempDir printed("motor-deixadas-chromium");
  const Ran web =
      run("extrair-paginas", R"({"paginas":[1,2]})", {dir_ / "chrome.pdf"}, printed.path());
  ASSERT_EQ(web.status, 0) << web.report.dump();
  // Chromium tags its pages: a part of them comes untagged, as it says.
  EXPECT_EQ(messages(web.report),
            (std::vector<std::string>{
                "The new document came without the PDF's tags: they come along only with a "
                "document of all its pages, each once",
                "2 links led to pages that were left out; they lead nowhere now"}))
      << web.report.dump();
  ASSERT_EQ(web.parts.size(), 1u);
  // The web address stays; the two jumps to pages 3 and 4 went.
  EXPECT_EQ(read(web.parts[0]), "False [] [1, 0]\n");

  // Two pages of text; the attached file is added by qpdf.
  std::ofstream(dir_ / "doc.html")
      << "<html><body><p>Primeira</p><p style='page-break-before:always'>Segunda</p>"
         "</body></html>";
  std::ofstream(dir_ / "nota.txt") << "anexo";
  run_command(
      "cd " + d + " && timeout 240 soffice --headless -env:UserInstallation=file://" +
          dir_.path().string() +
          "/profile --convert-to pdf:writer_pdf_Export doc.html >/dev/null 2>&1 && qpdf doc.pdf "
          "--add-attachment nota.txt -- office.pdf",
      300);
  ASSERT_TRUE(fs::exists(dir_ / "office.pdf"));
  const base_testing::TempDir office("motor-deixadas-office");
  const Ran split =
      run("dividir-pdf", R"({"modo":"a-cada","aCada":1})", {dir_ / "office.pdf"}, office.path());
  ASSERT_EQ(split.status, 0) << split.report.dump();
  EXPECT_EQ(
      messages(split.report),
      (std::vector<std::string>{
          "the PDF's attached files were left out: they come along only with all of its pages"}))
      << split.report.dump();
  ASSERT_EQ(split.parts.size(), 2u);
  for (const fs::path& part : split.parts) EXPECT_EQ(read(part), "False [] [0]\n") << part;
}
