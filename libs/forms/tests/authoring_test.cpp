// Setting values, button states, list scrolling, script changes, event
// scripts and redrawing one field's widgets.
#include "forms/button_appearance.hpp"
#include "forms/event_scripts.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/field_value_input.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/script_changes.hpp"
#include "forms/script_host.hpp"
#include "forms/set_field_value.hpp"
#include "forms/value_appearances.hpp"

#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;
using varnosta::pdf_testing::make_pdf;

// Objects: 1 catalog, 2 pages, 3 page, 4 AcroForm, 5.. fields.
std::vector<std::string> form_bodies(const std::string& extra_catalog = "") {
  // An object's number is its place in this list plus one: the first entry is object 1 and the
  // last is object 23. The references in the bodies and the numbers in the tests rely on that, so
  // an entry put in the middle renumbers what follows. Tests that need one more object push it at
  // the end, where it becomes 24, and tests that replace a body use the number minus one:
  // bodies[4] is object 5.
  return {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R " + extra_catalog + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 11 0 R 12 0 R "
      "13 0 R 14 0 R 15 0 R 16 0 R 18 0 R 19 0 R 20 0 R] >>",
      "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 13 0 R 14 0 R 15 0 R 16 0 R 18 0 R 19 0 R 20 0 R] "
      "/DR << /Font << /Helv 17 0 R >> >> /DA (/Helv 0 Tf 0 g) /CO [6 0 R] >>",
      // 5: a text field of five characters at most
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /MaxLen 5 /Rect [0 0 100 20] /P 3 0 R >>",
      // 6: a number with a range
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /Rect [0 30 100 50] /P 3 0 R "
      "/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);) >> "
      "/V << /S /JavaScript /JS (AFRange_Validate\\(true, 0, true, 100\\);) >> "
      "/C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", \"name\"\\);) >> >> >>",
      // 7: a date
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (when) /Rect [0 60 100 80] /P 3 0 R "
      "/AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"m/d/yyyy\"\\);) >> >> >>",
      // 8: a phone number
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (phone) /Rect [0 90 100 110] /P 3 0 R "
      "/AA << /F << /S /JavaScript /JS (AFSpecial_Format\\(2\\);) >> >> >>",
      // 9: a check box
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [0 120 20 140] /P 3 0 R "
      "/AP << /N << /Yes 21 0 R /Off 21 0 R >> >> >>",
      // 10: a radio group with two widgets that must keep a value
      "<< /FT /Btn /Ff 49152 /T (pick) /V /A /Kids [11 0 R 12 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /AS /A /Rect [0 150 20 170] /P 3 0 R "
      "/AP << /N << /A 21 0 R /Off 21 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /AS /Off /Rect [30 150 50 170] /P 3 0 R "
      "/AP << /N << /B 21 0 R /Off 21 0 R >> >> >>",
      // 13: a multi-select list box
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 2097152 /T (colours) /Opt [(red) (green) (blue) (grey)] "
      "/TI 0 /Rect [0 180 100 220] /P 3 0 R >>",
      // 14: an editable combo box
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 393216 /T (city) /Opt [[(po) (Porto)] (Lisboa)] "
      "/Rect [0 230 100 250] /P 3 0 R >>",
      // 15: a push button
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /MK << /CA (Go) >> /Rect [0 260 60 280] "
      "/P 3 0 R >>",
      // 16: a signed signature field
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /V 22 0 R /Rect [0 290 100 320] /P 3 0 R "
      "/AP << /N 21 0 R >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      // 18: a password field whose appearance is a stream object of its own
      "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 8192 /T (secret) /V (hunter2) /Rect [0 330 100 350] "
      "/P 3 0 R /AP << /N 23 0 R >> >>",
      // 19: a list box without MultiSelect
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 0 /T (one) /Opt [(a) (b)] /Rect [200 0 300 40] /P 3 0 R >>",
      // 20: an unsigned signature field
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (blank) /Rect [200 50 300 80] /P 3 0 R /MK << /R 90 >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
      "<< /Type /Sig /Contents <00> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Length 7 >>\nstream\n(*****)\nendstream",
  };
}

// Builds and parses the form anew on each call, so the changes a test makes to its document don't
// reach another one.
pdf::CosDocument form_document(const std::string& extra_catalog = "") {
  return varnosta::pdf_testing::open_text(make_pdf(form_bodies(extra_catalog)));
}

// Reads the whole form again and returns a copy of the field. The copy shows the document at the
// time of the call: after a write, call it again to see the new state. Changing the copy leaves
// the document alone, which several tests use to try out a flag or drop a rule.
forms::FormField field_named(const pdf::CosDocument& document, const std::string& name) {
  for (const forms::FormField& f : forms::read_form_fields(document).fields) {
    if (f.full_name == name) return f;
  }
  // This failure doesn't stop the test: the caller goes on with an empty field, so later
  // expectations may fail as well. The name is logged to point at the cause.
  ADD_FAILURE() << name;
  return {};
}

// The reference returned points into the object that holder keeps alive. It, and any pointer taken
// from it, must not be used after holder is gone or has been given to another call. A test that
// compares two dictionaries therefore needs two holders.
const pdf::CosDictionary& dict_of(const pdf::CosDocument& document, std::uint32_t number,
                                  pdf::SharedObject& holder) {
  holder = pdf::get_object(document, number, 0);
  // Static, because a reference to it is returned. With this fallback an object that is not a
  // dictionary behaves like one without keys, and get() gives a null pointer that callers can
  // test.
  static const pdf::CosDictionary empty;
  const pdf::CosDictionary* d = holder->dictionary_or_stream_dict();
  return d != nullptr ? *d : empty;
}

std::string text_of(const pdf::CosDocument& document, std::uint32_t number, const char* key) {
  pdf::SharedObject holder;
  const pdf::CosObject* v = dict_of(document, number, holder).get(key);
  if (v == nullptr) return "<none>";
  if (const pdf::CosString* s = v->as_string()) return pdf::decode_text_string(s->bytes);
  if (const pdf::CosName* n = v->as_name()) return "/" + n->bytes;
  if (const std::int64_t* i = v->as_integer()) return std::to_string(*i);
  if (const pdf::CosArray* a = v->as_array()) {
    std::string out = "[";
    for (const pdf::CosObject& item : *a) {
      // A blank follows each item, the last included, so indices 1 and 3 read "[1 3 ]". Items that
      // are neither integers nor strings add nothing: an array of references reads "[]", however
      // many it holds.
      if (item.as_integer()) out += std::to_string(*item.as_integer()) + " ";
      if (item.as_string()) out += pdf::decode_text_string(item.as_string()->bytes) + " ";
    }
    return out + "]";
  }
  return "<other>";
}

// Looks the field up again before setting it, so a run of calls on one document works on the
// result of the call before. The inert host stands in for a script engine. Reset is passed
// through; LockedWidgetsAndResetMode shows what it changes.
std::expected<void, forms::FormError> set(pdf::CosDocument& document, const std::string& name,
                                          const forms::FieldValueInput& value, bool reset = false) {
  return forms::af_format_validate(document, field_named(document, name), value, forms::inert_script_host(), reset);
}

// Folds success and error into one string, so a single comparison checks both whether a value was
// refused and the exact message, and a failing test prints the message.
std::string refusal(const std::expected<void, forms::FormError>& result) {
  return result ? std::string("<ok>") : forms::fmt_form_error(result.error());
}

TEST(FieldValueTexts, KindsAndInputs) {
  EXPECT_EQ(forms::fmt_field_kind(forms::FieldKind::RadioButton), "Radio");
  EXPECT_EQ(forms::fmt_field_kind(forms::FieldKind::ListBox), "List");
  EXPECT_EQ(forms::fmt_field_value_input(forms::CheckValue{true}), "Check(true)");
  // An empty RadioValue means no option selected, which is not the same as an option with an empty
  // name; the text keeps them apart as None and Some.
  EXPECT_EQ(forms::fmt_field_value_input(forms::RadioValue{}), "Radio(None)");
  EXPECT_EQ(forms::fmt_field_value_input(forms::RadioValue{"a"}), "Radio(Some(\"a\"))");
  EXPECT_EQ(forms::fmt_field_value_input(forms::WidgetValue{2}), "Widget(2)");
  EXPECT_EQ(forms::fmt_field_value_input(forms::ChoiceIndicesValue{{0, 2}}), "ChoiceIndices([0, 2])");
  // The input holds a quote, a backslash and a line feed; the text shows them as two characters
  // each, so it stays on one line and its end quote can't be mistaken.
  EXPECT_EQ(forms::fmt_field_value_input(forms::TextValue{"a\"b\\\n"}), "Text(\"a\\\"b\\\\\\n\")");
  EXPECT_EQ(forms::fmt_field_value_input(forms::ChoiceValue{{"x", "y"}}), "Choice([\"x\", \"y\"])");
  // The outcome when no script runs: the value comes back as it was given, accepted, with no field
  // changes and no message.
  const forms::ScriptOutcome outcome = forms::pass_through_format(forms::ScriptEvent::Validate, "v");
  EXPECT_EQ(outcome.value, "v");
  EXPECT_TRUE(outcome.accepted);
  EXPECT_TRUE(outcome.changes.empty());
  EXPECT_FALSE(outcome.message);
  EXPECT_FALSE(forms::inert_script_host().is_stopped());
}

// Checks what a typed text becomes: refused with an exact message, or stored in a form that may
// differ from what was typed.
TEST(SetFieldValue, TextRefusalsAndStoredTexts) {
  struct Case {
    const char* field;
    const char* typed;
    const char* result;  // "<ok>" or the refusal
    const char* stored;  // V afterwards, when accepted
  };
  // The limit on name counts characters, not bytes: the first text has five characters in six
  // bytes and fits. In "1,234.50" the comma separates thousands, and 1234.5 is over 100; in
  // "12,50" it is the decimal mark, giving 12.5. Blanks in amount clear the value, so no V is
  // left. 2024 is a leap year, so February 29 passes and the 30th doesn't, and the blanks around
  // the date are dropped.
  const Case cases[] = {
      {"name", "caf\xC3\xA9s", "<ok>", "caf\xC3\xA9s"},
      {"name", "sixsix", "name takes at most 5 characters", nullptr},
      {"amount", "1,234.50", "Invalid value: must be greater than or equal to 0 and less than or equal to 100.", nullptr},
      {"amount", "12,50", "<ok>", "12.5"},
      {"amount", "abc", "The value entered does not match the format of the field [ amount ]", nullptr},
      {"amount", "   ", "<ok>", "<none>"},
      {"when", "2/30/2024", "Invalid date/time: please ensure that the date/time exists. Field [ when ] should match format m/d/yyyy", nullptr},
      {"when", " 2/29/2024 ", "<ok>", "2/29/2024"},
      {"phone", "5551234567", "<ok>", "5551234567"},
      {"phone", "555123456", "The value entered does not match the format of the field [ phone ]", nullptr},
  };
  for (const Case& c : cases) {
    // A new document for each case: a value stored by one must not be there when the next looks at
    // V.
    pdf::CosDocument document = form_document();
    const auto result = set(document, c.field, forms::TextValue{c.typed});
    EXPECT_EQ(refusal(result), c.result) << c.field << " " << c.typed;
    // Object numbers as laid out in form_bodies; a field added to the cases needs its number here,
    // or it falls through to 8.
    const std::uint32_t number = std::string(c.field) == "name" ? 5 : std::string(c.field) == "amount" ? 6
                                 : std::string(c.field) == "when" ? 7 : 8;
    // For a refused text there is no stored value to compare, so the null pointer skips this
    // check.
    if (c.stored) {
      EXPECT_EQ(text_of(document, number, "V"), c.stored) << c.field << " " << c.typed;
    }
  }
  // 1,234.50 within a wider range is stored as its number.
  pdf::CosDocument document = form_document();
  forms::FormField amount = field_named(document, "amount");
  // Drops the range from the copy alone; the document still has its validate script. The value is
  // judged by the field passed in, so 1234.5 is no longer over the limit, while the number format
  // still applies and removes the comma and the last zero.
  amount.scripts.validate_range.reset();
  ASSERT_TRUE(forms::af_format_validate(document, amount, forms::TextValue{"1,234.50"}, forms::inert_script_host(), false));
  EXPECT_EQ(text_of(document, 6, "V"), "1234.5");
  // A lenient field stores what was typed.
  amount.scripts.xfa_date = true;
  ASSERT_TRUE(forms::af_format_validate(document, amount, forms::TextValue{"abc"}, forms::inert_script_host(), false));
  EXPECT_EQ(text_of(document, 6, "V"), "abc");
  // Blanks stay blanks on a field without a format.
  ASSERT_TRUE(set(document, "name", forms::TextValue{"   "}));
  // Compare amount above, where the same three blanks left no V: there the number format takes
  // them as an empty value.
  EXPECT_EQ(text_of(document, 5, "V"), "   ");
}

// A text field without the Multiline flag holds one line: the line breaks
// of a value given to it are stored as spaces (one for "\r\n"), as its
// appearance draws them, so that a viewer drawing the value itself shows
// the same line; the document is told which field. The character limit
// counts what is stored. A multi-line field keeps its breaks.
TEST(SetFieldValue, SingleLineFieldsStoreLineBreaksAsSpaces) {
  struct Case {
    const char* field;
    const char* typed;
    const char* stored;
    bool told;
  };
  // "ab\r\ncd" has six characters as typed and five as stored, so it passes the MaxLen of 5
  // because the pair counts as one space. In "a\nb\rc" a lone line feed and a lone carriage return
  // each give one space. "a b" needs no change, so nothing is reported.
  const Case cases[] = {
      {"one", "ab\r\ncd", "ab cd", true},
      {"one", "a\nb\rc", "a b c", true},
      {"one", "a b", "a b", false},
      {"secret", "x\ny", "x y", true},
      {"many", "one\r\ntwo", "one\r\ntwo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [5 0 R 6 0 R 7 0 R] >>",
        "<< /Fields [5 0 R 6 0 R 7 0 R] /DR << /Font << /Helv 8 0 R >> >> /DA (/Helv 10 Tf 0 g) >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (one) /MaxLen 5 /Rect [0 0 200 20] /P 3 0 R "
        ">>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 8192 /T (secret) /Rect [0 30 200 50] /P 3 0 "
        "R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4096 /T (many) /Rect [0 60 200 120] /P 3 0 R "
        ">>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    }));
    // Read before the value is set, but just its object number is used afterwards, and setting a
    // value doesn't change that.
    const forms::FormField field = field_named(document, c.field);
    ASSERT_TRUE(set(document, c.field, forms::TextValue{c.typed}));
    pdf::SharedObject holder;
    const pdf::CosObject* v = dict_of(document, field.id.number, holder).get("V");
    ASSERT_TRUE(v != nullptr && v->as_string() != nullptr);
    EXPECT_EQ(pdf::decode_text_string(v->as_string()->bytes), c.stored);
    // The notice is the field's full name followed by a fixed text. Counting exact matches shows
    // that it is given once and not repeated, and not given at all when the value had no line
    // break.
    const std::string notice = c.field + std::string(forms::one_line_value_notice);
    const auto& notices = document.notices();
    EXPECT_EQ(std::count(notices.begin(), notices.end(), notice), c.told ? 1 : 0);
    // What the appearance draws of a single-line value is the value stored.
    if (std::string(c.field) == "one") {
      // Using holder again releases the object that v points into, so v must not be read after
      // this.
      const pdf::CosObject* ap = dict_of(document, field.id.number, holder).get("AP");
      ASSERT_TRUE(ap != nullptr && ap->as_dictionary() != nullptr);
      const pdf::SharedObject normal =
          pdf::resolve_object(document, *ap->as_dictionary()->get("N"));
      ASSERT_TRUE(normal && normal->as_stream() != nullptr);
      // The content is decoded before the search, since an appearance stream may be stored
      // compressed and its text would not be found in the raw bytes.
      pdf::DecodeBudget budget = pdf::default_decode_budget();
      const auto bytes = pdf::decode_stream_budgeted(budget, document, *normal->as_stream());
      ASSERT_TRUE(bytes);
      const std::string content(bytes->begin(), bytes->end());
      // Looks for the value as one literal string shown by one Tj operator, for example "(ab cd)
      // Tj". This works because the test values have no parentheses or backslashes, which would be
      // escaped in the content.
      EXPECT_NE(content.find("(" + std::string(c.stored) + ") Tj"), std::string::npos) << content;
    }
  }
}

// All steps share one document and build on the steps before, so their order matters.
TEST(SetFieldValue, ButtonsAndChoices) {
  pdf::CosDocument document = form_document();
  // The words are matched without regard to case or to blanks around them. Setting No first makes
  // each word turn the box from off to on; otherwise the second word would find it on already and
  // prove nothing.
  for (const char* word : {"TRUE", " x ", "Checked", "Yes"}) {
    ASSERT_TRUE(set(document, "agree", forms::TextValue{"No"})) << word;
    EXPECT_EQ(text_of(document, 9, "AS"), "/Off");
    ASSERT_TRUE(set(document, "agree", forms::TextValue{word})) << word;
    EXPECT_EQ(text_of(document, 9, "AS"), "/Yes") << word;
    // The state written is the name the widget's normal appearance uses, here Yes, whatever word
    // was typed. V and AS must agree for the box to show its value.
    EXPECT_EQ(text_of(document, 9, "V"), "/Yes") << word;
  }
  EXPECT_EQ(refusal(set(document, "agree", forms::TextValue{"maybe"})), "agree is a check box: use true or false");
  ASSERT_TRUE(set(document, "agree", forms::CheckValue{false}));
  EXPECT_EQ(text_of(document, 9, "V"), "/Off");

  // The options listed are the on states of the group's two widgets, A and B; the field has no
  // list of its own.
  EXPECT_EQ(refusal(set(document, "pick", forms::TextValue{"C"})), "pick has no option C (options: A, B)");
  EXPECT_EQ(refusal(set(document, "pick", forms::RadioValue{})), "pick must keep one option selected");
  ASSERT_TRUE(set(document, "pick", forms::RadioValue{"B"}));
  // A radio group's value is on the parent, object 10, and the visible state on the widgets, 11
  // and 12. Choosing B must also turn A's widget off.
  EXPECT_EQ(text_of(document, 10, "V"), "/B");
  EXPECT_EQ(text_of(document, 11, "AS"), "/Off");
  EXPECT_EQ(text_of(document, 12, "AS"), "/B");
  EXPECT_EQ(refusal(set(document, "pick", forms::CheckValue{true})), "pick is a radio group: choose one of its options");
  // Widget positions count from zero in the value and from one in the message, so 5 is reported as
  // button 6.
  EXPECT_EQ(refusal(set(document, "pick", forms::WidgetValue{5})), "pick has no button 6 with an on state");
  ASSERT_TRUE(set(document, "pick", forms::WidgetValue{0}));
  EXPECT_EQ(text_of(document, 11, "AS"), "/A");

  ASSERT_TRUE(set(document, "colours", forms::ChoiceIndicesValue{{3, 1}}));
  EXPECT_EQ(text_of(document, 13, "I"), "[1 3 ]");
  EXPECT_EQ(text_of(document, 13, "V"), "[grey green ]");
  // Option positions are shown counting from one too: index 7 becomes option 8.
  EXPECT_EQ(refusal(set(document, "colours", forms::ChoiceIndicesValue{{7}})), "colours has no option 8 (it has 4)");
  EXPECT_EQ(refusal(set(document, "colours", forms::TextValue{"pink"})),
            "colours has no option pink (options: red, green, blue, grey)");
  EXPECT_EQ(refusal(set(document, "one", forms::ChoiceValue{{"a", "b"}})), "one takes a single value");
  EXPECT_EQ(refusal(set(document, "one", forms::CheckValue{true})), "one can't take Check(true)");
  ASSERT_TRUE(set(document, "city", forms::TextValue{"Faro"}));
  EXPECT_EQ(text_of(document, 14, "V"), "Faro");
  EXPECT_EQ(text_of(document, 14, "I"), "<none>");
  ASSERT_TRUE(set(document, "city", forms::TextValue{"Porto"}));
  EXPECT_EQ(text_of(document, 14, "V"), "po");
  EXPECT_EQ(text_of(document, 14, "I"), "[0 ]");

  // The remaining refusals depend on the kind of field or the kind of value and not on the text
  // itself.
  EXPECT_EQ(refusal(set(document, "go", forms::TextValue{"x"})), "go is a button; it has no value");
  EXPECT_EQ(refusal(set(document, "sig", forms::TextValue{"x"})),
            "sig is a signature field; sign it with Fill & Sign or a digital ID");
  EXPECT_EQ(refusal(set(document, "name", forms::CheckValue{true})), "name is a Text field and can't take Check(true)");
}

// A check box that has no appearance yet gets one drawn for the state it is
// set to, and shows it: the widget is on, as the value says, whether it is
// the field itself or one of two kids that turn on together.
TEST(SetFieldValue, CheckBoxesWithoutAppearancesShowTheStateSet) {
  // None of the three widgets has an AP. The first field is its own widget, object 5; the second
  // is object 8 with the widgets 6 and 7.
  pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R 6 0 R 7 0 R] >>",
      "<< /Fields [5 0 R 8 0 R] /DA (/ZaDb 0 Tf 0 g) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (bare) /V /Off /Rect [0 0 20 20] /P 3 0 R "
      "/MK << /CA (4) >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [30 0 50 20] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /AS /Off /Rect [60 0 80 20] /P 3 0 R >>",
      "<< /FT /Btn /T (pair) /Kids [6 0 R 7 0 R] >>",
  }));
  struct Case {
    const char* field;
    forms::FieldValueInput value;
    const char* state;  // V of the field and AS of each of its widgets
  };
  // The cases run on one document in this order. The first for each field meets widgets without an
  // appearance; the later ones meet those drawn by the case before, and must switch them off or on
  // again. An empty RadioValue turns a check box off.
  const Case cases[] = {
      {"bare", forms::CheckValue{true}, "/Yes"}, {"bare", forms::CheckValue{false}, "/Off"},
      {"bare", forms::TextValue{"Yes"}, "/Yes"}, {"pair", forms::CheckValue{true}, "/Yes"},
      {"pair", forms::RadioValue{}, "/Off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + forms::fmt_field_value_input(c.value));
    ASSERT_TRUE(set(document, c.field, c.value));
    const bool bare = std::string(c.field) == "bare";
    // V belongs to the field, which is object 5 for bare but the parent, object 8, for pair; AS is
    // checked on the widgets below.
    EXPECT_EQ(text_of(document, bare ? 5 : 8, "V"), c.state);
    for (const std::uint32_t widget :
         bare ? std::vector<std::uint32_t>{5} : std::vector<std::uint32_t>{6, 7}) {
      EXPECT_EQ(text_of(document, widget, "AS"), c.state) << widget;
      // The on state stays known while the box is off, because the drawn appearance still names
      // it. Without that name the box could not be turned on again by its state.
      EXPECT_EQ(field_named(document, c.field).widgets.front().on_state.value_or("<none>"), "Yes");
    }
  }
}

TEST(SetFieldValue, LockedWidgetsAndResetMode) {
  pdf::CosDocument document = form_document();
  forms::FormField pick = field_named(document, "pick");
  ASSERT_EQ(pick.widgets.size(), 2u);
  // Locks the widget in the copy only, so the copy itself, and not its name, has to be passed to
  // the calls below.
  pick.widgets[0].read_only = true;  // the widget that is on now
  // Choosing B would turn the locked widget off, which is a change to it; choosing A leaves it as
  // it is and is allowed.
  EXPECT_TRUE(forms::locked_widget_would_change(pick, std::string("B"), false, 0));
  EXPECT_FALSE(forms::locked_widget_would_change(pick, std::string("A"), false, 0));
  EXPECT_EQ(refusal(forms::af_format_validate(document, pick, forms::RadioValue{"B"}, forms::inert_script_host(), false)),
            "pick is read-only");
  // Reset mode writes the value and draws nothing.
  const std::size_t before = pdf::list_object_numbers(document).size();
  ASSERT_TRUE(set(document, "name", forms::TextValue{"abc"}, true));
  EXPECT_EQ(text_of(document, 5, "V"), "abc");
  EXPECT_EQ(pdf::list_object_numbers(document).size(), before);
  ASSERT_TRUE(set(document, "name", forms::TextValue{"abd"}));
  EXPECT_GT(pdf::list_object_numbers(document).size(), before);
}

TEST(ButtonStates, ChosenWidgetsAndListScrolling) {
  forms::FormField radio;
  radio.kind = forms::FieldKind::RadioButton;
  radio.values = {"A"};
  radio.widgets.resize(2);
  radio.widgets[0].on_state = "A";
  radio.widgets[1].on_state = "A";
  radio.widgets[1].appearance_state = "A";
  // Two widgets share the on state A. With the third argument false, the one already showing A is
  // picked, index 1, although index 0 was passed; with true the index passed is taken.
  EXPECT_EQ(forms::choose_radio_widget(radio, std::string("A"), false, 0), (std::pair<bool, std::size_t>{true, 1}));
  EXPECT_EQ(forms::choose_radio_widget(radio, std::string("A"), true, 0), (std::pair<bool, std::size_t>{true, 0}));
  // The first part of the result is false when no single widget is picked: here no option is
  // selected, and below the unison flag makes widgets with the same state turn on together. The
  // index passed comes back unchanged in both.
  EXPECT_EQ(forms::choose_radio_widget(radio, std::nullopt, false, 0), (std::pair<bool, std::size_t>{false, 0}));
  radio.flags = forms::field_flag_radios_in_unison;
  EXPECT_EQ(forms::choose_radio_widget(radio, std::string("A"), false, 1), (std::pair<bool, std::size_t>{false, 1}));

  forms::FieldWidget list;
  // The height leaves room for six rows: 6 × 13.8 = 82.8, plus 3 for the edges, is 85.8.
  list.rect = {0, 0, 100, 6 * 13.8 + 3};
  list.list_metrics = forms::ListBoxMetrics{0, 3, 13.8, 12};
  struct Case {
    std::int64_t top;
    std::vector<std::uint64_t> selected;
    std::size_t options;
    std::uint64_t expected;
  };
  // Six rows show. From top 0, rows 0 to 5 are in view, so row 8 needs top 3 (3 to 8). Rows 2 and
  // 12 don't fit together, and the first one selected becomes the top. From top 4, row 1 lies
  // above and becomes the top, while row 5 is in view and nothing moves. Without a selection the
  // top stays 0.
  const Case cases[] = {{0, {8}, 20, 3}, {0, {2, 12}, 20, 2}, {4, {1}, 20, 1}, {0, {}, 3, 0}, {4, {5}, 20, 4}};
  for (const Case& c : cases) {
    list.list_metrics->top_index = c.top;
    const auto top = forms::list_top_index(list, c.selected, c.options);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->second, c.expected) << c.top;
  }
  // An infinite height gives no usable row count. The result must still be a valid index: the
  // selected row 5 itself becomes the top.
  list.rect = {0, 0, 100, std::numeric_limits<double>::infinity()};
  list.list_metrics->top_index = 0;
  EXPECT_EQ(forms::list_top_index(list, std::vector<std::uint64_t>{5}, 20)->second, 5u);
  // A widget without list metrics has no scroll position, so there is no result at all instead of
  // a zero.
  EXPECT_FALSE(forms::list_top_index(forms::FieldWidget{}, std::vector<std::uint64_t>{1}, 3));
}

TEST(ScriptChanges, Colours) {
  using Entries = std::vector<std::string>;
  // Colours are converted to RGB: one grey component is used three times, and CMYK with full black
  // and no other ink gives 0, 0, 0.
  EXPECT_EQ(*forms::parse_script_colour(Entries{"G", "0.5"}), (forms::RgbColour{0.5, 0.5, 0.5}));
  EXPECT_EQ(*forms::parse_script_colour(Entries{"CMYK", "0", "0", "0", "1"}), (forms::RgbColour{0, 0, 0}));
  EXPECT_EQ(*forms::parse_script_colour(Entries{"RGB", " 1 ", "0", "-0"}), (forms::RgbColour{1, 0, 0}));
  // Transparent is a success that holds no colour, which is different from an error; hence the two
  // levels, the outer one dereferenced here.
  EXPECT_EQ(*forms::parse_script_colour(Entries{"T"}), std::nullopt);
  // The bad inputs in turn: a component missing, a colour space in lower case, values above and
  // below the range, no entries at all, and texts that a number parser might accept but that are
  // not plain finite decimals.
  for (const Entries& bad : {Entries{"RGB", "1", "0"}, Entries{"rgb", "1", "0", "0"}, Entries{"G", "1.5"},
                             Entries{"G", "-1"}, Entries{}, Entries{"G", "nan"}, Entries{"G", "0x1"}}) {
    const auto parsed = forms::parse_script_colour(bad);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(forms::fmt_form_error(parsed.error()),
              "JavaScript field colours must be T, G, RGB or CMYK arrays with finite components between 0 and 1");
  }
}

// Source names the field whose script asked for the changes. With the default empty name no field
// counts as the source, so its own value is not held back.
std::expected<void, forms::FormError> apply(pdf::CosDocument& document, std::vector<forms::ScriptFieldChange> changes,
                                            std::string source = "") {
  return forms::apply_script_field_changes(document, changes, source, std::nullopt, forms::inert_script_host());
}

// Only the name is set. The other members stay empty, and an empty member asks for no change, so a
// test fills in just what it is about.
forms::ScriptFieldChange change_of(const std::string& name) {
  forms::ScriptFieldChange change;
  change.name = name;
  return change;
}

TEST(ScriptChanges, AppliedInOrder) {
  pdf::CosDocument document = form_document();
  ASSERT_TRUE(apply(document, {}));

  // One bad colour anywhere: nothing is written.
  forms::ScriptFieldChange value = change_of("name");
  value.value = std::vector<std::string>{"new"};
  forms::ScriptFieldChange bad = change_of("city");
  bad.fill_color = std::vector<std::string>{"RGB", "2", "0", "0"};
  const std::size_t before = pdf::list_object_numbers(document).size();
  // The good change comes first in the list, so it would be written if the changes were checked
  // one at a time. Neither the value nor a new object may be there afterwards.
  EXPECT_FALSE(apply(document, {value, bad}));
  EXPECT_EQ(text_of(document, 5, "V"), "<none>");
  EXPECT_EQ(pdf::list_object_numbers(document).size(), before);

  // A missing field, the source field's own value, flags and display.
  forms::ScriptFieldChange missing = change_of("nobody");
  missing.value = std::vector<std::string>{"x"};
  forms::ScriptFieldChange own = change_of("when");
  own.value = std::vector<std::string>{"1/1/2024"};
  forms::ScriptFieldChange flags = change_of("name");
  flags.read_only = forms::FlagChange::Set;
  flags.required = forms::FlagChange::Set;
  flags.display = 1;
  // The whole list succeeds: the unknown field is skipped without an error, and so is the value
  // for "when", since that field is the source. The value and the flags for name are two separate
  // changes to one field, and both take effect.
  ASSERT_TRUE(apply(document, {missing, own, value, flags}, "when"));
  EXPECT_EQ(text_of(document, 7, "V"), "<none>");
  EXPECT_EQ(text_of(document, 5, "V"), "new");
  // Read-only is 1 and required is 2, so both together give 3. Display 1 gives F the bits for
  // hidden, 2, and print, 4, which add up to 6; display 2 below clears both.
  EXPECT_EQ(text_of(document, 5, "Ff"), "3");
  EXPECT_EQ(text_of(document, 5, "F"), "6");
  forms::ScriptFieldChange no_print = change_of("name");
  no_print.display = 2;
  ASSERT_TRUE(apply(document, {no_print}));
  EXPECT_EQ(text_of(document, 5, "F"), "0");

  // A field id that names another field's dictionary is skipped.
  forms::ScriptFieldChange other = change_of("name");
  // The id says object 6, which is amount, but the name says name. A change whose id and name
  // disagree is dropped without an error.
  other.field_id = pdf::CosObjectId{6, 0};
  other.value = std::vector<std::string>{"skip"};
  ASSERT_TRUE(apply(document, {other}));
  EXPECT_EQ(text_of(document, 5, "V"), "new");

  // Items: Opt rewritten, I gone, V kept; 10,001 refused.
  ASSERT_TRUE(set(document, "colours", forms::ChoiceIndicesValue{{1}}));
  forms::ScriptFieldChange items = change_of("colours");
  items.items = std::vector<std::pair<std::string, std::string>>{{"r", "Red"}, {"g", "g"}};
  ASSERT_TRUE(apply(document, {items}));
  EXPECT_EQ(text_of(document, 13, "I"), "<none>");
  EXPECT_EQ(text_of(document, 13, "V"), "green");
  items.items->assign(10001, {"a", "a"});
  EXPECT_EQ(refusal(apply(document, {items})), "a script may give a field at most 10000 items");
  // The limit is inclusive: 10000 items pass.
  items.items->resize(10000);
  EXPECT_TRUE(apply(document, {items}));
  forms::ScriptFieldChange not_choice = change_of("name");
  // An empty list still counts as a request to set items, so it is refused on a text field just as
  // a full one would be.
  not_choice.items = std::vector<std::pair<std::string, std::string>>{};
  EXPECT_EQ(refusal(apply(document, {not_choice})), "name is not a combo box or list box: it has no items to set");

  // Rectangles: only the first widget moves; bad ones are refused.
  forms::ScriptFieldChange rect = change_of("name");
  rect.rect = std::array<double, 4>{1, 2, 30, 40};
  ASSERT_TRUE(apply(document, {rect}));
  EXPECT_EQ(field_named(document, "name").widgets[0].rect, (std::array<double, 4>{1, 2, 30, 40}));
  // The first rectangle has its left edge, 5, right of its right edge, 1; the second is well
  // formed but far too large.
  for (const std::array<double, 4>& r : {std::array<double, 4>{5, 0, 1, 1}, std::array<double, 4>{0, 0, 1e8, 1}}) {
    rect.rect = r;
    EXPECT_EQ(refusal(apply(document, {rect})), "invalid script rectangle");
  }

  // Icons: a push button only, a handle below 2^48, a form XObject.
  forms::ScriptFieldChange icon = change_of("go");
  icon.button_icon = forms::IconChange::Set;
  // A handle carries the object number above its low 16 bits, so 22 shifted by 16 means object 22.
  // The range is checked first, then the object: 22 is a signature dictionary and is refused, 21
  // is a form XObject and is accepted.
  icon.button_icon_handle = std::uint64_t{1} << 48;
  EXPECT_EQ(refusal(apply(document, {icon})), "invalid button icon handle");
  icon.button_icon_handle = std::uint64_t{22} << 16;
  EXPECT_EQ(refusal(apply(document, {icon})), "button icon is not a form in this document");
  icon.button_icon_handle = std::uint64_t{21} << 16;
  ASSERT_TRUE(apply(document, {icon}));
  {
    pdf::SharedObject holder;
    const pdf::CosObject* mk = dict_of(document, 15, holder).get("MK");
    ASSERT_TRUE(mk && mk->as_dictionary());
    const pdf::CosObject* i = mk->as_dictionary()->get("I");
    ASSERT_TRUE(i && i->as_reference());
    EXPECT_EQ(i->as_reference()->number, 21u);
  }
  // The handle is still the valid one, so the refusal here comes from the kind of field alone.
  icon.name = "name";
  EXPECT_EQ(refusal(apply(document, {icon})), "icons require a push button");
  forms::ScriptFieldChange caption = change_of("name");
  caption.button_caption = "x";
  EXPECT_EQ(refusal(apply(document, {caption})), "name is not a push button");

  // Triggers: widget triggers share one action; an unknown one is refused.
  forms::ScriptFieldChange triggers = change_of("pick");
  triggers.actions = {{"OnFocus", "app.alert(1)"}, {"MouseEnter", "app.alert(2)"}};
  ASSERT_TRUE(apply(document, {triggers}));
  // Both dictionaries are compared in one expression, so each needs a holder of its own; a shared
  // one would release the first.
  pdf::SharedObject a;
  pdf::SharedObject b;
  const pdf::CosObject* aa0 = dict_of(document, 11, a).get("AA");
  const pdf::CosObject* aa1 = dict_of(document, 12, b).get("AA");
  ASSERT_TRUE(aa0 && aa1 && aa0->as_dictionary() && aa1->as_dictionary());
  EXPECT_EQ(*aa0->as_dictionary()->get("Fo"), *aa1->as_dictionary()->get("Fo"));
  triggers.actions = {{"OnHover", "x"}};
  EXPECT_EQ(refusal(apply(document, {triggers})), "unknown action trigger OnHover");

  // Look changes go through the property patch; a transparent text colour
  // alone asks for nothing.
  forms::ScriptFieldChange look = change_of("name");
  // The same change is used for the next steps, so the transparent text colour is still in it when
  // the border style is added.
  look.text_color = std::vector<std::string>{"T"};
  EXPECT_TRUE(apply(document, {look}));
  look.border_style = "wavy";
  EXPECT_EQ(refusal(apply(document, {look})), "unsupported borderStyle");
  look.border_style = "dashed";
  ASSERT_TRUE(apply(document, {look}));
  {
    pdf::SharedObject holder;
    const pdf::CosObject* bs = dict_of(document, 5, holder).get("BS");
    ASSERT_TRUE(bs && bs->as_dictionary());
    const pdf::CosObject* style = bs->as_dictionary()->get("S");
    ASSERT_TRUE(style && style->as_name());
    EXPECT_EQ(style->as_name()->bytes, "D");
  }
}

TEST(ScriptChanges, SharedLookObjectsAreSplit) {
  std::vector<std::string> bodies = form_bodies();
  // Index 4 is object 5 and index 13 is object 14. Both now refer to one MK, the object pushed
  // last as number 24, so a change made in place would colour both fields.
  bodies[4] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /MaxLen 5 /Rect [0 0 100 20] /P 3 0 R /MK 24 0 R >>";
  bodies[13] = "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 393216 /T (city) /Opt [(Porto)] /Rect [0 230 100 250] "
               "/P 3 0 R /MK 24 0 R >>";
  bodies.push_back("<< /BG [1 1 0] >>");
  pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf(bodies));
  forms::ScriptFieldChange fill = change_of("name");
  fill.fill_color = std::vector<std::string>{"G", "0.5"};
  // The other field keeps the yellow in a look of its own; the changed one
  // is grey.
  ASSERT_TRUE(apply(document, {fill}));
  // Gives the first background component, or -1 when there is none; colour components lie between
  // 0 and 1, so -1 can't be mistaken for one. It accepts an MK stored directly or by reference,
  // and a component written as a real or as an integer, as both occur after the split.
  const auto first_bg = [&](std::uint32_t number) {
    pdf::SharedObject holder;
    pdf::SharedObject mk_holder;
    const pdf::CosDictionary* mk =
        pdf::resolve_to_dictionary(document, dict_of(document, number, holder).get("MK"), mk_holder);
    if (mk == nullptr) return -1.0;
    const pdf::CosObject* bg = mk->get("BG");
    if (bg == nullptr || !bg->as_array() || bg->as_array()->empty()) return -1.0;
    const pdf::CosObject& value = bg->as_array()->front();
    if (const double* real = value.as_real()) return *real;
    if (const std::int64_t* integer = value.as_integer()) return static_cast<double>(*integer);
    return -1.0;
  };
  // The first component tells the colours apart: the yellow starts with 1 and the grey is 0.5.
  EXPECT_EQ(first_bg(14), 1.0);
  EXPECT_EQ(first_bg(5), 0.5);
  pdf::SharedObject holder;
  const pdf::CosObject* mk = dict_of(document, 14, holder).get("MK");
  // The MK of the untouched field is now a dictionary inside the field and no longer a reference
  // to the shared object.
  ASSERT_TRUE(mk && mk->as_dictionary());
}

TEST(EventScripts, ActionsAndCalculationOrder) {
  pdf::CosDocument document = form_document();
  const forms::FormField name = field_named(document, "name");
  // Event names are matched with their case: "format" is in the list and "Format" is refused.
  EXPECT_EQ(refusal(forms::set_field_event_script(document, name, "Format", std::string("x"))),
            "unknown field event Format (keystroke, format, validate, calculate, mouse_up)");
  // A calculate script also puts the field into the calculation order, at the end: CO held amount,
  // object 6, and now holds 6 and then 5.
  ASSERT_TRUE(forms::set_field_event_script(document, name, "calculate", std::string("event.value = 1;")));
  EXPECT_EQ(text_of(document, 4, "CO"), "[]");  // references only
  {
    const auto fields = forms::read_form_fields(document);
    const auto order = forms::array_of_key(document, {4, 0}, "CO");
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(*order[1].as_reference(), (pdf::CosObjectId{5, 0}));
  }
  // No script means remove it. The field leaves the calculation order too, so that CO doesn't name
  // a field with nothing to calculate. It is looked up again because the copy above was read
  // before the script was added.
  ASSERT_TRUE(forms::set_field_event_script(document, field_named(document, "name"), "calculate", std::nullopt));
  EXPECT_EQ(forms::array_of_key(document, {4, 0}, "CO").size(), 1u);
  // The only AA entry removed takes AA with it.
  pdf::SharedObject holder;
  EXPECT_EQ(dict_of(document, 5, holder).get("AA"), nullptr);
  // mouse_up: one action per widget.
  const std::size_t before = pdf::list_object_numbers(document).size();
  ASSERT_TRUE(forms::set_field_event_script(document, field_named(document, "pick"), "mouse_up", std::string("a()")));
  // Object 10 has two widgets, and each gets an action object of its own, hence two more objects.
  // Compare the triggers in AppliedInOrder, where the widgets share one.
  EXPECT_EQ(pdf::list_object_numbers(document).size(), before + 2);
  // Removing one event leaves the others in AA: the range is gone, the number format is still
  // read.
  ASSERT_TRUE(forms::set_field_event_script(document, field_named(document, "amount"), "validate", std::nullopt));
  EXPECT_EQ(field_named(document, "amount").scripts.validate_range, std::nullopt);
  EXPECT_TRUE(field_named(document, "amount").scripts.format.has_value());
}

TEST(RegenerateField, SignaturesUndrawnCharactersAndPdfa) {
  pdf::CosDocument document = form_document();
  // A signed signature keeps its appearance; a blank one gets a turned form.
  ASSERT_TRUE(forms::regenerate_field_appearance_by_name(document, "sig", std::nullopt, false, 0));
  pdf::SharedObject holder;
  EXPECT_EQ(*dict_of(document, 16, holder).get("AP"),
            pdf::CosObject::dictionary([] {
              pdf::CosDictionary ap;
              pdf::dict_set(ap, "N", pdf::CosObject::reference(21, 0));
              return ap;
            }()));
  // This field has no V and no AP, and its MK asks for a rotation of 90 degrees.
  ASSERT_TRUE(forms::regenerate_field_appearance_by_name(document, "blank", std::nullopt, false, 0));
  EXPECT_NE(dict_of(document, 20, holder).get("AP"), nullptr);
  EXPECT_EQ(refusal(forms::regenerate_field_appearance_by_name(document, "none", std::nullopt, false, 0)),
            "there is no field named none");

  // A character that neither Helv nor any fallback face draws: VNUndrawn and NeedAppearances.
  ASSERT_TRUE(set(document, "name", forms::TextValue{"\xF4\x8F\xBF\xBD"}));
  EXPECT_EQ(text_of(document, 5, "VNUndrawn"), "\xF4\x8F\xBF\xBD");
  EXPECT_TRUE(forms::read_need_appearances(document));
  // The marker describes the current value only, so a value that can be drawn must remove it.
  ASSERT_TRUE(set(document, "name", forms::TextValue{"ok"}));
  EXPECT_EQ(text_of(document, 5, "VNUndrawn"), "<none>");

  // Not in a document that declares PDF/A.
  std::vector<std::string> bodies = form_bodies("/Metadata 24 0 R");
  bodies.push_back("<< /Type /Metadata /Subtype /XML /Length 32 >>\nstream\n<x pdfaid:part=\"2\"/>            \nendstream");
  pdf::CosDocument pdfa = varnosta::pdf_testing::open_text(make_pdf(bodies));
  ASSERT_TRUE(set(pdfa, "name", forms::TextValue{"\xF4\x8F\xBF\xBD"}));
  // What could not be drawn is still recorded on the field here; just the document-wide request to
  // redraw is withheld.
  EXPECT_EQ(text_of(pdfa, 5, "VNUndrawn"), "\xF4\x8F\xBF\xBD");
  EXPECT_FALSE(forms::read_need_appearances(pdfa));
}

// A check box or radio widget without an appearance is drawn with the on
// state it is in, or that its check box value names, so that the state it
// shows has an appearance; Yes only when nothing names one.
TEST(RegenerateField, ButtonsWithoutAppearancesKeepTheirOnState) {
  struct Case {
    const char* widget;
    std::vector<std::string> states;
  };
  // Sim is found through AS or through V alone. Off names no on state, so Yes is used, as it is
  // when there is neither. In the last case the appearance already names Marcado, and that wins
  // over the Sim in V and AS.
  const Case cases[] = {
      {"/FT /Btn /T (box) /V /Sim /AS /Sim", {"Sim", "Off"}},
      {"/FT /Btn /T (box) /V /Sim", {"Sim", "Off"}},
      {"/FT /Btn /T (box) /V /Off /AS /Off", {"Yes", "Off"}},
      {"/FT /Btn /T (box)", {"Yes", "Off"}},
      {"/FT /Btn /Ff 49152 /T (box) /V /Norte /AS /Norte", {"Norte", "Off"}},
      {"/FT /Btn /T (box) /V /Sim /AS /Sim /AP << /N << /Marcado 6 0 R /Off 6 0 R >> >>", {"Marcado", "Off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget);
    // The AcroForm is written inside the catalog here, so the numbers differ from form_bodies: the
    // field is object 4 and the form used as an appearance is object 6.
    pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/ZaDb 0 Tf 0 g) >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
        std::string("<< /Type /Annot /Subtype /Widget /Rect [10 10 25 25] /P 3 0 R ") + c.widget + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 15 15] /Length 0 >>\nstream\n\nendstream",
    }));
    ASSERT_TRUE(forms::regenerate_field_appearance_by_name(document, "box", std::nullopt, false, 0));
    pdf::SharedObject holder;
    const pdf::CosObject* ap = dict_of(document, 4, holder).get("AP");
    ASSERT_NE(ap, nullptr);
    const pdf::SharedObject normal = pdf::resolve_object(document, *ap->as_dictionary()->get("N"));
    ASSERT_NE(normal->as_dictionary(), nullptr);
    std::vector<std::string> states;
    // Keys are collected in the order stored, and the comparison depends on it: the on state comes
    // first, then Off.
    for (const pdf::DictEntry& entry : normal->as_dictionary()->entries()) states.push_back(entry.key);
    EXPECT_EQ(states, c.states);
  }
}

TEST(RefreshValueAppearances, PasswordStreamsAreRedrawnInPlace) {
  pdf::CosDocument document = form_document();
  forms::FormField secret = field_named(document, "secret");
  const std::vector<std::string> none;
  // Empties the values in the copy alone; V in the document still has its text. The appearances
  // must follow the field passed in.
  secret.values = none;
  ASSERT_TRUE(forms::refresh_value_appearances(document, secret, none, forms::inert_script_host()));
  pdf::SharedObject holder;
  const pdf::CosObject* ap = dict_of(document, 18, holder).get("AP");
  ASSERT_TRUE(ap && ap->as_dictionary());
  // The reference still names object 23, so the stream was rewritten where it is and nothing is
  // left behind with the old look.
  EXPECT_EQ(ap->as_dictionary()->get("N")->as_reference()->number, 23u);
  const pdf::SharedObject stream = pdf::get_object(document, 23, 0);
  ASSERT_TRUE(stream->as_stream());
  // The stream in form_bodies has no Filter, so finding one shows that its contents were replaced.
  EXPECT_NE(pdf::dict_get_name(stream->as_stream()->dict, "Filter"), std::nullopt);

  // A look stream the password field shares with another field's widget is
  // left to that widget: the password's look goes to a new stream.
  std::vector<std::string> bodies = form_bodies();
  bodies[4] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (*****) /Rect [0 0 100 20] /P 3 0 R "
              "/AP << /N 23 0 R >> >>";
  pdf::CosDocument shared = varnosta::pdf_testing::open_text(make_pdf(bodies));
  forms::FormField typed = field_named(shared, "secret");
  typed.values = none;
  ASSERT_TRUE(forms::refresh_value_appearances(shared, typed, none, forms::inert_script_host()));
  // Points into the object in holder, which the lookup of object 5 below replaces, so it is
  // checked before that.
  const pdf::CosObject* own = dict_of(shared, 18, holder).get("AP")->as_dictionary()->get("N");
  ASSERT_TRUE(own && own->as_reference());
  EXPECT_NE(own->as_reference()->number, 23u);
  EXPECT_EQ(dict_of(shared, 5, holder).get("AP")->as_dictionary()->get("N")->as_reference()->number, 23u);
  const pdf::SharedObject kept = pdf::get_object(shared, 23, 0);
  ASSERT_TRUE(kept->as_stream());
  const std::span<const std::uint8_t> bytes = kept->as_stream()->data.bytes();
  // The seven bytes of the original stream are intact, so the other field's widget looks as it
  // did.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "(*****)");
}

TEST(FieldDictHelpers, ArraysReferencesAndOrder) {
  pdf::CosDocument document = form_document();
  EXPECT_EQ(forms::array_of_key(document, {4, 0}, "Fields").size(), 13u);
  EXPECT_TRUE(forms::array_of_key(document, {4, 0}, "Nope").empty());
  forms::remove_reference_from_key(document, {10, 0}, "Kids", {11, 0});
  EXPECT_EQ(forms::array_of_key(document, {10, 0}, "Kids").size(), 1u);
  // Object 5 has no Kids to begin with. The call still succeeds and leaves an empty array under
  // the key.
  forms::remove_reference_from_key(document, {5, 0}, "Kids", {11, 0});
  EXPECT_EQ(text_of(document, 5, "Kids"), "[]");
  // With no entries to set there is nothing to do, so a missing object is no error; with one entry
  // the same object is refused.
  EXPECT_TRUE(forms::set_dict_entries(document, {999, 0}, {}));
  EXPECT_EQ(refusal(forms::set_dict_entries(document, {999, 0}, {{"A", pdf::CosObject::integer(1)}})),
            "object 999 0 R is not a dictionary");
  // The widget, object 11, has no V itself; its parent, object 10, does. Object 5 has no parent,
  // so nothing is found.
  EXPECT_TRUE(forms::ancestor_has_key(document, {11, 0}, "V"));
  EXPECT_FALSE(forms::ancestor_has_key(document, {5, 0}, "V"));
  const std::vector<forms::ChoiceOption> options = {{"b", "Banana"}, {"a", "apple"}, {"c", "apple"}};
  // Compares options by the text shown, ignoring case: apple comes before Banana, though a plain
  // byte comparison would put the capital B first. Equal texts come before each other in neither
  // direction, which a sort needs from its comparison. An index past the end, 9 of 3, is handled
  // without reading the list and goes before the others.
  EXPECT_TRUE(forms::option_text_order(options, 1, 0));
  EXPECT_FALSE(forms::option_text_order(options, 1, 2));
  EXPECT_FALSE(forms::option_text_order(options, 2, 1));
  EXPECT_TRUE(forms::option_text_order(options, 9, 0));
}

}  // namespace
