// tarjar on a form whose other texts say the redacted name, away from the
// marks: a push button whose rollover and down captions and looks say it,
// two on another page whose caption (in an MK object they share) and looks
// say it, a rich value whose markup splits the name beside a plain value
// that does not hold it, a rich value without a plain value and its default
// style, rich values that spell the name with a long reference. Judged
// with qpdf, pikepdf, pdftotext and mutool.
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

std::string q(const fs::path& p) { return shell_quote(p.string()); }

std::string stream_of(const std::string& data, const std::string& entries = "") {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string look(const std::string& text) {
  return stream_of("/Tx BMC q BT /Helv 10 Tf 0 g 4 8 Td (" + text + ") Tj ET Q EMC",
                   "/Type /XObject /Subtype /Form /BBox [0 0 200 24] /Resources << /Font << /Helv 4 0 R >> >>");
}

std::string form_with_the_name_in_its_texts() {
  const std::string widget = "/Type /Annot /Subtype /Widget /F 4 /DA (/Helv 10 Tf 0 g) ";
  return varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 8 0 R 18 0 R 20 0 R 22 0 R] /DA (/Helv 10 Tf 0 g) "
      "/DR << /Font << /Helv 4 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R 16 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 9 0 R /Annots [5 0 R 7 0 R 20 0 R 22 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      // 5: a push button saying the name when the pointer is over it or
      // presses it
      "<< " + widget +
          "/P 3 0 R /FT /Btn /Ff 65536 /T (enviar) /Rect [50 600 250 624] /MK << /CA (Enviar) "
          "/RC (Maria Souza) /AC (Maria Souza ok) >> /AP << /N 10 0 R /R 11 0 R /D 12 0 R >> >>",
      // 6: a push button on page 2
      "<< " + widget + "/P 16 0 R /FT /Btn /Ff 65536 /T (ligar) /Rect [50 560 250 584] /MK 13 0 R /AP << /N 14 0 R >> >>",
      // 7: a plain value and a rich one whose markup splits the name
      "<< " + widget +
          "/P 3 0 R /FT /Tx /T (nota) /V (Nota) "
          "/RV (<body xmlns=\"http://www.w3.org/1999/xhtml\"><p>Nota para <span>Ma</span>ria Souza</p></body>) "
          "/Rect [50 520 250 544] /AP << /N 15 0 R >> >>",
      // 8: a rich value alone, and its default style, on page 2
      "<< " + widget +
          "/P 16 0 R /FT /Tx /T (obs) /RV (<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\"><p><b>"
          "Maria</b> Souza pediu &amp; recebeu</p></body>) /DS (font: 10pt Helvetica; font-family: Maria Souza) "
          "/Rect [50 480 250 504] /AP << /N 17 0 R >> >>",
      stream_of("BT /F1 12 Tf 50 700 Td (Cliente Maria Souza) Tj ET BT /F1 12 Tf 50 660 Td (Texto publico) Tj ET"),
      look("Enviar"),
      look("Maria Souza"),
      look("Maria Souza ok"),
      "<< /CA (Ligar para Maria Souza) >>",
      look("Ligar para Maria Souza"),
      look("Nota"),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 8 0 R 18 0 R] >>",
      look("Maria Souza pediu & recebeu"),
      // 18: another button of page 2 sharing the MK of 6
      "<< " + widget + "/P 16 0 R /FT /Btn /Ff 65536 /T (ligar2) /Rect [50 440 250 464] /MK 13 0 R /AP << /N 19 0 R >> >>",
      look("Ligar para Maria Souza"),
      // 20: a rich value alone that spells the name with a reference of
      // 40 leading zeros, between ]] and >
      "<< " + widget + "/P 3 0 R /FT /Tx /T (rica) /RV (<p>Ana ]]&#" + std::string(40, '0') +
          "77;aria Souza> ok</p>) /Rect [50 400 250 424] /AP << /N 21 0 R >> >>",
      look("Ana ok"),
      // 22: the same beside a plain value that does not hold it
      "<< " + widget + "/P 3 0 R /FT /Tx /T (rica2) /V (Ana) /RV (<p>Ana &#" + std::string(40, '0') +
          "77;aria</p>) /Rect [50 360 250 384] /AP << /N 23 0 R >> >>",
      look("Ana"),
  });
}

// Every caption, rich value (parsed as XML and written again),
// default style and value the widgets hold, and whether the MK of the
// second button is still an object of its own.
const char* const field_texts_script = R"PY(
import pikepdf, sys, xml.dom.minidom
p = pikepdf.open(sys.argv[1])
for a in list(p.pages[0].Annots) + list(p.pages[1].Annots):
    mk = a.get('/MK')
    if mk is not None:
        print(str(a.T), 'indirect' if mk.is_indirect else 'direct',
              [str(mk.get(k)) for k in ('/CA', '/RC', '/AC') if k in mk])
    for k in ('/V', '/DS'):
        if k in a:
            print(str(a.T), k, str(a[k]))
    if '/RV' in a:
        print(str(a.T), '/RV', xml.dom.minidom.parseString(str(a.RV)).documentElement.toxml())
)PY";

TEST(TarjarTextosDeCampos, CaptionsAndRichValuesLoseTheName) {
  for (const char* p : {"/usr/bin/python3", "qpdf", "pdftotext", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(p);
  base_testing::TempDir dir("tarjar-textos-de-campos");
  const fs::path in = dir / "in.pdf";
  const fs::path out = dir / "out.pdf";
  {
    std::ofstream f(in, std::ios::binary);
    f << form_with_the_name_in_its_texts();
  }
  const auto readers_text = [&](const fs::path& pdf) {
    return run_command("pdftotext " + q(pdf) + " -", 60).output + "\n" +
           run_command("mutool draw -q -F txt " + q(pdf), 60).output;
  };
  // The second page's looks show the name.
  ASSERT_NE(readers_text(in).find("Ligar para Maria Souza"), std::string::npos) << readers_text(in);

  const motor_testing::MotorRun r =
      motor_testing::run_motor("tarjar", R"({"termos":["Maria Souza"],"paginas":[1]})", in, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["ainda_em"]["outros"], 0) << r.output;
  EXPECT_EQ(r.report["ainda_em"]["total"], 0) << r.output;
  EXPECT_NE(r.output.find("7 campos do formulário tinham o texto tarjado no valor, nas opções, no texto formatado ou "
                          "na legenda"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  // No byte of the file, its streams decoded, says the name.
  EXPECT_EQ(run_command("qpdf --qdf --decode-level=all --object-streams=disable " + q(out) +
                            " - | grep -a -c -e Maria -e Souza",
                        60)
                .output,
            "0\n");
  const std::string text = readers_text(out);
  EXPECT_EQ(text.find("Maria"), std::string::npos) << text;
  EXPECT_EQ(text.find("Souza"), std::string::npos) << text;
  // The buttons are drawn again with what is left of their captions.
  EXPECT_NE(text.find("Enviar"), std::string::npos) << text;
  EXPECT_NE(text.find("Ligar para"), std::string::npos) << text;
  EXPECT_NE(text.find("Texto publico"), std::string::npos) << text;
  const std::string fields =
      run_command("/usr/bin/python3 -c " + shell_quote(field_texts_script) + " " + q(out), 60).output;
  EXPECT_EQ(fields.find("Maria"), std::string::npos) << fields;
  EXPECT_EQ(fields.find("Souza"), std::string::npos) << fields;
  EXPECT_NE(fields.find("enviar direct ['Enviar', ' ok']"), std::string::npos) << fields;
  EXPECT_NE(fields.find("ligar indirect ['Ligar para ']"), std::string::npos) << fields;
  EXPECT_NE(fields.find("ligar2 indirect ['Ligar para ']"), std::string::npos) << fields;
  // The plain value stays for the rich one, which goes; the rich value
  // alone keeps its markup (it parses) and the rest of its text.
  EXPECT_NE(fields.find("nota /V Nota\n"), std::string::npos) << fields;
  EXPECT_EQ(fields.find("nota /RV"), std::string::npos) << fields;
  EXPECT_NE(fields.find("obs /RV <body xmlns=\"http://www.w3.org/1999/xhtml\"><p><b/> pediu &amp; recebeu</p></body>"),
            std::string::npos)
      << fields;
  // The cut reads the long reference and keeps what it writes well-formed.
  EXPECT_NE(fields.find("rica /RV <p>Ana ]]&gt; ok</p>\n"), std::string::npos) << fields;
  EXPECT_NE(fields.find("rica2 /V Ana\n"), std::string::npos) << fields;
  EXPECT_EQ(fields.find("rica2 /RV"), std::string::npos) << fields;
  EXPECT_NE(fields.find("obs /DS font: 10pt Helvetica; font-family: "), std::string::npos) << fields;
}


// A page redacted whole loses its opening script, which says the name, and
// keeps its closing one, which does not; the page that was not redacted
// keeps its script, which is counted. pikepdf reads the pages' actions,
// qpdf decodes the file for a byte search.
TEST(TarjarPaginaInteira, ThePagesScriptsThatSayTheWordGoWithIt) {
  for (const char* p : {"/usr/bin/python3", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(p);
  base_testing::TempDir dir("tarjar-pagina-inteira");
  const fs::path in = dir / "in.pdf";
  const fs::path out = dir / "out.pdf";
  {
    std::ofstream f(in, std::ios::binary);
    f << varnosta::pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 6 0 R /AA << /O 7 0 R /C << /S /JavaScript /JS (console.println\\('fechou'\\);) >> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 8 0 R /AA << /O << /S /JavaScript /JS 9 0 R >> >> >>",
        stream_of("BT /F1 12 Tf 50 700 Td (Relatorio de Maria Souza) Tj ET"),
        // The opening script says the name in the action that follows it.
        "<< /S /JavaScript /JS (console.println\\('abriu'\\);) /Next << /S /JavaScript "
        "/JS (app.alert\\('Maria Souza'\\);) >> >>",
        stream_of("BT /F1 12 Tf 50 700 Td (Texto publico) Tj ET"),
        stream_of("app.alert('Maria Souza na outra');"),
    });
  }
  const motor_testing::MotorRun r = motor_testing::run_motor("tarjar", R"({"paginas_inteiras":[1]})", in, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["ainda_em"]["scripts"], 1) << r.output;
  EXPECT_EQ(r.report["ainda_em"]["total"], 1) << r.output;
  const std::string actions = run_command("/usr/bin/python3 -c " +
                                              shell_quote("import pikepdf,sys\n"
                                                          "p=pikepdf.open(sys.argv[1])\n"
                                                          "for n,page in enumerate(p.pages):\n"
                                                          "  for k,a in page.obj.get('/AA', {}).items():\n"
                                                          "    js=a.JS\n"
                                                          "    print(n+1,k,js.read_bytes().decode() if isinstance(js,pikepdf.Stream) else str(js))") +
                                              " " + q(out),
                                          60)
                                  .output;
  EXPECT_EQ(actions, "1 /C console.println('fechou');\n2 /O app.alert('Maria Souza na outra');\n");
  EXPECT_EQ(run_command("qpdf --qdf --decode-level=all --object-streams=disable " + q(out) + " - | grep -a -c Maria", 60)
                .output,
            "1\n");
}

}  // namespace
