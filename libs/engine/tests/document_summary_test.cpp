/*
 * Checks what is read from a parsed document for display: layer states for printing, Info and XMP
 * strings, custom properties and form values. Most tests build a small PDF as text, parse it and
 * pass it to one reader. The form tests use hand-made field lists instead, and two functions
 * change the list they are given. An absent optional means that the document says nothing, which
 * is kept apart from an empty or hidden value.
 */
#include "engine/document_summary.hpp"

#include "pdf/open_document.hpp"
#include "pdf_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace forms = varnosta::forms;

pdf::CosDocument open_text(const std::string& text) {
  auto document = pdf::open_document(shared(text), pdf::SecurityCredentials::none());
  EXPECT_TRUE(document) << (document ? "" : document.error().text());
  return std::move(*document);
}

// A document with two optional-content groups (objects 6 and 7) and the
// default configuration's AS array given.
pdf::CosDocument with_groups(const std::string& as, const std::string& usage6,
                             const std::string& usage7) {
  // simple_document(1, ...) leaves 6 as the next free object number, so the two groups added below
  // become the 6 0 R and 7 0 R that /OCGs already names.
  PdfBuilder b = simple_document(
      1, "/OCProperties << /OCGs [6 0 R 7 0 R] /D << " + as + " >> >>");
  b.add("<< /Type /OCG /Name (One) " + usage6 + " >>");
  b.add("<< /Type /OCG /Name (Two) " + usage7 + " >>");
  return open_text(b.build());
}

// One starts shown and Two hidden. A printed state that differs from these flags must therefore
// come from the usage entries.
const std::vector<varnosta::render::LayerInfo> groups = {{"One", {6, 0}, true, true}, {"Two", {7, 0}, false, false}};

// Both groups end up opposite to their own flags: 6 goes from shown to 0 by OFF, 7 from hidden to
// 1 by ON. The initializers hold object number, generation and visibility.
TEST(PrintLayerStates, PrintUsageDecides) {
  const pdf::CosDocument document = with_groups(
      "/AS [ << /Event /Print /Category [/Print] /OCGs [6 0 R 7 0 R] >> ]",
      "/Usage << /Print << /PrintState /OFF >> >>", "/Usage << /Print << /PrintState /ON >> >>");
  const auto states = print_layer_states(document, groups);
  ASSERT_TRUE(states);
  ASSERT_EQ(states->size(), 2u);
  EXPECT_EQ((*states)[0], (varnosta::render::LayerPrintState{6, 0, 0}));
  EXPECT_EQ((*states)[1], (varnosta::render::LayerPrintState{7, 0, 1}));
}

// The first entry gives its category as a plain name and the second as an array; both forms are
// accepted. Group 7 is listed in neither entry.
TEST(PrintLayerStates, HiddenWins) {
  const pdf::CosDocument document = with_groups(
      "/AS [ << /Event /Print /Category /Print /OCGs [6 0 R] >> "
      "<< /Event /Print /Category [/View] /OCGs [6 0 R] >> ]",
      "/Usage << /Print << /PrintState /OFF >> /View << /ViewState /ON >> >>", "");
  const auto states = print_layer_states(document, groups);
  ASSERT_TRUE(states);
  EXPECT_EQ((*states)[0].visible, 0);  // the later ON leaves it hidden
  EXPECT_EQ((*states)[1].visible, 0);  // its own flag
}

// Without an AS array, or with one for the View event only, there is no list at all, so a caller
// can tell "nothing said about printing" from a list of states.
TEST(PrintLayerStates, AbsentWithoutAPrintUsage) {
  EXPECT_FALSE(print_layer_states(with_groups("", "", ""), groups));
  EXPECT_FALSE(print_layer_states(
      with_groups("/AS [ << /Event /View /Category [/View] /OCGs [6 0 R] >> ]", "", ""), groups));
  // A print usage without a category still gives the list.
  const auto states = print_layer_states(
      with_groups("/AS [ << /Event /Print /OCGs [6 0 R] >> ]", "/Usage << /Print << /PrintState /OFF >> >>", ""),
      groups);
  ASSERT_TRUE(states);
  // Group 6 stays shown although its PrintState is OFF, because no category points to that usage.
  EXPECT_EQ((*states)[0].visible, 1);
  EXPECT_EQ((*states)[1].visible, 0);
}

// Each known category is stored with the key that holds its state. Of the four calls, the repeated
// Print and the unknown Other add nothing, which leaves two pairs.
TEST(UsageCategories, Pairs) {
  UsageCategories list;
  add_usage_category(list, "Print");
  add_usage_category(list, "Print");
  add_usage_category(list, "Other");
  add_usage_category(list, "Export");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].second, "PrintState");
  EXPECT_EQ(list[1].second, "ExportState");
  EXPECT_TRUE(category_listed(list, "Export"));
  EXPECT_FALSE(category_listed(list, "View"));
}

// The result is read by position: 0 title, 1 author, 2 subject, 3 keywords, 5 producer. A title of
// spaces only counts as absent, and so does a producer given as a number instead of a string.
TEST(InfoStrings, TrimmedAndAbsentWhenBlank) {
  const pdf::CosDocument document = open_text(
      simple_document(1, "", "/Title (   ) /Author (  Ana Souza  ) /Subject <FEFF00200041> /Producer 5").build());
  const auto info = read_info_strings(document);
  EXPECT_FALSE(info[0]);
  EXPECT_EQ(info[1], "Ana Souza");
  EXPECT_EQ(info[2], "A");
  EXPECT_FALSE(info[5]);
}

// Info holds only Keywords, so the other values come from the metadata stream. For the title the
// x-default entry wins although the Portuguese one stands first, and the producer is found even
// when written as an attribute.
TEST(InfoStrings, XmpWhenInfoLacksTheKey) {
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:pdf='http://ns.adobe.com/pdf/1.3/' pdf:Producer='From XMP'>"
      "<dc:creator><rdf:Seq><rdf:li>Ana</rdf:li><rdf:li>Bo</rdf:li></rdf:Seq></dc:creator>"
      "<dc:title><rdf:Alt><rdf:li xml:lang='pt'>Olá</rdf:li><rdf:li xml:lang='x-default'>Hello</rdf:li></rdf:Alt></dc:title>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  // The stream must be the first object added afterwards, since the catalog already refers to it
  // as 6 0 R.
  PdfBuilder b = simple_document(1, "/Metadata 6 0 R", "/Keywords (k)");
  b.add(stream_body("/Type /Metadata /Subtype /XML", xmp));
  const pdf::CosDocument document = open_text(b.build());
  const auto info = read_info_strings(document);
  EXPECT_EQ(info[0], "Hello");
  // The items of an ordered array are joined with "; ".
  EXPECT_EQ(info[1], "Ana; Bo");
  EXPECT_EQ(info[3], "k");
  EXPECT_EQ(info[5], "From XMP");
}

// The standard keys, a value that is a name and a blank string are all passed over, so K0 comes
// first. Of the 300 numbered keys, K0 to K255 are kept, with their values trimmed: " v0 " becomes
// "v0".
TEST(CustomProperties, FirstTwoHundredFiftySix) {
  std::string info = "/Title (t) /CreationDate (D:2024) /ModDate (D:2024) /Trapped (True) "
                     "/AsName /Name /Blank (  ) ";
  for (int i = 0; i < 300; ++i) info += "/K" + std::to_string(i) + " ( v" + std::to_string(i) + " ) ";
  const pdf::CosDocument document = open_text(simple_document(1, "", info).build());
  const auto properties = read_custom_properties(document);
  ASSERT_EQ(properties.size(), 256u);
  EXPECT_EQ(properties[0], (std::pair<std::string, std::string>{"K0", "v0"}));
  EXPECT_EQ(properties[255].first, "K255");
  const pdf::CosDocument without = open_text(simple_document(1, "", "").build());
  EXPECT_TRUE(read_custom_properties(without).empty());
}

// Sets only the three members that the tests below depend on; the rest keep their defaults.
forms::FormField field(std::string name, forms::FieldKind kind, std::vector<std::string> values) {
  forms::FormField f;
  f.full_name = std::move(name);
  f.kind = kind;
  f.values = std::move(values);
  return f;
}

TEST(FormValueRefresh, ValuesByName) {
  const std::vector<forms::FormField> fields = {
      field("Radio", forms::FieldKind::RadioButton, {}),
      field("List", forms::FieldKind::ListBox, {"A", "B"}),
      field("Text", forms::FieldKind::Text, {}),
      field("Twice", forms::FieldKind::Text, {"first"}),
      field("Twice", forms::FieldKind::Text, {"second"}),
      field("Check", forms::FieldKind::CheckBox, {"Yes"}),
  };
  // The records stand in another order than the fields and there is one name without a field, so
  // only matching by name can give the results below.
  std::vector<varnosta::render::FormFieldInfo> records(6);
  const std::array<std::pair<const char*, std::optional<std::string>>, 6> named = {{
      {"Radio", "On"}, {"List", std::nullopt}, {"Text", "old"}, {"Twice", std::nullopt}, {"Check", std::nullopt},
      {"Missing", "stays"}}};
  for (std::size_t i = 0; i < named.size(); ++i) {
    records[i].name = named[i].first;
    records[i].value = named[i].second;
  }
  refresh_form_values(fields, records);
  // A radio button without a value reads "Off", while a text field without one loses its old value
  // altogether. Several values are joined with ", ", the first of two fields with the same name
  // wins, and a record without a field is left alone.
  EXPECT_EQ(records[0].value, "Off");
  EXPECT_EQ(records[1].value, "A, B");
  EXPECT_FALSE(records[2].value);
  EXPECT_EQ(records[3].value, "first");
  EXPECT_EQ(records[4].value, "Yes");
  EXPECT_EQ(records[5].value, "stays");
}

// The marker sits on object 8, the second widget, so looking at the first widget alone would miss
// it.
TEST(XfaClickButtons, SecondWidgetCarriesTheMarker) {
  PdfBuilder b = simple_document(1);
  b.add("<< /FT /Btn /Ff 65536 /T (Go) /Kids [7 0 R 8 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Widget /Parent 6 0 R >>");
  b.add("<< /Type /Annot /Subtype /Widget /Parent 6 0 R /VNXfaClick true >>");
  const pdf::CosDocument document = open_text(b.build());
  forms::FormField button = field("Go", forms::FieldKind::PushButton, {});
  // The field is made by hand, so its ids must match the objects added above: the marker is in the
  // document, not in the field.
  button.id = {6, 0};
  button.widgets.resize(2);
  button.widgets[0].id = {7, 0};
  button.widgets[1].id = {8, 0};
  forms::FormField valued = button;
  valued.values = {"x"};
  forms::FormField plain = field("Plain", forms::FieldKind::PushButton, {});
  plain.id = {7, 0};
  std::vector<forms::FormField> fields = {button, valued, plain};
  mark_xfa_click_buttons(document, fields);
  // A marked button gets one empty string as its value, which sets it apart from a button with no
  // values. A button that already has a value keeps it.
  EXPECT_EQ(fields[0].values, (std::vector<std::string>{""}));
  EXPECT_EQ(fields[1].values, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(fields[2].values.empty());
}

}  // namespace
