// Field names and the tree, creating, deleting and copying fields, button
// pictures, filling and clearing by name, typed passwords, document and
// field scripts, and tab moves.
#include "forms/field_lifecycle.hpp"
#include "forms/field_patch.hpp"
#include "forms/field_tree.hpp"
#include "forms/form_fill.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/tab_order.hpp"

#include "pdf/structure_tree.hpp"
#include "pdf/text_string.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;
using varnosta::pdf_testing::make_pdf;
using varnosta::pdf_testing::open_text;

// Each body becomes the object whose number is its position counted from 1, so bodies[0] is object
// 1. The references written inside the bodies rely on this: adding a body in the middle of a list
// shifts the later numbers, and the references to them have to change as well.
pdf::CosDocument open_bodies(const std::vector<std::string>& bodies) { return open_text(make_pdf(bodies)); }

// A catalog (1), pages (2), three pages (3, 4, 5), the form (6), then the
// given field objects from 7 on.
pdf::CosDocument three_pages(const std::string& fields, const std::string& annots1,
                             const std::vector<std::string>& objects, const std::string& form_extra = "") {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [" + annots1 + "] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] >>",
      "<< /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) " + form_extra + " >>",
  };
  // Six fixed bodies come first, so objects[i] is object 7 + i. A test that passes three objects
  // refers to them as 7, 8 and 9.
  bodies.insert(bodies.end(), objects.begin(), objects.end());
  return open_bodies(bodies);
}

// Field and widget are merged in one dictionary here: /FT and /T belong to the field, /Rect and /P
// to the widget. /P is fixed to object 3, the first page, so list the result in that page's
// annotations. A name with an unbalanced parenthesis would break the string literal.
std::string widget(const std::string& name, const std::string& extra = "", const std::string& rect = "0 0 100 20") {
  return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /Rect [" + rect + "] /P 3 0 R " + extra + " >>";
}

// The dictionary comes back as a copy, because the pointer is into an object that this function's
// local handle keeps. The copy is a snapshot, so read it again after an edit. An object that is
// neither a dictionary nor a stream gives an empty dictionary, whose keys all read as missing.
pdf::CosDictionary dict(const pdf::CosDocument& document, std::uint32_t number) {
  const pdf::SharedObject object = pdf::get_object(document, number, 0);
  const pdf::CosDictionary* d = object->dictionary_or_stream_dict();
  return d != nullptr ? *d : pdf::CosDictionary{};
}

// The entry as short text: names with a slash, strings decoded, numbers,
// references as "N R", arrays bracketed.
std::string text_of(const pdf::CosDocument& document, const pdf::CosObject* value) {
  // A missing key has a text of its own, so a test can expect an entry to be gone with the same
  // comparison it uses for a value.
  if (value == nullptr) return "<none>";
  if (const auto* s = value->as_string()) return pdf::decode_text_string(s->bytes);
  if (const auto* n = value->as_name()) return "/" + n->bytes;
  if (const auto* i = value->as_integer()) return std::to_string(*i);
  // References are printed and not followed. That lets a test see whether an entry is still
  // indirect: "11 R" means the array stayed in object 11, while "[10 R]" would mean it was written
  // in place.
  if (const auto* r = value->as_reference()) return std::to_string(r->number) + " R";
  if (const auto* a = value->as_array()) {
    std::string out = "[";
    // The text starts as "[", so a length above 1 means an item is already there and a space is
    // due. Two references give "[9 R 10 R]", and an empty array gives "[]".
    for (const pdf::CosObject& item : *a) out += (out.size() > 1 ? " " : "") + text_of(document, &item);
    return out + "]";
  }
  if (value->as_dictionary() != nullptr) return "<<>>";
  return "<other>";
}

// The copied dictionary must be held in a local while text_of reads the value, since the pointer
// from get() points into it.
std::string entry(const pdf::CosDocument& document, std::uint32_t number, const char* key) {
  const pdf::CosDictionary d = dict(document, number);
  return text_of(document, d.get(key));
}

// The page index counts from 0 in reading order. at() throws for an index past the last page, so a
// wrong index fails the test and reads nothing out of bounds.
std::string page_annots(const pdf::CosDocument& document, std::size_t page) {
  const auto pages = forms::page_ids_in_order(document);
  return entry(document, pages.at(page).number, "Annots");
}

// The first match in reading order wins, so a second field of the same name is not reached. The
// pointer is into the fields argument: with a temporary argument it may be used only within the
// same full expression.
const forms::FormField* find(const forms::FormFields& fields, const std::string& name) {
  for (const forms::FormField& f : fields.fields) {
    if (f.full_name == name) return &f;
  }
  return nullptr;
}

// One string covers both outcomes, so a single EXPECT_EQ checks that a call failed and with which
// message. When a call fails that was expected to succeed, the printed difference shows the
// reason.
template <typename T>
std::string refusal(const std::expected<T, forms::FormError>& result) {
  return result ? std::string("<ok>") : forms::fmt_form_error(result.error());
}

// One entry per field record, not per widget: a radio group with two widgets is listed once, under
// its one name.
std::vector<std::string> names_of(const pdf::CosDocument& document) {
  std::vector<std::string> out;
  for (const forms::FormField& f : forms::read_form_fields(document).fields) out.push_back(f.full_name);
  return out;
}

// --- Names -----------------------------------------------------------------------------------

TEST(FieldNames, SplitAndConflicts) {
  // The loop adds 31 more parts to the first, which gives exactly 32, the longest name that is
  // accepted.
  std::string parts32 = "a";
  for (int i = 1; i < 32; ++i) parts32 += ".a";
  struct Case {
    std::string name;
    std::string expected;
  };
  // The row with 32 parts and a blank 33rd breaks both rules and expects the message about the
  // limit, so that one takes precedence. A part made of a space or a no-break space counts as
  // empty, while spaces around other text are allowed.
  const Case cases[] = {
      {parts32, "<ok>"},
      {parts32 + ".a", "field names can have at most 32 parts"},
      {parts32 + ". ", "field names can have at most 32 parts"},
      {"", "field names can't be empty, or have an empty part between periods"},
      {"a..b", "field names can't be empty, or have an empty part between periods"},
      {".a", "field names can't be empty, or have an empty part between periods"},
      {"a. ", "field names can't be empty, or have an empty part between periods"},
      {"a.\u00a0", "field names can't be empty, or have an empty part between periods"},
      {" a . b", "<ok>"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(forms::split_field_name(c.name)), c.expected) << c.name;
  // Blankness is tested without trimming the stored text: " a . b" splits into " a " and " b",
  // with the spaces kept as part of the names.
  EXPECT_EQ(forms::split_field_name(" a . b")->at(1), " b");

  // Two names clash when they are equal or when one is a whole leading run of the other's parts,
  // in either direction. The comparison goes by parts and not by letters: "a" and "ab" share a
  // first letter and still stand side by side. The message puts the requested name first.
  EXPECT_EQ(forms::name_conflict_message("a", "a.b").value_or(""), "a can't be used beside the field a.b");
  EXPECT_EQ(forms::name_conflict_message("a.b", "a").value_or(""), "a.b can't be used beside the field a");
  EXPECT_EQ(forms::name_conflict_message("t", "t").value_or(""), "a field named t already exists");
  EXPECT_FALSE(forms::name_conflict_message("a", "ab"));
  EXPECT_FALSE(forms::name_conflict_message("ab", "a"));
}

// Objects 9 and 10 exist but are not listed in /Fields, so they stand for fields that are still to
// be placed. /V, /Ff and /Q are inherited in a PDF form, so putting a field under a node can
// change its value or behaviour without touching the field itself.
TEST(FieldNames, PlacementMakesInnerNodesAndGuardsValues) {
  pdf::CosDocument document = three_pages("7 0 R 8 0 R", "", {
      "<< /T (addr) /FT /Tx /V (x) >>",
      "<< /T (lock) /Ff 1 /Q 2 /Kids [] >>",
      "<< /FT /Tx >>",
      "<< /FT /Tx /V (own) >>",
  });
  const pdf::CosObjectId form{6, 0};
  // The result is dereferenced unchecked, so this shortcut is only for names that split_field_name
  // accepts.
  const auto parts = [](std::string_view name) { return *forms::split_field_name(name); };
  // Object 9 has no /V of its own and would take over the value x from addr, hence the refusal.
  // Object 10 in the next check carries its own /V, which hides the inherited one, and is let
  // through.
  EXPECT_EQ(refusal(forms::check_field_placement(document, form, {9, 0}, parts("addr.street"), {})),
            "addr holds a value for the fields under it, so addr.street can't be put there");
  EXPECT_EQ(refusal(forms::check_field_placement(document, form, {10, 0}, parts("addr.street"), {})), "<ok>");
  EXPECT_EQ(refusal(forms::check_field_placement(document, form, {9, 0}, parts("addr"), {})),
            "a field named addr already exists");
  // Setting the value the caller is about to write clears the refusal.
  EXPECT_EQ(refusal(forms::check_field_placement(document, form, {9, 0}, parts("addr.street"),
                                                 {{"V", pdf::CosObject::string("y")}})),
            "<ok>");

  // The name needs a node x between lock and y, which does not exist yet and is made on the way.
  // Object 9 had no flags or alignment, and lock carries /Ff 1 and /Q 2, so both are written on
  // the field as explicit zeros; without them it would become read-only and right-aligned.
  ASSERT_TRUE(forms::place_field(document, form, {9, 0}, parts("lock.x.y")));
  EXPECT_EQ(entry(document, 9, "T"), "y");
  EXPECT_EQ(entry(document, 9, "Ff"), "0");
  EXPECT_EQ(entry(document, 9, "Q"), "0");
  const std::string parent = entry(document, 9, "Parent");
  // The new node's number is chosen by the document, so it is taken from the /Parent link. stoul
  // reads the leading digits of a text such as "11 R" and stops at the space.
  const std::uint32_t x = static_cast<std::uint32_t>(std::stoul(parent));
  EXPECT_EQ(entry(document, x, "T"), "x");
  EXPECT_EQ(entry(document, x, "Kids"), "[9 R]");
  EXPECT_EQ(entry(document, x, "Parent"), "8 R");
  EXPECT_EQ(entry(document, 8, "Kids"), "[" + std::to_string(x) + " R]");
  EXPECT_NE(find(forms::read_form_fields(document), "lock.x.y"), nullptr);

  // Detaching takes the reference out of the form's list and leaves its sibling where it was.
  ASSERT_TRUE(forms::detach_field(document, {7, 0}));
  EXPECT_EQ(entry(document, 6, "Fields"), "[8 R]");
}

TEST(FieldNames, DefaultNamesFromOneSet) {
  // Text2 is taken because Text2.a sits under it; Text3 is the first free.
  pdf::CosDocument document = three_pages("7 0 R 8 0 R", "7 0 R 9 0 R", {
      widget("Text1"),
      "<< /T (Text2) /Kids [9 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Parent 8 0 R /Rect [0 30 100 50] /P 3 0 R >>",
  });
  auto made = forms::create_field(document, 0, {10, 100, 110, 120}, forms::new_field::Text{}, std::nullopt);
  // ASSERT ends the test on a failure. Going on would dereference a std::expected that holds an
  // error, which is undefined behaviour.
  ASSERT_TRUE(made) << refusal(made);
  EXPECT_EQ(*made, "Text3");

  // A form of 100,000 default names: one set, one pass.
  std::vector<forms::FormField> fields(100000);
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i].full_name = "Text" + std::to_string(i + 1);
  const forms::ObjectNameSet taken = forms::taken_field_names({}, fields);
  EXPECT_EQ(forms::default_field_name("Text", taken), "Text100001");
  // Group1 is passed as a top-level name with no field behind it, and it still counts as taken, so
  // the next free number is 2.
  const std::vector<std::string> top = {"Group1"};
  EXPECT_EQ(forms::default_field_name("Group", forms::taken_field_names(top, {})), "Group2");
}

// --- Creating --------------------------------------------------------------------------------

TEST(CreateField, NineKindsOnPageTwo) {
  // The name and the flags are what the form must read back after the field is made, not what is
  // passed in. The call itself gets no name, so the expected name also checks the default for that
  // kind.
  struct Case {
    forms::NewFieldKind kind;
    std::string name;
    forms::FieldKind read_kind;
    std::uint32_t flags;
  };
  // The flags are sums of the PDF field flag bits: 4096 is multiline, 49152 is radio (32768) plus
  // no toggle to off (16384), 393216 is combo (131072) plus edit (262144), and 65536 is push
  // button. A date reads back as a plain text field, and an image as a push button.
  const Case cases[] = {
      {forms::new_field::Text{true}, "Text1", forms::FieldKind::Text, 4096},
      {forms::new_field::Date{}, "Date1", forms::FieldKind::Text, 0},
      {forms::new_field::CheckBox{}, "Check Box1", forms::FieldKind::CheckBox, 0},
      {forms::new_field::RadioButton{"Yes", std::nullopt}, "Group1", forms::FieldKind::RadioButton, 49152},
      {forms::new_field::Dropdown{{"a", "b"}, true}, "Dropdown1", forms::FieldKind::ComboBox, 393216},
      {forms::new_field::ListBox{{"a", "b"}, false}, "List Box1", forms::FieldKind::ListBox, 0},
      {forms::new_field::Button{"Go"}, "Button1", forms::FieldKind::PushButton, 65536},
      {forms::new_field::Image{}, "Image1", forms::FieldKind::PushButton, 65536},
      {forms::new_field::Signature{}, "Signature1", forms::FieldKind::Signature, 0},
  };
  pdf::CosDocument document = three_pages("", "", {});
  for (const Case& c : cases) {
    // The first corner is given to the right of and above the second, and the stored rectangle
    // must come out in order: {300, 300, 100, 200} becomes {100, 200, 300, 300}. Page 1 is the
    // second page, as the index counts from 0. The fields pile up in one document, so each new one
    // must leave the form readable.
    auto made = forms::create_field(document, 1, {300, 300, 100, 200}, c.kind, std::nullopt);
    ASSERT_TRUE(made) << c.name << ": " << refusal(made);
    EXPECT_EQ(*made, c.name);
    const forms::FormFields fields = forms::read_form_fields(document);
    const forms::FormField* field = find(fields, c.name);
    ASSERT_NE(field, nullptr) << c.name;
    EXPECT_EQ(field->kind, c.read_kind) << c.name;
    EXPECT_EQ(field->flags, c.flags) << c.name;
    ASSERT_EQ(field->widgets.size(), 1u);
    EXPECT_EQ(field->widgets[0].page, 1u);
    EXPECT_EQ(field->widgets[0].rect, (std::array<double, 4>{100, 200, 300, 300}));
    const pdf::CosDictionary w = dict(document, field->widgets[0].id.number);
    // Each kind must get an appearance at creation, the signature field included, although nothing
    // has been filled in yet.
    EXPECT_NE(w.get("AP"), nullptr) << c.name;
  }
  const auto pages = forms::page_ids_in_order(document);
  // The second page started without an /Annots key, so the first field had to add the array and
  // the other eight had to append to it.
  EXPECT_EQ(forms::array_of_key(document, pages[1], "Annots").size(), 9u);
  const forms::FormFields fields = forms::read_form_fields(document);
  EXPECT_EQ(find(fields, "Dropdown1")->options.size(), 2u);
  // The format script is what tells a date from a plain text field, since the kind and the flags
  // are the same as for text without the multiline flag.
  EXPECT_EQ(find(fields, "Date1")->scripts.format.has_value(), true);
}

// The refusals share one document and must leave it untouched, because the checks after the loop
// count its fields and widgets.
TEST(CreateField, Refusals) {
  pdf::CosDocument document = three_pages("7 0 R 8 0 R", "7 0 R 9 0 R", {
      widget("total"),
      "<< /FT /Btn /Ff 49152 /T (g) /V /Off /Kids [9 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /AS /Off /Rect [0 150 20 170] /P 3 0 R "
      "/AP << /N << /A 10 0 R /Off 10 0 R >> >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
  });
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::uint64_t page;
    std::array<double, 4> rect;
    forms::NewFieldKind kind;
    std::optional<std::string> name;
    std::string expected;
  };
  // Page indexes count from 0 and messages from 1, so index 3 is reported as page 4. A width of
  // 103.9 - 100 = 3.9 falls short of the minimum of 4. A NaN compares false with everything, so a
  // plain "less than 4" test would let it pass. Off can't be an export value because it names the
  // unselected state of a button.
  const Case cases[] = {
      {3, {0, 0, 50, 50}, forms::new_field::Text{}, std::nullopt, "page 4 does not exist"},
      {0, {100, 100, 103.9, 200}, forms::new_field::Text{}, std::nullopt, "the field is too small"},
      {0, {100, 100, nan, 200}, forms::new_field::Text{}, std::nullopt, "the field is too small"},
      {0, {0, 0, 50, 50}, forms::new_field::Text{}, std::string("total"), "a field named total already exists"},
      {0, {0, 0, 50, 50}, forms::new_field::Text{}, std::string("total.sub"),
       "total.sub can't be used beside the field total"},
      {0, {0, 0, 50, 50}, forms::new_field::RadioButton{"Off", std::nullopt}, std::nullopt,
       "a radio button needs an export value other than Off"},
      {0, {0, 0, 50, 50}, forms::new_field::RadioButton{"  ", std::nullopt}, std::nullopt,
       "a radio button needs an export value other than Off"},
      {0, {0, 0, 50, 50}, forms::new_field::RadioButton{"A", std::string("total")}, std::nullopt,
       "a field named total already exists"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(forms::create_field(document, c.page, c.rect, c.kind, c.name)), c.expected) << c.expected;
  }
  // Joining the radio group g: no new field, the widget is g's kid, the
  // result is g whatever name is passed.
  auto joined = forms::create_field(document, 0, {30, 150, 50, 170}, forms::new_field::RadioButton{" Off", "g"},
                                    std::string("other"));
  // The export value " Off" with a leading space is accepted, so the comparison with Off is made
  // on the text as given. Only the exact word and blank text are refused.
  ASSERT_TRUE(joined) << refusal(joined);
  EXPECT_EQ(*joined, "g");
  // Still the two names from the start: the eight refused calls added nothing, and the joined
  // button is a widget and not a field. The widget count in the next check shows where it went.
  EXPECT_EQ(names_of(document), (std::vector<std::string>{"total", "g"}));
  EXPECT_EQ(find(forms::read_form_fields(document), "g")->widgets.size(), 2u);
  // The height is exactly 4, the smallest that is accepted. A name of blanks is not refused here,
  // although split_field_name turns down a blank name when it is given one directly.
  EXPECT_EQ(refusal(forms::create_field(document, 0, {0, 0, 104, 4}, forms::new_field::Text{}, std::string("  "))),
            "<ok>");
}

// The page's annotation array is an object of its own, and the catalog has no form at all.
// Creating the field must therefore add to object 4 in place and also set up a form that the
// reader can find.
TEST(CreateField, IndirectAnnotsStayIndirect) {
  pdf::CosDocument document = open_bodies({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots 4 0 R >>",
      "[5 0 R]",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>",
  });
  auto made = forms::create_field(document, 0, {10, 10, 110, 30}, forms::new_field::Text{}, std::string("a.b"));
  ASSERT_TRUE(made) << refusal(made);
  EXPECT_EQ(entry(document, 3, "Annots"), "4 R");
  const pdf::SharedObject annots = pdf::get_object(document, 4, 0);
  ASSERT_NE(annots->as_array(), nullptr);
  // The link that was there plus the new widget. Replacing the array, or writing a second one on
  // the page, would lose the link or leave object 4 with one item.
  EXPECT_EQ(annots->as_array()->size(), 2u);
  EXPECT_EQ(names_of(document), (std::vector<std::string>{"a.b"}));
}

// --- Deleting --------------------------------------------------------------------------------

TEST(DeleteField, EmptiedAncestorsAndCalculationOrder) {
  // g.a.x is the only field under a; g keeps its other child y. CO is an
  // indirect array holding x twice and a.
  pdf::CosDocument document = three_pages("7 0 R", "9 0 R 10 0 R", {
      "<< /T (g) /Kids [8 0 R 10 0 R] >>",
      "<< /T (a) /Parent 7 0 R /Kids [9 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (x) /Parent 8 0 R /Rect [0 0 10 10] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (y) /Parent 7 0 R /Rect [0 20 10 30] /P 3 0 R >>",
      "[9 0 R 8 0 R 10 0 R 9 0 R]",
  }, "/CO 11 0 R");
  // Removing x empties a, so a goes too, while g stays because it still holds y. In the
  // calculation order both mentions of x (9) and the one of a (8) must go: [9 8 10 9] becomes
  // [10]. A reference left there would point at a field that no longer exists.
  ASSERT_TRUE(forms::delete_field(document, "g.a.x"));
  EXPECT_EQ(names_of(document), (std::vector<std::string>{"g.y"}));
  EXPECT_EQ(entry(document, 7, "Kids"), "[10 R]");
  EXPECT_EQ(page_annots(document, 0), "[10 R]");
  // The form still points at object 11, so the array was edited where it stands and not copied
  // into the form dictionary.
  EXPECT_EQ(entry(document, 6, "CO"), "11 R");
  const pdf::SharedObject co = pdf::get_object(document, 11, 0);
  EXPECT_EQ(text_of(document, co.get()), "[10 R]");
  EXPECT_EQ(refusal(forms::delete_field(document, "g.a.x")), "there is no field named g.a.x");
  // The bodies end at object 11, so number 12 names nothing. With no field name to report, the
  // message prints the object id.
  EXPECT_EQ(refusal(forms::delete_field_by_id(document, {12, 0})),
            "there is no field named ObjRef { num: 12, generation: 0 }");
  // y was the last field under g, so g is removed along with it. The form keeps its /Fields array,
  // now empty.
  ASSERT_TRUE(forms::delete_field_by_id(document, {10, 0}));
  EXPECT_TRUE(names_of(document).empty());
  EXPECT_EQ(entry(document, 6, "Fields"), "[]");
}

// Deleting a field by its object, as redaction and the tools do, drops the
// tags' references to its widgets like deleting it by name: a reference
// left there keeps the widget, with the field's value, in the saved file.
TEST(DeleteField, ByIdUntagsItsWidgets) {
  pdf::CosDocument document = open_bodies({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 7 0 R] >> /StructTreeRoot 8 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R 6 0 R 7 0 R] >>",
      "<< /FT /Tx /T (secret) /V (Ann Smith) /Kids [5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [0 0 10 10] /P 3 0 R /StructParent 0 >>",
      "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [0 20 10 30] /P 3 0 R /StructParent 1 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /V (Oslo) /Rect [0 40 10 50] /P 3 0 R /StructParent 2 >>",
      "<< /Type /StructTreeRoot /K [10 0 R 11 0 R 12 0 R] /ParentTree 9 0 R /ParentTreeNextKey 3 >>",
      "<< /Nums [0 10 0 R 1 11 0 R 2 12 0 R] >>",
      "<< /Type /StructElem /S /Form /P 8 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 5 0 R >> >>",
      "<< /Type /StructElem /S /Form /P 8 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 6 0 R >> >>",
      "<< /Type /StructElem /S /Form /P 8 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 7 0 R >> >>",
  });
  // Object 4 is the field itself, with no rectangle and two kids, 5 and 6. Deleting it has to
  // reach the tags of both widgets, although neither was named in the call.
  ASSERT_TRUE(forms::delete_field_by_id(document, {4, 0}));
  EXPECT_EQ(names_of(document), (std::vector<std::string>{"city"}));
  const auto tagged = pdf::structure_object_references(document);
  ASSERT_TRUE(tagged);
  // Object 7, the widget of the other field, keeps its tag, so the cleanup goes by widget and does
  // not drop references in general.
  EXPECT_EQ(*tagged, (pdf::StructureObjectSet{{7, 0}}));
  // Elements 10 and 11 held nothing except the reference to a deleted widget, so they leave the
  // tree as well, and only 12 remains.
  EXPECT_EQ(entry(document, 8, "K"), "[12 R]");
}

TEST(DeleteField, WidgetOfCheckBoxAndRadio) {
  // The two fields differ in how their widgets relate to the value. In c the widgets have the
  // states A and B, so deleting the first takes away the one that can show the value A. In r both
  // widgets have the state A, so either one can go without affecting the value.
  pdf::CosDocument document = three_pages("7 0 R 10 0 R", "8 0 R 9 0 R 11 0 R 12 0 R", {
      "<< /FT /Btn /T (c) /V /A /DV /A /Opt [(A) (B)] /Kids [8 0 R 9 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /AS /A /Rect [0 0 10 10] /P 3 0 R "
      "/AP << /N << /A 13 0 R /Off 13 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /AS /Off /Rect [20 0 30 10] /P 3 0 R "
      "/AP << /N << /B 13 0 R /Off 13 0 R >> >> >>",
      "<< /FT /Btn /Ff 49152 /T (r) /V /A /Kids [11 0 R 12 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /AS /A /Rect [0 20 10 30] /P 3 0 R "
      "/AP << /N << /A 13 0 R /Off 13 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /AS /Off /Rect [20 20 30 30] /P 3 0 R "
      "/AP << /N << /A 13 0 R /Off 13 0 R >> >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream",
  });
  // The widget index counts from 0 and the message from 1: index 2 is the missing third widget.
  EXPECT_EQ(refusal(forms::delete_widget(document, "c", 2)), "c has no widget 3");
  ASSERT_TRUE(forms::delete_widget(document, "c", 0));
  // /Opt runs parallel to the widgets, so the entry at the deleted widget's position goes with it.
  // Leaving it would pair the remaining widget B with the text A.
  EXPECT_EQ(entry(document, 7, "Opt"), "[B]");
  // No remaining widget has a state A, so the value and the default both fall back to /Off and
  // don't name a state that nothing can show.
  EXPECT_EQ(entry(document, 7, "V"), "/Off");
  EXPECT_EQ(entry(document, 7, "DV"), "/Off");
  EXPECT_EQ(entry(document, 7, "Kids"), "[9 R]");
  ASSERT_TRUE(forms::delete_widget(document, "r", 1));
  // The other widget of r also has the state A, so the value still has something to show it and
  // must not be reset.
  EXPECT_EQ(entry(document, 10, "V"), "/A");
  EXPECT_EQ(page_annots(document, 0), "[9 R 11 R]");
  // The last widget takes the whole field with it.
  ASSERT_TRUE(forms::delete_widget(document, "r", 0));
  EXPECT_EQ(names_of(document), (std::vector<std::string>{"c"}));
}

// Objects 7 and 8 name each other as parent. Removing x empties 7, which leads up to 8 and from
// there back to 7, so the climb through emptied ancestors has to notice that it has come round. If
// it doesn't, this test hangs instead of failing.
TEST(DeleteField, ParentLoopStops) {
  pdf::CosDocument document = three_pages("7 0 R", "9 0 R", {
      "<< /T (p) /Parent 8 0 R /Kids [9 0 R] >>",
      "<< /T (q) /Parent 7 0 R /Kids [7 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (x) /Parent 7 0 R /Rect [0 0 10 10] /P 3 0 R >>",
  });
  // The field record is put together by hand from the id and the full name, so the test does not
  // depend on how the reader copes with the looped tree.
  const forms::FormField field = [&] {
    forms::FormField f;
    f.id = {9, 0};
    f.full_name = "p.x";
    return f;
  }();
  EXPECT_TRUE(forms::remove_field(document, field));
}

// The pages whose widgets the form walks are those the renderer draws: a
// root typed /Pages without Kids holds none, a /Type /Pages without Kids
// under it is a page, a node without Type is walked into, and a page
// object listed twice comes once.
TEST(FieldTree, PagesAreThoseTheRendererDraws) {
  const struct {
    const char* root;
    const char* pages;
  } cases[] = {
      {"<< /Type /Pages /Annots [6 0 R] >>", ""},
      {"<< /Type /Pages /Kids [3 0 R 4 0 R] >>", "3 4"},
      {"<< /Type /Pages /Kids [5 0 R 3 0 R] >>", "3 4"},
      {"<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] >>", "3 4"},
  };
  // The third root shows several rules at once. Its first kid, 5, has no /Type and is walked into,
  // giving 3 and then 4, a /Pages without /Kids that counts as a page. The root's second kid is 3
  // again, which is skipped, so the result is "3 4".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    const pdf::CosDocument document = open_bodies({
        "<< /Type /Catalog /Pages 2 0 R >>",
        c.root,
        "<< /Type /Page /Annots [6 0 R] >>",
        "<< /Type /Pages /Annots [6 0 R] >>",
        "<< /Kids [3 0 R 4 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (x) /Rect [0 0 10 10] >>",
    });
    std::string pages;
    for (const pdf::CosObjectId& id : forms::page_ids_in_order(document)) {
      pages += (pages.empty() ? "" : " ") + std::to_string(id.number);
    }
    EXPECT_EQ(pages, c.pages);
  }
}

// Where the pages can't be numbered as readers number them, the edits of
// one page say why, not that the page does not exist.
TEST(PageNumbering, AFailedNumberingIsToldNotTakenForNoPage) {
  const struct {
    const char* pages;
    const char* refusal;
  } cases[] = {
      {"/Pages 2 0 R",
       "the page tree is damaged: it holds a page written inside a Kids array, not as an object of "
       "its own"},
      {"", "the document has no page tree"},
  };
  // The calls below ask for page 0 or for a field on it, and in the first case that page comes
  // before the damaged entry in /Kids. They must be refused all the same: a tree that can't be
  // numbered as a whole gives no page numbers at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    // Each edit gets a freshly opened document, so nothing that one call may have changed can
    // influence the message of the next.
    auto opened = [&] {
      return open_bodies({
          std::string("<< /Type /Catalog ") + c.pages + " /AcroForm << /Fields [5 0 R] >> >>",
          "<< /Type /Pages /Kids [3 0 R << /Type /Page >> 4 0 R] /Count 3 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 50 20] /P 3 0 R >>",
      });
    };
    pdf::CosDocument made = opened();
    EXPECT_EQ(refusal(forms::create_field(made, 0, {10, 10, 110, 30}, forms::new_field::Text{},
                                          std::nullopt)),
              c.refusal);
    pdf::CosDocument copied = opened();
    EXPECT_EQ(refusal(forms::duplicate_field(copied, "a", std::vector<std::uint64_t>{0})),
              c.refusal);
    pdf::CosDocument tabbed = opened();
    EXPECT_EQ(
        refusal(forms::set_page_tabs(tabbed, std::vector<std::uint64_t>{0}, forms::TabOrder::Row)),
        c.refusal);
    pdf::CosDocument linked = opened();
    // This call names no page to edit; the page number sits inside the action as the target of the
    // jump. It needs the same numbering and so gives the same refusal. The span covers the one
    // local entry, which outlives the call.
    const forms::WidgetActionEntry go{forms::WidgetTrigger::MouseUp, forms::widget_action::GoTo{0}};
    EXPECT_EQ(refusal(forms::set_field_actions(linked, "a", std::span(&go, 1))), c.refusal);
    // Neither does this call take a page index, yet moving a widget among its page's annotations
    // is refused with the same reason.
    pdf::CosDocument ordered = opened();
    EXPECT_EQ(refusal(forms::set_annotation_order(ordered, "a", true)), c.refusal);
  }
}

// --- Copying and pictures --------------------------------------------------------------------

TEST(DuplicateField, MergedFieldSplitOntoPages) {
  // Object 7 starts as field and widget in one. To have widgets on other pages it must become a
  // field with kids, with its widget entries moved to a new object. The entries in this body are
  // picked so that some belong to the field and some to the widget.
  pdf::CosDocument document = three_pages("7 0 R", "7 0 R", {
      widget("t", "/V (hi) /DA (/Helv 0 Tf 0 g) /StructParent 3 /MK << /BC [0 0 1] >> "
                  "/AA << /K << /S /JavaScript /JS (1;) >> /Fo << /S /JavaScript /JS (2;) >> >>"),
  });
  // The list is checked before anything is copied. Had page 1 received its copy before the missing
  // page was noticed, the next call would not report two copies.
  EXPECT_EQ(refusal(forms::duplicate_field(document, "t", std::vector<std::uint64_t>{1, 7})),
            "page 8 does not exist");
  auto copies = forms::duplicate_field(document, "t", std::vector<std::uint64_t>{1, 2});
  ASSERT_TRUE(copies) << refusal(copies);
  EXPECT_EQ(*copies, 2u);
  const pdf::CosDictionary field = dict(document, 7);
  EXPECT_EQ(text_of(document, field.get("V")), "hi");
  // The rectangle has moved to the widget. Left on the field, it would make object 7 look like a
  // widget beside its own kids.
  EXPECT_EQ(field.get("Rect"), nullptr);
  EXPECT_EQ(text_of(document, field.get("AA")), "<<>>");
  // The additional actions are split by owner. The keystroke script /K acts on the field's value
  // and stays here, while the focus script /Fo belongs to the widget and is found there further
  // down.
  const pdf::CosDictionary* field_aa = field.get("AA")->as_dictionary();
  EXPECT_NE(field_aa->get("K"), nullptr);
  EXPECT_EQ(field_aa->get("Fo"), nullptr);
  const std::string kids = text_of(document, field.get("Kids"));
  const forms::FormFields read = forms::read_form_fields(document);
  const forms::FormField* t = find(read, "t");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->widgets.size(), 3u);
  // Widget i must be the sole annotation of page i, in the same place on the page and with an
  // appearance of its own.
  for (std::size_t i = 0; i < 3; ++i) {
    const pdf::CosDictionary w = dict(document, t->widgets[i].id.number);
    EXPECT_EQ(page_annots(document, i), "[" + std::to_string(t->widgets[i].id.number) + " R]");
    // /StructParent is a key into the parent tree and stands for one object. The copies must not
    // carry it, or three widgets would claim the same tag; the original widget keeps it.
    EXPECT_EQ(w.get("StructParent") != nullptr, i == 0);
    EXPECT_NE(w.get("AP"), nullptr);
    EXPECT_EQ(text_of(document, w.get("Rect")), text_of(document, dict(document, t->widgets[0].id.number).get("Rect")));
  }
  const pdf::CosDictionary first = dict(document, t->widgets[0].id.number);
  EXPECT_NE(first.get("AA")->as_dictionary()->get("Fo"), nullptr);
  EXPECT_EQ(kids.substr(0, 1), "[");
  // Both pages already hold a widget of this field, so nothing is copied. The result is a count of
  // 0 and not a refusal, which makes repeating a call harmless.
  auto again = forms::duplicate_field(document, "t", std::vector<std::uint64_t>{0, 1});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
}

TEST(ButtonImage, IconFormOnEveryWidget) {
  pdf::CosDocument document = three_pages("7 0 R 10 0 R", "8 0 R 9 0 R 10 0 R", {
      "<< /FT /Btn /Ff 65536 /T (pic) /Kids [8 0 R 9 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [0 0 100 50] /P 3 0 R /MK << /TP 2 >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [0 60 100 110] /P 3 0 R >>",
      widget("text"),
      "<< /Type /XObject /Subtype /Image /Width 200 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Length 0 >>\nstream\n\nendstream",
  });
  EXPECT_EQ(forms::button_image_content(200, 100), "q 200 0 0 100 0 0 cm /Im0 Do Q");
  // A width of 0 is raised to 1. A scale of 0 would give a matrix that can't be inverted and a
  // picture with no area.
  EXPECT_EQ(forms::button_image_content(0, 7), "q 1 0 0 7 0 0 cm /Im0 Do Q");
  // The object count is taken before the refused call and compared after it, which shows that the
  // field's kind is checked before the icon form is added. The other order would leave an unused
  // object in the document.
  const std::size_t before = pdf::list_object_numbers(document).size();
  EXPECT_EQ(refusal(forms::set_button_image(document, "text", std::nullopt, {11, 0}, 200, 100)),
            "text is not a button or image field");
  EXPECT_EQ(pdf::list_object_numbers(document).size(), before);
  // No widget index is given, so the icon goes on both widgets of the field.
  ASSERT_TRUE(forms::set_button_image(document, "pic", std::nullopt, {11, 0}, 200, 100));
  // The inner dictionary is copied out here because dict() returns a temporary, and a pointer into
  // it would dangle after this statement.
  const pdf::CosDictionary mk8 = *dict(document, 8).get("MK")->as_dictionary();
  const pdf::CosDictionary mk9 = *dict(document, 9).get("MK")->as_dictionary();
  // Widget 8 had chosen a layout, and it is kept. Widget 9 had none and gets 1, icon only, because
  // the PDF default of 0 shows the caption alone and the new picture would not be seen.
  EXPECT_EQ(text_of(document, mk8.get("TP")), "2");
  EXPECT_EQ(text_of(document, mk9.get("TP")), "1");
  EXPECT_EQ(mk9.size(), 2u);
  const pdf::CosObjectId icon = *mk8.get("I")->as_reference();
  // Both widgets point at the same icon object, so the picture is wrapped in a form once, however
  // many widgets show it.
  EXPECT_EQ(*mk9.get("I")->as_reference(), icon);
  const pdf::CosDictionary form = dict(document, icon.number);
  EXPECT_EQ(text_of(document, form.get("Subtype")), "/Form");
  EXPECT_EQ(form.get("Matrix"), nullptr);
}

// --- Filling ---------------------------------------------------------------------------------

TEST(FillField, TwinsReadOnlyAndRadioRecords) {
  pdf::CosDocument document = three_pages("7 0 R 8 0 R 9 0 R 10 0 R 12 0 R 13 0 R", "7 0 R 8 0 R 9 0 R 11 0 R 14 0 R", {
      widget("total", "/RV (<b>old</b>)"),
      widget("total", "/RV (<i>old</i>)", "0 30 100 50"),
      widget("locked", "/Ff 1 /V (keep)", "0 60 100 80"),
      // a radio group over two records of one name; the first is read-only
      "<< /FT /Btn /Ff 49153 /T (r) /Kids [11 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /AS /Off /Rect [0 90 10 100] /P 3 0 R "
      "/AP << /N << /A 15 0 R /Off 15 0 R >> >> >>",
      "<< /FT /Btn /Ff 49152 /T (r) /Kids [14 0 R] >>",
      "<< /FT /Ch /T (list) /Opt [(a) (b)] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /AS /Off /Rect [20 90 30 100] /P 3 0 R "
      "/AP << /N << /B 15 0 R /Off 15 0 R >> >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream",
  });
  // Both records named total take the value. Their rich text in /RV is dropped, since it would
  // still spell out the old content beside the new /V.
  ASSERT_TRUE(forms::fill_fields_by_name(document, "total", forms::TextValue{"42"}, forms::inert_script_host()));
  EXPECT_EQ(entry(document, 7, "V"), "42");
  EXPECT_EQ(entry(document, 8, "V"), "42");
  EXPECT_EQ(entry(document, 7, "RV"), "<none>");
  EXPECT_EQ(entry(document, 8, "RV"), "<none>");
  EXPECT_EQ(refusal(forms::fill_fields_by_name(document, "locked", forms::TextValue{"x"}, forms::inert_script_host())),
            "locked is read-only");
  // The state B exists on the second record, which could be written, but the first record of that
  // name has the read-only bit (49153 = 49152 + 1). One read-only record refuses the whole name,
  // so the group is never filled in part.
  EXPECT_EQ(refusal(forms::fill_fields_by_name(document, "r", forms::TextValue{"B"}, forms::inert_script_host())),
            "r is read-only");
  EXPECT_EQ(refusal(forms::fill_fields_by_name(document, "zz", forms::TextValue{"B"}, forms::inert_script_host())),
            "there is no field named zz");
  const forms::FieldNameIndex index = forms::build_field_name_index(document);
  EXPECT_EQ(index.positions_of("total").size(), 2u);
  // The form has far fewer than 100 fields, so position 99 is past the end of index.fields. It
  // must be treated as a field that isn't there and not be used to index the vector.
  const std::vector<std::size_t> out_of_range = {99};
  EXPECT_EQ(refusal(forms::set_field_values(document, index.fields, out_of_range, "total", forms::TextValue{"1"},
                                            forms::inert_script_host())),
            "there is no field named total");
}

// One index serves a whole batch: filling every name through it walks the
// field tree no more, and leaves the index as a fresh reading of the
// filled form would give it.
TEST(FillField, BatchOverOneIndexReadsTheFormOnce) {
  std::vector<std::string> objects = {"<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream"};
  std::string fields;
  std::string annots;
  // The number the next pushed object will get. Object 7 is already in the list, so the first call
  // gives 8. Call it before push_back, as it goes by the current size.
  const auto next = [&] { return std::to_string(7 + objects.size()) + " 0 R "; };
  const auto add_widget = [&](const std::string& body) {
    fields += next();
    annots += next();
    objects.push_back(body);
  };
  // Both states point at object 7, the form that heads the list, so it has to stay first.
  const std::string states = "/AS /Off /Rect [0 0 10 10] /P 3 0 R /AP << /N << /A 7 0 R /Off 7 0 R >> >>";
  for (int twin = 0; twin < 2; ++twin) {
    for (int n = 0; n < 20; ++n) add_widget(widget("t" + std::to_string(n)));
    add_widget(widget("c", "/FT /Ch /Ff 131072 /Opt [(a) (b)]"));
    add_widget("<< /Type /Annot /Subtype /Widget /FT /Btn /T (k) " + states + " >>");
    // a radio record of one widget
    fields += next();
    // The kid is pushed right after this record, so its number is one higher. In the first turn
    // the list holds 23 objects at this point: the record becomes object 30 and names 31 as its
    // kid.
    objects.push_back("<< /FT /Btn /Ff 49152 /T (r) /Kids [" + std::to_string(8 + objects.size()) + " 0 R] >>");
    annots += next();
    // The size now includes the record just pushed, so 6 plus the size leads back to it: 6 + 24 =
    // 30.
    objects.push_back("<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(6 + objects.size()) + " 0 R " +
                      states + " >>");
  }
  pdf::CosDocument document = three_pages(fields, annots, objects);
  forms::FieldNameIndex index = forms::build_field_name_index(document);
  // Each turn adds 20 text fields, a choice, a check box and a radio record, 23 in all, and there
  // are two turns.
  ASSERT_EQ(index.fields.size(), 46u);
  // The counter is read after the index is built and compared again before the fresh reading
  // below, so the difference covers the batch alone.
  const std::uint64_t readings = forms::form_field_readings(document);
  const struct {
    std::string name;
    forms::FieldValueInput value;
    std::string stored;
  } batch[] = {
      {"c", forms::ChoiceValue{{"b"}}, "b"},
      {"k", forms::CheckValue{true}, "/A"},
      {"r", forms::RadioValue{"A"}, "/A"},
  };
  for (int n = 0; n < 20; ++n) {
    ASSERT_TRUE(forms::set_field_values(document, index, "t" + std::to_string(n), forms::TextValue{"v" + std::to_string(n)},
                                        forms::inert_script_host()));
  }
  for (const auto& step : batch) {
    ASSERT_TRUE(forms::set_field_values(document, index, step.name, step.value, forms::inert_script_host()))
        << step.name;
  }
  EXPECT_EQ(forms::form_field_readings(document), readings);
  const forms::FormFields fresh = forms::read_form_fields(document);
  // Later fills in a batch work from the index, so each fill must also update the records held in
  // it. Comparing them with a fresh reading catches any entry that was written to the document but
  // not to the index.
  EXPECT_EQ(index.fields, fresh.fields);
  for (const auto& step : batch) {
    for (std::size_t position : index.positions_of(step.name)) {
      const std::uint32_t number = index.fields[position].id.number;
      EXPECT_EQ(entry(document, number, "V"), step.stored) << step.name << " " << number;
    }
  }
  for (std::size_t position : index.positions_of("t7")) {
    EXPECT_EQ(entry(document, index.fields[position].id.number, "V"), "v7");
  }
}

TEST(FillField, CalculationOrderWithoutScriptsFills) {
  // A /CO entry whose field has no calculate script recalculates nothing.
  pdf::CosDocument document = three_pages("7 0 R", "7 0 R", {widget("a")}, "/CO [7 0 R]");
  EXPECT_TRUE(forms::fill_fields_by_name(document, "a", forms::TextValue{"1"}, forms::inert_script_host()));
  // An empty calculation order must not stop the fill either.
  pdf::CosDocument plain = three_pages("7 0 R", "7 0 R", {widget("a")}, "/CO []");
  EXPECT_TRUE(forms::fill_fields_by_name(plain, "a", forms::TextValue{"1"}, forms::inert_script_host()));
}

// --- Clearing and passwords ------------------------------------------------------------------

TEST(ClearForm, DefaultsBackReadOnlyKept) {
  // Each field stands for one outcome. a has no default and is emptied, b already equals its
  // default, ro is read-only, c goes back to its /Off state, and d returns to the text start.
  pdf::CosDocument document = three_pages("7 0 R 8 0 R 9 0 R 10 0 R 11 0 R", "7 0 R 8 0 R 9 0 R 10 0 R 11 0 R", {
      widget("a", "/V (x)"),
      widget("b", "/V (same) /DV (same)", "0 30 100 50"),
      widget("ro", "/Ff 1 /V (kept) /DV (orig)", "0 60 100 80"),
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (c) /V /Yes /AS /Yes /DV /Off /Rect [0 90 10 100] /P 3 0 R "
      "/AP << /N << /Yes 12 0 R /Off 12 0 R >> >> >>",
      widget("d", "/V (typed) /DV (start)", "0 120 100 140"),
      "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream",
  });
  // The names are looked up before anything is cleared: a comes first in the list and still has
  // its value after the unknown zz is refused.
  EXPECT_EQ(refusal(forms::clear_form_inert(document, std::vector<std::string>{"a", "zz"})),
            "there is no field named zz");
  EXPECT_EQ(entry(document, 7, "V"), "x");
  auto cleared = forms::clear_form_inert(document, std::nullopt);
  ASSERT_TRUE(cleared) << refusal(cleared);
  // The count covers fields that changed: a, c and d. b already had its default value, and ro was
  // left alone.
  EXPECT_EQ(*cleared, 3u);
  EXPECT_EQ(forms::read_form_fields(document).fields[0].values, std::vector<std::string>{});
  EXPECT_EQ(entry(document, 8, "V"), "same");
  EXPECT_EQ(entry(document, 9, "V"), "kept");
  EXPECT_EQ(entry(document, 10, "V"), "/Off");
  EXPECT_EQ(entry(document, 11, "V"), "start");
  // Naming a read-only field is no error when clearing, unlike when filling. It is passed over and
  // adds nothing to the count.
  auto again = forms::clear_form_inert(document, std::vector<std::string>{"ro"});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
}

TEST(ClearForm, FilledPasswordsListed) {
  // A password field (flag 8192) counts as filled when its value differs from its default. That
  // holds for typed, which has no default, but not for default. The field kid has equal values
  // itself and is listed because its widget, object 11, carries a /V of its own. plain lacks the
  // flag.
  pdf::CosDocument document = three_pages("7 0 R 8 0 R 9 0 R 10 0 R", "7 0 R 8 0 R 11 0 R 10 0 R", {
      widget("typed", "/Ff 8192 /V (hunter2)"),
      widget("default", "/Ff 8192 /V (d) /DV (d)", "0 30 100 50"),
      "<< /FT /Tx /Ff 8192 /T (kid) /V (d) /DV (d) /Kids [11 0 R] >>",
      widget("plain", "/V (visible)", "0 90 100 110"),
      "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /V (own) /Rect [0 60 100 80] /P 3 0 R >>",
  });
  std::vector<std::string> listed;
  for (const forms::FormField& f : forms::collect_filled_password_fields(document)) listed.push_back(f.full_name);
  EXPECT_EQ(listed, (std::vector<std::string>{"typed", "kid"}));
  pdf::CosDocument none = three_pages("7 0 R", "7 0 R", {widget("plain", "/V (x)")});
  EXPECT_TRUE(forms::collect_filled_password_fields(none).empty());
}

// --- Scripts ---------------------------------------------------------------------------------

TEST(DocumentScripts, NameTreeSortedAndReplaced) {
  // c, then a as UTF-16BE text, then an odd trailing item.
  pdf::CosDocument document = open_bodies({
      "<< /Type /Catalog /Pages 2 0 R /Names << /JavaScript << /Names [(c) 3 0 R <FEFF0061> 4 0 R (odd)] "
      "/Limits [(a) (c)] >> >> >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /S /JavaScript /JS (var c;) >>",
      "<< /S /JavaScript /JS (var a;) >>",
  });
  // The catalog is read anew on each call, so the text shows the state after the latest edit. Each
  // script's own semicolon is followed by the one added here, which is why the expected texts have
  // two in a row.
  const auto tree_names = [&] {
    const pdf::CosDictionary catalog = dict(document, 1);
    const pdf::CosDictionary* names = catalog.get("Names")->as_dictionary();
    const pdf::CosDictionary* js = names->get("JavaScript")->as_dictionary();
    // The old limits ran from a to c and would be wrong once names are added or removed, so the
    // edit must drop them. This is EXPECT because the lambda returns a string, and an ASSERT
    // expands to a plain return.
    EXPECT_EQ(js->get("Limits"), nullptr);
    const pdf::CosArray& items = *js->get("Names")->as_array();
    std::vector<forms::NamedScript> scripts;
    forms::collect_named_scripts(document, forms::named_script_budget, scripts, items);
    std::string out;
    for (const auto& s : scripts) out += s.name + "=" + s.script + ";";
    return out;
  };
  // The tree starts out of order, with c before a. Adding b must sort the whole list by decoded
  // name, not just insert one pair, because readers search a name tree by its order.
  ASSERT_TRUE(forms::edit_document_javascript(document, "b", std::string("var b;")));
  EXPECT_EQ(tree_names(), "a=var a;;b=var b;;c=var c;;");
  // An existing name gets the new script in place of the old one, also when the stored name is
  // UTF-16BE and the given one is plain text.
  ASSERT_TRUE(forms::edit_document_javascript(document, "a", std::string("var a2;")));
  EXPECT_EQ(tree_names(), "a=var a2;;b=var b;;c=var c;;");
  // An empty script means removal. Removing a name that isn't there succeeds and changes nothing.
  ASSERT_TRUE(forms::edit_document_javascript(document, "zz", std::nullopt));
  EXPECT_EQ(tree_names(), "a=var a2;;b=var b;;c=var c;;");
  ASSERT_TRUE(forms::edit_document_javascript(document, "c", std::nullopt));
  EXPECT_EQ(tree_names(), "a=var a2;;b=var b;;");

  pdf::CosDocument kids = open_bodies({
      "<< /Type /Catalog /Pages 2 0 R /Names << /JavaScript << /Kids [] >> >> >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
  });
  const std::string before = text_of(kids, dict(kids, 1).get("Names"));
  EXPECT_EQ(refusal(forms::edit_document_javascript(kids, "a", std::string("1;"))),
            "the document's JavaScript name tree has kids; edit it with a full editor");
  // The refusal comes before any script object is added, so the document still has its two
  // objects.
  EXPECT_EQ(pdf::list_object_numbers(kids).size(), 2u);
  EXPECT_EQ(text_of(kids, dict(kids, 1).get("Names")), before);
}

TEST(DocumentScripts, FieldScriptAndRunWithoutValues) {
  pdf::CosDocument document = three_pages("7 0 R", "7 0 R", {widget("a", "/V (v)")});
  ASSERT_TRUE(forms::set_field_script(document, "a", "validate", std::string("event.rc = true;")));
  const pdf::CosDictionary field = dict(document, 7);
  const pdf::CosDictionary* aa = field.get("AA")->as_dictionary();
  ASSERT_NE(aa, nullptr);
  // Inside /AA the key V is the validate trigger, not the field's value.
  EXPECT_NE(aa->get("V"), nullptr);
  // Removing a script from an unknown field is refused, unlike removing an unknown document
  // script, which succeeds.
  EXPECT_EQ(refusal(forms::set_field_script(document, "zz", "validate", std::nullopt)), "there is no field named zz");
  // The change sets the read-only flag and carries no value, so the field's text must come through
  // untouched.
  forms::ScriptFieldChange change;
  change.name = "a";
  change.read_only = forms::FlagChange::Set;
  ASSERT_TRUE(forms::run_javascript(document, std::vector<forms::ScriptFieldChange>{change},
                                    forms::inert_script_host()));
  EXPECT_EQ(entry(document, 7, "Ff"), "1");
  EXPECT_EQ(entry(document, 7, "V"), "v");
}

// --- Tab order -------------------------------------------------------------------------------

TEST(TabOrder, MovesAndPageTabs) {
  pdf::CosDocument document = three_pages("8 0 R 9 0 R 10 0 R", "7 0 R 8 0 R 9 0 R 10 0 R", {
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>",
      widget("a", "", "0 300 100 320"),
      widget("b", "", "0 200 100 220"),
      widget("c", "", "0 100 100 120"),
  });
  ASSERT_TRUE(forms::set_page_tabs(document, std::vector<std::uint64_t>{0}, forms::TabOrder::Row));
  // a is already the first widget of the page. The link before it is no widget and is not a place
  // to move past, so nothing changes, and the page keeps its /Tabs entry.
  ASSERT_TRUE(forms::set_annotation_order(document, "a", true));
  EXPECT_EQ(page_annots(document, 0), "[7 R 8 R 9 R 10 R]");
  EXPECT_EQ(entry(document, 3, "Tabs"), "/R");
  ASSERT_TRUE(forms::set_annotation_order(document, "c", false));
  EXPECT_EQ(entry(document, 3, "Tabs"), "/R");
  // The move now takes effect: c passes b, and /Tabs is removed. With row order still set, viewers
  // would go by position on the page and the new array order would have no effect.
  ASSERT_TRUE(forms::set_annotation_order(document, "c", true));
  EXPECT_EQ(page_annots(document, 0), "[7 R 8 R 10 R 9 R]");
  EXPECT_EQ(entry(document, 3, "Tabs"), "<none>");
  EXPECT_EQ(refusal(forms::set_annotation_order(document, "zz", true)), "there is no field named zz");

  // Pages are handled in the order of the list, so the second page already has its column order
  // when the missing page is met. The check below relies on that; duplicate_field, by contrast,
  // looks at the whole list first.
  EXPECT_EQ(refusal(forms::set_page_tabs(document, std::vector<std::uint64_t>{1, 7}, forms::TabOrder::Column)),
            "page 8 does not exist");
  EXPECT_EQ(entry(document, 4, "Tabs"), "/C");
  // No tab order is expressed by the absence of the key, so the entry is removed and not set to
  // some neutral value.
  ASSERT_TRUE(forms::set_page_tabs(document, std::vector<std::uint64_t>{1}, forms::TabOrder::None));
  EXPECT_EQ(entry(document, 4, "Tabs"), "<none>");

  // Widget 2 is listed twice, and the link-like reference 1 and the integer 5 are not widgets.
  // Entries that aren't widgets must keep their positions.
  const std::vector<pdf::CosObject> items = {pdf::CosObject::reference(1, 0), pdf::CosObject::reference(2, 0),
                                             pdf::CosObject::integer(5), pdf::CosObject::reference(2, 0),
                                             pdf::CosObject::reference(3, 0)};
  const forms::ObjectIdSet widgets = {{2, 0}, {3, 0}};
  const std::vector<pdf::CosObjectId> order = {{3, 0}, {2, 0}};
  const pdf::CosObject rebuilt = pdf::CosObject::array(forms::rebuild_annots_order(items, widgets, order));
  // The three widget places are refilled in the new order, with 2 used twice because it stood
  // there twice: 3, 2, 2. Between them, 1 and 5 have not moved, so [1 2 5 2 3] becomes [1 3 5 2
  // 2].
  EXPECT_EQ(text_of(document, &rebuilt), "[1 R 3 R 5 2 R 2 R]");
}

}  // namespace
