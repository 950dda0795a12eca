// Taking the XFA out of a form: the fields that disagree with the data, the
// notices in their order, ConvertToStaticForm and Flatten of form fields on
// static, laid-out and dynamic forms, judged by pikepdf, pdftk, pdftotext
// and qpdf, and the real forms of the corpus.
#include "engine/run_edit_batch.hpp"
#include "engine/xfa_removal.hpp"
#include "engine_fixtures.hpp"
#include "pdf/open_document.hpp"
#include "xfa/xfa_kind.hpp"

#include <gtest/gtest.h>

#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace forms = varnosta::forms;
namespace xfa = varnosta::xfa;

// Opens the text without a password and moves the document out of the result, so a caller must
// pass text that opens; the EXPECT records a failure but does not end the test.
pdf::CosDocument parse(const std::string& text) {
  auto document = pdf::open_document(shared(text), pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  return std::move(*document);
}

// Declares the xfa prefix on the datasets element itself, because the xdp wrapper around it
// declares just its own prefix.
constexpr const char* data_ns = "xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'";
// The field names join with form1 to give the node paths the widgets carry, such as form1.Name. A
// data element with no field here, such as Total, therefore counts as a value no field shows.
constexpr const char* static_template =
    "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'>"
    "<field name='Name'/><field name='Box'/><field name='Pick'/></subform></template>";

// A static form: 1 catalog, 2 pages, 3 AcroForm, 4 the XFA (template and
// datasets in one xdp stream), 5 page, 6 an empty appearance, 7 the text
// field Name, 8 the check box Box, 9 the radio group Pick with its widgets
// 10 (state A) and 11 (state B). The fields carry their node paths as a
// laid-out form's do.
struct StaticForm {
  // Goes into the object text between parentheses without escaping, so a value with an unbalanced
  // parenthesis or a backslash would change the PDF string.
  std::string name = "A";
  // A PDF name with its slash. Anything but /Off puts the widget in its /Yes state.
  std::string box = "/Off";
  // A PDF name with its slash, or empty to leave /V out of the group altogether.
  std::string pick = "/A";
  // Raw dictionary entries for widget 10, the one with state A.
  std::string kid_a_extra;
  // The content of xfa:data. The default has a root and no values, so it disagrees with no field;
  // an empty string leaves out even the root.
  std::string data = "<form1/>";
  std::string template_text = static_template;
  std::string catalog_extra;

  // The references are written as literal numbers and the objects get theirs from the order of the
  // add calls, so a new object belongs at the end; one put in between would shift the targets of
  // the later references.
  std::string build() const {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R " + catalog_extra + " >>");
    b.add("<< /Type /Pages /Kids [5 0 R] /Count 1 >>");
    b.add("<< /Fields [7 0 R 8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) /XFA 4 0 R >>");
    b.add(stream_body("", "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>" + template_text + "<xfa:datasets " +
                              data_ns + "><xfa:data>" + data + "</xfa:data></xfa:datasets></xdp:xdp>"));
    // Lists 10 and 11 but not 9: the radio group is a field without a widget of its own, while 7
    // and 8 are field and widget in one object.
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R 8 0 R 10 0 R 11 0 R] >>");
    b.add(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", ""));
    b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (" + name +
          ") /VNSom (form1.Name) /Rect [10 700 200 720] /P 5 0 R >>");
    // /AS has to name a state in the widget's /AP, and the on state there is /Yes. So box "/Yes"
    // gives /V /Yes with /AS /Yes, and "/Off" gives /Off for both.
    const std::string box_state = box == "/Off" ? "/Off" : "/Yes";
    b.add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (Box) /V " + box + " /AS " + box_state +
          " /VNSom (form1.Box) /Rect [10 660 30 680] /P 5 0 R /AP << /N << /Yes 6 0 R /Off 6 0 R >> >> >>");
    // 49152 is 32768 + 16384, the Radio and NoToggleToOff flags of a button field; without the
    // first the group would be read as check boxes.
    b.add("<< /FT /Btn /Ff 49152 /T (Pick) " + (pick.empty() ? std::string() : "/V " + pick) +
          " /VNSom (form1.Pick) /Kids [10 0 R 11 0 R] >>");
    // A widget shows its own state when the group's value names it, else /Off. With pick "/A"
    // widget 10 is at /A and 11 at /Off; with an empty pick both are at /Off.
    b.add("<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [10 620 30 640] /P 5 0 R /AS " +
          std::string(pick == "/A" ? "/A" : "/Off") + " /AP << /N << /A 6 0 R /Off 6 0 R >> >> " + kid_a_extra +
          " >>");
    b.add("<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [40 620 60 640] /P 5 0 R /AS " +
          std::string(pick == "/B" ? "/B" : "/Off") + " /AP << /N << /B 6 0 R /Off 6 0 R >> >> >>");
    return b.build();
  }
};

TEST(XfaRemoval, CountsTheFieldsThatDisagreeWithTheData) {
  struct Case {
    const char* what;
    StaticForm form;
    std::uint64_t count;
  };
  // Changes a fresh default form, so a case states just what sets it apart and no case sees
  // another's changes.
  const auto with = [](auto change) {
    StaticForm form;
    change(form);
    return form;
  };
  // A field whose element is missing from the data is not counted: with data for Name alone, Pick
  // at /A adds nothing. Blank data is judged by the kind of field: spaces against the text A count
  // 0, while a space against a radio group at A counts 1.
  const Case cases[] = {
      {"text A, data B", with([](StaticForm& f) { f.data = "<form1><Name>B</Name></form1>"; }), 1},
      {"text A, data of spaces", with([](StaticForm& f) { f.data = "<form1><Name>   </Name></form1>"; }), 0},
      {"text A, data A", with([](StaticForm& f) { f.data = "<form1><Name>A</Name></form1>"; }), 0},
      {"box off, data on", with([](StaticForm& f) { f.data = "<form1><Box>1</Box></form1>"; }), 1},
      {"box on, data on", with([](StaticForm& f) {
         // The on state is called /Yes and the data says 1, yet they agree: the comparison is
         // between on and off, not between the two spellings.
         f.box = "/Yes";
         f.data = "<form1><Box>1</Box></form1>";
       }), 0},
      {"box on, data off", with([](StaticForm& f) {
         f.box = "/Yes";
         f.data = "<form1><Box>0</Box></form1>";
       }), 1},
      {"radio A, data B", with([](StaticForm& f) { f.data = "<form1><Pick>B</Pick></form1>"; }), 1},
      {"radio A, data A", with([](StaticForm& f) { f.data = "<form1><Pick>A</Pick></form1>"; }), 0},
      {"radio A, data empty", with([](StaticForm& f) { f.data = "<form1><Pick> </Pick></form1>"; }), 1},
      {"radio none, data empty", with([](StaticForm& f) {
         // Leaves the group without /V and both widgets at /Off, which agrees with the empty Pick
         // element.
         f.pick = "";
         f.data = "<form1><Pick/></form1>";
       }), 0},
      // The data holds the text the XFA side shows for state A.
      {"radio A, data its shown text", with([](StaticForm& f) {
         f.kid_a_extra = "/VNOn (Alpha)";
         f.data = "<form1><Pick>Alpha</Pick></form1>";
       }), 0},
      {"all three differ", with([](StaticForm& f) {
         // One for the text, one for the box and one for the radio group: the count goes up once
         // per differing field.
         f.data = "<form1><Name>B</Name><Box>1</Box><Pick>B</Pick></form1>";
       }), 3},
      {"no data", with([](StaticForm& f) { f.data = ""; }), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_xfa_disagreements(parse(c.form.build())), c.count) << c.what;
  }
}

TEST(XfaRemoval, NoticesFollowTheReportInOrder) {
  xfa::XfaRemovalReport full;
  // Set together with the count below it, so that the report stands for a removal in which data
  // and fields were compared.
  full.data_compared = true;
  full.unshown_values = 2;
  full.packet_names = {"template", "datasets"};
  full.layout_warnings = {"first kept", "second kept"};
  // The image field count stays at its default, yet the notice names it as 0: one sentence covers
  // both counts and appears when the buttons alone are there.
  full.script_buttons = 1;
  full.usage_rights_removed = true;
  // The order is part of what is tested: packets, unshown values, scripts and images, layout
  // warnings in their own order, usage rights, and last the disagreements.
  const std::vector<std::string> all = {
      "The XFA was taken out of the form: its template, datasets packet(s) are gone from the saved file",
      "2 value(s) the form's XFA data held that no field showed are gone with it",
      "1 button(s) that ran XFA scripts and 0 image field(s) do nothing now",
      "Kept as laid out: first kept",
      "Kept as laid out: second kept",
      "Adobe Reader extended features were removed (changing the form voids them)",
      "4 field(s) held a value other than the form's XFA data (data Varnosta could not read into them); the data's "
      "version is gone"};
  // The second argument says whether the template could be read, the third is the number of
  // disagreeing fields, which is not part of the report and shows up as the 4 in the last notice.
  EXPECT_EQ(xfa_removal_notes(full, true, 4), all);
  // An unreadable template reports no count, whatever the report holds.
  std::vector<std::string> unreadable = all;
  // The sentence takes the place of the unshown count at index 1, and the other notices keep their
  // wording and positions.
  unreadable[1] = "The template could not be read, so data the fields didn't show may be gone with the XFA";
  EXPECT_EQ(xfa_removal_notes(full, false, 4), unreadable);
  // With an empty report and no disagreements there is no notice, not even the one about the
  // packets.
  EXPECT_TRUE(xfa_removal_notes(xfa::XfaRemovalReport{}, true, 0).empty());
}

// remove_xfa on whole documents: the notices it appends, and the XFA gone.
TEST(XfaRemoval, TakesTheXfaOutWithItsNotices) {
  // The packet names come in the order they stand in the xdp stream, template before datasets.
  const std::string packets =
      "The XFA was taken out of the form: its template, datasets packet(s) are gone from the saved file";
  const std::string differs =
      "1 field(s) held a value other than the form's XFA data (data Varnosta could not read into them); the data's "
      "version is gone";
  struct Case {
    const char* what;
    StaticForm form;
    std::vector<std::string> notices;
  };
  const auto with = [](auto change) {
    StaticForm form;
    change(form);
    return form;
  };
  const Case cases[] = {
      {"agreeing", StaticForm{}, {packets}},
      {"text A, data B", with([](StaticForm& f) { f.data = "<form1><Name>B</Name></form1>"; }), {packets, differs}},
      {"a value no field shows", with([](StaticForm& f) { f.data = "<form1><Total>12</Total></form1>"; }),
       {packets, "1 value(s) the form's XFA data held that no field showed are gone with it"}},
      {"unreadable template", with([](StaticForm& f) {
         // Puts a config packet where the template was. The notice then lists config, and the
         // Total that no field shows is covered by the unreadable template sentence instead of
         // being counted.
         f.template_text = "<config/>";
         f.data = "<form1><Total>12</Total></form1>";
       }),
       {"The XFA was taken out of the form: its config, datasets packet(s) are gone from the saved file",
        "The template could not be read, so data the fields didn't show may be gone with the XFA"}},
      {"usage rights", with([](StaticForm& f) { f.catalog_extra = "/Perms << /UR3 << /Type /Sig >> >>"; }),
       {packets, "Adobe Reader extended features were removed (changing the form voids them)"}},
  };
  for (const Case& c : cases) {
    pdf::CosDocument document = parse(c.form.build());
    BatchContext context;
    // A notice from before the call has to stay first, which shows that remove_xfa appends to the
    // list and does not replace it.
    context.notices.push_back("earlier");
    ASSERT_TRUE(remove_xfa(document, context)) << c.what;
    std::vector<std::string> expected = {"earlier"};
    expected.insert(expected.end(), c.notices.begin(), c.notices.end());
    EXPECT_EQ(context.notices, expected) << c.what;
    EXPECT_FALSE(xfa::is_dynamic_xfa_form(document)) << c.what;
  }
  // Without XFA nothing is removed and nothing is said.
  pdf::CosDocument plain = parse(simple_document(1).build());
  BatchContext context;
  ASSERT_TRUE(remove_xfa(plain, context));
  EXPECT_TRUE(context.notices.empty());
}

// Outside views of a written file.
struct FileView {
  std::string xfa;     // "xfa" or "none", then " ur3" when Perms holds UR3
  std::string fields;  // pdftk's FieldName and FieldValue lines
  std::string text;    // pdftotext of every page
  int qpdf = 0;        // qpdf --check's status
};

// Prints a single line. Both parent entries are looked up before their children, since a file
// without an AcroForm or Perms is an ordinary input here.
constexpr const char* pikepdf_script = R"(import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
root = pdf.Root
xfa = '/AcroForm' in root and '/XFA' in root.AcroForm
ur3 = '/Perms' in root and '/UR3' in root.Perms
print(('xfa' if xfa else 'none') + (' ur3' if ur3 else ''))
)";

// Runs four outside programs on the file and gathers what they say, so two files can be compared
// by what other readers see and not by the engine's own reading. The tests require pdftk,
// pdftotext or qpdf first where they depend on the output of these.
FileView view_file(const std::filesystem::path& file) {
  TempDir dir;
  write_file(dir.file("view.py"), std::string(pikepdf_script));
  FileView out;
  const ToolResult pike = run_tool("/usr/bin/python3 " + dir.file("view.py").string() + " '" + file.string() + "'");
  EXPECT_EQ(pike.status, 0) << pike.output;
  // Keeps the first line without its line break, so it can be compared with plain words such as
  // "none".
  out.xfa = pike.output.substr(0, pike.output.find('\n'));
  // Error output is dropped, so a pdftk that fails leaves the fields empty; a test that compares
  // two views should also know that one of them holds something.
  const ToolResult dumped = run_tool("pdftk '" + file.string() + "' dump_data_fields_utf8 2>/dev/null");
  std::istringstream lines(dumped.output);
  for (std::string line; std::getline(lines, line);) {
    // Types, flags and the other lines of the dump are left out and the order is kept. Two equal
    // strings thus mean the same names and values in the same order.
    if (line.starts_with("FieldName: ") || line.starts_with("FieldValue: ")) out.fields += line + "\n";
  }
  out.text = run_tool("pdftotext -layout '" + file.string() + "' - 2>/dev/null").output;
  // The messages are thrown away and the exit status stays: 0 for clean, 2 for errors, 3 for
  // warnings.
  out.qpdf = run_tool("qpdf --check '" + file.string() + "' >/dev/null 2>&1").status;
  return out;
}

// qpdf's statuses from best to worst: clean, warnings, errors.
int qpdf_rank(int status) { return status == 0 ? 0 : status == 3 ? 1 : 2; }

// Compares the whole text, so a count or a packet name that differs is a miss.
bool has_note(const SessionDocument& d, const std::string& text) {
  return std::find(d.notes.begin(), d.notes.end(), text) != d.notes.end();
}

// Matches the opening words alone, because the packet names that follow differ from form to form.
bool has_packet_note(const SessionDocument& d) {
  return std::any_of(d.notes.begin(), d.notes.end(), [](const std::string& n) {
    return n.starts_with("The XFA was taken out of the form: its ");
  });
}

// A dynamic form with two fields bound to its data and one data value no
// field shows; the opening lays it out. `template_text` replaces the
// template (one that cannot be laid out keeps the form as it is).
std::string dynamic_form(const std::string& fields = "", const std::string& template_text = "") {
  // The XFA stream is the sixth object, right after those of a one-page simple_document, and the
  // optional field is the seventh. A caller that wants a field must therefore pass "7 0 R".
  PdfBuilder b = simple_document(1, "/AcroForm << /Fields [" + fields + "] /XFA 6 0 R >> /NeedsRendering true");
  const std::string xfa_template =
      !template_text.empty()
          ? template_text
          : "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1' layout='tb'>"
            "<field name='Name' w='200pt' h='20pt'><ui><textEdit/></ui></field>"
            "<field name='City' w='200pt' h='20pt'><ui><textEdit/></ui></field></subform></template>";
  // Name and City match fields of the default template. Hidden matches none and is the one value
  // the notices later count as unshown.
  b.add(stream_body("", "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>" + xfa_template +
                            "<xfa:datasets " + data_ns +
                            "><xfa:data><form1><Name>Ana</Name><City>Oslo</City><Hidden>7</Hidden></form1>"
                            "</xfa:data></xfa:datasets></xdp:xdp>"));
  // Added after the XFA, so that the stream keeps number 6 with or without the field.
  if (!fields.empty()) b.add("<< /FT /Tx /T (Old) /V (x) >>");
  return b.build();
}

constexpr const char* not_laid_out = "this dynamic XFA form was not laid out, so there is no static form to keep";

TEST(ConvertToStaticForm, RefusesFormsWithoutAStaticForm) {
  // Straight to the runner, a form with fields that asks for rendering is
  // refused, and one without fields that asks for nothing too.
  for (const auto& [text, refusal] : std::vector<std::pair<std::string, std::string>>{
           {dynamic_form("7 0 R"), not_laid_out},
           {simple_document(1, "/AcroForm << /Fields [] /XFA [(template) 4 0 R] >>").build(), not_laid_out},
           {simple_document(1, "/AcroForm << /Fields [] >>").build(), "this document is not an XFA form"}}) {
    // The document is parsed and handed to the runner with no session opening in between. That is
    // why the first form is refused even though its default template could be laid out.
    pdf::CosDocument working = parse(text);
    BatchContext context;
    auto converted = run_edit_batch(working, ConvertToStaticForm{}, context);
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().text(), refusal);
    EXPECT_TRUE(context.notices.empty());
  }

  // In a session, a dynamic form the opening could not lay out is refused
  // and keeps its bytes.
  const auto bytes = shared(dynamic_form("7 0 R", "<template/>"));
  // An empty template gives the layout nothing to work with, so the form keeps its old field and
  // its request for rendering.
  OpenedSession s = open_bytes(bytes);
  SessionDocument& d = s.document();
  // Makes sure the refusal below comes from a form without a layout.
  ASSERT_FALSE(d.layout_record);
  auto refused = apply_batch_with_history(s.session, s.id, ConvertToStaticForm{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), not_laid_out);
  // Compares the contents, so the refusal may leave no trace in the bytes, and the next line asks
  // the same of the history.
  EXPECT_EQ(text_of(d.committed_bytes), text_of(bytes));
  EXPECT_TRUE(d.history.empty());
}

TEST(ConvertToStaticForm, KeepsTheLaidOutFormAndItsValues) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  OpenedSession s = open_bytes(shared(dynamic_form()));
  SessionDocument& d = s.document();
  ASSERT_TRUE(d.layout_record);
  TempDir dir;
  // After the opening, the committed bytes are the laid-out form and no longer the text passed in;
  // the XFA is still in them.
  write_file(dir.file("laid-out.pdf"), d.committed_bytes);
  const FileView before = view_file(dir.file("laid-out.pdf"));
  EXPECT_EQ(before.xfa, "xfa");
  // Shows that the data reached a real form field. Without this, the comparison of before and
  // after could hold for two files that both lost the value.
  EXPECT_NE(before.fields.find("FieldValue: Ana"), std::string::npos) << before.fields;

  auto converted = apply_batch_with_history(s.session, s.id, ConvertToStaticForm{});
  ASSERT_TRUE(converted) << converted.error().text();
  write_file(dir.file("static.pdf"), d.committed_bytes);
  const FileView after = view_file(dir.file("static.pdf"));
  EXPECT_EQ(after.xfa, "none");
  EXPECT_EQ(after.fields, before.fields);
  EXPECT_EQ(after.text, before.text);
  EXPECT_EQ(after.qpdf, 0);
  EXPECT_TRUE(has_note(d, "The XFA was taken out of the form: its template, datasets packet(s) are gone from the "
                          "saved file"));
  // The one value is Hidden; Ana and Oslo live on in the fields Name and City.
  EXPECT_TRUE(has_note(d, "1 value(s) the form's XFA data held that no field showed are gone with it"));
  // The layout record goes with the XFA, as there is no template left that it could belong to.
  EXPECT_FALSE(d.layout_record);
  // Once static, the form is no XFA form.
  auto again = apply_batch_with_history(s.session, s.id, ConvertToStaticForm{});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "this document is not an XFA form");
}

TEST(FlattenFormFields, TakesTheXfaOutOnlyOfALaidOutForm) {
  struct Case {
    const char* what;
    std::string file;
    // The first flag is for comments and the second for form fields, so {false, true} bakes in the
    // fields alone.
    Flatten flatten;
    std::string xfa;
    // Whether the notice that names the removed packets is expected.
    bool removed;
    bool kept_notice;
  };
  const Case cases[] = {
      {"laid out, fields", dynamic_form(), Flatten{false, true}, "none", true, false},
      {"not laid out, fields", dynamic_form("7 0 R", "<template/>"), Flatten{false, true}, "xfa", false, true},
      {"laid out, comments only", dynamic_form(), Flatten{true, false}, "xfa", false, false},
  };
  for (const Case& c : cases) {
    OpenedSession s = open_bytes(shared(c.file));
    SessionDocument& d = s.document();
    auto flattened = apply_batch_with_history(s.session, s.id, c.flatten);
    // Flattening succeeds in the form that was not laid out too: it keeps the XFA and says so,
    // where ConvertToStaticForm and DeleteField refuse such a form.
    ASSERT_TRUE(flattened) << c.what << ": " << flattened.error().text();
    TempDir dir;
    write_file(dir.file("flat.pdf"), d.committed_bytes);
    EXPECT_EQ(view_file(dir.file("flat.pdf")).xfa, c.xfa) << c.what;
    EXPECT_EQ(has_packet_note(d), c.removed) << c.what;
    EXPECT_EQ(has_note(d, "The XFA was kept: this dynamic form was not laid out, so its fields were not baked in"),
              c.kept_notice)
        << c.what;
  }
}

// A field deleted from the AcroForm alone would live on in the XFA: the
// template draws it and the data holds its value. A static form loses its
// XFA with the notices flattening gives; a widget whose field stays leaves
// the XFA alone; a dynamic form never laid out refuses and keeps its bytes.
TEST(DeleteFormField, TakesTheXfaOutWhenAFieldGoes) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  StaticForm with_data;
  // Both values agree with the fields, so the form starts without a disagreement.
  with_data.data = "<form1><Name>A</Name><Pick>A</Pick></form1>";
  const std::string refusal =
      "Old belongs to a dynamic XFA form that was not laid out; deleting it from the AcroForm would leave it and its "
      "value in the XFA";
  struct Case {
    const char* what;
    std::string file;
    EditAction edit;
    std::string xfa;  // what pikepdf sees after; empty when refused
  };
  // Name has a single widget, so deleting widget 0 takes the field with it and the XFA goes. Pick
  // has two, so deleting widget 1 leaves state A and the field, and the XFA stays.
  const Case cases[] = {
      {"the field", with_data.build(), DeleteField{"Name"}, "none"},
      {"its only widget", with_data.build(), DeleteWidget{"Name", 0}, "none"},
      {"one of two widgets", with_data.build(), DeleteWidget{"Pick", 1}, "xfa"},
      {"in a batch", with_data.build(), RunBatch{"two", {FillField{"Name", forms::TextValue{"B"}}, DeleteField{"Box"}}},
       "none"},
      {"never laid out", dynamic_form("7 0 R", "<template/>"), DeleteField{"Old"}, ""},
  };
  for (const Case& c : cases) {
    const auto bytes = shared(c.file);
    OpenedSession s = open_bytes(bytes);
    SessionDocument& d = s.document();
    auto deleted = apply_batch_with_history(s.session, s.id, c.edit);
    // An empty expectation stands for a refusal: the error must name the field, the bytes must be
    // unchanged, and there is no result to look at.
    if (c.xfa.empty()) {
      ASSERT_FALSE(deleted) << c.what;
      EXPECT_EQ(deleted.error().text(), refusal) << c.what;
      EXPECT_EQ(text_of(d.committed_bytes), text_of(bytes)) << c.what;
      continue;
    }
    ASSERT_TRUE(deleted) << c.what << ": " << deleted.error().text();
    TempDir dir;
    write_file(dir.file("deleted.pdf"), d.committed_bytes);
    const FileView after = view_file(dir.file("deleted.pdf"));
    EXPECT_EQ(after.xfa, c.xfa) << c.what;
    // Checked in both directions: the notice must be there when the XFA went and must be absent
    // when it stayed.
    EXPECT_EQ(has_packet_note(d), c.xfa == "none") << c.what;
    EXPECT_EQ(after.qpdf, 0) << c.what;
  }
}

// The corpus's static forms, converted: the XFA goes, the field values, the
// pages' text and qpdf's verdict stay, and the government forms lose their
// usage rights with the note.
void check_static_conversion(const std::string& name, std::map<std::string, std::string>& refused,
                             std::optional<std::filesystem::path> file = std::nullopt) {
  // Another file may stand in for the one in the corpus, while the name goes on deciding the
  // expectations and the key in the refused map.
  const std::filesystem::path path = file.value_or(base_testing::corpus_dir() / "xfa" / name);
  // A matter of the file name: whatever does not start with "pdfium-" is expected to have usage
  // rights before the conversion and the note about them after it.
  const bool government = !name.starts_with("pdfium-");
  OpenedSession s = open_bytes(shared(read_file(path)), name);
  SessionDocument& d = s.document();
  TempDir dir;
  write_file(dir.file("before.pdf"), d.committed_bytes);
  const FileView before = view_file(dir.file("before.pdf"));
  // Taken from the source file and not from the opened bytes, so the result is measured against
  // the form as it came.
  const int source_qpdf = view_file(path).qpdf;
  auto converted = apply_batch_with_history(s.session, s.id, ConvertToStaticForm{});
  if (!converted) {
    // A refusal is no failure here. It is recorded by name, and the caller decides which refusals
    // it expects.
    refused[name] = converted.error().text();
    return;
  }
  write_file(dir.file("after.pdf"), d.committed_bytes);
  const FileView after = view_file(dir.file("after.pdf"));
  EXPECT_EQ(after.xfa, "none") << name;
  // Two empty dumps would be equal as well, so the next comparison means something just when there
  // are fields.
  EXPECT_FALSE(after.fields.empty()) << name;
  EXPECT_EQ(after.fields, before.fields) << name;
  EXPECT_EQ(after.text, before.text) << name;
  EXPECT_LE(qpdf_rank(after.qpdf), qpdf_rank(source_qpdf)) << name;
  EXPECT_TRUE(has_packet_note(d)) << name;
  const bool usage_note = has_note(d, "Adobe Reader extended features were removed (changing the form voids them)");
  // Confirms that the source has the usage rights its name promises, so the check of the note
  // below is not met by a form that never had them.
  EXPECT_EQ(before.xfa, government ? "xfa ur3" : "xfa") << name;
  EXPECT_EQ(usage_note, government) << name;
}

TEST(ConvertToStaticForm, ASmallRealStaticForm) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  std::map<std::string, std::string> refused;
  check_static_conversion("pdfium-standard_symbols.pdf", refused);
  // The message is evaluated on failure alone, so begin() is not read while the map is empty.
  EXPECT_TRUE(refused.empty()) << refused.begin()->second;
}

TEST(HeavyConvertToStaticForm, EveryCorpusForm) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  // Serves twice: these forms are converted in the loop below, and the walk over the directory
  // later skips them.
  const std::set<std::string> static_forms = {
      "pdf-lib-with_xfa_fields.pdf",     "pdfcpu-usageRights.pdf",           "pikepdf-form_210966.pdf",
      "pikepdf-form_dd0293.pdf",         "pdfium-standard_symbols.pdf",      "pdfium-static_list_box_caption.pdf",
      "pdfium-static_password_field_rotate.pdf"};
  std::map<std::string, std::string> refused;
  for (const std::string& name : static_forms) check_static_conversion(name, refused);
  // That form's security allows no changes without its owner password; its
  // copy decrypted by qpdf is converted instead.
  const std::map<std::string, std::string> security = {
      {"pikepdf-form_dd0293.pdf", "the document's security settings don't allow changes to the document; open it "
                                  "with the owner password to make this change"}};
  // Comparing the whole map asks for this one refusal with this text and for no other.
  EXPECT_EQ(refused, security);
  TempDir dir;
  const ToolResult decrypted = run_tool("qpdf --decrypt '" +
                                        (base_testing::corpus_dir() / "xfa" / "pikepdf-form_dd0293.pdf").string() +
                                        "' " + dir.file("dd0293.pdf").string());
  // Status 3 means qpdf wrote the copy with warnings, which is good enough to convert.
  ASSERT_TRUE(decrypted.status == 0 || decrypted.status == 3) << decrypted.output;
  // The first pass left an entry under the same name, which would make the emptiness check fail
  // even after a good conversion.
  refused.clear();
  check_static_conversion("pikepdf-form_dd0293.pdf", refused, dir.file("dd0293.pdf"));
  EXPECT_TRUE(refused.empty()) << refused.begin()->second;

  // Every other form: converted when the opening laid it out, else refused
  // with its bytes kept; the rest are listed by name.
  std::map<std::string, std::string> outcomes;
  // The directory comes in no fixed order; the map sorts the outcomes by name, so the comparison
  // at the end does not depend on it.
  for (const auto& entry : std::filesystem::directory_iterator(base_testing::corpus_dir() / "xfa")) {
    const std::string name = entry.path().filename().string();
    if (static_forms.contains(name)) continue;
    OpenedSession s;
    // Set before the opening, since the opening is where a dynamic form is laid out.
    set_scripts_off(s.session, true);
    auto opened = open_for_editing(s.session, name, shared(read_file(entry.path())));
    if (!opened) {
      // The prefix keeps a file that could not be opened apart from one whose conversion was
      // refused.
      outcomes[name] = "open: " + ::brenvik::open_error_text(opened.error());
      continue;
    }
    s.id = *opened;
    SessionDocument& d = s.document();
    // Taken before the edit, because a conversion replaces the committed bytes. The refusal check
    // and the view from before both need the opened form.
    const pdf::SharedBuffer opened_bytes = d.committed_bytes;
    const bool laid_out = d.layout_record.has_value();
    auto converted = apply_batch_with_history(s.session, s.id, ConvertToStaticForm{});
    if (!converted) {
      EXPECT_EQ(text_of(d.committed_bytes), text_of(opened_bytes)) << name;
      // A form that was laid out has a static form to keep, so a refusal is accepted just for one
      // that was not.
      EXPECT_FALSE(laid_out) << name << ": " << converted.error().text();
      outcomes[name] = converted.error().text();
      continue;
    }
    TempDir out;
    write_file(out.file("before.pdf"), opened_bytes);
    write_file(out.file("after.pdf"), d.committed_bytes);
    const FileView before = view_file(out.file("before.pdf"));
    const FileView after = view_file(out.file("after.pdf"));
    EXPECT_EQ(after.xfa, "none") << name;
    EXPECT_EQ(after.fields, before.fields) << name;
    EXPECT_EQ(after.text, before.text) << name;
    // Measured against the opened bytes, which for a laid-out form already differ from the file in
    // the corpus.
    EXPECT_LE(qpdf_rank(after.qpdf), qpdf_rank(before.qpdf)) << name;
    EXPECT_TRUE(has_packet_note(d)) << name;
    outcomes[name] = laid_out ? "converted" : "converted without a layout";
  }
  // Has to match the prefix and the error text put together in the walk above.
  const std::string unreadable = "open: the file is not a readable PDF: no readable page tree or cross-reference "
                                 "data was found";
  std::map<std::string, std::string> expected = {
      {"pdfium-bug_1238_2.pdf", unreadable},
      {"pdfium-bug_216.pdf", unreadable},
      // Its empty template lays out nothing, but it has a field and asks
      // for no rendering: its AcroForm is its static form.
      {"pdfium-bug_765384.pdf", "converted without a layout"},
      // Packets the layout cannot use (template and XFDF data only), and
      // XFA beside no fields at all.
      {"pdfium-rectangles_multi_page_xfa.pdf", not_laid_out},
      {"verapdf-PDF_A-2b-6-4-2-t01-fail-a.pdf", not_laid_out},
      {"verapdf-PDF_A-4-6-4-2-t01-fail-a.pdf", not_laid_out},
  };
  for (const char* name :
       {"pdfium-barcode_test.pdf", "pdfium-bug_1042956.pdf", "pdfium-bug_306123.pdf",
        "pdfium-dynamic_list_box_allow_multiple_selection.pdf", "pdfium-dynamic_password_field_background_fill.pdf",
        "pdfium-dynamic_table_color_and_width.pdf", "pdfium-email_recommended.pdf", "pdfium-resolve_nodes_0.pdf",
        "pdfium-simple_xfa.pdf", "pdfium-xfa_break_before_after.pdf", "pdfium-xfa_combobox.pdf",
        "pdfium-xfa_date_time_edit.pdf", "pdfium-xfa_image_edit.pdf", "pdfium-xfa_multiline_textfield.pdf",
        "pdfium-xfa_node_caption.pdf", "verapdf-PDF_A-2b-6-4-2-t01-fail-b.pdf",
        "verapdf-PDF_UA-1-7.15-t01-fail-a.pdf"}) {
    expected[name] = "converted";
  }
  // Works in both directions: a corpus form without an expected outcome fails, and so does an
  // expected one that is not in the directory. A form added to the corpus needs an entry here or
  // among the static forms.
  EXPECT_EQ(outcomes, expected);
}

}  // namespace
