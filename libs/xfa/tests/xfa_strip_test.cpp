// Telling an XFA form's kind, reading its data and its field map, and
// taking the XFA out of it, over small hand-written files.
#include "xfa/form_detection.hpp"
#include "xfa/strip_xfa.hpp"
#include "xfa/xfa_kind.hpp"

#include "pdf/document.hpp"
#include "pdf/open_document.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace xfa = varnosta::xfa;
using varnosta::pdf_testing::make_pdf;
using varnosta::pdf_testing::open_text;

// The length is taken from the data itself, so the object stays well formed whatever text a test
// passes in.
std::string stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The returned pointer belongs to the object kept in holder. A test that passes the same holder
// again has to be done with the earlier pointer first.
const pdf::CosDictionary* object_dict(const pdf::CosDocument& document, std::uint32_t number,
                                      pdf::SharedObject& holder) {
  holder = pdf::get_object(document, number, 0);
  return holder->dictionary_or_stream_dict();
}

// The catalog is object 1 because the tests list it as the first body. The entry may be a
// reference or a dictionary written in place, and a catalog that is no dictionary gives null.
const pdf::CosDictionary* acroform_of(const pdf::CosDocument& document, pdf::SharedObject& holder) {
  pdf::SharedObject catalog;
  const pdf::CosDictionary* root = object_dict(document, 1, catalog);
  return root == nullptr ? nullptr : pdf::resolve_to_dictionary(document, root->get("AcroForm"), holder);
}

// An empty page tree, passed as the second body so that the catalog's reference to object 2 finds
// it. Whatever a test adds after it therefore starts at object 3.
const std::string pages = "<< /Type /Pages /Kids [] /Count 0 >>";

// A template with form1.a and form1.d, and data with a value for each, an
// extra b (no field binds it) and a blank c.
const std::string xdp =
    "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">"
    "<field name=\"a\"/><field name=\"d\"/></subform></template>"
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
    "<a>one</a><d>four</d><b>2</b><c>  </c></form1></xfa:data></xfa:datasets></xdp:xdp>";

// The flags are, in order, that rendering is needed, that the form lists fields and that it
// carries VNXfaLayout. NeedsRendering counts from either dictionary, but only as a real boolean:
// the name /true does not set it. The kind of the XFA value does not matter here, but without the
// entry there is no result at all.
TEST(XfaFormStatus, FlagsAsTheDictionariesGiveThem) {
  struct Case {
    const char* catalog_extra;
    const char* acroform;
    std::optional<xfa::XfaKind> expected;
  };
  const std::vector<Case> cases = {
      {"", "<< /Fields [] >>", std::nullopt},
      {"/NeedsRendering false", "<< /XFA 7 /Fields [] /NeedsRendering true >>", xfa::XfaKind{true, false, false}},
      {"/NeedsRendering /true", "<< /XFA [] /Fields [1 0 R] >>", xfa::XfaKind{false, true, false}},
      {"/NeedsRendering true", "<< /XFA (x) /NeedsRendering false /VNXfaLayout << >> >>",
       xfa::XfaKind{true, false, true}},
      {"", "<< /XFA [] /NeedsRendering /true /Fields 3 0 R >>", xfa::XfaKind{false, false, false}},
  };
  for (const Case& c : cases) {
    // The third body is the empty array that the last case reaches through 3 0 R, so a Fields
    // entry given by reference must be followed before it is judged empty.
    const pdf::CosDocument document = open_text(make_pdf(
        {std::string("<< /Type /Catalog /Pages 2 0 R ") + c.catalog_extra + " /AcroForm " + c.acroform + " >>", pages,
         "[]"}));
    EXPECT_EQ(xfa::is_dynamic_xfa_form(document), c.expected) << c.catalog_extra << " " << c.acroform;
  }
}

TEST(XfaFormData, DatasetsOfTheXfaEntry) {
  const pdf::CosDocument with = open_text(
      make_pdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /XFA 3 0 R >> >>", pages, stream(xdp)}));
  const std::optional<xfa::XfaDataNode> data = xfa::read_xfa_datasets(with);
  ASSERT_TRUE(data);
  ASSERT_EQ(data->children.size(), 1u);
  EXPECT_EQ(data->children[0].name, "form1");
  // The blank c is read as a node like the other three; it is left out only later, when unshown
  // values are counted.
  EXPECT_EQ(data->children[0].children.size(), 4u);
  const std::string bare =
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template "
      "xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"f\"/></template></xdp:xdp>";
  // A template without datasets gives no value, and neither does a document without a form.
  EXPECT_FALSE(xfa::read_xfa_datasets(open_text(
      make_pdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /XFA 3 0 R >> >>", pages, stream(bare)}))));
  EXPECT_FALSE(xfa::read_xfa_datasets(open_text(make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", pages}))));
}

TEST(FieldSomMap, FullNamesLaterPathsAndCycles) {
  // 3 is a parent "top" with kids 4 and 5; 4 has VNSom but no T, and its
  // kid 6 is named under "top"; 6 points back to 3 as a kid (a cycle); 7
  // carries the same VNSom as 5 and comes later.
  const pdf::CosDocument document = open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /XFA [] /Fields [3 0 R 7 0 R 8 0 R] >> >>",
      pages,
      "<< /T (top) /Kids [4 0 R 5 0 R] >>",
      "<< /VNSom (form1[0].lost[0]) /Kids [6 0 R] >>",
      "<< /T (five) /VNSom (form1[0].same[0]) >>",
      "<< /T (six) /VNSom (form1[0].six[0]) /Kids [3 0 R] >>",
      "<< /T (seven) /VNSom (form1[0].same[0]) >>",
      "<< /T <FEFF00E9> /VNSom <FEFF00E9005B0030005D> >>",
  }));
  // Keys are the VNSom paths and values are the full field names joined with dots. Object 4 has no
  // T, so it adds no step to the name of its kid and gets no entry itself: 6 becomes top.six. Of
  // two fields with the same path the later one, seven, wins.
  const xfa::FieldSomMap map = xfa::read_field_som_map(document);
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at("form1[0].six[0]"), "top.six");
  EXPECT_EQ(map.at("form1[0].same[0]"), "seven");
  // The strings of object 8 are UTF-16 with a byte order mark and come out as UTF-8, so 00E9
  // becomes the two bytes C3 A9.
  EXPECT_EQ(map.at("\xC3\xA9[0]"), "\xC3\xA9");
  EXPECT_FALSE(map.contains("form1[0].lost[0]"));
  EXPECT_TRUE(xfa::read_field_som_map(open_text(make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", pages}))).empty());
}

// Covers a catalog with no form and a form with no XFA entry. In both the report stays at its
// defaults, and even the keys that would otherwise go, VNSom and NeedsRendering, are left in
// place.
TEST(StripXfa, WithoutXfaNothingChanges) {
  for (const char* catalog : {"<< /Type /Catalog /Pages 2 0 R /NeedsRendering true >>",
                              "<< /Type /Catalog /Pages 2 0 R /NeedsRendering true /AcroForm << /Fields [3 0 R] >> >>"}) {
    pdf::CosDocument document = open_text(make_pdf({catalog, pages, "<< /T (a) /VNSom (a[0]) >>"}));
    const auto report = xfa::strip_xfa(document);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, xfa::XfaRemovalReport{});
    pdf::SharedObject holder;
    EXPECT_NE(object_dict(document, 3, holder)->get("VNSom"), nullptr);
    EXPECT_NE(object_dict(document, 1, holder)->get("NeedsRendering"), nullptr);
  }
}

// Names come from the array when XFA is one. For a single stream they are the child elements of
// the xdp root, with text between them ignored, or the root itself if it is not an xdp element. A
// stream that does not parse is reported as xdp. In the odd case the stream has no name before it
// and is still deleted, and the name with no stream after it is still listed.
TEST(StripXfa, PacketNamesAndTheirStreams) {
  struct Case {
    std::string xfa;
    std::vector<std::string> extra;
    std::vector<std::string> names;
    std::vector<std::uint32_t> deleted;
  };
  const std::vector<Case> cases = {
      {"[(preamble) 3 0 R (template) 4 0 R (datasets) 5 0 R (postamble) 6 0 R]",
       {stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"), stream("<template/>"), stream("<datasets/>"),
        stream("</xdp:xdp>")},
       {"preamble", "template", "datasets", "postamble"},
       {3, 4, 5, 6}},
      {"3 0 R",
       {stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/>text<datasets/><config/></xdp:xdp>")},
       {"template", "datasets", "config"},
       {3}},
      {"3 0 R", {stream("<template/>")}, {"template"}, {3}},
      {"3 0 R", {stream("not XML at all <")}, {"xdp"}, {3}},
      {"[3 0 R (odd)]", {stream("<template/>")}, {"odd"}, {3}},
      {"42", {}, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /XFA " + c.xfa + " >> >>", pages};
    bodies.insert(bodies.end(), c.extra.begin(), c.extra.end());
    pdf::CosDocument document = open_text(make_pdf(bodies));
    const auto report = xfa::strip_xfa(document);
    ASSERT_TRUE(report) << c.xfa;
    EXPECT_EQ(report->packet_names, c.names) << c.xfa;
    EXPECT_FALSE(report->data_compared);
    // A deleted object still answers to its number, but as null.
    for (std::uint32_t number : c.deleted) {
      EXPECT_TRUE(pdf::get_object(document, number, 0)->is_null()) << c.xfa << " object " << number;
    }
    pdf::SharedObject holder;
    // The entry goes in every case, even for the number 42, which names no packets.
    EXPECT_EQ(acroform_of(document, holder)->get("XFA"), nullptr);
  }
}

TEST(StripXfa, BookkeepingOfALaidOutForm) {
  // 3: a date field, 4: a button with a script, 5: a parent whose Kids
  // array (9) holds 4 again and itself (a cycle); 6: the optional content
  // group marked as the screen view; 10: usage rights.
  pdf::CosDocument document = open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /NeedsRendering true /AcroForm 7 0 R "
      "/OCProperties << /OCGs [6 0 R] /D << >> >> /Perms << /UR3 10 0 R >> >>",
      pages,
      "<< /T (date) /VNSom (form1[0].a[0]) /VNXfaDate (mm/dd/yyyy) /V (03/05/2024) >>",
      "<< /T (go) /VNSom (form1[0].go[0]) /VNXfaClick (app.alert(1)) /VNOn (x) >>",
      "<< /T (group) /Kids 9 0 R >>",
      "<< /Type /OCG /Name (Screen) /VNXfaRelevant /Screen >>",
      "<< /Fields [3 0 R 4 0 R 5 0 R 5 0 R] /XFA 8 0 R /NeedsRendering true /VNXfaOverrides << >> "
      "/VNXfaLayout << /Pages 1 /Fields 2 /Warnings [(first warning) (second)] >> >>",
      stream(xdp),
      "[4 0 R 5 0 R]",
      "<< /Type /Sig >>",
  }));
  // Field 4 can be reached from Fields and again through the Kids of 5, which also contains
  // itself. The walk has to visit each object once, or it would count the button twice and never
  // end.
  const auto report = xfa::strip_xfa(document);
  ASSERT_TRUE(report);
  // The 4 matches the two keys on each of fields 3 and 4: VNSom with VNXfaDate, and VNSom with
  // VNXfaClick.
  EXPECT_EQ(report->keys_removed, 4u);
  EXPECT_EQ(report->script_buttons, 1u);
  EXPECT_EQ(report->image_fields, 0u);
  EXPECT_EQ(report->packet_names, (std::vector<std::string>{"template", "datasets"}));
  EXPECT_EQ(report->layout_warnings, (std::vector<std::string>{"first warning", "second"}));
  EXPECT_TRUE(report->usage_rights_removed);
  // form1.a is shown; d and b are not, c is blank.
  EXPECT_TRUE(report->data_compared);
  // Fields are matched to data by path and not by value: field 3 displays a date while form1.a
  // holds one, and it still counts as shown.
  EXPECT_EQ(report->unshown_values, 2u);

  pdf::SharedObject holder;
  const pdf::CosDictionary* form = object_dict(document, 7, holder);
  for (const char* key : {"XFA", "NeedsRendering", "VNXfaLayout", "VNXfaOverrides"}) {
    EXPECT_EQ(form->get(key), nullptr) << key;
  }
  // Only the XFA bookkeeping goes. The field list, the date's value and the button's VNOn have to
  // survive, since the form goes on being used as an ordinary one.
  EXPECT_NE(form->get("Fields"), nullptr);
  EXPECT_EQ(object_dict(document, 1, holder)->get("NeedsRendering"), nullptr);
  const pdf::CosDictionary* date = object_dict(document, 3, holder);
  EXPECT_EQ(date->get("VNSom"), nullptr);
  EXPECT_EQ(date->get("VNXfaDate"), nullptr);
  EXPECT_NE(date->get("V"), nullptr);
  const pdf::CosDictionary* button = object_dict(document, 4, holder);
  EXPECT_EQ(button->get("VNXfaClick"), nullptr);
  EXPECT_NE(button->get("VNOn"), nullptr);
  EXPECT_EQ(object_dict(document, 6, holder)->get("VNXfaRelevant"), nullptr);
  EXPECT_TRUE(pdf::get_object(document, 8, 0)->is_null());
}

TEST(StripXfa, DataNoFieldShows) {
  struct Case {
    std::string fields;
    std::uint64_t unshown;
  };
  // Nodes without a field type are no fields, so they show nothing; the
  // blank value never counts.
  const std::vector<Case> cases = {
      {"<< /T (a) /VNSom (form1[0].a[0]) >> << /T (d) /VNSom (form1[0].d[0]) >>", 1},
      {"<< /T (a) >> << /T (d) >>", 3},
  };
  for (const Case& c : cases) {
    // Cuts the text just after the first closing >>, and the second part starts one further on to
    // skip the blank. Each part becomes an object of its own, numbered 3 and 4. In the first case
    // the VNSom paths alone are enough to count both as fields; in the second all three values, a,
    // d and b, go unshown.
    const std::size_t split = c.fields.find(">> <<") + 2;
    pdf::CosDocument document = open_text(make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /XFA 5 0 R /Fields [3 0 R 4 0 R] >> >>",
        pages,
        c.fields.substr(0, split),
        c.fields.substr(split + 1),
        stream(xdp),
    }));
    const auto report = xfa::strip_xfa(document);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->data_compared);
    EXPECT_EQ(report->unshown_values, c.unshown) << c.fields;
  }
}

// A static form of another tool writes no node paths: its fields show the
// nodes their full names give, as the datasets writer fills them, with
// Designer's "#subform" steps for unnamed subforms; only b goes unshown.
TEST(StripXfa, DataShownByTheFieldsOfAnotherToolsStaticForm) {
  const std::string unnamed_xdp =
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">"
      "<field name=\"a\"/><subform><field name=\"d\"/></subform></subform></template>"
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
      "<a>one</a><d>four</d><b>2</b></form1></xfa:data></xfa:datasets></xdp:xdp>";
  pdf::CosDocument document = open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /XFA 7 0 R /Fields [3 0 R] >> >>",
      pages,
      "<< /T (form1[0]) /Kids [4 0 R 5 0 R] >>",
      "<< /T (a[0]) /FT /Tx /V (one) /Parent 3 0 R >>",
      "<< /T (#subform[0]) /Kids [6 0 R] /Parent 3 0 R >>",
      "<< /T (d[0]) /FT /Tx /V (four) /Parent 5 0 R >>",
      stream(unnamed_xdp),
  }));
  const auto report = xfa::strip_xfa(document);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->data_compared);
  // The name form1[0].#subform[0].d[0] has to lead to the data node form1.d, because the unnamed
  // subform has no node of its own in the data.
  EXPECT_EQ(report->unshown_values, 1u);
}

// Fields flattened into their pages before the XFA goes showed their data
// all the same: what they showed is read from the document as it was, not
// from the one whose form no longer lists them.
TEST(StripXfa, DataShownByTheFieldsBeforeTheyWent) {
  // Both documents come from the same bodies and differ only in the Fields list, so objects 3 and
  // 4 are still in the flattened file but nothing lists them.
  const auto document_with = [](const std::string& fields) {
    return open_text(make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /XFA 5 0 R /Fields [" + fields + "] >> >>",
        pages,
        "<< /T (a) /VNSom (form1[0].a[0]) >>",
        "<< /T (d) /VNSom (form1[0].d[0]) >>",
        stream(xdp),
    }));
  };
  const pdf::CosDocument before = document_with("3 0 R 4 0 R");
  pdf::CosDocument flattened = document_with("");
  // The second argument is only read, for the fields it lists; the XFA is taken out of the first
  // document.
  const auto report = xfa::strip_xfa(flattened, &before);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->data_compared);
  EXPECT_EQ(report->unshown_values, 1u);
  pdf::SharedObject holder;
  EXPECT_EQ(acroform_of(flattened, holder)->get("XFA"), nullptr);
  // Read from the flattened form itself, every value counts.
  pdf::CosDocument alone = document_with("");
  // The three are a, d and b; the blank c is not counted here either.
  EXPECT_EQ(xfa::strip_xfa(alone)->unshown_values, 3u);
}

// A field bound by a data reference shows the node it names, not the one
// of its name; a field bound to nothing shows no node at all.
TEST(StripXfa, DataShownByBoundFields) {
  const std::string bound_xdp =
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">"
      "<field name=\"a\"><bind match=\"dataRef\" ref=\"$.other.amt\"/></field>"
      "<field name=\"d\"><bind match=\"none\"/></field></subform></template>"
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
      "<other><amt>shown</amt></other><a>unshown</a><d>unshown</d></form1></xfa:data></xfa:datasets></xdp:xdp>";
  pdf::CosDocument document = open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /XFA 5 0 R /Fields [3 0 R 4 0 R] >> >>",
      pages,
      "<< /T (a) /VNSom (form1[0].a[0]) >>",
      "<< /T (d) /VNSom (form1[0].d[0]) >>",
      stream(bound_xdp),
  }));
  const auto report = xfa::strip_xfa(document);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->data_compared);
  // The reference $.other.amt is taken from form1, so field a shows the amt node. The data nodes
  // named a and d are then left over, although fields of the same names exist.
  EXPECT_EQ(report->unshown_values, 2u);
}

TEST(StripXfa, CountUnshownWalksRepeatedNames) {
  xfa::XfaDataNode root{"data", "", {}, false};
  root.children.push_back({"row", "", {{"v", "1", {}, false}}, false});
  root.children.push_back({"row", "", {{"v", "2", {}, false}, {"w", "\t\n", {}, false}}, false});
  // A path step is a name and its index among siblings of that name, starting at 0, and the root
  // itself is not part of the path. Here only the v of the second row is shown.
  const std::set<xfa::SomPath> shown = {{{"row", 1}, {"v", 0}}};
  xfa::SomPath path;
  std::uint64_t counter = 0;
  xfa::count_unshown_data_values(root, path, shown, counter, 0);
  // The v of the first row is the one counted. The w holds nothing but whitespace and is passed
  // over.
  EXPECT_EQ(counter, 1u);
  // The path is a working buffer that grows and shrinks during the walk, and it has to be handed
  // back as it came.
  EXPECT_TRUE(path.empty());
}

}  // namespace
