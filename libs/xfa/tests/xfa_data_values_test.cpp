/*
 * Checks the two directions between form fields and XFA data: field_values_from_data reads data
 * nodes into typed field values, and carry_field_values_to_data turns typed values into paths and
 * texts for the data. Each document is a small PDF holding a template, a datasets packet and field
 * objects. The template's bindings decide which node a field uses and how its dates are written,
 * while the field object supplies the date format shown to the user. Carrying needs the form from
 * load_form_template to know the bindings; reading takes the document alone.
 */
#include "xfa/data_values.hpp"
#include "xfa/load_template.hpp"
#include "xfa/xfa_form.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

// Length counts the data bytes without the line break before endstream, so it has to be computed
// from the text and not from the finished object.
std::string stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Objects: 1 catalog, 2 pages, 3 AcroForm, 4 template, 5 datasets, then
// the fields 6 … 12.
pdf::CosDocument form_document(const std::string& data) {
  // When is the one field with a bind picture, so it stores dates as DD.MM.YYYY. Plain has none
  // and stores ISO dates. The template declares no field called Missing, which entries() still
  // asks for.
  const std::string template_text =
      "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'>"
      "<field name='Name'/><field name='Box'/><field name='Box2'/><field name='Pick'/>"
      "<field name='When'><bind match='once'><picture>date{DD.MM.YYYY}</picture></bind></field>"
      "<field name='Plain'/><field name='Sign'/></subform></template>";
  const std::string datasets =
      "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data>" + data +
      "</xfa:data></xfa:datasets>";
  // Objects are numbered by their place in this list, and the references in the XFA array and in
  // entries() rely on that. An object inserted in the middle would shift them. Fields is left
  // empty because the tests reach the field objects through their references.
  return pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
       "<< /Fields [] /XFA [(template) 4 0 R (datasets) 5 0 R] >>", stream(template_text), stream(datasets),
       "<< /T (Name) /VNSom (form1.Name) >>", "<< /T (Box) /VNItems [/N 5 (1) (0)] >>", "<< /T (Box2) /VNItems [()] >>",
       "<< /T (Pick) >>", "<< /T (When) /AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"mm/dd/yyyy\"\\);) >> >> >>",
       "<< /T (Plain) /AA << /F << /JS (AFDate_FormatEx\\(\"dd.mm.yyyy\"\\)) >> >> >>", "<< /T (Sign) >>"}));
}

std::vector<FieldValue> entries() {
  // The second member picks the kind of result: 0 gives text, 1 a check value, 2 a radio value,
  // and 3 gives no pair at all. Missing borrows object 12, so just its name and kind set it apart
  // from Sign.
  return {{"form1[0].Name[0]", 0, false, std::nullopt, {6, 0}}, {"form1.Box", 1, false, std::nullopt, {7, 0}},
          {"form1.Box2", 1, false, std::nullopt, {8, 0}},       {"form1.Pick", 2, false, std::nullopt, {9, 0}},
          {"form1.When", 0, false, std::nullopt, {10, 0}},      {"form1.Plain", 0, false, std::nullopt, {11, 0}},
          {"form1.Sign", 3, false, std::nullopt, {12, 0}},      {"form1.Missing", 0, false, std::nullopt, {12, 0}}};
}

using Values = std::vector<std::pair<std::string, forms::FieldValueInput>>;

TEST(XfaFieldValuesFromData, KindsDatesAndMissingNodes) {
  struct Case {
    const char* box;
    const char* box2;
    const char* pick;
    bool box_on;
    bool box2_on;
    std::optional<std::string> radio;
  };
  // The on value of Box is "1", the first string in its VNItems after a name and a number, so
  // "Yes" is off there. Box2 has an empty on value, so "x" is on while "off", "0" and empty text
  // are off. Pick is trimmed, and blank text means that no button is chosen.
  for (const Case& c : {Case{"1", "", "  ", true, false, std::nullopt}, Case{" 1 ", "x", " B ", true, true, "B"},
                        Case{"OFF", "off", "B", false, false, "B"}, Case{"Yes", "0", "", false, false, std::nullopt}}) {
    const pdf::CosDocument document = form_document(
        std::string("<form1><Name>  Ana  </Name><Box>") + c.box + "</Box><Box2>" + c.box2 + "</Box2><Pick>" + c.pick +
        "</Pick><When>07.03.2024</When><Plain>2024-03-05</Plain><Sign>x</Sign><Missing/></form1>");
    const Values got = field_values_from_data(document, entries());
    // Dates change form on the way in. The picture reads 07.03.2024 as 7 March and the field's
    // mm/dd/yyyy shows it as 03/07/2024. Plain goes from ISO 2024-03-05 to 05.03.2024. Text keeps
    // its outer spaces, an empty node still gives an empty text, and the pairs follow the order of
    // entries().
    const Values expected = {{"form1[0].Name[0]", forms::TextValue{"  Ana  "}},
                             {"form1.Box", forms::CheckValue{c.box_on}},
                             {"form1.Box2", forms::CheckValue{c.box2_on}},
                             {"form1.Pick", forms::RadioValue{c.radio}},
                             {"form1.When", forms::TextValue{"03/07/2024"}},
                             {"form1.Plain", forms::TextValue{"05.03.2024"}},
                             {"form1.Missing", forms::TextValue{""}}};
    EXPECT_EQ(got, expected) << c.box << " " << c.box2 << " " << c.pick;
  }
  // A node the data lacks gives no pair.
  const Values partial = field_values_from_data(form_document("<form1><Name>A</Name></form1>"), entries());
  // A single pair, in contrast to the empty text for Missing above: an absent node leaves a field
  // alone, while a present empty one clears it.
  EXPECT_EQ(partial, (Values{{"form1[0].Name[0]", forms::TextValue{"A"}}}));
  // Without data or XFA: nothing.
  EXPECT_TRUE(field_values_from_data(form_document(""), entries()).empty());
  EXPECT_TRUE(field_values_from_data(pdf_testing::open_text(pdf_testing::make_pdf(
                                         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"})),
                                     entries())
                  .empty());
}

}  // namespace
}  // namespace varnosta::xfa

namespace varnosta::xfa {
namespace {

// A date typed in the AcroForm format goes into the data in the template
// field's picture when that picture reads it back, else in ISO form.
TEST(XfaCarry, DatesTakeTheTemplatePicture) {
  const pdf::CosDocument document = form_document("<form1/>");
  auto loaded = load_form_template(document);
  ASSERT_TRUE(loaded) << fmt_xfa_error(loaded.error());
  // The three entries refer to object 10, whose format is mm/dd/yyyy, so 03/07/2024 is read as 7
  // March even for Name. The name alone selects the template field, which lets one typed date be
  // tried with and without a picture.
  const std::vector<FieldValue> when = {{"form1.When", 0, false, "03/07/2024", {10, 0}},
                                            {"form1.Name", 0, false, "03/07/2024", {10, 0}},
                                            {"form1.When", 0, false, "not a date", {10, 0}}};
  const std::vector<XfaDataValue> with_form = carry_field_values_to_data(document, when, loaded->form.get());
  ASSERT_EQ(with_form.size(), 3u);
  EXPECT_EQ(with_form[0].value, "07.03.2024");
  // The path comes back with an index on every step, although the field was named without any.
  EXPECT_EQ(som_path_text(with_form[0].path), "form1[0].When[0]");
  EXPECT_EQ(with_form[1].value, "2024-03-07") << "a field without a date picture stores ISO";
  // Text that the field's format can't read as a date is carried as typed instead of being lost.
  EXPECT_EQ(with_form[2].value, "not a date");
  // With no form given the picture is unknown, so the date that became 07.03.2024 above falls back
  // to ISO.
  const std::vector<XfaDataValue> without = carry_field_values_to_data(document, when, nullptr);
  EXPECT_EQ(without[0].value, "2024-03-07");
  // The name consists of an unnamed subform and so has no step that could name a data node. Its
  // reference points to no object in the document either, and the call must still cope.
  EXPECT_TRUE(carry_field_values_to_data(document, {{"#subform[0]", 0, false, "1", {99, 0}}}, loaded->form.get()).empty())
      << "a name without a data path is dropped";
}

}  // namespace
}  // namespace varnosta::xfa

namespace varnosta::xfa {
namespace {

// A subform with <bind match="none"/> (as page subforms of real forms are
// written) makes no level in the data; its fields bind under its parent.
TEST(XfaSomPaths, SubformBoundToNothingMakesNoDataLevel) {
  auto loaded = load_template(
      "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='top'>"
      "<subform name='Page1'><bind match='none'/><field name='f'/></subform>"
      "<subform name='Page2'><bind match='once'/><field name='g'/></subform></subform></template>");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(som_path_text(resolve_som_path(loaded->form, "top[0].Page1[0].f[0]")), "top[0].f[0]");
  // The other page subform binds with match="once" and keeps its level, which shows that the
  // binding drops the step and not the nesting of subforms.
  EXPECT_EQ(som_path_text(resolve_som_path(loaded->form, "top[0].Page2[0].g[0]")), "top[0].Page2[0].g[0]");
}

}  // namespace
}  // namespace varnosta::xfa

namespace varnosta::xfa {
namespace {

// Fields bound by <bind ref> hold the node the reference names, both ways;
// a reference the writer does not follow leaves the field out of the data
// instead of writing a node of its name that the form never reads.
TEST(XfaCarry, DataReferencesNameTheNode) {
  // The reference of a starts at $, the node of the enclosing sec, and has spaces around it that
  // must be trimmed. That of b starts at $record, which is form1 here, so it skips the sec level.
  // The one of c starts with an exclamation mark, a form that is not followed. Field d has no
  // reference and binds by name.
  const std::string template_text =
      "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'><subform name='sec'>"
      "<field name='a'><bind match='dataRef' ref=' $.person.fullname '/></field>"
      "<field name='b'><bind match='dataRef' ref='$record.top[1].x'/></field>"
      "<field name='c'><bind match='dataRef' ref='!global.thing'/></field>"
      "<field name='d'/></subform></subform></template>";
  // The nodes called a and c are decoys. If a reference were ignored and the field bound by name,
  // the text "by name" would show up in the values read.
  const std::string datasets =
      "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1><sec><a>by name</a>"
      "<c>by name</c><person><fullname>named</fullname></person><d>plain</d></sec></form1></xfa:data></xfa:datasets>";
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
       "<< /Fields [] /XFA [(template) 4 0 R (datasets) 5 0 R] >>", stream(template_text), stream(datasets),
       "<< /T (a) >>", "<< /T (b) >>", "<< /T (c) >>", "<< /T (d) >>"}));
  auto loaded = load_form_template(document);
  ASSERT_TRUE(loaded) << fmt_xfa_error(loaded.error());
  const std::vector<FieldValue> fields = {{"form1[0].sec[0].a[0]", 0, false, "A", {6, 0}},
                                          {"form1[0].sec[0].b[0]", 0, false, "B", {7, 0}},
                                          {"form1[0].sec[0].c[0]", 0, false, "C", {8, 0}},
                                          {"form1[0].sec[0].d[0]", 0, false, "D", {9, 0}}};
  std::vector<std::string> unfollowed;
  // The last argument is optional, as other tests here leave it out. When given, it collects the
  // names of fields whose reference could not be followed, so that a caller can report them.
  const std::vector<XfaDataValue> carried = carry_field_values_to_data(document, fields, loaded->form.get(), &unfollowed);
  std::vector<std::string> paths;
  // Joins path and value into one string, so that a single comparison checks the node, the value
  // and the order together.
  for (const XfaDataValue& v : carried) paths.push_back(som_path_text(v.path) + "=" + v.value);
  // For a, $.person.fullname becomes form1.sec.person.fullname. For b, $record.top[1].x becomes
  // form1.top[1].x with its index kept, though the data holds no such node yet: carrying names the
  // target and does not look for it.
  EXPECT_EQ(paths, (std::vector<std::string>{"form1[0].sec[0].person[0].fullname[0]=A", "form1[0].top[1].x[0]=B",
                                             "form1[0].sec[0].d[0]=D"}));
  EXPECT_EQ(unfollowed, (std::vector<std::string>{"form1[0].sec[0].c[0]"}));
  // Reading follows the same references, so a gives "named". Field b gives no pair because its
  // node does not exist, and c gives none because its reference is not followed, despite the node
  // of its name.
  const Values read = field_values_from_data(document, fields);
  EXPECT_EQ(read, (Values{{"form1[0].sec[0].a[0]", forms::TextValue{"named"}},
                          {"form1[0].sec[0].d[0]", forms::TextValue{"plain"}}}));
}

}  // namespace
}  // namespace varnosta::xfa

namespace varnosta::xfa {
namespace {

// A field bound with match="global" shows the value of its name that
// stands outside the record when its own place in the data holds nothing,
// else the one directly under the record (as Designer writes them); its
// own node wins when there is one, and a field bound the ordinary way
// never takes a global value. A fill writes the field's own node, which
// readers bind first.
TEST(XfaCarry, GlobalFieldsShareTheValueOutsideTheRecord) {
  const std::string template_text =
      "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform "
      "name='form1'><subform name='sub'>"
      "<field name='nome'><bind match='global'/></field><field name='top'><bind "
      "match='global'/></field>"
      "<field name='plain'/><field name='rec'><bind "
      "match='global'/></field></subform></subform></template>";
  // Each field meets a different mix of nodes. For nome there is just the value beside form1, for
  // top there is its own node as well as an outer one, for plain just an outer one, and for rec
  // just a value directly under form1.
  const std::string datasets =
      "<xfa:datasets "
      "xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1><sub><top>direct</top>"
      "</sub><rec>in-record</rec></form1><nome>shared</nome><top>global</top><plain>global</"
      "plain></xfa:data></xfa:datasets>";
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
       "<< /Fields [] /XFA [(template) 4 0 R (datasets) 5 0 R] >>", stream(template_text),
       stream(datasets), "<< /T (nome) >>", "<< /T (top) >>", "<< /T (plain) >>",
       "<< /T (rec) >>"}));
  const std::vector<FieldValue> fields = {{"form1[0].sub[0].nome[0]", 0, false, "N", {6, 0}},
                                          {"form1[0].sub[0].top[0]", 0, false, "T", {7, 0}},
                                          {"form1[0].sub[0].plain[0]", 0, false, "P", {8, 0}},
                                          {"form1[0].sub[0].rec[0]", 0, false, "R", {9, 0}}};
  const Values read = field_values_from_data(document, fields);
  // There is no pair for plain: it binds in the ordinary way, so the outer node of its name must
  // not reach it. For top the own node hides the outer "global".
  EXPECT_EQ(read, (Values{{"form1[0].sub[0].nome[0]", forms::TextValue{"shared"}},
                          {"form1[0].sub[0].top[0]", forms::TextValue{"direct"}},
                          {"form1[0].sub[0].rec[0]", forms::TextValue{"in-record"}}}));
  auto loaded = load_form_template(document);
  ASSERT_TRUE(loaded) << fmt_xfa_error(loaded.error());
  const std::vector<XfaDataValue> carried = carry_field_values_to_data(document, fields, loaded->form.get());
  // Four values are carried though three were read, since a field needs no existing node to be
  // written.
  ASSERT_EQ(carried.size(), 4u);
  // The value of nome was read from outside the record but is written to the field's own place.
  // The next read finds that node first and returns the filled value, while the shared one stays
  // as it was for other fields.
  EXPECT_EQ(som_path_text(carried[0].path), "form1[0].sub[0].nome[0]");
}

}  // namespace
}  // namespace varnosta::xfa

namespace varnosta::xfa {
namespace {

// A date field's data takes its bind picture; a field with a display
// picture alone keeps its data in ISO form, so that carrying the values
// after any fill leaves a date the data held as 2024-03-07 as it was.
TEST(XfaCarry, DatesWithoutABindPictureStayISO) {
  // The two fields show the same display picture and differ in the bind picture. If the display
  // picture were used for the data, the first would be stored as 07/03/2024.
  const std::string template_text =
      "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'>"
      "<field name='shown'><ui><dateTimeEdit/></ui><format><picture>date{DD/MM/YYYY}</picture></format></field>"
      "<field name='bound'><ui><dateTimeEdit/></ui><format><picture>date{DD/MM/YYYY}</picture></format>"
      "<bind match='once'><picture>date{YYYYMMDD}</picture></bind></field></subform></template>";
  const std::string datasets =
      "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1><shown>2024-03-07</shown>"
      "<bound>20240307</bound></form1></xfa:data></xfa:datasets>";
  // Both fields get the same format action, so a difference in the carried values can come from
  // the template alone. The day stands first, so 07/03/2024 is 7 March, unlike in the mm/dd/yyyy
  // test above.
  const std::string af = "/AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"dd/mm/yyyy\"\\);) >> >>";
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
       "<< /Fields [] /XFA [(template) 4 0 R (datasets) 5 0 R] >>", stream(template_text), stream(datasets),
       "<< /T (shown) " + af + " >>", "<< /T (bound) " + af + " >>"}));
  auto loaded = load_form_template(document);
  ASSERT_TRUE(loaded) << fmt_xfa_error(loaded.error());
  const std::vector<FieldValue> fields = {{"form1[0].shown[0]", 0, false, "07/03/2024", {6, 0}},
                                          {"form1[0].bound[0]", 0, false, "07/03/2024", {7, 0}}};
  const std::vector<XfaDataValue> carried = carry_field_values_to_data(document, fields, loaded->form.get());
  ASSERT_EQ(carried.size(), 2u);
  // Both results equal the text already in the datasets, so writing them back changes nothing even
  // though the typed form of the date differs.
  EXPECT_EQ(carried[0].value, "2024-03-07");
  EXPECT_EQ(carried[1].value, "20240307");
}

}  // namespace
}  // namespace varnosta::xfa

namespace varnosta::xfa {
namespace {

// A field bound with match="none" binds no data node: its value is neither
// written into the data nor read from the node of its name.
TEST(XfaCarry, FieldsBoundToNothingStayOutOfTheData) {
  const std::string template_text =
      "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'>"
      "<field name='skip'><bind match='none'/></field><field name='kept'/></subform></template>";
  // A node called skip is present with text in it, so its absence from the values read below comes
  // from the binding and not from missing data.
  const std::string datasets =
      "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1><skip>data</skip>"
      "<kept>data</kept></form1></xfa:data></xfa:datasets>";
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
       "<< /Fields [] /XFA [(template) 4 0 R (datasets) 5 0 R] >>", stream(template_text), stream(datasets),
       "<< /T (skip) >>", "<< /T (kept) >>"}));
  const std::vector<FieldValue> fields = {{"form1[0].skip[0]", 0, false, "typed", {6, 0}},
                                          {"form1[0].kept[0]", 0, false, "typed", {7, 0}}};
  auto loaded = load_form_template(document);
  ASSERT_TRUE(loaded) << fmt_xfa_error(loaded.error());
  std::vector<std::string> unfollowed;
  const std::vector<XfaDataValue> carried = carry_field_values_to_data(document, fields, loaded->form.get(), &unfollowed);
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(som_path_text(carried[0].path), "form1[0].kept[0]");
  // A field bound to nothing is left out on purpose and is not reported. The list is for
  // references that exist but can't be followed, like the one of field c in the earlier test.
  EXPECT_TRUE(unfollowed.empty());
  // Reading gives "data" for kept, not "typed": the value in a FieldValue entry counts when
  // carrying to the data and plays no part when reading from it.
  EXPECT_EQ(field_values_from_data(document, fields), (Values{{"form1[0].kept[0]", forms::TextValue{"data"}}}));
}

}  // namespace
}  // namespace varnosta::xfa
