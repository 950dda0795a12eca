/*
 * Checks the forms code against tiny PDFs built in memory: how appearance strings and widget
 * dictionaries become fonts, colours and measures, how widgets get a tab index, and how the
 * calculation order and default resources are read and written back. The document tests hand
 * make_pdf a list of object bodies and open the result. Objects are numbered by their place in
 * that list, starting at 1, so inserting or moving a body breaks the references written in the
 * others. Tests that write to a document look its objects up again afterwards to see what was
 * stored.
 */
#include "forms/calculation_order.hpp"
#include "forms/field_tree.hpp"
#include "forms/form_field.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/widget_look.hpp"

#include "pdf/parser.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;

using varnosta::pdf_testing::make_pdf;

pdf::CosDocument open(const std::string& text) { return varnosta::pdf_testing::open_text(text); }

TEST(DefaultAppearance, Tokens) {
  struct Case {
    const char* text;
    // Holds font name, colour operator and size, compared as a whole, so each case also fixes the
    // parts its text leaves out: Helv, "0 g" and 0.
    forms::DefaultAppearance da;
  };
  // Sizes are held between 0 and 300, so 500 gives 300 and -3 gives 0. An operator short of
  // operands changes nothing: "12 Tf" does not set size 12, and "1 0 rg" leaves the colour at "0
  // g". The font name is accepted with no slash or with two. The last case separates tokens with
  // an em space in UTF-8, a tab and a newline; the character after \x83 must not be a hex digit,
  // or C++ would read it into the escape.
  const Case cases[] = {
      {"/Helv 12 Tf 0 g", {"Helv", "0 g", 12}},
      {"0.2 0.4 0.6 rg /TiRo 9 Tf", {"TiRo", "0.2 0.4 0.6 rg", 9}},
      {"/Helv 500 Tf", {"Helv", "0 g", 300}},
      {"/Helv -3 Tf", {"Helv", "0 g", 0}},
      {"/Helv x Tf", {"Helv", "0 g", 0}},
      {"Tf 12 g", {"Helv", "12 g", 0}},
      {"12 Tf", {"Helv", "0 g", 0}},
      {"//Helv 3 Tf", {"Helv", "0 g", 3}},
      {"Cour 3 Tf", {"Cour", "0 g", 3}},
      {"1 0 rg", {"Helv", "0 g", 0}},
      {".5 g", {"Helv", ".5 g", 0}},
      {"0 0 0 1 k\xE2\x80\x83/F1\t7\nTf", {"F1", "0 0 0 1 k", 7}},
  };
  for (const Case& c : cases) EXPECT_EQ(forms::parse_default_appearance(c.text), c.da) << c.text;
}

// Text that does not parse, or parses to something other than a dictionary, comes back as an empty
// dictionary. A mistyped literal therefore behaves like "<< >>", which matters for cases that
// expect no result.
pdf::CosDictionary dict(const std::string& text) {
  pdf::CosLexer lexer(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  auto parsed = pdf::parse_object(lexer);
  // Copies the dictionary out, because parsed is gone once the function returns.
  return parsed && parsed->as_dictionary() ? *parsed->as_dictionary() : pdf::CosDictionary{};
}

TEST(WidgetLook, ColoursBordersAndListMetrics) {
  const pdf::CosDocument document = open(make_pdf({"<< /Type /Catalog >>"}));
  // The length of the array picks the operator: one number gives g, three rg, four k, while none
  // or two give no colour. An entry that is not a number still counts and reads as 0, so [0 0 0
  // /X] is a four-part colour. Of the five entries in [1 /X 0 0 0], the first four are used.
  const std::pair<const char*, std::optional<std::string>> colours[] = {
      {"<< /BC [1 0 0] >>", "1 0 0 rg"},   {"<< /BC [0.5] >>", "0.5 g"},
      {"<< /BC [] >>", std::nullopt},      {"<< /BC [0 0] >>", std::nullopt},
      {"<< /BC [0 0 0 /X] >>", "0 0 0 0 k"}, {"<< /BC [1 /X 0 0 0] >>", "1 0 0 0 k"},
      {"<< /BC 3 >>", std::nullopt},       {"<< >>", std::nullopt},
  };
  for (const auto& [mk, expected] : colours) {
    // Needs a name because colour_operator takes a pointer, and the address of a temporary cannot
    // be taken.
    const pdf::CosDictionary d = dict(mk);
    EXPECT_EQ(forms::colour_operator(document, &d, "BC"), expected) << mk;
  }
  // Style B doubles the width, 2 to 4, but without a BC colour the effective width is 0 whatever W
  // says.
  EXPECT_EQ(forms::effective_border_width(document, dict("<< /BS << /W 2 /S /B >> /MK << /BC [0] >> >>")), 4);
  EXPECT_EQ(forms::effective_border_width(document, dict("<< /BS << /W 2 /S /B >> >>")), 0);
  EXPECT_EQ(forms::effective_border_width(document, dict("<< /BS << /W 3 >> /MK << /BC [0] >> >>")), 3);
  // A negative width becomes 0, while a missing one counts as 1.
  EXPECT_EQ(forms::border_style_width(document, dict("<< /BS << /W -3 >> >>")), 0);
  EXPECT_EQ(forms::border_style_width(document, dict("<< >>")), 1);
  // Font size 0 in the appearance string falls back to 12 here, and the item height of 13.8 is
  // 1.15 times that.
  const forms::ListBoxMetrics metrics =
      forms::list_box_metrics(document, "/Helv 0 Tf 0 g", dict("<< /TI 3 >>"), dict("<< >>"));
  EXPECT_EQ(metrics.top_index, 3);
  EXPECT_EQ(metrics.font_size, 12);
  EXPECT_DOUBLE_EQ(metrics.item_height, 13.8);
  EXPECT_EQ(metrics.inset, 2);
  // TI in the second dictionary wins over the 3 in the first, and its -2 is raised to 0.
  EXPECT_EQ(forms::list_box_metrics(document, "", dict("<< /TI 3 >>"), dict("<< /TI -2 /DA (/F 10 Tf) >>")).top_index, 0);
  EXPECT_EQ(forms::format_appearance_number(2.12345), "2.123");
  // Rounding to three decimals leaves zero, which must be written without a minus sign.
  EXPECT_EQ(forms::format_appearance_number(-0.0001), "0");
}

// A page holding widgets of one field each, at the given rectangles, in the
// given Annots order, with the page's Tabs and the catalog's direction.
std::vector<std::int64_t> tab_order(const std::vector<std::string>& rects, const std::string& tabs,
                                    bool right_to_left = false) {
  // The result is indexed by widget, not by tab position: {1, 0, 2} means the second widget comes
  // first.
  std::string fields;
  std::string annots;
  std::vector<std::string> bodies = {
      std::string("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [FIELDS] >>") +
          (right_to_left ? " /ViewerPreferences << /Direction /R2L >>" : "") + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [ANNOTS] " + tabs + " >>",
  };
  for (std::size_t i = 0; i < rects.size(); ++i) {
    // Widgets start at object 4, after the catalog, the page tree and the page.
    const std::string number = std::to_string(4 + i);
    fields += number + " 0 R ";
    annots += number + " 0 R ";
    bodies.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (w" + std::to_string(i) + ") /Rect [" + rects[i] + "] >>");
  }
  // The search is case sensitive, so it finds the placeholder and not the Fields key before it.
  // Filling in has to wait until the loop has collected all the references.
  bodies[0].replace(bodies[0].find("FIELDS"), 6, fields);
  bodies[2].replace(bodies[2].find("ANNOTS"), 6, annots);
  const pdf::CosDocument document = open(make_pdf(bodies));
  std::vector<std::int64_t> order;
  // Each field here is its own single widget, so widgets[0] is the one whose rectangle was given
  // at that position.
  for (const forms::FormField& field : forms::read_form_fields(document).fields) order.push_back(field.widgets[0].tab_index);
  return order;
}

TEST(TabOrder, RowsColumnsAndAnnotations) {
  using V = std::vector<std::int64_t>;
  // Tops 700, 699 (one row, leftmost first), then 680.
  EXPECT_EQ(tab_order({"100 680 120 700", "10 679 30 699", "0 660 20 680"}, "/Tabs /R"), (V{1, 0, 2}));
  // Height 2: tops 0.5 apart share a row, 3 apart do not.
  EXPECT_EQ(tab_order({"50 98 60 100", "0 97.5 10 99.5", "20 95 30 97"}, "/Tabs /R"), (V{1, 0, 2}));
  // The threshold is measured from the group's first record.
  EXPECT_EQ(tab_order({"0 680 10 700", "30 674 40 694", "20 668 30 688"}, "/Tabs /R"), (V{0, 1, 2}));
  // The same tops as above, 700, 694 and 688, with the first two widgets swapped in Annots. If
  // each top were compared with the one before it, a row reaching from 700 to 694 could go on to
  // 688, and the widget at 20 would then come before the one at 30.
  EXPECT_EQ(tab_order({"30 674 40 694", "0 680 10 700", "20 668 30 688"}, "/Tabs /R"), (V{1, 0, 2}));
  // Right to left: the rightmost widget of a row first; the rightmost column first.
  EXPECT_EQ(tab_order({"0 680 20 700", "100 680 120 700"}, "/Tabs /R", true), (V{1, 0}));
  // The column at 100 comes first and is read downwards, top 700 then 520, before the column at 0.
  EXPECT_EQ(tab_order({"0 600 20 620", "100 680 120 700", "100 500 120 520"}, "/Tabs /C", true), (V{2, 0, 1}));
  // Left edges 0 and 1 count as one column, so the widget with top 720 precedes the one with top
  // 620, and the column at 100 is last.
  EXPECT_EQ(tab_order({"0 600 20 620", "100 680 120 700", "1 700 21 720"}, "/Tabs /C"), (V{1, 2, 0}));
  // Annotation order without Tabs or with S, whatever the positions.
  EXPECT_EQ(tab_order({"0 0 10 10", "0 700 10 710"}, ""), (V{0, 1}));
  EXPECT_EQ(tab_order({"0 0 10 10", "0 700 10 710"}, "/Tabs /S"), (V{0, 1}));
}

// Kids and Annots disagree on purpose: the first kid, object 6, sits on the second page. Widgets
// keep the order of Kids, while tab indexes run on from page to page, so object 7 gets 0 and
// object 6 gets 1. Object 8 is in no Annots array and has no page and index -1.
TEST(TabOrder, WidgetsOnTwoPagesAndOnNone) {
  const pdf::CosDocument document = open(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [7 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [6 0 R] >>",
      "<< /T (f) /FT /Tx /Kids [6 0 R 7 0 R 8 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R >>",
  }));
  const forms::FormFields list = forms::read_form_fields(document);
  ASSERT_EQ(list.fields.size(), 1u);
  const auto& w = list.fields[0].widgets;
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].page, 1u);
  EXPECT_EQ(w[0].tab_index, 1);
  EXPECT_EQ(w[1].tab_index, 0);
  EXPECT_FALSE(w[2].page);
  EXPECT_EQ(w[2].tab_index, -1);
  EXPECT_EQ(forms::min_tab_index_on_page(w, 1), 1);
  // A page without any of the widgets gives no value rather than -1.
  EXPECT_FALSE(forms::min_tab_index_on_page(w, 5));
}

TEST(FieldRecords, PureOperations) {
  std::vector<forms::FormField> fields(3);
  fields[0].full_name = "Text1";
  fields[0].values = {"a"};
  fields[1].full_name = "Text3.a";
  fields[1].values = {"b"};
  fields[2].full_name = "Text30";
  fields[2].values = {"c"};
  const std::vector<std::string> reserved;
  EXPECT_EQ(forms::candidate_field_name("Text", 2, reserved, fields), "Text2");
  EXPECT_FALSE(forms::candidate_field_name("Text", 1, reserved, fields));
  // Text3 is refused although no field has exactly that name, since Text3.a already uses it as a
  // parent.
  EXPECT_FALSE(forms::candidate_field_name("Text", 3, reserved, fields));
  // Matching goes by whole name parts: Text3.a lies under Text3, whereas Text30 merely starts with
  // the same letters.
  EXPECT_EQ(forms::first_values_of_matching_fields(fields, "Text3"), (std::vector<std::string>{"b"}));
  forms::FormField check;
  check.kind = forms::FieldKind::CheckBox;
  check.widgets.resize(2);
  check.widgets[0].on_state = "Yes";
  check.widgets[1].on_state = "No";
  // The request reaches past the two widgets and yields just the two that exist.
  EXPECT_EQ(forms::widget_export_values(check, 0, 3), (std::vector<std::string>{"Yes", "No"}));
  // Once options are present, the export value comes from the option at the widget's index instead
  // of its on state.
  check.options = {{"e0", "d0"}, {"e1", "d1"}};
  EXPECT_EQ(forms::widget_export_value(check, 1), "e1");
}

TEST(FieldRecords, QueuedValues) {
  using K = forms::QueuedValueKind;
  const std::vector<std::pair<std::string, std::string>> keys = {{"a", "x"}, {"a", "x"}, {"b", "y"}, {"a", "x"}, {"a", "x"}};
  forms::FieldValueQueues queues;
  queues[{"a", "x"}] = {"1", "2", "3"};
  // Position 9 lies beyond the five keys and must give NoValue, not end the run.
  const std::vector<std::size_t> positions = {0, 1, 2, 3, 4, 9};
  std::size_t next = 0;
  std::vector<forms::QueuedValue> got;
  // Every call takes one position and moves next on. Position 2 has a key without a queue, so it
  // uses up no value and position 3 still gets "3"; position 4 then finds the queue empty. The
  // seventh call has no position left and reports Done.
  for (int i = 0; i < 7; ++i) got.push_back(forms::next_queued_field_value(positions, next, keys, queues));
  const std::vector<forms::QueuedValue> expected = {{K::Value, "1"}, {K::Value, "2"}, {K::NoValue, ""}, {K::Value, "3"},
                                                    {K::NoValue, ""}, {K::NoValue, ""}, {K::Done, ""}};
  EXPECT_EQ(got, expected);
}

TEST(FieldTree, ParentWalks) {
  std::vector<std::string> bodies = {"<< /Type /Catalog >>", "<< /Parent 2 0 R /T (self) >>"};
  // Objects 3 to 102 each name the following object as parent, ending at 103, a chain longer than
  // the walk will follow.
  for (int i = 0; i < 100; ++i) bodies.push_back("<< /T (n) /Parent " + std::to_string(4 + i) + " 0 R >>");
  // This parent is written inline rather than as a reference, so the walk from 103 stops at 103
  // itself.
  bodies.push_back("<< /Parent << /T (x) >> >>");
  const pdf::CosDocument document = open(make_pdf(bodies));
  // Object 2 is its own parent, and the walk must visit it once and stop.
  EXPECT_EQ(forms::walk_field_parents(document, {2, 0}).size(), 1u);
  EXPECT_EQ(forms::walk_field_parents(document, {3, 0}).size(), 64u);
  EXPECT_EQ(forms::walk_field_parents(document, {103, 0}).size(), 1u);
  EXPECT_EQ(forms::field_name_from_parents(document, {2, 0}), "self");
  EXPECT_FALSE(forms::field_name_from_parents(document, {1, 0}));
}

// A form with three text fields: a and b calculated, c not.
std::string calculated_form(const std::string& co) {
  return make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] " + co + " >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 1 1] /AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", \"c\"\\)) >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [0 0 1 1] /AA << /C << /S /JavaScript /JS (event.value = 1) >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (c) /Rect [0 0 1 1] >>",
  });
}

// Expects a catalog, and a CO array holding nothing but references, since each item is
// dereferenced unchecked. A missing CO and an empty one both give an empty list.
std::vector<std::uint32_t> co_numbers(const pdf::CosDocument& document) {
  std::vector<std::uint32_t> numbers;
  pdf::SharedObject root;
  const pdf::CosDictionary* catalog = pdf::resolve_to_dictionary(document, document.trailer().get("Root"), root);
  pdf::SharedObject form;
  const pdf::CosDictionary* acroform = pdf::resolve_to_dictionary(document, catalog->get("AcroForm"), form);
  if (acroform == nullptr || acroform->get("CO") == nullptr) return numbers;
  for (const pdf::CosObject& item : *acroform->get("CO")->as_array()) numbers.push_back(item.as_reference()->number);
  return numbers;
}

TEST(CalculationOrder, ReadAndProblems) {
  // The stray 3 stands directly before 6 0 R, so the parser must not take 3 6 as the start of a
  // reference.
  const pdf::CosDocument document = open(calculated_form("/CO [5 0 R 7 2 R 3 6 0 R 5 0 R]"));
  const forms::FormFields fields = forms::read_form_fields(document);
  const forms::CalculationOrder order = forms::read_calculation_order(document, fields.fields);
  ASSERT_EQ(order.entries.size(), 2u);
  // Entries hold an index into fields and whether CO lists it: b is listed, and a, calculated but
  // absent from CO, is added after it.
  EXPECT_EQ(order.entries[0], (forms::CalculationEntry{1, true}));
  EXPECT_EQ(order.entries[1], (forms::CalculationEntry{0, false}));
  // Problems follow the order of the array: an object that is no field, a plain number, a field
  // without a calculation, and the second mention of b.
  EXPECT_EQ(order.problems, (std::vector<std::string>{"7 2 R", "not a reference", "c", "b"}));
  ASSERT_TRUE(fields.fields[0].scripts.calculation);
  EXPECT_EQ(fields.fields[1].scripts.calculate_script, "event.value = 1");
  EXPECT_EQ(fields.fields[1].scripts.script_events, (std::vector<std::string_view>{"calculate"}));
}

TEST(CalculationOrder, SetRewritesAndRefuses) {
  {
    pdf::CosDocument document = open(calculated_form("/CO [5 0 R 3]"));
    // An empty list of names keeps the valid stored entries, drops the 3 and appends a, the
    // calculated field that was missing.
    ASSERT_TRUE(forms::set_calculation_order(document, std::vector<std::string>{}));
    EXPECT_EQ(co_numbers(document), (std::vector<std::uint32_t>{5, 4}));
  }
  {
    pdf::CosDocument document = open(calculated_form(""));
    // Named fields come first and the remaining calculated ones follow, so naming b alone still
    // stores a.
    ASSERT_TRUE(forms::set_calculation_order(document, std::vector<std::string>{"b"}));
    EXPECT_EQ(co_numbers(document), (std::vector<std::uint32_t>{5, 4}));
    ASSERT_TRUE(forms::set_calculation_order(document, std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(co_numbers(document), (std::vector<std::uint32_t>{4, 5}));
  }
  struct Refusal {
    std::vector<std::string> names;
    std::string text;
  };
  const Refusal refusals[] = {
      {{"a", "a"}, "a is in the order twice"},
      {{"c"}, "c has no calculation"},
      {{"zz"}, "there is no field named zz"},
  };
  for (const Refusal& r : refusals) {
    pdf::CosDocument document = open(calculated_form("/CO [5 0 R]"));
    const auto set = forms::set_calculation_order(document, r.names);
    ASSERT_FALSE(set);
    EXPECT_EQ(forms::fmt_form_error(set.error()), r.text);
    // A refused order must leave CO as it was, without even adding the missing a.
    EXPECT_EQ(co_numbers(document), (std::vector<std::uint32_t>{5}));
  }
  // With no calculated field at all, CO goes.
  pdf::CosDocument plain = open(make_pdf({"<< /Type /Catalog /AcroForm << /Fields [] /CO [3] >> >>"}));
  ASSERT_TRUE(forms::set_calculation_order(plain, std::vector<std::string>{}));
  EXPECT_TRUE(co_numbers(plain).empty());
}

TEST(DefaultResources, AddsWhatIsMissingOnly) {
  pdf::CosDocument document = open(make_pdf({"<< /Type /Catalog /AcroForm << /DA 5 /DR << /Font << /Helv << /BaseFont /Courier >> >> >> >> >>"}));
  const auto id = forms::default_form_resources(document);
  ASSERT_TRUE(id);
  const pdf::SharedObject acroform = pdf::get_object(document, id->number, id->generation);
  const pdf::CosDictionary& form = *acroform->as_dictionary();
  // DA has the wrong type but is present, so it is kept.
  EXPECT_TRUE(form.get("DA")->as_integer());
  ASSERT_TRUE(form.get("Fields")->as_array());
  const pdf::CosDictionary& font = *form.get("DR")->as_dictionary()->get("Font")->as_dictionary();
  // Helv stays as the document defined it, and two fonts are added beside it.
  ASSERT_EQ(font.size(), 3u);
  const pdf::SharedObject helv = pdf::resolve_object(document, *font.get("Helv"));
  EXPECT_TRUE(helv->as_dictionary()->get("BaseFont")->is_name("Courier"));
  const pdf::SharedObject cour = pdf::resolve_object(document, *font.get("Cour"));
  EXPECT_TRUE(cour->as_dictionary()->get("Encoding")->is_name("WinAnsiEncoding"));
  // A copy taken before the second call, which must find nothing left to add and leave the fonts
  // equal to it.
  const pdf::CosDictionary before = font;
  ASSERT_TRUE(forms::default_form_resources(document));
  const pdf::SharedObject again = pdf::get_object(document, id->number, id->generation);
  EXPECT_TRUE(pdf::object_eq(*again->as_dictionary()->get("DR")->as_dictionary()->get("Font"), pdf::CosObject::dictionary(before)));
  pdf::CosDocument no_root;
  EXPECT_EQ(forms::default_form_resources(no_root).error().kind, forms::FormErrorKind::NoFormFields);
}

}  // namespace
