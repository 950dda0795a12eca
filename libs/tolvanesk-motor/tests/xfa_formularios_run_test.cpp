// XFA forms through the worker's command line, as a page tool carries them:
// the forms are made here, the results read by pikepdf (field values, the
// datasets packet, page sizes), qpdf (every revision of the file searched
// for a typed password) and pdftotext.
#include "worker_process.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <pdf_testing/small_pdf.hpp>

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
using nlohmann::json;

constexpr std::string_view template_ns = "http://www.xfa.org/schema/xfa-template/3.3/";

std::string stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string datasets_packet(const std::string& data) {
  return "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>" + data +
         "</xfa:data></xfa:datasets>";
}

std::string template_packet(const std::string& page_set, const std::string& body) {
  return "<template xmlns=\"" + std::string(template_ns) + "\"><subform name=\"form1\" layout=\"tb\"><pageSet>" +
         page_set + "</pageSet>" + body + "</subform></template>";
}

std::string portrait_area(const std::string& name, const std::string& inside = "") {
  return "<pageArea name=\"" + name + "\" id=\"" + name +
         "\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/><medium short=\"612pt\" "
         "long=\"792pt\"/>" + inside + "</pageArea>";
}

// One form as the engine meets it: a placeholder page, an AcroForm whose XFA
// entry is an array of packets (wrapped in the XDP element, or the template
// and datasets packets alone), NeedsRendering for a dynamic form. Objects 1
// to 10 are fixed (10 is an empty appearance stream); `extra` adds objects
// from 11 on, which `fields` and `annots` name for the AcroForm and the page.
struct FormFile {
  std::string template_xml;
  std::string data_xml;
  bool wrapped = true;
  bool dynamic = true;
  std::vector<std::string> extra;
  std::string fields, annots;
  std::string catalog_extra;

  std::string build() const {
    std::vector<std::string> bodies;
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R " +
                     std::string(dynamic ? "/NeedsRendering true " : "") + catalog_extra + " >>");
    bodies.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
                     "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Annots [" + annots + "] >>");
    bodies.push_back(stream(dynamic ? "BT /F1 12 Tf 72 720 Td (Please wait...) Tj ET" : "BT /F1 12 Tf 72 720 Td (Form) Tj ET"));
    const std::string xfa = wrapped ? "[(preamble) 6 0 R (template) 7 0 R (datasets) 8 0 R (postamble) 9 0 R]"
                                    : "[(template) 7 0 R (datasets) 8 0 R]";
    bodies.push_back("<< /Fields [" + fields + "] /XFA " + xfa + " /DA (/Helv 0 Tf 0 g) >>");
    bodies.push_back(stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"));
    bodies.push_back(stream(template_xml));
    bodies.push_back(stream(datasets_packet(data_xml)));
    bodies.push_back(stream("</xdp:xdp>"));
    bodies.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream");
    for (const std::string& e : extra) bodies.push_back(e);
    return varnosta::pdf_testing::make_pdf(bodies);
  }
};

// What pikepdf reads of a file: every field (fully qualified name → V, I
// and the widget's page), the datasets packet and the page sizes.
constexpr const char* reader = R"(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
def text(v):
    if isinstance(v, pikepdf.Array): return [text(x) for x in v]
    if isinstance(v, pikepdf.Name): return str(v)
    if isinstance(v, pikepdf.String): return str(v)
    if v is None: return None
    return str(v)
out = {"campos": {}, "dados": "", "paginas": []}
pages = {p.objgen: i for i, p in enumerate(pdf.pages)}
def walk(f, prefix, depth):
    if depth > 64: return
    name = prefix + ("." if prefix and "/T" in f else "") + (str(f.T) if "/T" in f else "")
    if "/Kids" in f and any("/T" in k for k in f.Kids):
        for k in f.Kids: walk(k, name, depth + 1)
        return
    page = None
    rect = None
    for w in ([f] if "/Subtype" in f else list(f.get("/Kids", []))):
        if "/P" in w: page = pages.get(w.P.objgen)
        if "/Rect" in w: rect = [float(v) for v in w.Rect]
    out["campos"][name] = {"V": text(f.get("/V")), "I": [int(i) for i in f.get("/I", [])], "pagina": page,
                           "altura": None if rect is None else round(abs(rect[3] - rect[1]), 1)}
acro = pdf.Root.get("/AcroForm")
if acro is not None:
    for f in acro.get("/Fields", []): walk(f, "", 0)
    x = acro.get("/XFA")
    if isinstance(x, pikepdf.Array):
        for i in range(0, len(x) - 1, 2):
            if str(x[i]) == "datasets": out["dados"] = x[i + 1].read_bytes().decode("utf-8", "replace")
    elif x is not None:
        out["dados"] = x.read_bytes().decode("utf-8", "replace")
for p in pdf.pages:
    b = [float(v) for v in p.MediaBox]
    w, h = b[2] - b[0], b[3] - b[1]
    if int(p.obj.get("/Rotate", 0)) % 180: w, h = h, w
    out["paginas"].append([round(w), round(h)])
print(json.dumps(out))
)";

class XfaFormsRun : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(tool);
    TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_.path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  struct Ran {
    int status = 0;
    json report;        // the report when it answered
    std::string output;  // everything it printed
  };

  Ran run(const std::string& op, const std::string& options, const std::vector<fs::path>& inputs, const fs::path& out) {
    std::string command = shell_quote(worker_path()) + " run " + op + " --opcoes " + shell_quote(options) + " --saida " +
                          shell_quote(out.string());
    for (const fs::path& in : inputs) command += " " + shell_quote(in.string());
    const auto r = run_command(command, 300);
    Ran ran{r.status, json(), r.output};
    if (r.status == 0) ran.report = json::parse(r.output.substr(0, r.output.find('\n')), nullptr, false);
    return ran;
  }

  static json read(const fs::path& file) {
    const auto r = run_command("/usr/bin/python3 -c " + shell_quote(reader) + " " + shell_quote(file.string()), 120,
                               base_testing::ErrorOutput::discarded);
    EXPECT_EQ(r.status, 0) << r.output;
    return json::parse(r.output, nullptr, false);
  }

  // Whether the text shows up in any revision of the file: every prefix
  // that ends an update is rewritten by qpdf with its streams uncompressed
  // and searched, as is the raw file.
  bool in_any_revision(const fs::path& file, const std::string& secret) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(secret) != std::string::npos) return true;
    int n = 0;
    for (std::size_t at = bytes.find("%%EOF"); at != std::string::npos; at = bytes.find("%%EOF", at + 5)) {
      const fs::path prefix = write("revision" + std::to_string(n) + ".pdf", bytes.substr(0, at + 5) + "\n");
      const fs::path plain = dir_.path() / ("plain" + std::to_string(n++) + ".pdf");
      run_command("qpdf --qdf --object-streams=disable --stream-data=uncompress --decode-level=all " +
                  shell_quote(prefix.string()) + " " + shell_quote(plain.string()));
      std::ifstream p(plain, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(p)), std::istreambuf_iterator<char>());
      EXPECT_FALSE(text.empty()) << "qpdf could not read revision " << n;
      if (text.find(secret) != std::string::npos) return true;
    }
    return false;
  }

  static std::string page_text(const fs::path& file) {
    return run_command("pdftotext -q " + shell_quote(file.string()) + " -").output;
  }

  static bool has_aviso(const json& report, std::string_view english_piece) {
    if (!report.contains("avisos")) return false;
    for (const json& a : report["avisos"]) {
      if (a.value("mensagem", "").find(english_piece) != std::string::npos && !a.value("texto", "").empty()) return true;
    }
    return false;
  }

  base_testing::TempDir dir_;
};

const std::string text_field = "<field name=\"a\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui></field>";

// Packets without the XDP wrapper do not parse together; the layout reads
// the data from the datasets packet alone, and a page tool keeps it.
TEST_F(XfaFormsRun, UnwrappedPacketsKeepTheirData) {
  FormFile form;
  form.template_xml = template_packet(portrait_area("P1"), text_field);
  form.data_xml = "<form1><a>kept value</a></form1>";
  form.wrapped = false;
  const fs::path in = write("unwrapped.pdf", form.build());
  const fs::path out = dir_.path() / "out.pdf";
  const Ran ran = run("rotulos", "{}", {in}, out);
  ASSERT_EQ(ran.status, 0) << ran.output;
  json got = read(out);
  EXPECT_EQ(got["campos"]["a"]["V"], "kept value") << got.dump();
  EXPECT_NE(got["dados"].get<std::string>().find("<a>kept value</a>"), std::string::npos) << got["dados"];
}

// A password that the data held and the layout showed, then cleared: no
// revision of the saved file holds it, nor does its data.
TEST_F(XfaFormsRun, TypedPasswordsLeaveEveryRevision) {
  FormFile form;
  form.template_xml = template_packet(
      portrait_area("P1"), text_field + "<field name=\"pw\" w=\"200pt\" h=\"20pt\"><ui><passwordEdit/></ui></field>");
  form.data_xml = "<form1><a>visible</a><pw>Sesamo9Secreto</pw></form1>";
  const fs::path in = write("password.pdf", form.build());
  const fs::path out = dir_.path() / "out.pdf";
  const Ran ran = run("rotulos", "{}", {in}, out);
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_FALSE(in_any_revision(out, "Sesamo9Secreto"));
  json got = read(out);
  EXPECT_EQ(got["campos"]["a"]["V"], "visible");
  EXPECT_NE(got["dados"].get<std::string>().find("visible"), std::string::npos);
}

// A form that cannot be laid out: page tools refuse with the note, the
// reading tools carry it, and a laid-out form tells of its usage rights.
TEST_F(XfaFormsRun, LayoutNotesReachTheReport) {
  FormFile broken;
  broken.template_xml = "<template xmlns=\"" + std::string(template_ns) + "\"><subform name=\"form1\" layout=\"tb\">";
  broken.data_xml = "<form1/>";
  const fs::path in = write("broken.pdf", broken.build());
  const fs::path out = dir_.path() / "out.pdf";
  // Writing the document anew or taking its pages out would hand back the
  // placeholder page.
  for (const auto& [op, options] : {std::pair{"rotulos", "{}"}, std::pair{"compactar", "{}"},
                                    std::pair{"extrair-paginas", R"({"paginas":[1]})"}}) {
    const Ran refused = run(op, options, {in}, out);
    EXPECT_NE(refused.status, 0) << op;
    EXPECT_NE(refused.output.find("edicao: o motor recusou a mudança: This dynamic XFA form could not be laid out: "),
              std::string::npos)
        << op << ": " << refused.output;
    EXPECT_FALSE(fs::exists(out)) << op;
  }
  const Ran read_only = run("localizar", R"({"termos":["wait"]})", {in}, out);
  ASSERT_EQ(read_only.status, 0) << read_only.output;
  EXPECT_TRUE(has_aviso(read_only.report, "This dynamic XFA form could not be laid out")) << read_only.report.dump();

  FormFile rights;
  rights.template_xml = template_packet(portrait_area("P1"), text_field);
  rights.data_xml = "<form1><a>x</a></form1>";
  rights.catalog_extra = "/Perms << /UR3 << /Type /Sig /Filter /Adobe.PPKLite >> >>";
  const fs::path with_rights = write("rights.pdf", rights.build());
  const Ran laid = run("rotulos", "{}", {with_rights}, out);
  ASSERT_EQ(laid.status, 0) << laid.output;
  EXPECT_TRUE(has_aviso(laid.report, "usage rights were removed")) << laid.report.dump();
}

// A subform that breaks to a named page area starts a page of that area: a
// landscape first page given way to at the start, then a portrait one by
// name, then the landscape one by id again.
TEST_F(XfaFormsRun, BreaksGoToTheirTargetPageAreas) {
  const std::string landscape =
      "<pageArea name=\"Wide\" id=\"W\"><contentArea x=\"36pt\" y=\"36pt\" w=\"720pt\" h=\"540pt\"/><medium "
      "short=\"612pt\" long=\"792pt\" orientation=\"landscape\"/></pageArea>";
  const auto section = [](const std::string& name, const std::string& brk) {
    return "<subform name=\"" + name + "\" w=\"300pt\" layout=\"tb\">" + brk + "<draw name=\"t\" w=\"300pt\" h=\"20pt\"><value><text>Section " +
           name + "</text></value></draw></subform>";
  };
  FormFile form;
  form.template_xml = template_packet(
      portrait_area("P1") + landscape,
      section("one", "<breakBefore targetType=\"pageArea\" target=\"#W\"/>") +
          section("two", "<breakBefore targetType=\"pageArea\" target=\"P1\"/>") +
          section("three", "<break before=\"pageArea\" beforeTarget=\"#W\"/>"));
  form.data_xml = "<form1/>";
  const fs::path in = write("breaks.pdf", form.build());
  const fs::path out = dir_.path() / "out.pdf";
  const Ran ran = run("rotulos", "{}", {in}, out);
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_EQ(read(out)["paginas"], json::parse("[[792,612],[612,792],[792,612]]"));
  for (int page = 1; page <= 3; ++page) {
    const std::string text = run_command("pdftotext -q -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                                         shell_quote(out.string()) + " -")
                                 .output;
    static const char* names[] = {"one", "two", "three"};
    EXPECT_NE(text.find(std::string("Section ") + names[page - 1]), std::string::npos) << page << ": " << text;
  }
}

// Fields that a layoutReady script numbers show the page's number and the
// page count on every page.
TEST_F(XfaFormsRun, PageNumberFieldsAreFilled) {
  const std::string numbers =
      "<field name=\"pn\" x=\"36pt\" y=\"750pt\" w=\"40pt\" h=\"20pt\"><ui><numericEdit/></ui><event "
      "activity=\"layoutReady\"><script contentType=\"application/x-javascript\">this.rawValue = "
      "xfa.layout.page(this);</script></event></field><field name=\"pc\" x=\"100pt\" y=\"750pt\" w=\"40pt\" "
      "h=\"20pt\"><ui><numericEdit/></ui><event activity=\"layoutReady\"><script>$ = xfa.layout.pageCount()</script>"
      "</event></field>";
  const char* line = "<draw w=\"300pt\" h=\"20pt\"><value><text>Text</text></value></draw>";
  FormFile form;
  form.template_xml = template_packet(
      portrait_area("P1", numbers),
      "<subform name=\"s1\" w=\"300pt\" layout=\"tb\">" + std::string(line) +
          "</subform><subform name=\"s2\" w=\"300pt\" layout=\"tb\"><breakBefore targetType=\"pageArea\"/>" + line +
          "</subform><subform name=\"s3\" w=\"300pt\" layout=\"tb\"><breakBefore targetType=\"pageArea\"/>" + line +
          "</subform>");
  form.data_xml = "<form1/>";
  const fs::path in = write("numbers.pdf", form.build());
  const fs::path out = dir_.path() / "out.pdf";
  const Ran ran = run("rotulos", "{}", {in}, out);
  ASSERT_EQ(ran.status, 0) << ran.output;
  json got = read(out);
  ASSERT_EQ(got["paginas"].size(), 3u);
  std::vector<std::string> page_numbers(3), page_counts(3);
  for (const auto& [name, field] : got["campos"].items()) {
    if (!field["pagina"].is_number()) continue;
    const int page = field["pagina"].get<int>();
    const std::string value = field["V"].is_string() ? field["V"].get<std::string>() : "";
    if (name.find("pn") != std::string::npos) page_numbers.at(page) = value;
    if (name.find("pc") != std::string::npos) page_counts.at(page) = value;
  }
  EXPECT_EQ(page_numbers, (std::vector<std::string>{"1", "2", "3"})) << got["campos"].dump();
  EXPECT_EQ(page_counts, (std::vector<std::string>{"3", "3", "3"})) << got["campos"].dump();
}

// Text in scripts the standard fonts lack is drawn with embedded built-in
// faces: pdftotext reads it back, pdffonts lists the faces as embedded.
TEST_F(XfaFormsRun, NonLatinTextIsDrawnWithEmbeddedFaces) {
  TOLVANESK_REQUIRE_PROGRAM("pdffonts");
  const std::vector<std::string> words = {"Здравствуйте", "Καλημέρα", "東京都"};
  std::string draws;
  for (const std::string& w : words) {
    draws += "<draw w=\"300pt\" h=\"20pt\"><value><text>" + w + " mundo</text></value></draw>";
  }
  FormFile form;
  form.template_xml = template_packet(portrait_area("P1"), draws + "<draw w=\"300pt\" h=\"20pt\"><font typeface=\"Times\" "
                                                           "weight=\"bold\"/><value><text>Жирный</text></value></draw>");
  form.data_xml = "<form1/>";
  const fs::path in = write("cyrillic.pdf", form.build());
  const fs::path out = dir_.path() / "out.pdf";
  const Ran ran = run("rotulos", "{}", {in}, out);
  ASSERT_EQ(ran.status, 0) << ran.output;
  const std::string text = page_text(out);
  for (const std::string& w : words) EXPECT_NE(text.find(w + " mundo"), std::string::npos) << w << " in " << text;
  EXPECT_NE(text.find("Жирный"), std::string::npos) << text;
  EXPECT_EQ(text.find('?'), std::string::npos) << text;
  EXPECT_FALSE(has_aviso(ran.report, "can't draw")) << ran.report.dump();
  const std::string fonts = run_command("pdffonts " + shell_quote(out.string())).output;
  for (const char* face : {"NotoSans", "NotoSerif", "NotoSansCJK"}) {
    EXPECT_NE(fonts.find(face), std::string::npos) << face << " in " << fonts;
  }
  for (std::size_t at = fonts.find("Noto"); at != std::string::npos; at = fonts.find("Noto", at + 1)) {
    const std::string line = fonts.substr(at, fonts.find('\n', at) - at);
    EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
  }

  // The TrueType faces go in cut to the glyphs drawn: a Cyrillic and Greek
  // form stays far below the half megabyte of the two whole Noto faces, and
  // qpdf finds the file sound. A field's Cyrillic value is drawn in its
  // widget's appearance too, as mutool reads it.
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  FormFile small;
  small.template_xml = template_packet(
      portrait_area("P1"), "<draw w=\"300pt\" h=\"20pt\"><value><text>Здравствуйте Καλημέρα</text></value></draw>"
                           "<draw w=\"300pt\" h=\"20pt\"><font weight=\"bold\"/><value><text>Жирный</text></value></draw>" +
                               text_field);
  small.data_xml = "<form1><a>Значение поля</a></form1>";
  const fs::path small_in = write("small.pdf", small.build());
  const fs::path small_out = dir_.path() / "small-out.pdf";
  const Ran small_ran = run("rotulos", "{}", {small_in}, small_out);
  ASSERT_EQ(small_ran.status, 0) << small_ran.output;
  EXPECT_FALSE(has_aviso(small_ran.report, "can't draw")) << small_ran.report.dump();
  const std::string drawn = run_command("mutool draw -q -F txt " + shell_quote(small_out.string()),
                                        60, base_testing::ErrorOutput::discarded).output;
  EXPECT_NE(drawn.find("Значение поля"), std::string::npos) << drawn;
  EXPECT_LT(fs::file_size(small_out), 120000u);
  EXPECT_NE(page_text(small_out).find("Здравствуйте Καλημέρα"), std::string::npos) << page_text(small_out);
  EXPECT_NE(page_text(small_out).find("Жирный"), std::string::npos);
  const auto checked = run_command("qpdf --check " + shell_quote(small_out.string()));
  EXPECT_EQ(checked.status, 0) << checked.output;
}

// A multi-select list whose data holds four choices keeps the four.
TEST_F(XfaFormsRun, MultiSelectListsKeepEveryChoice) {
  FormFile form;
  form.template_xml = template_packet(
      portrait_area("P1"),
      "<field name=\"lb\" w=\"200pt\" h=\"100pt\"><ui><choiceList open=\"multiSelect\"/></ui><items><text>Alpha</text>"
      "<text>Beta</text><text>Gamma</text><text>Delta</text><text>Epsilon</text></items></field>");
  form.data_xml = "<form1><lb><value>Beta</value><value>Gamma</value><value>Delta</value><value>Epsilon</value></lb></form1>";
  const fs::path in = write("list.pdf", form.build());
  const fs::path out = dir_.path() / "out.pdf";
  const Ran ran = run("rotulos", "{}", {in}, out);
  ASSERT_EQ(ran.status, 0) << ran.output;
  json got = read(out);
  json& lb = got["campos"]["lb"];
  EXPECT_EQ(lb["V"], json::parse(R"(["Beta","Gamma","Delta","Epsilon"])")) << got["campos"].dump();
  EXPECT_EQ(lb["I"], json::parse("[1,2,3,4]"));
  for (const char* v : {"Beta", "Gamma", "Delta", "Epsilon"}) {
    EXPECT_NE(got["dados"].get<std::string>().find(v), std::string::npos) << got["dados"];
  }
}

// Two dynamic forms merged: each is laid out first, so the result has their
// pages, text and fields instead of two placeholder pages.
TEST_F(XfaFormsRun, MergedDynamicFormsAreLaidOutFirst) {
  std::vector<fs::path> inputs;
  for (const char* word : {"Primeiro", "Segundo"}) {
    FormFile form;
    form.template_xml = template_packet(
        portrait_area("P1"), "<draw name=\"d\" w=\"200pt\" h=\"20pt\"><value><text>" + std::string(word) +
                                 " formulario</text></value></draw>" + text_field);
    form.data_xml = "<form1><a>" + std::string(word) + " valor</a></form1>";
    inputs.push_back(write(std::string(word) + ".pdf", form.build()));
  }
  const fs::path out = dir_.path() / "out.pdf";
  const Ran ran = run("juntar", "{}", inputs, out);
  ASSERT_EQ(ran.status, 0) << ran.output;
  const std::string text = page_text(out);
  EXPECT_NE(text.find("Primeiro formulario"), std::string::npos) << text;
  EXPECT_NE(text.find("Segundo formulario"), std::string::npos) << text;
  EXPECT_EQ(text.find("Please wait"), std::string::npos) << text;
  std::vector<std::string> values;
  const json merged = read(out);
  for (const auto& [name, field] : merged["campos"].items()) {
    if (field["V"].is_string()) values.push_back(field["V"].get<std::string>());
  }
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"Primeiro valor", "Segundo valor"}));
}

// A static form of another tool: the fields' own objects under form1[0],
// a check box whose off state the data writes "0", a checked one whose data
// says "1", a text field and a password field.
FormFile foreign_static_form() {
  const auto widget = [](const std::string& entries, int y) {
    return "<< /Parent 11 0 R " + entries + " /Type /Annot /Subtype /Widget /Rect [72 " + std::to_string(y) + " 292 " +
           std::to_string(y + 20) + "] /P 3 0 R /F 4 /DA (/Helv 10 Tf 0 g) >>";
  };
  FormFile form;
  form.dynamic = false;
  form.template_xml = template_packet(
      portrait_area("P1"),
      "<field name=\"off\" w=\"20pt\" h=\"20pt\"><ui><checkButton/></ui><items><integer>1</integer><integer>0</integer>"
      "</items></field><field name=\"on\" w=\"20pt\" h=\"20pt\"><ui><checkButton/></ui><items><integer>1</integer>"
      "<integer>0</integer></items></field><field name=\"t\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui></field>"
      "<field name=\"pw\" w=\"200pt\" h=\"20pt\"><ui><passwordEdit/></ui></field>");
  form.data_xml = "<form1><off>0</off><on>1</on><t>old text</t><pw/></form1>";
  form.extra = {
      "<< /T (form1[0]) /Kids [12 0 R 13 0 R 14 0 R 15 0 R] >>",
      widget("/FT /Btn /T (off[0]) /V /Off /AS /Off /AP << /N << /1 10 0 R /Off 10 0 R >> >>", 700),
      widget("/FT /Btn /T (on[0]) /V /1 /AS /1 /AP << /N << /1 10 0 R /Off 10 0 R >> >>", 650),
      widget("/FT /Tx /T (t[0]) /V (old text)", 600),
      widget("/FT /Tx /T (pw[0]) /Ff 8192", 550),
  };
  form.fields = "11 0 R";
  form.annots = "12 0 R 13 0 R 14 0 R 15 0 R";
  return form;
}

// A page tool keeps the data's own off value of an unchecked box.
TEST_F(XfaFormsRun, ForeignCheckBoxesKeepTheirData) {
  const fs::path in = write("static.pdf", foreign_static_form().build());
  const fs::path out = dir_.path() / "out.pdf";
  const Ran ran = run("rotulos", "{}", {in}, out);
  ASSERT_EQ(ran.status, 0) << ran.output;
  const std::string data = read(out)["dados"];
  for (const char* kept : {"<off>0</off>", "<on>1</on>", "<t>old text</t>"}) {
    EXPECT_NE(data.find(kept), std::string::npos) << kept << " in " << data;
  }
}

// Flattening a static form of another tool takes the XFA out; the values
// its fields showed (found by the fields' full names, as that tool writes no
// node paths) are drawn into the page and not told as lost, and a value
// no field shows is told.
TEST_F(XfaFormsRun, FlatteningAForeignStaticFormTellsOnlyTheDataNoFieldShowed) {
  const struct {
    const char* extra_data;
    bool told;
  } cases[] = {{"", false}, {"<notes>kept nowhere</notes>", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra_data);
    FormFile form = foreign_static_form();
    form.data_xml.insert(form.data_xml.find("</form1>"), c.extra_data);
    const fs::path in = write("static.pdf", form.build());
    const fs::path out = dir_.path() / "flat.pdf";
    const Ran ran = run("achatar", "{}", {in}, out);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_TRUE(has_aviso(ran.report, "The XFA was taken out of the form")) << ran.report.dump();
    // Told exactly when a value goes unshown, and then counting that one.
    const std::string lost = "value(s) the form's XFA data held that no field showed";
    EXPECT_EQ(has_aviso(ran.report, lost), c.told) << ran.report.dump();
    if (c.told) EXPECT_TRUE(has_aviso(ran.report, "1 " + lost)) << ran.report.dump();
    EXPECT_NE(page_text(out).find("old text"), std::string::npos) << page_text(out);
  }
}

// What the person typed in the page, filled through the engine: the data
// holds exactly the new values, the fields show them, and the typed
// password is in no revision of the file.
TEST_F(XfaFormsRun, FilledValuesReachTheData) {
  const fs::path in = write("static.pdf", foreign_static_form().build());
  const fs::path out = dir_.path() / "out.pdf";
  const Ran ran = run("preencher-formulario",
                      R"({"campos":[{"nome":"form1[0].t[0]","valor":"novo texto"},{"nome":"form1[0].off[0]","valor":true},)"
                      R"({"nome":"form1[0].on[0]","valor":false},{"nome":"form1[0].pw[0]","valor":"Digitada7Senha"}]})",
                      {in}, out);
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_EQ(ran.report["preenchidos"], 4);
  // The password counts as filled, with a note that its value is not kept;
  // the other fields get none.
  const std::string notes = ran.report.value("avisos", json::array()).dump();
  EXPECT_NE(notes.find("O campo de senha \\\"form1[0].pw[0]\\\" foi preenchido"), std::string::npos) << ran.output;
  EXPECT_EQ(notes.find("form1[0].t[0]"), std::string::npos) << ran.output;
  json got = read(out);
  const std::string data = got["dados"];
  for (const char* now : {"<t>novo texto</t>", "<off>1</off>", "<on>0</on>"}) {
    EXPECT_NE(data.find(now), std::string::npos) << now << " in " << data;
  }
  EXPECT_EQ(data.find("old text"), std::string::npos) << data;
  EXPECT_EQ(got["campos"]["form1[0].t[0]"]["V"], "novo texto");
  EXPECT_EQ(got["campos"]["form1[0].off[0]"]["V"], "/1");
  EXPECT_EQ(got["campos"]["form1[0].on[0]"]["V"], "/Off");
  EXPECT_FALSE(in_any_revision(out, "Digitada7Senha"));

  const Ran wrong = run("preencher-formulario", R"({"campos":[{"nome":"form1[0].t[0]","valor":3}]})", {in}, out);
  EXPECT_NE(wrong.status, 0);
  EXPECT_NE(wrong.output.find("opcoes: campos[0]: "), std::string::npos) << wrong.output;
}

// A radio group whose buttons share one on state and are told apart by
// their /Opt export values: the data takes the export value of the button
// the fill turned on, not that of the first button with the state.
TEST_F(XfaFormsRun, ARadioChoiceToldApartByOptReachesTheData) {
  FormFile form = foreign_static_form();
  form.template_xml.insert(form.template_xml.find("</subform></template>"),
                           "<exclGroup name=\"r\"><field name=\"sim\" w=\"20pt\" h=\"20pt\"><ui><checkButton "
                           "shape=\"round\"/></ui><items><text>Sim</text></items></field><field name=\"nao\" "
                           "w=\"20pt\" h=\"20pt\"><ui><checkButton shape=\"round\"/></ui><items><text>Nao</text>"
                           "</items></field></exclGroup>");
  form.data_xml = "<form1><off>0</off><on>1</on><t>old text</t><pw/><r>Sim</r></form1>";
  const auto button = [](const std::string& state, int x) {
    return "<< /Parent 16 0 R /Type /Annot /Subtype /Widget /Rect [" + std::to_string(x) + " 500 " +
           std::to_string(x + 20) + " 520] /P 3 0 R /F 4 /AS /" + state + " /AP << /N << /On 10 0 R /Off 10 0 R >> >> >>";
  };
  form.extra[0] = "<< /T (form1[0]) /Kids [12 0 R 13 0 R 14 0 R 15 0 R 16 0 R] >>";
  form.extra.push_back("<< /Parent 11 0 R /FT /Btn /Ff 49152 /T (r[0]) /V /On /Opt [(Sim) (Nao)] /Kids [17 0 R 18 0 R] >>");
  form.extra.push_back(button("On", 72));
  form.extra.push_back(button("Off", 172));
  form.annots += " 17 0 R 18 0 R";
  const fs::path in = write("radio.pdf", form.build());
  for (const auto& [chosen, shown] : {std::pair<std::string, std::string>{"Nao", "/Off /On"}, {"Sim", "/On /Off"}}) {
    SCOPED_TRACE(chosen);
    const fs::path out = dir_.path() / "out.pdf";
    const Ran ran =
        run("preencher-formulario", R"({"campos":[{"nome":"form1[0].r[0]","valor":")" + chosen + "\"}]}", {in}, out);
    ASSERT_EQ(ran.status, 0) << ran.output;
    const std::string data = read(out)["dados"];
    EXPECT_NE(data.find("<r>" + chosen + "</r>"), std::string::npos) << data;
    const auto states = run_command("/usr/bin/python3 -c " +
                                    shell_quote("import pikepdf,sys\np=pikepdf.open(sys.argv[1])\n"
                                                "print(' '.join(str(a.AS) for a in p.pages[0].Annots if '/Parent' in a "
                                                "and a.Parent.get('/T') == 'r[0]'))") +
                                    " " + shell_quote(out.string()));
    EXPECT_EQ(states.output, shown + "\n");
  }
}

// A password field of the template whose AcroForm twin lacks the Password
// flag: what is typed there leaves the AcroForm value and its appearance
// as it leaves the data, and the fill says so.
TEST_F(XfaFormsRun, TemplatePasswordWithoutTheFlagIsNotKept) {
  FormFile form = foreign_static_form();
  const std::string flag = " /Ff 8192";
  std::string& twin = form.extra.back();
  ASSERT_NE(twin.find(flag), std::string::npos);
  twin.erase(twin.find(flag), flag.size());
  const fs::path in = write("unflagged.pdf", form.build());
  const fs::path out = dir_.path() / "out.pdf";
  const Ran ran = run("preencher-formulario", R"({"campos":[{"nome":"form1[0].pw[0]","valor":"Digitada7Senha"}]})",
                      {in}, out);
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_NE(ran.report.value("avisos", json::array()).dump().find("O campo de senha \\\"form1[0].pw[0]\\\" foi preenchido"),
            std::string::npos)
      << ran.output;
  EXPECT_FALSE(in_any_revision(out, "Digitada7Senha"));
  EXPECT_EQ(read(out)["campos"]["form1[0].pw[0]"]["V"], nullptr);
}

// A date typed into a laid-out form is shown as its display picture
// writes it, and the data, which has no picture of its own, holds it in ISO
// form; a growing field filled with more lines is laid out again, taller.
TEST_F(XfaFormsRun, FilledDatesFollowTheDisplayPicture) {
  FormFile form;
  form.template_xml = template_packet(
      portrait_area("P1"),
      "<field name=\"when\" w=\"200pt\" h=\"20pt\"><ui><dateTimeEdit/></ui><format><picture>date{MM/DD/YYYY}|date{YYYY-MM-DD}</picture>"
      "</format></field><field name=\"notes\" w=\"300pt\" minH=\"20pt\"><ui><textEdit multiLine=\"1\"/></ui></field>");
  form.data_xml = "<form1><when/><notes>one line</notes></form1>";
  const fs::path in = write("date.pdf", form.build());
  const fs::path out = dir_.path() / "out.pdf";
  const Ran ran = run("preencher-formulario",
                      R"({"campos":[{"nome":"when","valor":"2026-12-19"},)"
                      R"({"nome":"notes","valor":"1\n2\n3\n4\n5\n6\n7\n8\n9\n10"}]})",
                      {in}, out);
  ASSERT_EQ(ran.status, 0) << ran.output;
  json got = read(out);
  EXPECT_EQ(got["campos"]["when"]["V"], "12/19/2026") << got["campos"].dump();
  EXPECT_NE(got["dados"].get<std::string>().find("<when>2026-12-19</when>"), std::string::npos) << got["dados"];
  ASSERT_TRUE(got["campos"]["notes"]["altura"].is_number()) << got["campos"].dump();
  EXPECT_GT(got["campos"]["notes"]["altura"].get<double>(), 80) << got["campos"].dump();
}

// The datasets of a file as leaf values by path ("form1[0].a[0]" → text),
// read by pikepdf and Python's XML parser; the packet's own text when a
// single stream holds every packet.
constexpr const char* data_reader = R"(
import json, re, sys, pikepdf, xml.etree.ElementTree as ET
pdf = pikepdf.open(sys.argv[1])
acro = pdf.Root.get("/AcroForm")
x = acro.get("/XFA") if acro is not None else None
text = ""
if isinstance(x, pikepdf.Array):
    for i in range(0, len(x) - 1, 2):
        if str(x[i]) == "datasets": text = x[i + 1].read_bytes().decode("utf-8", "replace")
elif x is not None:
    whole = x.read_bytes().decode("utf-8", "replace")
    m = re.search(r"<(\w+:)?datasets\b.*?</(\w+:)?datasets>", whole, re.S)
    text = m.group(0) if m else ""
out = {}
def local(tag): return tag.rsplit("}", 1)[-1]
def walk(e, path, depth):
    if depth > 200: return
    seen = {}
    kids = list(e)
    if not kids:
        if (e.text or "").strip(): out[path] = e.text.strip()
        return
    for k in kids:
        if not isinstance(k.tag, str): continue
        n = local(k.tag)
        i = seen.get(n, 0); seen[n] = i + 1
        walk(k, (path + "." if path else "") + n + "[" + str(i) + "]", depth + 1)
try:
    root = ET.fromstring(text) if text else None
except ET.ParseError:
    root = None
if root is not None:
    for d in root:
        if local(d.tag) == "data": walk(d, "", 0)
print(json.dumps(out))
)";

// Every XFA form of the corpus through a page tool: what its data held, it
// still holds, but for the differences listed here by name.
TEST_F(XfaFormsRun, HeavyCorpusFormsKeepTheirData) {
  TOLVANESK_REQUIRE_CORPUS();
  // Typed passwords leave the data on purpose.
  const std::vector<std::pair<std::string, std::string>> known = {
      {"pdfium-dynamic_password_field_background_fill.pdf", "password"},
      {"pdfium-static_password_field_rotate.pdf", "password"},
  };
  const auto datasets = [&](const fs::path& file) {
    const auto r = run_command("/usr/bin/python3 -c " + shell_quote(data_reader) + " " + shell_quote(file.string()), 120,
                               base_testing::ErrorOutput::discarded);
    EXPECT_EQ(r.status, 0) << file;
    return json::parse(r.output, nullptr, false);
  };
  std::vector<std::string> lost;
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "xfa")) {
    if (entry.path().extension() != ".pdf") continue;
    const std::string name = entry.path().filename().string();
    const fs::path out = dir_.path() / ("out-" + name);
    const Ran ran = run("rotulos", "{}", {entry.path()}, out);
    if (ran.status != 0) {
      // A form the engine cannot edit is refused with a reason, never saved.
      EXPECT_FALSE(fs::exists(out)) << name;
      EXPECT_NE(ran.output.find(": "), std::string::npos) << name << ": " << ran.output;
      continue;
    }
    const json before = datasets(entry.path());
    const json after = datasets(out);
    ++checked;
    for (const auto& [path, value] : before.items()) {
      const bool excused = std::any_of(known.begin(), known.end(), [&](const auto& k) {
        return k.first == name && path.find(k.second) != std::string::npos;
      });
      if (excused) continue;
      if (!after.contains(path) || after[path] != value) {
        lost.push_back(name + ": " + path + " = " + value.dump() + " became " + (after.contains(path) ? after[path].dump() : "nothing"));
      }
    }
  }
  EXPECT_GE(checked, 20);
  EXPECT_TRUE(lost.empty()) << [&] {
    std::string all;
    for (const std::string& l : lost) all += l + "\n";
    return all;
  }();
}

}  // namespace
