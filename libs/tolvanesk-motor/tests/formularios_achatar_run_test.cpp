// Form fills and flattening through `tolvanesk-motor run`, on forms made in
// the test by pikepdf, judged by Ghostscript's print and screen views,
// pdftk, pdftotext, pdftoppm and pikepdf: what the person typed or chose,
// and what the author set a field to do, is what the page and the printer
// show afterwards, or the report says otherwise.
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
#include <utility>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;
using nlohmann::json;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

constexpr auto run = motor_testing::run_motor;

// Runs a pikepdf script with `pdf`, `page` (the first page, 300 by 200
// points), `helv` (Helvetica) and the names D, N, A, S, then saves to `out`.
// NeedAppearances asks viewers to draw the fields from their values. The
// script's widget(...) makes an indirect widget of a field and puts it
// on the page: widget(name, kind, rect, **entries).
void make_form(const fs::path& dir, const std::string& body, const fs::path& out,
               bool need_appearances = true) {
  std::ofstream(dir / "make.py")
      << "import pikepdf, sys\n"
         "from pikepdf import Dictionary as D, Name as N, Array as A, String as S\n"
         "pdf = pikepdf.new()\n"
         "pdf.add_blank_page(page_size=(300, 200))\n"
         "page = pdf.pages[0]\n"
         "helv = pdf.make_indirect(D(Type=N.Font, Subtype=N.Type1, BaseFont=N.Helvetica, "
         "Encoding=N.WinAnsiEncoding))\n"
         "fields = []\n"
         "page.Annots = A([])\n"
         "def widget(name, kind, rect, **entries):\n"
         "    w = pdf.make_indirect(D(Type=N.Annot, Subtype=N.Widget, FT=kind, T=S(name), "
         "Rect=A(rect), P=page.obj, "
         "**entries))\n"
         "    page.Annots.append(w)\n"
         "    fields.append(w)\n"
         "    return w\n"
      << body
      << "\npdf.Root.AcroForm = D(Fields=A(fields), DR=D(Font=D(Helv=helv)), DA=S('/Helv 0 Tf 0 "
         "g'), "
         "NeedAppearances="
      << (need_appearances ? "True" : "False")
      << ")\n"
         "pdf.save(sys.argv[1])\n";
  const auto made = run_command("/usr/bin/python3 " + q(dir / "make.py") + " " + q(out));
  ASSERT_EQ(made.status, 0) << made.output;
}

std::string pikepdf(const fs::path& file, const std::string& expression) {
  const base_testing::TempDir dir("motor-py");
  std::ofstream(dir / "read.py") << "import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\n"
                                 << "def widgets():\n"
                                 << "  return [a for p in pdf.pages for a in p.get('/Annots', []) "
                                 << "if a.get('/Subtype') == '/Widget']\n"
                                 << "print(" << expression << ")\n";
  return run_command("/usr/bin/python3 " + q(dir / "read.py") + " " + q(file)).output;
}

// The words Ghostscript writes out of the file when it prints it, shows it
// on screen or draws the page without its annotations.
enum class View { Print, Screen, PageOnly };
std::string ghostscript_text(const fs::path& file, View view) {
  const char* options = view == View::Print    ? "-dPrinted=true"
                        : view == View::Screen ? "-dPrinted=false"
                                               : "-dShowAnnots=false";
  const auto r = run_command(std::string("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite ") +
                             options + " -o - " + q(file) + " 2>/dev/null");
  std::string words;
  std::string word;
  for (const char c : r.output + " ") {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!word.empty()) words += (words.empty() ? "" : " ") + word;
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

class FormulariosAchatar : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0,
                      "Debian's python3-pikepdf");
    TOLVANESK_REQUIRE_PROGRAM("gs");
  }
  base_testing::TempDir dir_{"motor-formularios"};
};

// A field the author set not to print (no Print flag) is drawn into the
// page as every field that shows is, and so prints from now on: the answer
// says so. A field set to print only (NoView) shows on no screen and stays
// as it was.
TEST_F(FormulariosAchatar, FieldsSetNotToPrintAreDrawnAndTold) {
  const fs::path form = dir_ / "form.pdf";
  make_form(dir_.path(),
            "widget('printed', N.Tx, [20, 20, 200, 50], V=S('PRINTED'), F=4)\n"
            "widget('screen', N.Tx, [20, 70, 200, 100], V=S('SCREENONLY'))\n"
            "widget('zero', N.Tx, [20, 110, 200, 130], V=S('ZEROFLAGS'), F=0)\n"
            "widget('printonly', N.Tx, [20, 140, 200, 170], V=S('PRINTONLY'), F=36)\n",
            form);
  const auto r = run("achatar", "{}", form, dir_ / "flat.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["campos"], 3) << r.report.dump();
  EXPECT_EQ(pikepdf(dir_ / "flat.pdf",
                    "sorted((str(a.T), a.get('/F')) for a in widgets()), "
                    "len(pdf.Root.AcroForm.Fields)"),
            "[('printonly', 36)] 1\n");
  // The three drawn fields are the page's own content now, and print.
  EXPECT_EQ(ghostscript_text(dir_ / "flat.pdf", View::PageOnly), "ZEROFLAGS SCREENONLY PRINTED");
  EXPECT_EQ(ghostscript_text(dir_ / "flat.pdf", View::Print),
            "PRINTONLY ZEROFLAGS SCREENONLY PRINTED");
  ASSERT_TRUE(r.report.contains("avisos")) << r.report.dump();
  std::string told;
  for (const json& a : r.report["avisos"]) told += a["texto"].get<std::string>() + "\n";
  EXPECT_EQ(told,
            "2 campos marcados para não sair na impressão foram desenhados na página e agora saem "
            "na impressão.\n"
            "1 campo ficou como estava: está oculto, sem aparência para desenhar ou em camadas que "
            "o achatamento "
            "não leva.\n")
      << r.report.dump();
}

// The answer counts the fields flattened, not the widgets nor the entries
// the pages list: a widget a page lists three times is one field, and so are
// two widgets of one field; two fields are two.
TEST_F(FormulariosAchatar, TheAnswerCountsFieldsNotListedWidgets) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string kids =
      "parent = pdf.make_indirect(D(FT=N.Tx, T=S('pai'), V=S('KIDS')))\n"
      "def kid(rect):\n"
      "    k = pdf.make_indirect(D(Type=N.Annot, Subtype=N.Widget, Rect=A(rect), P=page.obj, "
      "Parent=parent, F=4))\n"
      "    page.Annots.append(k)\n"
      "    return k\n"
      "parent.Kids = A([kid([20, 20, 200, 50]), kid([20, 70, 200, 100])])\n"
      "fields.append(parent)\n";
  struct Case {
    const char* what;
    std::string body;
    int fields;
  };
  const Case cases[] = {
      {"listed thrice",
       "w = widget('a', N.Tx, [20, 20, 200, 50], V=S('A'), "
       "F=4)\npage.Annots.append(w)\npage.Annots.append(w)\n",
       1},
      {"two widgets of a field", kids, 1},
      {"two fields",
       "widget('a', N.Tx, [20, 20, 200, 50], V=S('A'), F=4)\nwidget('b', N.Tx, [20, 70, 200, 100], "
       "V=S('B'), F=4)\n",
       2},
      // Two nodes without widgets that are each other's kid: no field is
      // in them, and a form left listing them is still a form, one pdftk
      // does not read.
      {"a field tree whose kids loop",
       "widget('a', N.Tx, [20, 20, 200, 50], V=S('A'), F=4)\n"
       "loop = pdf.make_indirect(D(T=S('laco')))\n"
       "inner = pdf.make_indirect(D(T=S('dentro'), Parent=loop, Kids=A([loop])))\n"
       "loop.Kids = A([inner])\nfields.append(loop)\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_form(dir_.path(), c.body, dir_ / "form.pdf");
    const auto r = run("achatar", "{}", dir_ / "form.pdf", dir_ / "flat.pdf");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.report["campos"], c.fields) << r.report.dump();
    EXPECT_FALSE(r.report.contains("avisos")) << r.report.dump();
    EXPECT_EQ(
        pikepdf(dir_ / "flat.pdf", "len(widgets()), len(pdf.Root.AcroForm.get('/Fields', []))"),
        "0 0\n");
    const auto checked = run_command("qpdf --check " + q(dir_ / "flat.pdf"));
    EXPECT_EQ(checked.status, 0) << checked.output;
    const auto dumped = run_command("pdftk " + q(dir_ / "flat.pdf") + " dump_data_fields_utf8");
    EXPECT_EQ(dumped.status, 0) << dumped.output;
    EXPECT_EQ(dumped.output, "");
  }
}

// Comments the same: those that show without the Print flag are drawn into
// the page with the one set to print, and print from now on, and the answer
// says so; the reply and the pop-up of one go with it, and a hidden one
// stays as it was.
TEST_F(FormulariosAchatar, CommentsSetNotToPrintAreDrawnAndTold) {
  const fs::path form = dir_ / "comments.pdf";
  make_form(
      dir_.path(),
      "page.obj.Contents = pdf.make_stream(b'0 g')\n"
      "def note(text, y, **entries):\n"
      "    look = pdf.make_stream(('BT /Helv 10 Tf 2 4 Td (' + text + ') Tj ET').encode(), "
      "Type=N.XObject, Subtype=N.Form, BBox=A([0, 0, 80, 20]), Resources=D(Font=D(Helv=helv)))\n"
      "    c = pdf.make_indirect(D(Type=N.Annot, Subtype=N.FreeText, Rect=A([20, y, 100, y + 20]), "
      "Contents=S(text), DA=S('/Helv 10 Tf 0 g'), AP=D(N=look), P=page.obj, **entries))\n"
      "    page.Annots.append(c)\n"
      "    return c\n"
      "note('CPRINTED', 20, F=4)\n"
      "screen = note('CSCREEN', 60)\n"
      "note('CZERO', 100, F=0)\n"
      "note('CHIDDEN', 140, F=6)\n"
      "page.Annots.append(pdf.make_indirect(D(Type=N.Annot, Subtype=N.Text, Rect=A([200, 60, 220, "
      "80]), "
      "Contents=S('reply'), IRT=screen, F=28, P=page.obj)))\n"
      "pop = pdf.make_indirect(D(Type=N.Annot, Subtype=N.Popup, Rect=A([200, 100, 290, 160]), "
      "Parent=screen, F=28))\n"
      "screen.Popup = pop\n"
      "page.Annots.append(pop)\n",
      form);
  EXPECT_EQ(ghostscript_text(form, View::Print), "CPRINTED");
  EXPECT_EQ(ghostscript_text(form, View::Screen), "CZERO CSCREEN CPRINTED");
  const auto r = run("achatar", "{}", form, dir_ / "flat.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["comentarios"], 4) << r.report.dump();
  EXPECT_EQ(pikepdf(dir_ / "flat.pdf",
                    "[(str(a.Subtype), str(a.get('/Contents', '')), a.get('/F')) for a in "
                    "pdf.pages[0].Annots]"),
            "[('/FreeText', 'CHIDDEN', 6)]\n");
  EXPECT_EQ(ghostscript_text(dir_ / "flat.pdf", View::PageOnly), "CZERO CSCREEN CPRINTED");
  EXPECT_EQ(ghostscript_text(dir_ / "flat.pdf", View::Print), "CZERO CSCREEN CPRINTED");
  std::string told;
  for (const json& a : r.report["avisos"]) told += a["texto"].get<std::string>() + "\n";
  EXPECT_EQ(
      told,
      "2 comentários marcados para não sair na impressão foram desenhados na página e agora saem "
      "na impressão.\n"
      "1 comentário ficou como estava: está oculto, sem aparência para desenhar ou em camadas "
      "que o achatamento não leva.\n")
      << r.report.dump();
  ASSERT_FALSE(r.report["avisos"].empty());
  EXPECT_EQ(r.report["avisos"][0]["mensagem"],
            "2 comment(s) set not to print were drawn into the page, so they now print: page 1 "
            "(FreeText), "
            "page 1 (FreeText)");
}

// The grey of the pixel at (x, y) points from the top left of the page,
// drawn by pdftoppm at 72 dpi, with or without its annotations.
int grey_at(const fs::path& file, const fs::path& dir, int x, int y, bool annotations) {
  const fs::path stem = dir / (file.stem().string() + (annotations ? "-all" : "-page"));
  run_command("pdftoppm -r 72 -singlefile " + std::string(annotations ? "" : "-hide-annotations ") +
              q(file) + " " + q(stem));
  const auto image = base_testing::read_ppm(stem.string() + ".ppm");
  if (!image || x >= image->width || y >= image->height) return -1;
  return image->rgb[(static_cast<std::size_t>(y) * image->width + x) * 3];
}

// A radio group whose value names one button while its widgets show
// another on, and a check box whose value is on while its widget shows
// Off: every viewer draws the widgets' states (pdftoppm, mutool, pdfium
// and the editor's own display alike), so the flattened page shows what
// was seen, and the report names the values that went with the fields.
TEST_F(FormulariosAchatar, ButtonsFlattenedAsTheyShowTellTheValuesTheyDisagreedWith) {
  const fs::path form = dir_ / "buttons.pdf";
  make_form(
      dir_.path(),
      "def look(on):\n"
      "    return pdf.make_stream(b'0 g 2 2 16 16 re f' if on else b'0 G 1 1 18 18 re S', "
      "Type=N.XObject, "
      "Subtype=N.Form, BBox=A([0, 0, 20, 20]))\n"
      "group = pdf.make_indirect(D(FT=N.Btn, Ff=49152, T=S('pick'), V=N.B, Kids=A([])))\n"
      "fields.append(group)\n"
      "for i, (state, shown) in enumerate([('A', N.A), ('B', N.Off)]):\n"
      "    w = pdf.make_indirect(D(Type=N.Annot, Subtype=N.Widget, Parent=group, F=4, P=page.obj, "
      "Rect=A([20 + 40 * i, 150, 40 + 40 * i, 170]), AS=shown, AP=D(N=D({'/' + state: look(True), "
      "'/Off': look(False)}))))\n"
      "    group.Kids.append(w)\n"
      "    page.Annots.append(w)\n"
      "widget('agree', N.Btn, [20, 100, 40, 120], F=4, V=N.Yes, AS=N.Off, AP=D(N=D(Yes=look(True), "
      "Off=look(False))))\n"
      "widget('same', N.Btn, [20, 50, 40, 70], F=4, V=N.Yes, AS=N.Yes, AP=D(N=D(Yes=look(True), "
      "Off=look(False))))\n"
      // Check boxes Off with no look for Off, which viewers draw as nothing.
      "widget('lost', N.Btn, [60, 100, 80, 120], F=4, V=N.Yes, AS=N.Off, "
      "AP=D(N=D(Yes=look(True))))\n"
      "widget('bare', N.Btn, [60, 50, 80, 70], F=4, V=N.Off, AS=N.Off, "
      "AP=D(N=D(Yes=look(True))))\n",
      form, false);
  const auto pdftk =
      run_command("pdftk " + q(form) + " dump_data_fields_utf8 | grep FieldValue").output;
  ASSERT_EQ(pdftk,
            "FieldValue: B\nFieldValue: Yes\nFieldValue: Yes\nFieldValue: Yes\nFieldValue: Off\n")
      << "the values the widgets disagree with";
  const auto r = run("achatar", "{}", form, dir_ / "flat.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["campos"], 5) << r.report.dump();
  EXPECT_EQ(run_command("pdftk " + q(dir_ / "flat.pdf") + " dump_data_fields_utf8").output, "");
  // Centres of the buttons, y from the top of the 200 point page.
  const std::pair<int, int> a{30, 40}, b{70, 40}, agree{30, 90}, same{30, 140}, lost{70, 90},
      bare{70, 140};
  for (const auto& [where, dark] : {std::pair{a, true},
                                    {b, false},
                                    {agree, false},
                                    {same, true},
                                    {lost, false},
                                    {bare, false}}) {
    EXPECT_EQ(grey_at(form, dir_.path(), where.first, where.second, true) < 128, dark)
        << where.first << "," << where.second;
    EXPECT_EQ(grey_at(dir_ / "flat.pdf", dir_.path(), where.first, where.second, false) < 128, dark)
        << where.first << "," << where.second;
  }
  ASSERT_TRUE(r.report.contains("avisos")) << r.report.dump();
  const json expected = {
      {"texto",
       "Botões do formulário foram achatados como apareciam na página, não como "
       "dizia o valor deles."},
      {"mensagem",
       "3 button field(s) were flattened as their widgets showed them, not as "
       "their values said: pick "
       "(value B, shown A), agree (value Yes, shown Off), lost (value Yes, shown Off)"}};
  EXPECT_EQ(r.report["avisos"], json::array({expected})) << r.report.dump();
}

// `groups` radio groups named r, one above the other, each of two buttons
// that share the on state On and are told apart by /Opt ("Sim", "Não").
std::string shared_state_radio_groups(int groups) {
  return "def look(on):\n"
         "    return pdf.make_stream(b'0 g 2 2 16 16 re f' if on else b'0 G 1 1 18 18 re S', "
         "Type=N.XObject, Subtype=N.Form, BBox=A([0, 0, 20, 20]))\n"
         "for g in range(" +
         std::to_string(groups) +
         "):\n"
         "    group = pdf.make_indirect(D(FT=N.Btn, Ff=49152, T=S('r'), V=N.Off, "
         "Opt=A([S('Sim'), S('N\\u00e3o')]), Kids=A([])))\n"
         "    fields.append(group)\n"
         "    for i in range(2):\n"
         "        w = pdf.make_indirect(D(Type=N.Annot, Subtype=N.Widget, Parent=group, F=4, "
         "P=page.obj, "
         "Rect=A([20 + 40 * i, 150 - 50 * g, 40 + 40 * i, 170 - 50 * g]), AS=N.Off, "
         "AP=D(N=D(On=look(True), "
         "Off=look(False)))))\n"
         "        group.Kids.append(w)\n"
         "        page.Annots.append(w)\n";
}

// A radio group whose buttons share one on state and are told apart only
// by the export values in its /Opt: the button whose export value is given
// is the one turned on, as pdftoppm draws it and each widget's /AS says.
TEST_F(FormulariosAchatar, ARadioGroupToldApartByItsOptTurnsOnTheButtonNamed) {
  const fs::path form = dir_ / "radio.pdf";
  make_form(dir_.path(), shared_state_radio_groups(1), form, false);
  for (const auto& [chosen, states] : {std::pair<std::string, std::string>{"Não", "/Off /On"}, {"Sim", "/On /Off"}}) {
    SCOPED_TRACE(chosen);
    const fs::path filled = dir_ / "filled.pdf";
    const auto r = run("preencher-formulario", json{{"campos", {{{"nome", "r"}, {"valor", chosen}}}}}.dump(), form,
                       filled);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(pikepdf(filled, "' '.join(str(w.AS) for w in widgets())"), states + "\n");
    const bool first = chosen == "Sim";
    EXPECT_EQ(grey_at(filled, dir_.path(), 30, 40, true) < 128, first);
    EXPECT_EQ(grey_at(filled, dir_.path(), 70, 40, true) < 128, !first);
    // The value can name only the shared state: pdftk and PyMuPDF read it
    // as On whichever button is on, and the person is told so.
    EXPECT_EQ(pikepdf(filled, "str(pdf.Root.AcroForm.Fields[0].V)"), "/On\n");
    if (run_command("command -v pdftk").status == 0) {
      EXPECT_EQ(
          run_command("pdftk " + q(filled) + " dump_data_fields_utf8 | grep FieldValue:").output,
          "FieldValue: On\n");
    }
    ASSERT_TRUE(r.report.contains("avisos")) << r.report.dump();
    EXPECT_EQ(r.report["avisos"][0]["mensagem"],
              "radio group \"r\" shows \"" + chosen +
                  "\" on, but its buttons share the on state On: its value is On, which does not "
                  "tell which "
                  "option was chosen")
        << r.report.dump();
  }
}

// Two fields of one name, each a group of that kind: the fill turns on the
// button named in the one and the button in the same place in the other.
TEST_F(FormulariosAchatar, ARadioGroupsTwinTurnsOnTheButtonInTheSamePlace) {
  const fs::path form = dir_ / "twins.pdf";
  make_form(dir_.path(), shared_state_radio_groups(2), form, false);
  const fs::path filled = dir_ / "filled.pdf";
  const auto r = run("preencher-formulario",
                     json{{"campos", {{{"nome", "r"}, {"valor", "Não"}}}}}.dump(), form, filled);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(pikepdf(filled, "' '.join(str(w.AS) for w in widgets())"), "/Off /On /Off /On\n");
  for (const int y : {40, 90}) {
    EXPECT_FALSE(grey_at(filled, dir_.path(), 30, y, true) < 128) << y;
    EXPECT_TRUE(grey_at(filled, dir_.path(), 70, y, true) < 128) << y;
  }
}

// One form of the fields a fill gets wrong most easily, filled and then
// flattened: letters outside the font's encoding and outside its face, a
// comb and a field with a most length, a multi-line box given more lines
// than it holds, a single line wider than its box, a list given its
// display text, kids that take their value from their parent, a name that
// is not ASCII, a read-only field, a field with no DA of its own, a name
// with a dot that is also the name of a kid under a parent (one name, so
// one value for both). pdftk
// reads the values, pdftotext the page before and after flattening; what
// the box cannot show is told, what the field cannot take is refused.
TEST_F(FormulariosAchatar, FillsShowWhatWasTypedOrSayWhyNot) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const fs::path form = dir_ / "fill.pdf";
  make_form(
      dir_.path(),
      "da = S('/Helv 12 Tf 0 g')\n"
      "widget('latin', N.Tx, [20, 560, 280, 580], DA=da)\n"
      "widget('cjk', N.Tx, [20, 530, 280, 550], DA=da)\n"
      "widget('comb', N.Tx, [20, 500, 120, 520], DA=da, Ff=1 << 24, MaxLen=5)\n"
      "widget('max', N.Tx, [20, 470, 120, 490], DA=da, MaxLen=4)\n"
      "widget('multi', N.Tx, [20, 380, 120, 460], DA=S('/Helv 10 Tf 0 g'), Ff=1 << 12)\n"
      "widget('wide', N.Tx, [150, 470, 200, 490], DA=da)\n"
      "widget('choice', N.Ch, [20, 350, 200, 370], DA=da, Ff=1 << 17, "
      "Opt=A([A([S('exp1'), S('Display One')]), A([S('exp2'), S('Display Two')])]))\n"
      "parent = pdf.make_indirect(D(FT=N.Tx, T=S('parent'), V=S('old'), DA=da, Kids=A([])))\n"
      "fields.append(parent)\n"
      "for i in range(2):\n"
      "    k = pdf.make_indirect(D(Type=N.Annot, Subtype=N.Widget, Parent=parent, F=4, P=page.obj, "
      "Rect=A([20 + 130 * i, 320, 140 + 130 * i, 340])))\n"
      "    if i == 1: k.V = S('kid own')\n"
      "    parent.Kids.append(k)\n"
      "    page.Annots.append(k)\n"
      "widget('N\\u00famero', N.Tx, [20, 290, 200, 310], DA=da)\n"
      "widget('ro', N.Tx, [20, 260, 200, 280], DA=da, Ff=1, V=S('fixed'))\n"
      "widget('noda', N.Tx, [20, 230, 200, 250])\n"
      "widget('x.y', N.Tx, [20, 200, 140, 220], DA=da)\n"
      "x = pdf.make_indirect(D(T=S('x'), Kids=A([])))\n"
      "fields.append(x)\n"
      "k = pdf.make_indirect(D(Type=N.Annot, Subtype=N.Widget, FT=N.Tx, T=S('y'), Parent=x, F=4, "
      "P=page.obj, Rect=A([150, 200, 280, 220]), DA=da))\n"
      "x.Kids.append(k)\n"
      "page.Annots.append(k)\n"
      "page.MediaBox = A([0, 0, 300, 600])\n",
      form, false);
  const std::string multi =
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
      "fifteen sixteen seventeen eighteen nineteen twenty";
  const json fill = {{"campos",
                      {{{"nome", "latin"}, {"valor", "ação ç € ñ"}},
                       {{"nome", "cjk"}, {"valor", "東京 ok"}},
                       {{"nome", "comb"}, {"valor", "12345"}},
                       {{"nome", "max"}, {"valor", "abcd"}},
                       {{"nome", "multi"}, {"valor", multi}},
                       {{"nome", "wide"}, {"valor", "far wider than this"}},
                       {{"nome", "choice"}, {"valor", "Display Two"}},
                       {{"nome", "parent"}, {"valor", "new parent"}},
                       {{"nome", "Número"}, {"valor", "42"}},
                       {{"nome", "noda"}, {"valor", "no default look"}},
                       {{"nome", "x.y"}, {"valor", "dotted"}}}}};
  const fs::path filled = dir_ / "filled.pdf";
  const auto r = run("preencher-formulario", fill.dump(), form, filled);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["preenchidos"], 11);
  std::vector<std::string> told;
  for (const json& a : r.report.value("avisos", json::array()))
    told.push_back(a["mensagem"].get<std::string>());
  EXPECT_EQ(told, (std::vector<std::string>{
                      "field \"multi\" on page 1 holds 8 lines of text where its box shows 6",
                      "field \"wide\" on page 1 holds text wider than its box, which cuts it"}))
      << r.report.dump();
  const std::string values =
      run_command("pdftk " + q(filled) + " dump_data_fields_utf8 | grep -E '^Field(Name|Value)'")
          .output;
  EXPECT_EQ(values,
            "FieldName: latin\nFieldValue: ação ç € ñ\nFieldName: cjk\nFieldValue: 東京 ok\n"
            "FieldName: comb\nFieldValue: 12345\nFieldName: max\nFieldValue: abcd\n"
            "FieldName: multi\nFieldValue: " +
                multi +
                "\nFieldName: wide\nFieldValue: far wider than this\n"
                "FieldName: choice\nFieldValue: exp2\nFieldName: parent\nFieldValue: new parent\n"
                "FieldName: Número\nFieldValue: 42\nFieldName: ro\nFieldValue: fixed\n"
                "FieldName: noda\nFieldValue: no default look\n"
                "FieldName: x.y\nFieldValue: dotted\nFieldName: x.y\nFieldValue: dotted\n");
  // The second kid's own value, which readers (PyMuPDF, pdftk) take as
  // that widget's, went with the one the fill replaced.
  EXPECT_EQ(pikepdf(filled,
                    "[str(w.get('/V')) for w in widgets() if '/Parent' in w and w.Parent.get('/T') "
                    "== 'parent']"),
            "['None', 'None']\n");
  // What the page shows, filled and then flattened: every value whole but
  // the two the report named.
  const auto flat = run("achatar", "{}", filled, dir_ / "flat.pdf");
  ASSERT_EQ(flat.status, 0) << flat.output;
  for (const fs::path& file : {filled, dir_ / "flat.pdf"}) {
    SCOPED_TRACE(file.filename().string());
    const std::string page = run_command("pdftotext -raw " + q(file) + " -").output;
    for (const char* shown :
         {"ação ç € ñ", "東京", "abcd", "one two three four", "sixteen seventeen", "Display Two",
          "new parent new parent", "42", "fixed", "no default look"}) {
      EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
    }
    EXPECT_EQ(page.find("twenty"), std::string::npos) << page;
    const std::size_t dotted = page.find("dotted");
    EXPECT_TRUE(dotted != std::string::npos && page.find("dotted", dotted + 1) != std::string::npos) << page;
    std::string digits;
    for (const char c : page) {
      if (c >= '1' && c <= '5') digits += c;
    }
    EXPECT_NE(digits.find("12345"), std::string::npos)
        << "the comb's five cells, in order: " << page;
  }

  // What a field cannot take is refused whole, and the file is not written.
  const std::pair<json, std::string> refused[] = {
      {{{"nome", "comb"}, {"valor", "1234567"}}, "comb takes at most 5 characters"},
      {{{"nome", "max"}, {"valor", "abcdefgh"}}, "max takes at most 4 characters"},
      {{{"nome", "ro"}, {"valor", "changed"}}, "ro is read-only"},
      {{{"nome", "choice"}, {"valor", "Nothing"}},
       "choice has no option Nothing (options: Display One, Display Two)"},
      {{{"nome", "número"}, {"valor", "1"}}, "there is no field named número"},
  };
  for (const auto& [entry, why] : refused) {
    const fs::path out = dir_ / "refused.pdf";
    fs::remove(out);
    const auto no =
        run("preencher-formulario", json{{"campos", json::array({entry})}}.dump(), form, out);
    EXPECT_NE(no.status, 0);
    EXPECT_EQ(no.output, "edicao: o motor recusou a mudança: " + why + "\n");
    EXPECT_FALSE(fs::exists(out)) << why;
  }
}

// A fill on a page tree whose pages can't be numbered (a page written inside
// Kids, drawn as page 2): the field's widget is on page 1, and the answer
// tells why its page can't be said, not that it is on none.
TEST_F(FormulariosAchatar, AFillOnPagesThatCantBeNumberedSaysWhy) {
  const std::string page2 = "<< /Type /Page /MediaBox [0 0 300 300] >>";
  std::ofstream(dir_ / "tree.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 12 Tf 0 g) >> >>",
       "<< /Type /Pages /Kids [3 0 R " + page2 + "] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nome) /Rect [20 20 200 40] /F 4 /P 3 0 R "
       "/DA (/Helv 12 Tf 0 g) >>"});
  const auto r =
      run("preencher-formulario", json{{"campos", {{{"nome", "nome"}, {"valor", "Ana"}}}}}.dump(),
          dir_ / "tree.pdf", dir_ / "filled.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> told;
  for (const json& a : r.report.value("avisos", json::array())) {
    if (a["texto"].get<std::string>().find("\"nome\"") != std::string::npos)
      told.push_back(a.dump());
  }
  ASSERT_EQ(told.size(), 1u) << r.report.dump();
  EXPECT_NE(told[0].find("its page can't be told: "), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("não se sabe em que página ele está: a árvore de páginas está danificada: "
                         "tem uma página escrita dentro de uma lista Kids"),
            std::string::npos)
      << told[0];
  EXPECT_EQ(told[0].find("none of its widgets"), std::string::npos) << told[0];
}

// A field of one line given a value with line breaks holds one line: the
// breaks are stored as spaces, as its appearance draws them, so that
// pdftk reads, poppler shows, and qpdf's flattening (drawing the fields
// again, as NeedAppearances asks) and achatar's print the same line; the
// answer names the field. A multi-line field keeps its lines.
TEST_F(FormulariosAchatar, ASingleLineFieldGivenLineBreaksHoldsOneLine) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const fs::path form = dir_ / "lines.pdf";
  make_form(
      dir_.path(),
      "widget('uma', N.Tx, [10, 140, 290, 170], DA=S('/Helv 10 Tf 0 g'), F=4)\n"
      "widget('varias', N.Tx, [10, 20, 290, 120], DA=S('/Helv 10 Tf 0 g'), F=4, Ff=1 << 12)\n",
      form);
  const json fill = {{"campos",
                      {{{"nome", "uma"}, {"valor", "Primeira\r\nSegunda\nTerceira"}},
                       {{"nome", "varias"}, {"valor", "Um\nDois"}}}}};
  const fs::path filled = dir_ / "filled.pdf";
  const auto r = run("preencher-formulario", fill.dump(), form, filled);
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> told;
  for (const json& a : r.report.value("avisos", json::array()))
    told.push_back(a["texto"].get<std::string>());
  EXPECT_EQ(
      told,
      (std::vector<std::string>{
          "O campo \"uma\" tem uma linha só: as quebras de linha do valor dado viraram espaços."}))
      << r.output;
  EXPECT_EQ(
      run_command(
          "pdftk " + q(filled) +
          " dump_data_fields_utf8 | grep -E -v '^(---|FieldType|FieldFlags|FieldJustification)'")
          .output,
      "FieldName: uma\nFieldValue: Primeira Segunda Terceira\nFieldName: varias\nFieldValue: "
      "Um\nDois\n");
  // qpdf draws the fields again from their values, as NeedAppearances
  // asks, before it flattens them.
  ASSERT_EQ(run_command("qpdf --generate-appearances --flatten-annotations=all " + q(filled) + " " +
                        q(dir_ / "qpdf-flat.pdf"))
                .status,
            0);
  ASSERT_EQ(run("achatar", "{}", filled, dir_ / "flat.pdf").status, 0);
  for (const fs::path& file : {filled, dir_ / "qpdf-flat.pdf", dir_ / "flat.pdf"}) {
    SCOPED_TRACE(file.filename().string());
    const std::string page = run_command("pdftotext -raw " + q(file) + " -").output;
    EXPECT_TRUE(page.starts_with("Primeira Segunda Terceira\nUm")) << page;
    EXPECT_NE(page.find("Dois"), std::string::npos) << page;
  }
}

// A text field whose value is written as a list (as for a list box) and
// that the flattening draws from its value: the first entry is drawn, where
// qpdf draws nothing, and the answer says so, naming the field. A field of
// one text is not named.
TEST_F(FormulariosAchatar, ATextValueWrittenAsAListIsToldWhenDrawn) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const fs::path form = dir_ / "listvalue.pdf";
  make_form(
      dir_.path(),
      "widget('lista', N.Tx, [10, 140, 290, 170], DA=S('/Helv 10 Tf 0 g'), F=4, "
      "V=A([S('Primeiro'), "
      "S('Segundo')]))\n"
      "widget('texto', N.Tx, [10, 20, 290, 50], DA=S('/Helv 10 Tf 0 g'), F=4, V=S('Comum'))\n",
      form);
  const auto r = run("achatar", "{}", form, dir_ / "flat.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> told;
  for (const json& a : r.report.value("avisos", json::array()))
    told.push_back(a["texto"].get<std::string>());
  EXPECT_EQ(told, (std::vector<std::string>{
                      "O valor do campo \"lista\" está gravado como uma lista: foi desenhado o "
                      "primeiro item, mas outros leitores mostram o campo vazio."}))
      << r.output;
  const std::string page = run_command("pdftotext -raw " + q(dir_ / "flat.pdf") + " -").output;
  EXPECT_NE(page.find("Primeiro"), std::string::npos) << page;
  EXPECT_EQ(page.find("Segundo"), std::string::npos) << page;
  ASSERT_EQ(run_command("qpdf --generate-appearances --flatten-annotations=all " + q(form) + " " +
                        q(dir_ / "qpdf-flat.pdf"))
                .status,
            0);
  const std::string qpdf_page =
      run_command("pdftotext -raw " + q(dir_ / "qpdf-flat.pdf") + " -").output;
  EXPECT_EQ(qpdf_page.find("Primeiro"), std::string::npos) << qpdf_page;
  EXPECT_NE(qpdf_page.find("Comum"), std::string::npos) << qpdf_page;
}

// Fields a fill gives a value that no page shows: one hidden, one whose
// widget no page lists, one with no widget at all. The values are in the
// file, as pdftk reads them, but neither the screen nor the print shows
// them, and the answer names each (the one off the pages is not also told
// as cut by its narrow box, which no page draws). A field that shows, one
// that only prints, and a field of the same name as one that shows are not
// named. A list with no options takes a value as typed, which it has no
// option to show by: it is named too, and a combo box, which shows its
// value as a text, is not.
TEST_F(FormulariosAchatar, FillsTellTheFieldsNoPageShows) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const fs::path form = dir_ / "unshown.pdf";
  make_form(
      dir_.path(),
      "da = S('/Helv 12 Tf 0 g')\n"
      "widget('shown', N.Tx, [20, 160, 280, 180], DA=da, F=4)\n"
      "widget('hidden', N.Tx, [20, 130, 280, 150], DA=da, F=6)\n"
      "widget('printonly', N.Tx, [20, 100, 280, 120], DA=da, F=36)\n"
      "fields.append(pdf.make_indirect(D(Type=N.Annot, Subtype=N.Widget, FT=N.Tx, T=S('offpage'), "
      "Rect=A([20, 70, 40, 90]), DA=da, F=4)))\n"
      "fields.append(pdf.make_indirect(D(FT=N.Tx, T=S('nowidget'), DA=da)))\n"
      "widget('twice', N.Tx, [20, 40, 140, 60], DA=da, F=6)\n"
      "widget('twice', N.Tx, [150, 40, 280, 60], DA=da, F=4)\n"
      "widget('nolist', N.Ch, [150, 100, 280, 150], DA=da, F=4)\n"
      "widget('nocombo', N.Ch, [150, 70, 280, 90], DA=da, F=4, Ff=1 << 17)\n",
      form, false);
  const fs::path filled = dir_ / "filled.pdf";
  json entries = json::array();
  for (const char* name :
       {"shown", "hidden", "printonly", "offpage", "nowidget", "twice", "nolist", "nocombo"}) {
    entries.push_back({{"nome", name}, {"valor", std::string("Valor") + name}});
  }
  const auto r = run("preencher-formulario", json{{"campos", entries}}.dump(), form, filled);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["preenchidos"], 8);
  std::vector<std::string> told;
  for (const json& a : r.report.value("avisos", json::array())) {
    told.push_back(a["mensagem"].get<std::string>());
    EXPECT_FALSE(a.value("texto", "").empty()) << a.dump();
  }
  EXPECT_EQ(
      told,
      (std::vector<std::string>{
          "field \"hidden\" holds the value, but no page shows it: it is hidden",
          "field \"offpage\" holds the value, but no page shows it: none of its "
          "widgets is on a page",
          "field \"nowidget\" holds the value, but no page shows it: none of its "
          "widgets is on a page",
          "field \"nolist\" on page 1 is a list with no options: it holds the value, but the page "
          "shows none of it"}))
      << r.report.dump();
  const std::string values =
      run_command("pdftk " + q(filled) + " dump_data_fields_utf8 | grep '^FieldValue'").output;
  for (const char* name :
       {"shown", "hidden", "printonly", "offpage", "nowidget", "twice", "nolist", "nocombo"}) {
    EXPECT_NE(values.find(std::string("Valor") + name), std::string::npos) << name << "\n"
                                                                           << values;
  }
  for (const View view : {View::Print, View::Screen}) {
    const std::string words = ghostscript_text(filled, view);
    EXPECT_NE(words.find("Valorshown"), std::string::npos) << words;
    EXPECT_NE(words.find("Valortwice"), std::string::npos) << words;
    EXPECT_NE(words.find("Valornocombo"), std::string::npos) << words;
    for (const char* unshown : {"Valorhidden", "Valoroffpage", "Valornowidget", "Valornolist"}) {
      EXPECT_EQ(words.find(unshown), std::string::npos) << unshown << ": " << words;
    }
  }
  // The one set to print only prints, and no screen shows it: pdftotext
  // reads the page as poppler shows it, without it.
  EXPECT_NE(ghostscript_text(filled, View::Print).find("Valorprintonly"), std::string::npos);
  const std::string screen = run_command("pdftotext -raw " + q(filled) + " -").output;
  EXPECT_NE(screen.find("Valorshown"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Valorprintonly"), std::string::npos) << screen;
}

// Two ways the form and the page can list things that flattening must read
// as the reader does: a comment the page lists twice is one comment, and a
// field's appearance written without resources of its own, which takes the
// form's default ones, still finds the font only those define once it is
// drawn from the page's content. pdftotext reads the flattened page.
TEST_F(FormulariosAchatar, ListedTwiceCountsOnceAndDefaultFontsStay) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const fs::path form = dir_ / "form.pdf";
  make_form(
      dir_.path(),
      "box = pdf.make_stream(b'q 1 0 0 RG 0 0 50 20 re S Q', Type=N.XObject, Subtype=N.Form, "
      "BBox=A([0, 0, 50, 20]))\n"
      "square = pdf.make_indirect(D(Type=N.Annot, Subtype=N.Square, Rect=A([10, 10, 60, 30]), "
      "C=A([1, 0, 0]), F=4, AP=D(N=box)))\n"
      "page.Annots.append(square)\n"
      "page.Annots.append(square)\n"
      "look = pdf.make_stream(b'/Tx BMC BT /Helv 12 Tf 0 g 2 6 Td (DEFAULTFONT) Tj ET EMC', "
      "Type=N.XObject, Subtype=N.Form, BBox=A([0, 0, 150, 25]))\n"
      "widget('t', N.Tx, [20, 100, 170, 125], V=S('DEFAULTFONT'), F=4, "
      "DA=S('/Helv 12 Tf 0 g'), AP=D(N=look))\n",
      form, false);
  const auto r = run("achatar", "{}", form, dir_ / "flat.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["comentarios"], 1) << r.output;
  EXPECT_EQ(r.report["campos"], 1) << r.output;
  const std::string page = run_command("pdftotext " + q(dir_ / "flat.pdf") + " - 2>&1").output;
  EXPECT_NE(page.find("DEFAULTFONT"), std::string::npos) << page;
  EXPECT_EQ(page.find("Unknown font"), std::string::npos) << page;
}

}  // namespace
