// Form fills and flattening through `tolvanesk-motor run`, on forms made in
// the test by pikepdf, judged by Ghostscript's print and screen views,
// pdftk, pdftotext, pdftoppm and pikepdf: what the person typed or chose,
// and what the author set a field to do, is what the page and the printer
// show afterwards, or the report says otherwise.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;
using nlohmann::json;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

constexpr auto run = motor_testing::run_motor;

// Runs a pikepdf script with `pdf`, `page` (the first page, 300 by 200
// points), `helv` (Helvetica) and the names D, N, A, S, then saves to `out`.
// The script's widget(...) makes an indirect widget of a field and puts it
// on the page: widget(name, kind, rect, **entries).
void make_form(const fs::path& dir, const std::string& body, const fs::path& out) {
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
         "    w = pdf.make_indirect(D(Type=N.Annot, Subtype=N.Widget, FT=kind, T=S(name), Rect=A(rect), P=page.obj, "
         "**entries))\n"
         "    page.Annots.append(w)\n"
         "    fields.append(w)\n"
         "    return w\n"
      << body
      << "\npdf.Root.AcroForm = D(Fields=A(fields), DR=D(Font=D(Helv=helv)), DA=S('/Helv 0 Tf 0 g'), "
         "NeedAppearances=True)\n"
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
  const auto r = run_command(std::string("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite ") + options + " -o - " +
                             q(file) + " 2>/dev/null");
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
    TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "Debian's python3-pikepdf");
    TOLVANESK_REQUIRE_PROGRAM("gs");
  }
  base_testing::TempDir dir_{"motor-formularios"};
};

// A field the author set not to print (no Print flag), or to print only
// (NoView), stays a field as it was: drawn into the page it would print, or
// show on screen. The field that prints is flattened; the printer and the
// screen show what they showed before; the report counts what stayed and
// why.
TEST_F(FormulariosAchatar, FieldsSetNotToPrintStayAsTheyWere) {
  const fs::path form = dir_ / "form.pdf";
  make_form(dir_.path(),
            "widget('printed', N.Tx, [20, 20, 200, 50], V=S('PRINTED'), F=4)\n"
            "widget('screen', N.Tx, [20, 70, 200, 100], V=S('SCREENONLY'))\n"
            "widget('zero', N.Tx, [20, 110, 200, 130], V=S('ZEROFLAGS'), F=0)\n"
            "widget('printonly', N.Tx, [20, 140, 200, 170], V=S('PRINTONLY'), F=36)\n",
            form);
  const auto r = run("achatar", "{}", form, dir_ / "flat.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["campos"], 1) << r.report.dump();
  EXPECT_EQ(pikepdf(dir_ / "flat.pdf", "sorted((str(a.T), a.get('/F')) for a in widgets()), "
                                       "len(pdf.Root.AcroForm.Fields)"),
            "[('printonly', 36), ('screen', None), ('zero', 0)] 3\n");
  EXPECT_EQ(ghostscript_text(dir_ / "flat.pdf", View::Print), "PRINTONLY PRINTED");
  EXPECT_EQ(ghostscript_text(dir_ / "flat.pdf", View::Screen), "PRINTONLY ZEROFLAGS SCREENONLY PRINTED");
  // The printed field is in the page's own content now, and only it.
  EXPECT_EQ(ghostscript_text(dir_ / "flat.pdf", View::PageOnly), "PRINTED");
  ASSERT_TRUE(r.report.contains("avisos")) << r.report.dump();
  std::string told;
  for (const json& a : r.report["avisos"]) told += a["texto"].get<std::string>() + "\n";
  EXPECT_EQ(told,
            "2 campos marcados para não sair na impressão ficaram como estavam: achatados, sairiam na impressão.\n"
            "1 campo ficou como estava: está oculto, sem aparência para desenhar ou em camadas que o achatamento "
            "não leva.\n")
      << r.report.dump();

  // Only fields set not to print: nothing is flattened, and the answer
  // says why.
  const fs::path screen = dir_ / "screen.pdf";
  make_form(dir_.path(), "widget('screen', N.Tx, [20, 70, 200, 100], V=S('SCREENONLY'))\n", screen);
  const auto none = run("achatar", R"({"comentarios":false})", screen, dir_ / "none.pdf");
  EXPECT_NE(none.status, 0);
  EXPECT_EQ(none.output,
            "nada: o campo do documento está marcado para não sair na impressão: achatado, sairia na impressão\n");
}

}  // namespace
