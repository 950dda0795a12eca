// A static XFA form's fields following its data: at opening, after an
// imported data file and after a picture written into an image field;
// judged by pdftk's reading of the committed fields and by pdf.js's XFA
// rendering of an imported form.
#include "engine/form_refresh.hpp"
#include "engine/run_edit_batch.hpp"
#include "engine_fixtures.hpp"
#include "form_services_double.hpp"

#include "base/base64.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"
#include "xfa/load_template.hpp"
#include "xfa/packets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <base_testing/require.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace xfa = varnosta::xfa;
namespace forms = varnosta::forms;

// The names match the fields of static_form without their [0] indexes, which is how data, template
// and form fields are paired. The first item of agree is its on value, 1, and the second its off
// value, 0. The choices of size are display texts only; their export values, s and m, exist just
// in the form fields. The members of size2 carry the items M and F.
constexpr const char* template_packet =
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
    "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
    "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
    "<field name=\"name\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui></field>"
    "<field name=\"note\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui></field>"
    "<field name=\"locked\" w=\"200pt\" h=\"20pt\" access=\"readOnly\"><ui><textEdit/></ui></field>"
    "<field name=\"agree\" w=\"20pt\" h=\"20pt\"><ui><checkButton/></ui>"
    "<items><integer>1</integer><integer>0</integer></items></field>"
    "<field name=\"pick\" w=\"200pt\" h=\"60pt\"><ui><choiceList open=\"multiSelect\"/></ui>"
    "<items><text>A</text><text>B</text><text>C</text></items></field>"
    "<field name=\"size\" w=\"200pt\" h=\"20pt\"><ui><choiceList/></ui>"
    "<items><text>Small</text><text>Medium</text></items></field>"
    "<field name=\"pic\" w=\"100pt\" h=\"100pt\"><ui><imageEdit/></ui></field>"
    "<exclGroup name=\"size2\"><field name=\"one\" w=\"20pt\" h=\"20pt\"><ui><checkButton shape=\"round\"/></ui>"
    "<items><text>M</text></items></field><field name=\"two\" w=\"20pt\" h=\"20pt\"><ui><checkButton shape=\"round\"/>"
    "</ui><items><text>F</text></items></field></exclGroup>"
    "</subform></template>";

// The data is inserted as it stands, without escaping, so it has to be well-formed XML already.
std::string datasets_packet(const std::string& data) {
  return "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>" + data +
         "</xfa:data></xfa:datasets>";
}

// A one-page static form: the fields form1[0].name[0] (Old), note[0]
// (Keep), locked[0] (read-only, Fixed), agree[0] (off), pick[0] (a list box of A, B and C allowing
// several), size[0] (a combo box of s/Small and m/Medium), pic[0] (an
// image button) and size2[0] (a radio group of M and F, none chosen, its
// buttons' on states named `states`), with the XFA packets template and datasets holding
// `data`. With `xfa` false the document has no XFA entry.
std::string static_form(const std::string& data, bool xfa = true,
                        const std::pair<std::string, std::string>& states = {"M", "F"}) {
  PdfBuilder b;
  // The page tree, form and page refer to objects whose numbers are not known yet. They are added
  // empty here to fix their numbers as 2, 3 and 4, and are filled in with set() once the rest
  // exists.
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>");
  b.add("");
  b.add("");  // AcroForm, set below
  // This must agree with the order of the add calls, since the widgets below name their page as
  // the literal "4 0 R". An object added earlier would make them point at the wrong page.
  const int page = 4;
  b.add("");  // page, set below
  const int parent = b.add("");
  const std::string common = " /Parent " + std::to_string(parent) + " 0 R /Type /Annot /Subtype /Widget /P 4 0 R ";
  // The two appearances, an empty one and a filled square, are shared by the check box and both
  // radio buttons.
  const int off = b.add(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", ""));
  const int on = b.add(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 20 20 re f"));
  // A braced list is evaluated from left to right, so the fields get rising numbers in the order
  // shown. The Ff values are single flag bits: 1 is read-only, 2097152 multiple selection, 131072
  // a combo box and 65536 a push button.
  const std::vector<int> kids = {
      b.add("<< /T (name[0]) /FT /Tx /V (Old) /Rect [36 740 236 760]" + common + ">>"),
      b.add("<< /T (note[0]) /FT /Tx /V (Keep) /Rect [36 710 236 730]" + common + ">>"),
      b.add("<< /T (locked[0]) /FT /Tx /Ff 1 /V (Fixed) /Rect [250 710 450 730]" + common + ">>"),
      b.add("<< /T (agree[0]) /FT /Btn /V /Off /AS /Off /Rect [36 680 56 700] /AP << /N << /Yes " +
            std::to_string(on) + " 0 R /Off " + std::to_string(off) + " 0 R >> >>" + common + ">>"),
      b.add("<< /T (pick[0]) /FT /Ch /Ff 2097152 /Opt [(A) (B) (C)] /Rect [36 610 236 670]" + common + ">>"),
      b.add("<< /T (size[0]) /FT /Ch /Ff 131072 /Opt [[(s) (Small)] [(m) (Medium)]] /Rect [36 580 236 600]" + common +
            ">>"),
      b.add("<< /T (pic[0]) /FT /Btn /Ff 65536 /Rect [36 470 136 570] /MK << >>" + common + ">>"),
      b.add(""),  // the radio group, set below
  };
  // The group has to stay last in the list: it is fetched by back() here, and the page's
  // annotation list is cut at its reference further down.
  const int group = kids.back();
  // A radio button has no name of its own; its Parent makes it part of the group. Its on state is
  // the key in its appearance dictionary, which is how the tests choose state names that differ
  // from the template's items.
  const auto radio_widget = [&](const std::string& state, int x) {
    return b.add("<< /Parent " + std::to_string(group) + " 0 R /Type /Annot /Subtype /Widget /P 4 0 R /AS /Off /Rect [" +
                 std::to_string(x) + " 440 " + std::to_string(x + 20) + " 460] /AP << /N << /" + state + " " +
                 std::to_string(on) + " 0 R /Off " + std::to_string(off) + " 0 R >> >> >>");
  };
  const int m = radio_widget(states.first, 36);
  const int f = radio_widget(states.second, 66);
  b.set(group, "<< /T (size2[0]) /Parent " + std::to_string(parent) + " 0 R /FT /Btn /Ff 32768 /V /Off /Kids [" +
                   std::to_string(m) + " 0 R " + std::to_string(f) + " 0 R] >>");
  std::string refs;
  for (int kid : kids) refs += std::to_string(kid) + " 0 R ";
  b.set(parent, "<< /T (form1[0]) /Kids [" + refs + "] >>");
  // The group is a field but not a widget, so it does not belong among the page's annotations.
  // With the numbers used here, the references run from 8 to 15; the text is cut before "15 0 R",
  // and the two buttons, 16 and 17, are put in its place.
  const std::string annots = refs.substr(0, refs.rfind(std::to_string(group) + " 0 R")) + std::to_string(m) + " 0 R " +
                             std::to_string(f) + " 0 R";
  b.set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
  b.set(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  const int templ = b.add(stream_body("", template_packet));
  const int datasets = b.add(stream_body("", datasets_packet(data)));
  // Both packets are added in either case; without XFA they are merely left unreferenced, so the
  // fields are the same in both variants.
  const std::string xfa_entry = xfa ? " /XFA [(template) " + std::to_string(templ) + " 0 R (datasets) " +
                                          std::to_string(datasets) + " 0 R]"
                                    : "";
  b.set(3, "<< /Fields [" + std::to_string(parent) + " 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv << /Type /Font "
           "/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>" + xfa_entry + " >>");
  return b.build();
}

// pdftk's reading of the fields: name -> the values it lists, joined by
// "|" (FieldValue, or every FieldValue line of a list box).
std::map<std::string, std::string> pdftk_values(const pdf::SharedBuffer& bytes) {
  TempDir dir;
  write_file(dir.file("out.pdf"), bytes);
  const ToolResult dumped = run_tool("pdftk " + dir.file("out.pdf").string() + " dump_data_fields_utf8");
  EXPECT_EQ(dumped.status, 0) << dumped.output;
  std::map<std::string, std::string> out;
  std::string name;
  std::size_t at = 0;
  // The output is split by hand so that a last line without a newline is still read: its end is
  // the text's size, and the next position lies past it, which ends the loop.
  while (at < dumped.output.size()) {
    std::size_t end = dumped.output.find('\n', at);
    if (end == std::string::npos) end = dumped.output.size();
    const std::string line = dumped.output.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("FieldName: ")) {
      name = line.substr(11);
      // Naming the key creates an empty entry. A field for which pdftk prints no value is then
      // found as "" by at(), while a field that is missing altogether makes at() throw.
      out[name];
    } else if (line.starts_with("FieldValue: ")) {
      std::string& values = out[name];
      // A list box prints one FieldValue line for each selected option, so A and C become "A|C".
      if (!values.empty()) values += "|";
      values += line.substr(12);
    }
  }
  return out;
}

// Returns the text of the datasets packet as it is stored in the saved bytes. If the file does not
// open, has no XFA or lacks the packet, the result is empty, and the caller's search for an
// element fails with that shown.
std::string datasets_of(const pdf::SharedBuffer& bytes) {
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!document) return {};
  auto packets = xfa::read_xfa_packet_list(*document);
  if (!packets || !*packets) return {};
  for (const xfa::XfaPacket& p : **packets) {
    if (p.name == "datasets") return p.text;
  }
  return {};
}

bool holds(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Counts the texts that contain the part, which lets a test assert that a message is absent, or
// that it came exactly once.
std::size_t count_containing(const std::vector<std::string>& texts, const std::string& part) {
  return static_cast<std::size_t>(
      std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; }));
}

// These are the values the text fields of static_form already hold. The remaining fields are not
// named, and they start empty or off.
const std::string agreeing_data = "<form1><name>Old</name><note>Keep</note><locked>Fixed</locked></form1>";

TEST(FormRefresh, OpeningTakesTheDataValuesIntoTheFields) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  // The data differs from the form in five fields. It leaves out note and locked, and the spaces
  // around Small have to be ignored for the text to match an option.
  OpenedSession s = open_bytes(
      shared(static_form("<form1><name>Ann</name><agree>1</agree><pick>A\nC</pick><size> Small </size><size2>F</size2></form1>")));
  SessionDocument& d = s.document();
  const std::map<std::string, std::string> values = pdftk_values(d.committed_bytes);
  EXPECT_EQ(values.at("form1[0].name[0]"), "Ann");
  EXPECT_EQ(values.at("form1[0].note[0]"), "Keep") << "the opening empties nothing";
  // The data holds the item value 1, while the PDF check box needs the name of its on state, which
  // is Yes.
  EXPECT_EQ(values.at("form1[0].agree[0]"), "Yes");
  EXPECT_EQ(values.at("form1[0].pick[0]"), "A|C") << "two lines select two options";
  EXPECT_EQ(values.at("form1[0].size[0]"), "s") << "the display text gives its export value";
  EXPECT_EQ(values.at("form1[0].size2[0]"), "F");
  // The notice lists the five changed fields in the form's order. It uses their full names with
  // indexes, not the element names of the data.
  EXPECT_TRUE(holds(d.report.notices,
                    "5 form field values were taken from this form's XFA data (filled in by another viewer): "
                    "form1[0].name[0], form1[0].agree[0], form1[0].pick[0], form1[0].size[0], form1[0].size2[0]"))
      << ::testing::PrintToString(d.report.notices);

  // Data that agrees with the fields changes nothing at opening.
  OpenedSession same = open_bytes(shared(static_form(agreeing_data)));
  EXPECT_EQ(count_containing(same.document().report.notices, "taken from this form's XFA data"), 0u);
  // static_form gives the same bytes for the same arguments, so this shows that opening added
  // nothing at all, not even an incremental section.
  EXPECT_EQ(text_of(same.document().committed_bytes), static_form(agreeing_data));
}

// A radio group whose buttons' states are named by their place (0, 1),
// as other tools write them, not by the members' items (M, F): the data
// picks the button of the member whose item it holds, and a fill writes
// that member's item into the data, not the state's name.
TEST(FormRefresh, ARadioGroupGoesByItsMembersItemsNotItsStateNames) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  OpenedSession s = open_bytes(shared(static_form("<form1><size2>F</size2></form1>", true, {"0", "1"})));
  SessionDocument& d = s.document();
  // F is the item of the second member, so the second button is chosen, and its state is named
  // "1".
  EXPECT_EQ(pdftk_values(d.committed_bytes).at("form1[0].size2[0]"), "1");
  // The fill goes the other way: state "0" belongs to the first button, whose member has the item
  // M, and M is what the data must hold.
  auto filled = apply_batch_with_history(s.session, s.id,
                                         FillField{"form1[0].size2[0]", forms::RadioValue{std::string("0")}});
  ASSERT_TRUE(filled) << filled.error().text();
  EXPECT_EQ(pdftk_values(d.committed_bytes).at("form1[0].size2[0]"), "0");
  EXPECT_NE(datasets_of(d.committed_bytes).find("<size2>M</size2>"), std::string::npos)
      << datasets_of(d.committed_bytes);
}

TEST(FormRefresh, ImportEmptiesWhatTheDataLeavesOut) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  // The document opens with agreeing data, so the changes seen below come from the import and not
  // from the refresh at opening.
  OpenedSession s = open_bytes(shared(static_form(agreeing_data)));
  SessionDocument& d = s.document();
  auto imported = apply_batch_with_history(
      s.session, s.id, ImportData{"data.xml", shared("<form1><name>Zed</name><agree>1</agree><pick>B\nC</pick></form1>")});
  ASSERT_TRUE(imported) << imported.error().text();
  const std::map<std::string, std::string> values = pdftk_values(d.committed_bytes);
  EXPECT_EQ(values.at("form1[0].name[0]"), "Zed");
  EXPECT_EQ(values.at("form1[0].note[0]"), "") << "the data does not name it";
  EXPECT_EQ(values.at("form1[0].agree[0]"), "Yes");
  EXPECT_EQ(values.at("form1[0].pick[0]"), "B|C");
  // The field size was empty before and is not named by the data, so it just stays empty.
  EXPECT_EQ(values.at("form1[0].size[0]"), "");
  // The data leaves this field out too, but it is read-only, so it keeps its value and a message
  // tells why. Exactly one such message is expected.
  EXPECT_EQ(values.at("form1[0].locked[0]"), "Fixed");
  EXPECT_EQ(count_containing(d.script_log.messages, "form1[0].locked[0]: not emptied by the import: "), 1u)
      << ::testing::PrintToString(d.script_log.messages);
  const std::vector<std::string>& warnings = d.script_log.console;
  // The count covers elements, including the root: form1, name, agree and pick make 4.
  EXPECT_TRUE(holds(warnings, "Imported XFA data: 4 node(s)")) << ::testing::PrintToString(warnings);
  // Name, agree and pick took a value from the data. The field note was emptied as well, but
  // emptying is not counted as taking a value.
  EXPECT_TRUE(holds(warnings, "3 field value(s) taken from the imported data")) << ::testing::PrintToString(warnings);
  // The import must change the stored data along with the fields; otherwise the two would disagree
  // at the next opening.
  EXPECT_NE(datasets_of(d.committed_bytes).find("<name>Zed</name>"), std::string::npos)
      << datasets_of(d.committed_bytes);

  // A file the import refuses leaves the document as it was.
  const pdf::SharedBuffer before = d.committed_bytes;
  // This XDP is well formed but holds a config element and no datasets, so there is nothing to
  // import.
  auto refused = apply_batch_with_history(
      s.session, s.id, ImportData{"data.xml", shared("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><config/></xdp:xdp>")});
  ASSERT_FALSE(refused);
  // The message is layered: the outer part says what could not be done, and the part after it
  // passes on the reason from the XFA reader.
  EXPECT_EQ(refused.error().text(),
            "the edited document could not be written: the XFA template could not be read: the XDP holds no datasets");
  EXPECT_EQ(text_of(d.committed_bytes), text_of(before));
}

TEST(FormRefresh, ImportThatChangesNoFieldAddsNoTakenWarning) {
  OpenedSession s = open_bytes(shared(static_form(agreeing_data)));
  SessionDocument& d = s.document();
  auto imported = apply_batch_with_history(s.session, s.id, ImportData{"same.xml", shared(agreeing_data)});
  ASSERT_TRUE(imported) << imported.error().text();
  // The import is still reported, with form1, name, note and locked as its 4 nodes, although no
  // field takes a new value.
  EXPECT_TRUE(holds(d.script_log.console, "Imported XFA data: 4 node(s)")) << ::testing::PrintToString(d.script_log.console);
  EXPECT_EQ(count_containing(d.script_log.console, "taken from the imported data"), 0u);
  // The read-only field is named by this data, so there is no attempt to empty it and no message
  // about it.
  EXPECT_EQ(count_containing(d.script_log.messages, "not emptied"), 0u);
}

// A red 4 by 4 PNG and a blue 4 by 4 JPEG 2000 picture, which a PDF can
// show but an XFA form cannot keep.
const std::string png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGP4z8AARwzEcQCukw/x0F8jngAAAABJRU5ErkJggg==";
const std::string jp2_base64 =
    "AAAADGpQICANCocKAAAAFGZ0eXBqcDIgAAAAAGpwMiAAAAAtanAyaAAAABZpaGRyAAAABAAAAAQAAw8HAAAAAAAPY29scgEAAAAAABAAAACfanAy"
    "Y/9P/1EALwAAAAAABAAAAAQAAAAAAAAAAAAAAAQAAAAEAAAAAAAAAAAAAw8BAQ8BAQ8BAf9SAAwAAAABAQIEBAAB/1wACkCAiIiQiIiQ/2QAJQAB"
    "Q3JlYXRlZCBieSBPcGVuSlBFRyB2ZXJzaW9uIDIuNS4w/5AACgAAAAAAIQAB/5PP/DAIB7ff+JAQAT+AgICAgICA/9k=";

pdf::SharedBuffer picture(const std::string& base64) {
  const std::vector<std::uint8_t> bytes = base::base64_decode(base64).value();
  return std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end());
}

TEST(FormRefresh, PictureGoesIntoTheDataAndEmptiesNothing) {
  OpenedSession s = open_bytes(shared(static_form(agreeing_data)));
  SessionDocument& d = s.document();
  // The button belongs to the field pic of the template, so the edit has to reach both the button
  // and the datasets packet.
  auto set = apply_batch_with_history(s.session, s.id, SetFieldImage{"form1[0].pic[0]", picture(png_base64)});
  ASSERT_TRUE(set) << set.error().text();
  const std::string data = datasets_of(d.committed_bytes);
  EXPECT_NE(data.find("contentType=\"image/png\""), std::string::npos) << data;
  // The same base64 text directly before the closing tag shows that the picture is stored as
  // given, not encoded anew.
  EXPECT_NE(data.find(png_base64 + "</pic>"), std::string::npos) << data;
  EXPECT_NE(data.find("<note>Keep</note>"), std::string::npos) << "a picture empties no field: " << data;
  EXPECT_EQ(count_containing(d.script_log.console, "taken from the imported data"), 0u);

  // The whole edit is refused, even though the button alone could show this picture, because the
  // data could not hold it and the two would differ.
  auto jp2 = apply_batch_with_history(s.session, s.id, SetFieldImage{"form1[0].pic[0]", picture(jp2_base64)});
  ASSERT_FALSE(jp2);
  EXPECT_EQ(jp2.error().text(),
            "form1[0].pic[0]: an XFA form keeps a PNG, JPEG, GIF, BMP or TIFF picture; choose one of those");

  // Without XFA the same picture is only the button's.
  OpenedSession plain = open_bytes(shared(static_form(agreeing_data, false)));
  // This is the same picture and the same field as in the refusal above. The missing XFA entry is
  // the only difference in the form, so the limit on formats comes from the XFA data.
  auto plain_set = apply_batch_with_history(plain.session, plain.id, SetFieldImage{"form1[0].pic[0]", picture(jp2_base64)});
  EXPECT_TRUE(plain_set) << plain_set.error().text();
}

// The root with one calculation, and no page area.
class Instancing final : public FormInstancing {
 public:
  InstancedNodes root() override {
    // The result holds one default node and one script. The script is a calculation on
    // form1[0].name[0], a field that exists in the form, so there is exactly one calculation for
    // the refresh to account for.
    InstancedNodes out;
    out.nodes.emplace_back();
    out.scripts.push_back({"form1[0].name[0]", "calculate", "1 + 1", std::nullopt, 0});
    return out;
  }
  InstancedNodes page_area(std::size_t, std::string_view) override { return {}; }
};

// Services that give the form one calculation and no other script.
class OneCalculation final : public EmptyFormScriptServices {
 public:
  std::unique_ptr<FormInstancing> start_instancing(const xfa::XfaForm&, const XfaOverrides&,
                                                   const xfa::XfaDataNode*) const override {
    // The caller owns the instancing object and gets a new one from each call, so the constant
    // services object can serve both rounds of the test.
    return std::make_unique<Instancing>();
  }
};

TEST(FormRefresh, LoadedFormRunsCalculationsOnlyAfterAnImport) {
  const OneCalculation services;
  for (const bool imported : {false, true}) {
    // Each round opens its own document, because the refresh writes into it; a second round on the
    // same one would find the value already taken.
    pdf::CosDocument working =
        pdf::open_document(shared(static_form("<form1><name>New</name></form1>")), pdf::SecurityCredentials::none())
            .value();
    BatchContext context;
    // The form is put into the context by hand, which is what makes it count as loaded. It comes
    // from the same document that is refreshed, so template and fields belong together.
    context.xfa_form = xfa::load_form_template(working).value().form;
    ASSERT_TRUE(refresh_form_after_data_change(working, context, imported, services));
    // The single calculation shows up as "1 more were skipped", which is how the test sees that
    // the refresh got as far as calculations. Without an import no such message may appear.
    EXPECT_EQ(count_containing(context.script_lists.messages, "1 more were skipped"), imported ? 1u : 0u)
        << imported << ::testing::PrintToString(context.script_lists.messages);
    // The name goes from Old to New in both rounds, so taking values does not depend on the import
    // flag; only the calculations do.
    EXPECT_TRUE(holds(context.script_lists.console, "1 field value(s) taken from the imported data"));
    // With the form loaded, the fields the data leaves out keep their values.
    const forms::FormFields fields = forms::read_form_fields(working);
    const auto note = std::find_if(fields.fields.begin(), fields.fields.end(),
                                   [](const forms::FormField& f) { return f.full_name == "form1[0].note[0]"; });
    // The iterator is dereferenced next, so a missing field has to end the test here.
    ASSERT_NE(note, fields.fields.end());
    EXPECT_EQ(note->values, std::vector<std::string>{"Keep"}) << imported;
  }
}

// A pure XFA form (NeedsRendering, no AcroForm fields) after an import,
// as pdf.js renders it: the path and value of every text input.
TEST(FormRefresh, PdfjsShowsTheImportedValues) {
  // The pdf.js package is looked for among the web part's installed modules in the source tree,
  // and its presence is required before anything is built.
  const std::filesystem::path web = std::filesystem::path(TOLVANESK_SOURCE_DIR) / "web" / "node_modules";
  TOLVANESK_REQUIRE(std::filesystem::exists(web / "pdfjs-dist/legacy/build/pdf.mjs"), "pdfjs-dist");
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R /NeedsRendering true >>");
  b.add("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  // The preamble opens the xdp element and the postamble closes it. Neither is well formed alone;
  // the four packets form one document when they are joined in this order.
  b.add("<< /Fields [] /XFA [(preamble) 5 0 R (template) 6 0 R (datasets) 7 0 R (postamble) 8 0 R] >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.add(stream_body("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"));
  b.add(stream_body("", template_packet));
  b.add(stream_body("", datasets_packet("<form1><name>Old</name></form1>")));
  b.add(stream_body("", "</xdp:xdp>"));
  pdf::CosDocument working = pdf::open_document(shared(b.build()), pdf::SecurityCredentials::none()).value();
  BatchContext context;
  // The batch runs straight on an opened document instead of through a session, so nothing is
  // committed and the test has to save the result itself.
  auto imported = run_edit_batch(
      working, ImportData{"data.xml", shared("<form1><name>Zed &amp; Ann</name><note>two words</note></form1>")},
      context);
  ASSERT_TRUE(imported) << imported.error().text();
  auto saved = pdf::save_incremental(working, pdf::SaveOptions{});
  ASSERT_TRUE(saved);
  TempDir dir;
  write_file(dir.file("imported.pdf"), std::string(saved->begin(), saved->end()));
  // The program loads the file with XFA turned on and walks the tree pdf.js would turn into HTML.
  // It collects the names on the way down, drops the outermost one, and notes the value of each
  // text input or text area bound to data. The result is printed as one JSON object, for example
  // with the key form1.name.
  write_file(dir.file("values.mjs"),
             std::string("import {readFileSync} from 'fs';\n"
                         "import {pathToFileURL} from 'url';\n"
                         "const [dist, file] = process.argv.slice(2);\n"
                         "const {getDocument, GlobalWorkerOptions} =\n"
                         "  await import(pathToFileURL(dist + '/legacy/build/pdf.mjs').href);\n"
                         "GlobalWorkerOptions.workerSrc = pathToFileURL(dist + '/legacy/build/pdf.worker.mjs').href;\n"
                         "const doc = await getDocument({data: new Uint8Array(readFileSync(file)), enableXfa: true,\n"
                         "  verbosity: 0, standardFontDataUrl: pathToFileURL(dist + '/standard_fonts/').href}).promise;\n"
                         "const out = {};\n"
                         "const walk = (node, names) => {\n"
                         "  if (!node || typeof node !== 'object') return;\n"
                         "  const a = node.attributes ?? {};\n"
                         "  const path = a.xfaName ? [...names, a.xfaName] : names;\n"
                         "  if (a.dataId && ((node.name === 'input' && a.type === 'text') || node.name === 'textarea'))\n"
                         "    out[path.slice(1).join('.')] = a.value ?? a.textContent ?? null;\n"
                         "  for (const child of node.children ?? []) walk(child, path);\n"
                         "};\n"
                         "walk(doc.allXfaHtml, []);\n"
                         "console.log(JSON.stringify(out));\n"));
  // A Node installed with the modules is preferred; otherwise the one on the PATH is used.
  const std::string node = std::filesystem::exists(web / ".bin/node") ? (web / ".bin/node").string() : "node";
  const ToolResult r = run_tool(node + " " + dir.file("values.mjs").string() + " " + (web / "pdfjs-dist").string() +
                                " " + dir.file("imported.pdf").string());
  ASSERT_EQ(r.status, 0) << r.output;
  // With exceptions turned off, bad output gives a discarded value that is not an object, so the
  // check below fails and shows the raw output.
  const nlohmann::json shown = nlohmann::json::parse(r.output, nullptr, false);
  ASSERT_TRUE(shown.is_object()) << r.output;
  // The data spells the value with &amp;, and the viewer must show a single &. Escaping it twice
  // while saving would leave "&amp;" on the page. A key that is absent reads as "(missing)".
  EXPECT_EQ(shown.value("form1.name", std::string("(missing)")), "Zed & Ann") << r.output;
  EXPECT_EQ(shown.value("form1.note", std::string("(missing)")), "two words") << r.output;
}

}  // namespace

