// varnosta-xfa status, som-map and strip run as a user runs them: on a
// form laid out and written by this engine, on a static XFA form made with
// pikepdf, and on every corpus XFA form, judged by pikepdf, qpdf, poppler
// and pdftk.
#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Both roots are macros that the build defines as strings, so the paths do not depend on the
// working directory. They end up in shell commands, hence the shell_quote at each use.
const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-xfa";
const std::string tests_dir = std::string(TOLVANESK_SOURCE_DIR) + "/tools/varnosta-xfa/tests";
using base_testing::shell_quote;
using json = nlohmann::json;

// Binary mode keeps the bytes as given, line ends included; a file already at the path is
// replaced.
void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Error output is merged into the result, so an exact comparison such as output == "none\n" also
// fails when the tool prints a stray message to stderr.
base_testing::CommandResult run(const std::string& command, int seconds = 120) {
  return base_testing::run_command(command, seconds, base_testing::ErrorOutput::merged);
}

// Asks the same interpreter that the helper scripts run under; pikepdf installed for another
// Python would not help them.
bool have_pikepdf() { return run("/usr/bin/python3 -c 'import pikepdf'").status == 0; }

// Goes round run() because merged error output could spoil the JSON. A failed probe is recorded as
// a test failure and gives an empty object instead of a parse exception.
json probe(const std::filesystem::path& pdf) {
  const auto r = base_testing::run_command("/usr/bin/python3 " + shell_quote(tests_dir + "/xfa_strip_probe.py") + " " +
                                               shell_quote(pdf.string()),
                                           120);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.status == 0 ? json::parse(r.output) : json::object();
}

// Splits each line at its first tab, so "kind\tstatic" gives kind = static and further tabs stay
// in the value. Lines without a tab, such as "none", are skipped. A repeated key keeps its last
// value, so of several warning lines just one survives.
std::map<std::string, std::string> report_of(const std::string& output) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    const std::string line = output.substr(start, end - start);
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) {
      std::string key = line.substr(0, tab);
      out[key] = line.substr(tab + 1);
    }
    // Needed for text without a final line end: npos + 1 wraps to 0, and the loop would start over
    // from the beginning for ever.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The template binds name, when and go; the data also holds total, which
// no field shows, and a blank note.
constexpr const char* laid_out_xdp =
    "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
    "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
    "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
    "<field name=\"name\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui></field>"
    "<field name=\"when\" w=\"200pt\" h=\"20pt\"><ui><dateTimeEdit/></ui></field>"
    "<field name=\"go\" w=\"60pt\" h=\"20pt\"><ui><button/></ui>"
    "<event activity=\"click\"><script contentType=\"application/x-javascript\">xfa.host.beep()</script></event>"
    "</field></subform></template>"
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
    "<name>Ann</name><when>2024-03-05</when><total>99</total><note>  </note></form1></xfa:data></xfa:datasets>"
    "</xdp:xdp>";

// The som path is built for a field directly under form1: "when" becomes form1[0].when[0]. The
// widgets share one size and left edge, so y alone places them. extra is merged last and may
// replace any of the defaults.
json widget(const std::string& field, const std::string& name, double y, json extra = json::object()) {
  json w = {{"kind", "Widget"}, {"field", field}, {"name", name}, {"som", "form1[0]." + name + "[0]"},
            {"x", 36},          {"y", y},         {"w", 200},    {"h", 20}};
  w.update(extra);
  return w;
}

// The fixture above, made a PDF that needs rendering and then given the
// static form the layout would write (write-form).
std::filesystem::path laid_out_fixture(const base_testing::TempDir& dir) {
  const auto xdp = dir.path() / "form.xdp";
  const auto raw = dir.path() / "raw.pdf";
  const auto out = dir.path() / "laid-out.pdf";
  write_file(xdp, laid_out_xdp);
  const auto made = run("/usr/bin/python3 " + shell_quote(tests_dir + "/xfa_pdf.py") + " " + shell_quote(xdp.string()) +
                        " " + shell_quote(raw.string()));
  EXPECT_EQ(made.output, "OK\n");
  json page = {{"width", 612}, {"height", 792}, {"area", "Page1"}};
  // Each widget starts where the one above ends: 36 + 20 = 56, 56 + 20 = 76. The values have to
  // match the datasets for strip's comparison: "03/05/2024" under mm/dd/yyyy is the data's
  // 2024-03-05, so that total alone is left unshown.
  page["items"] = json::array(
      {{{"kind", "TextRun"}, {"text", "Laid out by hand"}, {"font_size", 10}, {"x", 36}, {"baseline", 30}},
       widget("text", "name", 36, {{"value", "Ann"}}),
       widget("date", "when", 56, {{"value", "03/05/2024"}, {"date_format", "mm/dd/yyyy"}}),
       widget("button", "go", 76, {{"label", "Go"}, {"action", {{"kind", "script"}, {"text", "xfa.host.beep()"}}}})});
  const auto form = dir.path() / "form.json";
  write_file(form, json{{"pages", {page}}}.dump());
  const auto written = run(shell_quote(tool) + " write-form " + shell_quote(raw.string()) + " " +
                           shell_quote(form.string()) + " " + shell_quote(out.string()));
  EXPECT_EQ(written.status, 0) << written.output;
  // The warnings a layout run stores in the record beside the writer's.
  const auto noted = run("/usr/bin/python3 -c \"import pikepdf,sys\n"
                         "p=pikepdf.open(sys.argv[1],allow_overwriting_input=True)\n"
                         "p.Root.AcroForm.VNXfaLayout.Warnings.append(pikepdf.String('a warning of the layout'))\n"
                         "p.save(sys.argv[1])\" " +
                         shell_quote(out.string()));
  // The record is there only once write-form has run, so the warning is appended afterwards, into
  // the same file. The strip test looks for this exact text in its output.
  EXPECT_EQ(noted.status, 0) << noted.output;
  return out;
}

// A static XFA form: a page with text, two AcroForm fields with values
// and appearances, the XFA packets, and usage rights.
constexpr const char* static_script = R"PY(
import pikepdf, sys
p = pikepdf.new()
p.add_blank_page(page_size=(300, 300))
page = p.pages[0]
font = p.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                          BaseFont=pikepdf.Name.Helvetica))
page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
page.Contents = p.make_stream(b"BT /F1 12 Tf 20 260 Td (Static page text) Tj ET")
fields = []
for i, (name, value) in enumerate([("first", "hello"), ("second", "world")]):
    ap = p.make_stream(b"/Tx BMC BT /F1 10 Tf 2 5 Td (" + value.encode() + b") Tj ET EMC")
    ap.BBox = [0, 0, 100, 20]
    ap.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
    w = p.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget,
        FT=pikepdf.Name.Tx, T=name, V=value, Rect=[20, 200 - 30 * i, 120, 220 - 30 * i],
        AP=pikepdf.Dictionary(N=ap), P=page.obj, DA=pikepdf.String("/F1 10 Tf 0 g")))
    fields.append(w)
page.Annots = pikepdf.Array(fields)
xfa = pikepdf.Array()
for name, body in [("preamble", "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>"),
                   ("template", "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'>"
                                "<field name='first'/><field name='second'/></subform></template>"),
                   ("datasets", "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1>"
                                "<first>hello</first><second>world</second></form1></xfa:data></xfa:datasets>"),
                   ("postamble", "</xdp:xdp>")]:
    xfa.append(pikepdf.String(name))
    xfa.append(p.make_stream(body.encode()))
p.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array(fields), XFA=xfa)
p.Root.Perms = pikepdf.Dictionary(UR3=p.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Sig)))
p.save(sys.argv[1])
print("OK")
)PY";

// The first three checks are absolute: no such key may remain, whatever the input held. The last
// three compare with the input's probe, so a caller has to take `before` from the very file it
// strips. `what` names the form in a failure.
void expect_stripped(const json& before, const json& after, const std::string& what) {
  EXPECT_EQ(after["form_keys"], json::array()) << what;
  EXPECT_FALSE(after["catalog_needs_rendering"].get<bool>()) << what;
  for (const auto& [key, count] : after["field_keys"].items()) EXPECT_EQ(count, 0) << what << " " << key;
  EXPECT_EQ(after["values"], before["values"]) << what;
  EXPECT_EQ(after["text"], before["text"]) << what;
  EXPECT_EQ(after["pages"], before["pages"]) << what;
}

// The expected figures follow from the fixture: one data value that no field shows, one button
// with a script, no image. The number of removed keys is taken from the probe of the input instead
// of being written down.
TEST(XfaStripTool, LaidOutFormLosesItsXfaAndKeepsItsFields) {
  for (const char* p : {"qpdf", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf");
  base_testing::TempDir dir("xfa-strip");
  const auto in = laid_out_fixture(dir);
  const auto out = dir.path() / "stripped.pdf";

  // The fixture has all three marks, summed up as laid-out; the static form further down has
  // fields alone and is called static.
  const auto status = run(shell_quote(tool) + " status " + shell_quote(in.string()));
  EXPECT_EQ(status.output, "needs_rendering\t1\nhas_fields\t1\nhas_layout_record\t1\nkind\tlaid-out\n");
  // The map pikepdf reads from the fields' VNSom and T.
  const auto listed = run(
      "/usr/bin/python3 -c \"import pikepdf,sys\n"
      "p=pikepdf.open(sys.argv[1])\nrows=[]\n"
      "def walk(f,parent):\n"
      "  name=parent+('.' if parent and '/T' in f else '')+(str(f.T) if '/T' in f else '')\n"
      "  if '/T' in f and '/VNSom' in f: rows.append(str(f.VNSom)+'\\t'+name)\n"
      "  for k in f.get('/Kids',[]): walk(k,name)\n"
      "for f in p.Root.AcroForm.Fields: walk(f,'')\n"
      "print(''.join(r+'\\n' for r in sorted(rows)),end='')\" " +
      shell_quote(in.string()));
  ASSERT_EQ(listed.status, 0) << listed.output;
  // Guards the comparison that follows, which two empty lists would satisfy.
  EXPECT_NE(listed.output.find("form1[0].when[0]"), std::string::npos);
  // Compared as one text, so som-map must also give its rows in the sorted order of the Python
  // listing.
  EXPECT_EQ(run(shell_quote(tool) + " som-map " + shell_quote(in.string())).output, listed.output);

  const json before = probe(in);
  const auto stripped = run(shell_quote(tool) + " strip " + shell_quote(in.string()) + " " + shell_quote(out.string()));
  ASSERT_EQ(stripped.status, 0) << stripped.output;
  auto report = report_of(stripped.output);
  // The XDP text holds only template and datasets; preamble, form and postamble come with the PDF
  // made from it.
  EXPECT_EQ(report["packets"], "preamble,template,datasets,form,postamble");
  EXPECT_EQ(report["data_compared"], "true");
  EXPECT_EQ(report["unshown_values"], "1");  // total; the note is blank
  EXPECT_EQ(report["script_buttons"], "1");
  EXPECT_EQ(report["image_fields"], "0");
  // The probe counts keys by name; their sum before the strip has to be what strip says it
  // removed.
  std::uint64_t keys = 0;
  for (const auto& [key, count] : before["field_keys"].items()) keys += count.get<std::uint64_t>();
  EXPECT_GE(keys, 4u);  // a VNSom on each field and the button's click mark at least
  EXPECT_EQ(report["keys_removed"], std::to_string(keys));
  // Searched in the raw output, since report_of would keep one warning line of several. The line
  // ends on both sides make it a whole-line match.
  EXPECT_NE(stripped.output.find("\nwarning\ta warning of the layout\n"), std::string::npos) << stripped.output;

  EXPECT_EQ(run("qpdf --check " + shell_quote(out.string())).status, 0);
  const json after = probe(out);
  expect_stripped(before, after, "laid-out");
  EXPECT_EQ(run(shell_quote(tool) + " status " + shell_quote(out.string())).output, "none\n");
}

// The same form laid out by `layout` rather than written by hand: strip
// leaves the laid-out pages and their fields' values as they were.
TEST(XfaStripTool, TheLayoutsOwnOutputStripsToItsPages) {
  for (const char* p : {"qpdf", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf");
  base_testing::TempDir dir("xfa-strip");
  const auto xdp = dir.path() / "form.xdp";
  const auto raw = dir.path() / "raw.pdf";
  const auto in = dir.path() / "laid-out.pdf";
  const auto out = dir.path() / "stripped.pdf";
  write_file(xdp, laid_out_xdp);
  ASSERT_EQ(run("/usr/bin/python3 " + shell_quote(tests_dir + "/xfa_pdf.py") + " " + shell_quote(xdp.string()) + " " +
                shell_quote(raw.string()))
                .output,
            "OK\n");
  // In place of the hand-written form.json, layout computes the pages itself, so the test compares
  // before and after and has no fixed field positions to expect.
  const auto laid = run(shell_quote(tool) + " layout " + shell_quote(raw.string()) + " " + shell_quote(in.string()));
  ASSERT_EQ(laid.status, 0) << laid.output;
  EXPECT_EQ(run(shell_quote(tool) + " status " + shell_quote(in.string())).output,
            "needs_rendering\t1\nhas_fields\t1\nhas_layout_record\t1\nkind\tlaid-out\n");
  const json before = probe(in);
  // Without values in the input, the before-and-after comparison of values would hold for nothing.
  EXPECT_FALSE(before["values"].empty());
  const auto stripped = run(shell_quote(tool) + " strip " + shell_quote(in.string()) + " " + shell_quote(out.string()));
  ASSERT_EQ(stripped.status, 0) << stripped.output;
  EXPECT_EQ(report_of(stripped.output)["data_compared"], "true");
  const auto check = run("qpdf --check " + shell_quote(out.string()));
  EXPECT_EQ(check.status, 0) << check.output;
  expect_stripped(before, probe(out), "laid out by the tool");
  EXPECT_EQ(run(shell_quote(tool) + " status " + shell_quote(out.string())).output, "none\n");
}

// Takes the static form through strip, then feeds the stripped result back in to see what the tool
// does when there is no XFA, and last calls strip without an output path.
TEST(XfaStripTool, StaticFormAndRefusals) {
  for (const char* p : {"qpdf", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf");
  base_testing::TempDir dir("xfa-strip");
  const auto script = dir.path() / "make.py";
  const auto in = dir.path() / "static.pdf";
  const auto out = dir.path() / "out.pdf";
  write_file(script, static_script);
  ASSERT_EQ(run("/usr/bin/python3 " + shell_quote(script.string()) + " " + shell_quote(in.string())).output, "OK\n");
  EXPECT_EQ(run(shell_quote(tool) + " status " + shell_quote(in.string())).output,
            "needs_rendering\t0\nhas_fields\t1\nhas_layout_record\t0\nkind\tstatic\n");
  EXPECT_EQ(run(shell_quote(tool) + " som-map " + shell_quote(in.string())).output, "");
  const json before = probe(in);
  // Makes sure the probe really sees the page text before equality of text is relied on.
  ASSERT_NE(before["text"].get<std::string>().find("Static page text"), std::string::npos);
  const auto stripped = run(shell_quote(tool) + " strip " + shell_quote(in.string()) + " " + shell_quote(out.string()));
  ASSERT_EQ(stripped.status, 0) << stripped.output;
  auto report = report_of(stripped.output);
  EXPECT_EQ(report["packets"], "preamble,template,datasets,postamble");
  // No field carries VNSom: both data values count as unshown.
  EXPECT_EQ(report["data_compared"], "true");
  EXPECT_EQ(report["unshown_values"], "2");
  // pikepdf wrote these fields without any layout keys, so there is nothing to remove from them.
  EXPECT_EQ(report["keys_removed"], "0");
  EXPECT_EQ(report["usage_rights_removed"], "true");
  EXPECT_EQ(run("qpdf --check " + shell_quote(out.string())).status, 0);
  expect_stripped(before, probe(out), "static");
  // UR3 was the only entry of /Perms, so the whole dictionary has to go, not just the entry.
  const auto perms = run("/usr/bin/python3 -c \"import pikepdf,sys; print('/Perms' in pikepdf.open(sys.argv[1]).Root)\" " +
                         shell_quote(out.string()));
  EXPECT_EQ(perms.output, "False\n");
  // The packet streams are gone from the file, not only unlinked.
  const auto streams = run("qpdf --show-npages " + shell_quote(out.string()) + " && grep -c xfa-template " +
                           shell_quote(out.string()));
  // qpdf prints the page count first, so grep's count is what follows the first line end. grep
  // exits with 1 when it counts 0, hence the check of the text and not of the status.
  EXPECT_EQ(streams.output.substr(streams.output.find('\n') + 1), "0\n");

  // Without XFA the report is empty and the file the same.
  const auto again = run(shell_quote(tool) + " strip " + shell_quote(out.string()) + " " +
                         shell_quote((dir.path() / "again.pdf").string()));
  ASSERT_EQ(again.status, 0) << again.output;
  // operator[] gives an empty string for a key the report lacks, so this holds for an empty
  // packets line and for none.
  EXPECT_EQ(report_of(again.output)["packets"], "");
  EXPECT_EQ(report_of(again.output)["data_compared"], "false");
  EXPECT_NE(run(shell_quote(tool) + " strip " + shell_quote(out.string())).status, 0);  // OUT missing
}

// Every corpus XFA form: status sorts them as the corpus README does, and
// strip keeps pdftk's field values and a file qpdf accepts.
TEST(HeavyXfaStripTool, EveryCorpusForm) {
  for (const char* p : {"qpdf", "pdftk"}) TOLVANESK_REQUIRE_PROGRAM(p);
  const std::filesystem::path corpus = std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus" / "xfa";
  TOLVANESK_REQUIRE(std::filesystem::is_directory(corpus), "the corpus's xfa folder");
  // The sets hold file names with their extension. A file in none of them is expected to be
  // dynamic and to need rendering, so a new corpus form of another sort has to be entered here.
  const std::set<std::string> is_static = {
      "pdf-lib-with_xfa_fields.pdf",          "pdfcpu-usageRights.pdf",
      "pikepdf-form_210966.pdf",              "pikepdf-form_dd0293.pdf",
      "pdfium-standard_symbols.pdf",          "pdfium-static_list_box_caption.pdf",
      "pdfium-static_password_field_rotate.pdf"};
  // Static by the README, but with no AcroForm fields: still to be laid
  // out by the rule the engine follows.
  const std::set<std::string> static_without_fields = {"verapdf-PDF_A-2b-6-4-2-t01-fail-a.pdf",
                                                       "verapdf-PDF_A-4-6-4-2-t01-fail-a.pdf"};
  // The kind of these forms is left unchecked; strip and the comparisons after it still apply to
  // them.
  const std::set<std::string> unusual = {"pdfium-bug_1042956.pdf", "pdfium-bug_1238_2.pdf", "pdfium-bug_216.pdf",
                                         "pdfium-bug_765384.pdf", "pdfium-rectangles_multi_page_xfa.pdf",
                                         "pdfium-xfa_break_before_after.pdf"};
  base_testing::TempDir dir("xfa-strip-corpus");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".pdf") continue;
    ++files;
    const std::string in = shell_quote(entry.path().string());
    const auto status = run(shell_quote(tool) + " status " + in);
    ASSERT_EQ(status.status, 0) << name << status.output;
    const std::string kind = report_of(status.output)["kind"];
    if (is_static.contains(name)) {
      EXPECT_EQ(kind, "static") << name;
    } else if (static_without_fields.contains(name)) {
      EXPECT_EQ(kind, "dynamic") << name;
      EXPECT_EQ(report_of(status.output)["has_fields"], "0") << name;
    } else if (!unusual.contains(name)) {
      EXPECT_EQ(kind, "dynamic") << name;
      EXPECT_EQ(report_of(status.output)["needs_rendering"], "1") << name;
    }
    const auto out = dir.path() / name;
    const auto stripped = run(shell_quote(tool) + " strip " + in + " " + shell_quote(out.string()));
    EXPECT_EQ(stripped.status, 0) << name << stripped.output;
    // Without an output file the remaining checks would only repeat this failure.
    if (stripped.status != 0) continue;
    // qpdf exits with 2 for errors and 3 for warnings alone; warnings are accepted, as corpus
    // files may carry their own oddities into the output.
    EXPECT_EQ(run("qpdf --check " + shell_quote(out.string())).status == 2, false) << name;
    // pdftk's messages go to /dev/null so that file names in them cannot make two dumps differ.
    // The pattern also takes FieldValueDefault lines. A form without values gives an empty text on
    // both sides.
    auto values = [](const std::string& file) {
      const auto r = run("pdftk " + shell_quote(file) + " dump_data_fields_utf8 2>/dev/null | grep '^FieldValue'");
      return r.output;
    };
    EXPECT_EQ(values(out.string()), values(entry.path().string())) << name;
    EXPECT_EQ(run(shell_quote(tool) + " status " + shell_quote(out.string())).output, "none\n") << name;
  }
  // Catches an empty or incomplete corpus folder, in which the loop would pass with little or
  // nothing checked. The figure changes with the corpus.
  EXPECT_EQ(files, 30);
}

}  // namespace
