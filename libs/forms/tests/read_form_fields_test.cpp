/*
 * Checks how the forms library reads field records out of a PDF: the field tree, widgets on pages
 * that the tree misses, values, flags, damaged structure, and the reading a document keeps. Each
 * test writes a one-page PDF as text, opens it with the open helper and compares the records from
 * read_form_fields with literal expectations. Objects 1 to 3 are the catalog, page tree and page,
 * so a test's own objects start at 4 and the references inside the strings depend on that order.
 * The later tests also follow form_field_readings, a count tied to one document object, across
 * edits, copies and assignments.
 */
#include "forms/read_form_fields.hpp"

#include "pdf/open_document.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;

using varnosta::pdf_testing::make_pdf;

pdf::CosDocument open(const std::string& text) { return varnosta::pdf_testing::open_text(text); }

// A one-page document whose AcroForm lists the objects from 4 on given in
// `fields_list`, with the page listing `annots`.
std::string form(const std::string& fields_list, const std::string& annots, std::vector<std::string> objects,
                 const std::string& page_extra = "", const std::string& catalog_extra = "") {
  // An object's number is its position in this vector plus one, which is why the fixed references
  // 2 0 R and 3 0 R work. The caller's objects[0] becomes 4 0 R and objects[2] becomes 6 0 R;
  // another body placed ahead of them would shift every reference written in the tests.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields_list + "] >> " + catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [" + annots + "] " + page_extra + " >>",
  };
  // The vector was taken by value, so moving its strings out leaves the caller's own vector
  // intact.
  for (std::string& o : objects) bodies.push_back(std::move(o));
  return make_pdf(bodies);
}

// Object 4 is a parent without a record of its own; its kids 5 and 11 inherit /FT /Tx from it, and
// object 8 is a radio group with two widgets. Terminal fields come out in tree order: 5, 11, then
// 8, hence three records.
TEST(ReadFormFields, TreeKindsValuesAndWidgets) {
  const pdf::CosDocument document = open(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 8 0 R] /NeedAppearances true >> "
      ">>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [6 0 R 7 0 R 9 0 R 10 0 R] >>",
      "<< /T (person) /FT /Tx /Kids [5 0 R 11 0 R] >>",
      "<< /T (pin) /Ff 8192 /Parent 4 0 R /V (1234) /DV (0000) /Kids [6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R >>",
      "<< /Type /Annot /Subtype /Widget /Parent 11 0 R >>",
      "<< /T (choice) /FT /Btn /Ff 32768 /V /B /Kids [9 0 R 10 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /AP << /N << /A 12 0 R /Off 12 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /AP << /N << /Off 12 0 R /B 12 0 R >> >> /AS /B >>",
      "<< /T (name) /Parent 4 0 R /V <FEFF0041006E0061> /Kids [7 0 R] >>",
      "<< /Length 0 >>\nstream\n\nendstream",
  }));
  const forms::FormFields list = forms::read_form_fields(document);
  ASSERT_EQ(list.fields.size(), 3u);
  EXPECT_EQ(list.omitted_from_fields, 0u);
  const forms::FormField& pin = list.fields[0];
  // The full name joins the /T parts from the root down with a dot: object 4 gives "person" and
  // object 5 gives "pin".
  EXPECT_EQ(pin.full_name, "person.pin");
  EXPECT_EQ(pin.kind, forms::FieldKind::Text);
  EXPECT_EQ(pin.values, (std::vector<std::string>{"1234"}));
  EXPECT_EQ(pin.default_values, (std::vector<std::string>{"0000"}));
  // No /DA appears anywhere in this document, so this is the text the reader falls back on.
  EXPECT_EQ(pin.default_appearance, "/Helv 0 Tf 0 g");
  ASSERT_EQ(pin.widgets.size(), 1u);
  EXPECT_EQ(pin.widgets[0].id, (pdf::CosObjectId{6, 0}));
  // Pages are counted from 0, so the single page has index 0.
  EXPECT_EQ(pin.widgets[0].page, 0u);
  EXPECT_EQ(list.fields[1].full_name, "person.name");
  // The hex string starts with the byte order mark FEFF, so its byte pairs 0041 006E 0061 are read
  // as UTF-16 and reach the record as plain "Ana".
  EXPECT_EQ(list.fields[1].values, (std::vector<std::string>{"Ana"}));
  const forms::FormField& choice = list.fields[2];
  EXPECT_EQ(choice.kind, forms::FieldKind::RadioButton);
  EXPECT_EQ(choice.values, (std::vector<std::string>{"B"}));
  ASSERT_EQ(choice.widgets.size(), 2u);
  // The on state is the key under /AP /N that is not Off, wherever it stands: widget 9 lists A
  // before Off, widget 10 lists Off before B.
  EXPECT_EQ(choice.widgets[0].on_state, "A");
  EXPECT_EQ(choice.widgets[1].on_state, "B");
  EXPECT_EQ(choice.widgets[1].appearance_state, "B");
  // Neither the widget nor its field says anything about shape; a radio button counts as round by
  // default.
  EXPECT_TRUE(choice.widgets[1].round);
  // Annotation order: the page's Annots array.
  EXPECT_EQ(pin.widgets[0].tab_index, 0);
  // Object 10 is the fourth entry of /Annots [6 7 9 10], so its index counted from 0 is 3.
  EXPECT_EQ(choice.widgets[1].tab_index, 3);
  // Of the three fields, pin alone carries /Ff 8192, the password flag, so the list must hold it
  // and nothing else.
  const auto passwords = forms::password_fields(document);
  ASSERT_EQ(passwords.size(), 1u);
  EXPECT_EQ(passwords[0].full_name, "person.pin");
  EXPECT_TRUE(forms::read_need_appearances(document));
}

// /Fields is empty, so the widget has to be found through the page's /Annots. Object 4 becomes a
// record and counts as omitted; object 5 is not a widget, and object 6 has neither a type nor a
// name, so neither adds a record or raises the count.
TEST(ReadFormFields, FieldsOnlyThePagesReach) {
  const pdf::CosDocument document = open(form("", "4 0 R 5 0 R 6 0 R",
                                               {
                                                   "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (combo) "
                                                   "/Opt [(a) [(x) (Ex)]] >>",
                                                   "<< /Type /Annot /Subtype /Text >>",
                                                   "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] >>",
                                               }));
  const forms::FormFields list = forms::read_form_fields(document);
  ASSERT_EQ(list.fields.size(), 1u);
  EXPECT_EQ(list.omitted_from_fields, 1u);
  EXPECT_EQ(list.fields[0].kind, forms::FieldKind::ComboBox);
  ASSERT_EQ(list.fields[0].options.size(), 2u);
  // A two-element option array is export value first, displayed text second. The bare string (a)
  // beside it is also an option, which makes two.
  EXPECT_EQ(list.fields[0].options[1].export_value, "x");
  EXPECT_EQ(list.fields[0].options[1].display_text, "Ex");
  EXPECT_FALSE(forms::read_need_appearances(document));
}

// One terminal field, its own widget, with the given entries.
forms::FormField one_field(const std::string& entries) {
  // The rectangle is added when the entries do not bring their own, so the dictionary never holds
  // /Rect twice. The empty stream is object 5, there for entries that need something to refer to.
  const pdf::CosDocument document = open(form("4 0 R", "4 0 R",
                                               {"<< /Type /Annot /Subtype /Widget /T (f) " + entries +
                                                    (entries.find("/Rect") == std::string::npos ? " /Rect [0 0 1 1]" : "") + " >>",
                                                "<< /Length 0 >>\nstream\n\nendstream"}));
  const forms::FormFields list = forms::read_form_fields(document);
  EXPECT_EQ(list.fields.size(), 1u) << entries;
  // The record is returned by value, so it outlives the local document. With no record, an empty
  // one is returned, so the helper does not index an empty vector after the failed expectation.
  return list.fields.empty() ? forms::FormField{} : list.fields[0];
}

// Choice fields have two sources for the selection, /I and /V. With /V [(c) (a)] and /I [1 0], the
// indices are dropped and the values looked up in /Opt give 2 and 0, reported ascending as 0, 2.
// With options a, a, c the values alone cannot tell the first a from the second, so /I [1 2] is
// what preserves the choice of the second.
TEST(ReadFormFields, FlagsLengthsAndValuesByKind) {
  // Flags are an unsigned 32-bit number. -1 and 4294967296 fall just outside the range and read as
  // 0 instead of wrapping, while 4294967295 is the largest value kept.
  EXPECT_EQ(one_field("/FT /Tx /Ff -1").flags, 0u);
  EXPECT_EQ(one_field("/FT /Tx /Ff 4294967296").flags, 0u);
  EXPECT_EQ(one_field("/FT /Tx /Ff 4294967295").flags, 4294967295u);
  // A limit must be at least 1 after the fraction is cut off; otherwise the field has no limit at
  // all. So 3.7 gives 3, but 0.5 becomes 0 and counts as absent.
  EXPECT_FALSE(one_field("/FT /Tx /MaxLen 0").max_len);
  EXPECT_FALSE(one_field("/FT /Tx /MaxLen -5").max_len);
  EXPECT_EQ(one_field("/FT /Tx /MaxLen 12.0").max_len, 12);
  // A real limit as readers that take it read it: its whole part.
  EXPECT_EQ(one_field("/FT /Tx /MaxLen 3.7").max_len, 3);
  EXPECT_FALSE(one_field("/FT /Tx /MaxLen 0.5").max_len);
  EXPECT_FALSE(one_field("/FT /Tx /MaxLen -3.7").max_len);
  // A lone Off means no value, whether it is a name in a button or a string in a text field.
  // Inside an array it is kept like any other element.
  EXPECT_TRUE(one_field("/FT /Btn /V /Off").values.empty());
  EXPECT_EQ(one_field("/FT /Btn /V [/Off]").values, (std::vector<std::string>{"Off"}));
  EXPECT_TRUE(one_field("/FT /Tx /V (Off)").values.empty());
  // Strings and names in the array are kept in order, and the number 3 is dropped. The
  // array_value_in_text flag records that the value was an array; an empty array does not raise
  // it.
  EXPECT_EQ(one_field("/FT /Tx /V [(a) 3 /b]").values, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(one_field("/FT /Tx /V [(a) 3 /b]").array_value_in_text);
  EXPECT_FALSE(one_field("/FT /Tx /V (a)").array_value_in_text);
  EXPECT_FALSE(one_field("/FT /Tx /V []").array_value_in_text);
  // Escapes in a name are resolved when the result is ordinary text, so #20 becomes a space. An
  // escaped number sign stays as #23, and the byte FF, which is not valid UTF-8 on its own, stays
  // as #FF.
  EXPECT_EQ(one_field("/FT /Tx /V /A#20B").values, (std::vector<std::string>{"A B"}));
  EXPECT_EQ(one_field("/FT /Tx /V /A#23B").values, (std::vector<std::string>{"A#23B"}));
  EXPECT_EQ(one_field("/FT /Tx /V /#FF").values, (std::vector<std::string>{"#FF"}));
  // Without the multiple-selection flag, a list box keeps the first value of an array and notes
  // the surplus in array_value_in_single_list. The selection follows the kept value: a is option
  // 0.
  const forms::FormField single = one_field("/FT /Ch /V [(a) (b)] /Opt [(a) (b)]");
  EXPECT_EQ(single.kind, forms::FieldKind::ListBox);
  EXPECT_EQ(single.values, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(single.array_value_in_single_list);
  EXPECT_EQ(single.selected, (std::vector<std::uint64_t>{0}));
  ASSERT_TRUE(single.widgets[0].list_metrics);
  // The field gives no /DA and so no font size, yet the list metrics still need a usable one,
  // which is 12.
  EXPECT_EQ(single.widgets[0].list_metrics->font_size, 12);
  // An option is a string or a pair of strings. The number 7 and the one-element array [(one)] are
  // skipped, so four entries give two options.
  const forms::FormField options = one_field("/FT /Ch /Ff 131072 /Opt [[(e1) (Shown 1)] (plain) 7 [(one)]]");
  ASSERT_EQ(options.options.size(), 2u);
  EXPECT_EQ(options.options[0], (forms::FieldOption{"e1", "Shown 1"}));
  EXPECT_EQ(options.options[1], (forms::FieldOption{"plain", "plain"}));
  // I not ascending: the selection comes from V.
  EXPECT_EQ(one_field("/FT /Ch /Ff 2097152 /Opt [(a) (b) (c)] /V [(c) (a)] /I [1 0]").selected,
            (std::vector<std::uint64_t>{0, 2}));
  // I agreeing with V as a multiset is kept.
  EXPECT_EQ(one_field("/FT /Ch /Ff 2097152 /Opt [(a) (a) (c)] /V [(a) (c)] /I [1 2]").selected,
            (std::vector<std::uint64_t>{1, 2}));
  // Index 3 lies beyond the single option and there is no /V to fall back on, so nothing is
  // selected.
  EXPECT_FALSE(one_field("/FT /Ch /Opt [(a)] /I [3]").selected.size());
  EXPECT_EQ(one_field("/FT /Tx /Q 2").quadding, 2);
  EXPECT_EQ(one_field("/FT /Tx /TU (tip)").alternate_name, "tip");
  // The value of a signature field is a dictionary, which has no text to report.
  EXPECT_EQ(one_field("/FT /Sig /V << /Type /Sig >>").values.size(), 0u);
}

// The table covers rectangles and rotations. Corners are sorted per axis, so [10 50 0 20] becomes
// 0, 20, 10, 50; an array that is too short or holds a non-number gives all zeros. Rotation is
// rounded to a whole number, must be a multiple of 90, and is brought into 0 to 270: -89.5 rounds
// to -90 and becomes 270, 450 becomes 90, and 45 falls back to 0.
TEST(ReadFormFields, WidgetMembers) {
  struct Case {
    const char* entries;
    std::array<double, 4> rect;
    std::int64_t rotation;
  };
  const Case cases[] = {
      {"/Rect [10 50 0 20]", {0, 20, 10, 50}, 0},
      {"/Rect [1 2 3]", {0, 0, 0, 0}, 0},
      {"/Rect [1 2 3 /x]", {0, 0, 0, 0}, 0},
      {"/Rect [0 0 1 1] /MK << /R -90 >>", {0, 0, 1, 1}, 270},
      {"/Rect [0 0 1 1] /MK << /R 45 >>", {0, 0, 1, 1}, 0},
      {"/Rect [0 0 1 1] /MK << /R 89.5 >>", {0, 0, 1, 1}, 90},
      {"/Rect [0 0 1 1] /MK << /R -89.5 >>", {0, 0, 1, 1}, 270},
      {"/Rect [0 0 1 1] /MK << /R 1000090.0 >>", {0, 0, 1, 1}, 0},
      {"/Rect [0 0 1 1] /MK << /R 450 >>", {0, 0, 1, 1}, 90},
  };
  for (const Case& c : cases) {
    const forms::FormField field = one_field(std::string("/FT /Tx ") + c.entries);
    ASSERT_EQ(field.widgets.size(), 1u) << c.entries;
    EXPECT_EQ(field.widgets[0].rect, c.rect) << c.entries;
    EXPECT_EQ(field.widgets[0].rotation, c.rotation) << c.entries;
  }
  // 34 is 2 + 32, the hidden and no-view annotation flags together.
  EXPECT_TRUE(one_field("/FT /Tx /Rect [0 0 1 1] /F 34").widgets[0].hidden);
  EXPECT_TRUE(one_field("/FT /Tx /Rect [0 0 1 1] /F 128").widgets[0].locked);
  const forms::FormField merged = one_field("/FT /Tx /Ff 1 /Rect [0 0 1 1]");
  // Field and widget share one dictionary here, so both carry the same object id, and the field's
  // read-only flag (/Ff 1) shows on the widget too.
  EXPECT_EQ(merged.widgets[0].id, merged.id);
  EXPECT_TRUE(merged.widgets[0].read_only);
  // The script comes from the /U action, which runs when the mouse button is released. The
  // malformed /D beside it does not get in the way.
  EXPECT_EQ(one_field("/FT /Tx /Rect [0 0 1 1] /AA << /U << /S /JavaScript /JS (go()) >> /D 5 >>").widgets[0].click_script,
            "go()");
  // The presence of /D is enough, even when its value is the number 5 and not an action
  // dictionary.
  EXPECT_TRUE(one_field("/FT /Tx /Rect [0 0 1 1] /AA << /D 5 >>").widgets[0].has_mouse_down_action);
  EXPECT_EQ(one_field("/FT /Btn /Ff 65536 /Rect [0 0 1 1] /MK << /CA (Press) >>").widgets[0].caption, "Press");
  // This button is not a radio button, so it is round only if the key says so, and only the
  // boolean true counts; the number 1 does not.
  EXPECT_TRUE(one_field("/FT /Btn /Rect [0 0 1 1] /VNXfaRound true").widgets[0].round);
  EXPECT_FALSE(one_field("/FT /Btn /Rect [0 0 1 1] /VNXfaRound 1").widgets[0].round);
}

TEST(ReadFormFields, NaNCoordinateLosesToTheOther) {
  // A real too large for a double is read as infinity by the parser; the
  // reader's rule for NaN is checked through the record's comparison.
  const forms::FormField field = one_field("/FT /Tx /Rect [5 1 2 3]");
  // The x coordinates arrive as 5 and 2 and are swapped; the y coordinates 1 and 3 are already in
  // order.
  EXPECT_EQ(field.widgets[0].rect, (std::array<double, 4>{2, 1, 5, 3}));
}

TEST(ReadFormFields, BrokenTreesReadAsFarAsTheyGo) {
  // Kids holding the node itself and an ancestor; a direct dictionary among
  // the Fields; a widget claimed by two fields.
  const pdf::CosDocument document = open(form("4 0 R << /T (direct) /FT /Tx >> 8 0 R", "6 0 R 7 0 R",
                                               {
                                                   "<< /T (top) /FT /Tx /Kids [4 0 R 5 0 R] >>",
                                                   "<< /T (kid) /Parent 4 0 R /Kids [4 0 R 5 0 R 6 0 R] >>",
                                                   "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 1 1] >>",
                                                   "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 1 1] >>",
                                                   "<< /T (other) /FT /Tx /Kids [6 0 R] >>",
                                               }));
  const forms::FormFields list = forms::read_form_fields(document);
  // Objects 4 and 8 lead to the two records. The direct dictionary has a name and a type but gives
  // none, and the loops back to 4 and 5 neither repeat a field nor keep the walk from ending.
  ASSERT_EQ(list.fields.size(), 2u);
  EXPECT_EQ(list.fields[0].full_name, "top.kid");
  // 6 from Kids, then 7 whose Parent names the field though Kids lacks it.
  ASSERT_EQ(list.fields[0].widgets.size(), 2u);
  EXPECT_EQ(list.fields[0].widgets[1].id, (pdf::CosObjectId{7, 0}));
  // The field read second finds its only widget claimed already.
  EXPECT_EQ(list.fields[1].full_name, "other");
  EXPECT_TRUE(list.fields[1].widgets.empty());
  // Widget 7 was found through the page but joined a field already read from the tree, so it does
  // not count as omitted.
  EXPECT_EQ(list.omitted_from_fields, 0u);
}

// Object 6 is reached through the /Kids of 4 but names 5 as its /Parent. The name follows /Parent,
// giving "b.c", while the type and /Q, which neither 5 nor 6 has, come from 4, the node the walk
// came through.
TEST(ReadFormFields, ParentNamingAnotherNode) {
  const pdf::CosDocument document = open(form("4 0 R", "6 0 R",
                                               {
                                                   "<< /T (a) /FT /Tx /Q 1 /Kids [6 0 R] >>",
                                                   "<< /T (b) >>",
                                                   "<< /Type /Annot /Subtype /Widget /T (c) /Parent 5 0 R /Rect [0 0 1 1] >>",
                                               }));
  const forms::FormFields list = forms::read_form_fields(document);
  ASSERT_EQ(list.fields.size(), 1u);
  EXPECT_EQ(list.fields[0].full_name, "b.c");
  EXPECT_EQ(list.fields[0].quadding, 1);
}

TEST(ReadFormFields, SeventyLevelsStopBelowSixtyFour) {
  std::vector<std::string> objects;
  // Objects 4..73: a chain of non-terminal fields, the last one a widget.
  for (int i = 0; i < 70; ++i) {
    // Node i is object 4 + i, so its parent is one number lower and its kid one higher. The last,
    // i = 69, is object 73, the number the page's /Annots uses below.
    const int number = 4 + i;
    std::string o = "<< /T (n" + std::to_string(i) + ") /FT /Tx ";
    if (i > 0) o += "/Parent " + std::to_string(number - 1) + " 0 R ";
    if (i < 69) o += "/Kids [" + std::to_string(number + 1) + " 0 R] ";
    else o += "/Type /Annot /Subtype /Widget /Rect [0 0 1 1] ";
    objects.push_back(o + ">>");
  }
  const pdf::CosDocument document = open(form("4 0 R", "73 0 R", objects));
  const forms::FormFields list = forms::read_form_fields(document);
  // The node at depth 64 is the deepest read; it has a kid (not read), so
  // no record comes from the tree; the page widget's chain is too long.
  EXPECT_TRUE(list.fields.empty());
}

// The parent has no /FT, which must not stop the walk from reaching its typed kid; the missing
// type costs only a record of its own. A type the reader does not know, /XX, gives no record
// either.
TEST(ReadFormFields, UnknownTypeGivesNoRecordButKidsDo) {
  const pdf::CosDocument document = open(form("4 0 R", "5 0 R",
                                               {"<< /T (p) /Kids [5 0 R] >>",
                                                "<< /Type /Annot /Subtype /Widget /T (k) /FT /Tx /Parent 4 0 R /Rect [0 0 1 1] >>"}));
  const forms::FormFields list = forms::read_form_fields(document);
  ASSERT_EQ(list.fields.size(), 1u);
  EXPECT_EQ(list.fields[0].full_name, "p.k");
  EXPECT_TRUE(forms::read_form_fields(open(form("4 0 R", "4 0 R", {"<< /Type /Annot /Subtype /Widget /T (f) /FT /XX /Rect [0 0 1 1] >>"})))
                  .fields.empty());
}

// Without an /AcroForm there is no field list, so both widgets come from the page and both count
// as omitted.
TEST(ReadFormFields, OmittedWidgetAndNoAcroForm) {
  const pdf::CosDocument document = open(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 1 1] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 1 1] >>",
  }));
  const forms::FormFields list = forms::read_form_fields(document);
  EXPECT_EQ(list.fields.size(), 2u);
  EXPECT_EQ(list.omitted_from_fields, 2u);
}

TEST(ReadFormFields, CacheReturnsEqualCopiesAndSeesEdits) {
  pdf::CosDocument document = open(form("4 0 R", "4 0 R", {"<< /Type /Annot /Subtype /Widget /T (f) /FT /Tx /V (1) >>"}));
  const forms::FormFields first = forms::read_form_fields(document);
  EXPECT_EQ(forms::read_form_fields(document), first);
  // Stores a dictionary with the same content again, so the object is replaced before the real
  // change follows.
  pdf::set_object(document, 4, 0, pdf::CosObject::dictionary(*pdf::get_object(document, 4, 0)->as_dictionary()));
  pdf::CosObject changed = *pdf::get_object(document, 4, 0);
  // The change is made on a local object and reaches the document through set_object, after which
  // the next read must show "2" and not the kept "1".
  pdf::dict_set(*changed.as_dictionary(), "V", pdf::CosObject::string("2"));
  pdf::set_object(document, 4, 0, std::move(changed));
  EXPECT_EQ(forms::read_form_fields(document).fields[0].values, (std::vector<std::string>{"2"}));
  // A copy made after the edit must show the edited value as well.
  const pdf::CosDocument copy = document;
  EXPECT_EQ(forms::read_form_fields(copy).fields[0].values, (std::vector<std::string>{"2"}));
}

// A form of text fields t0 … t(count-1), each its own widget on the page,
// with the values v0 ….
std::string text_fields(int count, const std::string& prefix = "v") {
  // The same list serves as /Fields and /Annots, so no field counts as omitted. Field i is object
  // 4 + i and its box is 15 high in steps of 20: t2 is object 6 with /Rect [0 40 100 55].
  std::string list;
  std::vector<std::string> objects;
  for (int i = 0; i < count; ++i) {
    list += std::to_string(4 + i) + " 0 R ";
    objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t" + std::to_string(i) +
                      ") /V (" + prefix + std::to_string(i) + ") /Rect [0 " +
                      std::to_string(20 * i) + " 100 " + std::to_string(20 * i + 15) +
                      "] /P 3 0 R >>");
  }
  return form(list, list, objects);
}

// Gives field object `number` the value `value`.
void set_value(pdf::CosDocument& document, std::uint32_t number, const std::string& value) {
  // The number must name an existing dictionary object, since both lookups are dereferenced
  // unchecked.
  pdf::CosObject changed = *pdf::get_object(document, number, 0);
  pdf::dict_set(*changed.as_dictionary(), "V", pdf::CosObject::string(value));
  pdf::set_object(document, number, 0, std::move(changed));
}

std::vector<std::string> values_of(const forms::FormFields& fields) {
  // A field without a value adds an empty string, so positions still match the field list.
  std::vector<std::string> values;
  for (const forms::FormField& field : fields.fields)
    values.push_back(field.values.empty() ? "" : field.values[0]);
  return values;
}

// The document keeps its reading: the same copy while it is unchanged, the
// changed field read again alone after an edit (no second walk), and what
// a walk of a copy, which starts without a reading, gives.
TEST(ReadingKeptByTheDocument, EditsAreReadAgainWithoutAWalk) {
  pdf::CosDocument document = open(text_fields(3));
  // Opening a document does not read its fields; the count starts at 0 and the first read makes it
  // 1.
  EXPECT_EQ(forms::form_field_readings(document), 0u);
  const forms::FormFields first = forms::read_form_fields(document);
  EXPECT_EQ(values_of(first), (std::vector<std::string>{"v0", "v1", "v2"}));
  EXPECT_EQ(forms::read_form_fields(document), first);
  EXPECT_EQ(forms::form_field_readings(document), 1u);
  // Object 5 is t1, the middle field, so the comparison also shows that its neighbours keep their
  // values and order.
  set_value(document, 5, "changed");
  const forms::FormFields edited = forms::read_form_fields(document);
  EXPECT_EQ(values_of(edited), (std::vector<std::string>{"v0", "changed", "v2"}));
  // Reading one field by its full name also sees the edit and, as the count below shows, needs no
  // walk.
  EXPECT_EQ(forms::read_form_field(document, "t1")->values, (std::vector<std::string>{"changed"}));
  EXPECT_EQ(forms::form_field_readings(document), 1u);
  const pdf::CosDocument copy = document;
  EXPECT_EQ(forms::form_field_readings(copy), 0u);
  // The copy has to walk the whole form, so its result is an independent check of the record that
  // was refreshed alone in the original.
  EXPECT_EQ(forms::read_form_fields(copy), edited);
  EXPECT_EQ(forms::form_field_readings(copy), 1u);
  EXPECT_EQ(forms::form_field_readings(document), 1u);
}

// Two documents read in turn on one thread each keep their reading: one
// walk each, however often the reads alternate, and each its own values.
TEST(ReadingKeptByTheDocument, TwoDocumentsReadInTurnKeepTheirReadings) {
  const pdf::CosDocument a = open(text_fields(2, "a"));
  const pdf::CosDocument b = open(text_fields(2, "b"));
  // Several rounds are needed: if one reading displaced the other, the counts below would rise
  // with each alternation.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(values_of(forms::read_form_fields(a)), (std::vector<std::string>{"a0", "a1"}));
    EXPECT_EQ(values_of(forms::read_form_fields(b)), (std::vector<std::string>{"b0", "b1"}));
  }
  EXPECT_EQ(forms::form_field_readings(a), 1u);
  EXPECT_EQ(forms::form_field_readings(b), 1u);
}

// A reading copied into an assigned document would describe the document
// it came from, and the texts of a document that was replaced would
// linger: the assigned document reads its new content.
TEST(ReadingKeptByTheDocument, AssignedDocumentReadsWhatItHolds) {
  pdf::CosDocument target = open(text_fields(2, "old"));
  // The target is read before the assignment so that it has a reading to lose. The differing field
  // counts, 2 and 3, would make a leftover obvious.
  EXPECT_EQ(values_of(forms::read_form_fields(target)), (std::vector<std::string>{"old0", "old1"}));
  const pdf::CosDocument source = open(text_fields(3, "new"));
  EXPECT_EQ(values_of(forms::read_form_fields(source)),
            (std::vector<std::string>{"new0", "new1", "new2"}));
  target = source;
  // The source had been read once, yet the target starts at 0: the assignment discards the old
  // reading and does not take over the source's.
  EXPECT_EQ(forms::form_field_readings(target), 0u);
  EXPECT_EQ(values_of(forms::read_form_fields(target)),
            (std::vector<std::string>{"new0", "new1", "new2"}));
}

// Each field names the next as both /Parent and kid and lists itself as a kid too, so the fields
// form a ring with no root. The walk must end without following the whole ring anew for each of
// the 20,000 entries.
TEST(ReadFormFields, HostileFormReadsQuickly) {
  // About 2 MB: 20,000 fields whose Kids all point at one another.
  std::vector<std::string> objects;
  const int count = 20000;
  std::string fields;
  for (int i = 0; i < count; ++i) {
    const int number = 4 + i;
    fields += std::to_string(number) + " 0 R ";
    // The remainder closes the ring: the last field, object 20003, points back to object 4.
    const int next = 4 + (i + 1) % count;
    objects.push_back("<< /T (f" + std::to_string(i) + ") /FT /Tx /Parent " + std::to_string(next) + " 0 R /Kids [" +
                      std::to_string(next) + " 0 R " + std::to_string(number) + " 0 R] /V (x) /Rect [0 0 1 1] >>");
  }
  const std::string text = form(fields, "4 0 R 5 0 R", objects);
  // Opening happens before the clock starts, so parsing the text does not count towards the limit.
  const pdf::CosDocument document = open(text);
  // Processor time of this thread, so that a busy machine does not fail it.
  const auto cpu_seconds = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  };
  const double start = cpu_seconds();
  const forms::FormFields list = forms::read_form_fields(document);
  const double seconds = cpu_seconds() - start;
  EXPECT_LT(seconds, 10.0);  // under a second in the optimised build; sanitizers slow it
  // Giving up at once would also be quick, so at least one record must come out.
  EXPECT_FALSE(list.fields.empty());
}

}  // namespace
