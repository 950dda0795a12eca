// The field property patch: the order of its checks, renames and the
// scripts that follow them, the field dictionary, the widgets, the scripts
// it writes, radio groups and the recalculation.
#include "forms/field_patch.hpp"
#include "forms/form_fill.hpp"
#include "forms/read_form_fields.hpp"

#include "pdf/text_string.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;
using varnosta::pdf_testing::make_pdf;

// 1 catalog, 2 pages, 3 page, 4 AcroForm, 5.. fields, 40 font, 41 a state
// appearance.
std::vector<std::string> patch_bodies(const std::string& co = "[7 0 R 7 0 R]") {
  // The slot in b is the object number less one: b[0] is object 1 and b[40] is object 41. The
  // references inside the bodies are written out by hand, so a body added in the middle would
  // shift the objects behind it and break them; new objects go at the end, as the page test does
  // with object 42.
  std::vector<std::string> b(41);
  b[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>";
  b[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 600] /Annots [6 0 R 7 0 R 8 0 R 9 0 R 11 0 R 12 0 R 14 0 R "
         "15 0 R 16 0 R 17 0 R 18 0 R 19 0 R 20 0 R 21 0 R 22 0 R 24 0 R 25 0 R 26 0 R] >>";
  // Fields names only the roots of the field tree. Objects 6, 11, 12, 14, 15, 22, 24 and 25 are
  // reached through the Kids of their parents. The default CO names object 7 twice, so the tests
  // can tell removing one entry from removing both.
  b[3] = "<< /Fields [5 0 R 7 0 R 8 0 R 9 0 R 10 0 R 13 0 R 16 0 R 17 0 R 18 0 R 19 0 R 20 0 R 21 0 R 23 0 R 26 0 R] "
         "/DR << /Font << /Helv 40 0 R >> >> /DA (/Helv 0 Tf 0 g) /CO " + co + " >>";
  // 5, 6: a.b
  b[4] = "<< /T (a) /Kids [6 0 R] >>";
  // Field and widget in one dictionary. Its full name joins the T of object 5 and its own T with a
  // period, which gives a.b. Several scripts below name it, so its name and its value 3 are shared
  // by many expectations.
  b[5] = "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /FT /Tx /T (b) /V (3) /DA (/Helv 0 Tf 0 g) "
         "/Rect [10 10 110 30] /P 3 0 R >>";
  // 7: total = SUM of a.b and n
  b[6] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /DA (/Helv 10 Tf 0 g) /Rect [10 40 110 60] /P 3 0 R "
         "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", new Array\\(\"a.b\", \"n\"\\)\\);) >> >> >>";
  // 8: n
  b[7] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (n) /V (2) /Rect [10 70 110 90] /P 3 0 R >>";
  // 9: a check box
  b[8] = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [10 100 30 120] /P 3 0 R "
         "/AP << /N << /Yes 41 0 R /Off 41 0 R >> >> >>";
  // 10: radio r1 (Yes, No)
  b[9] = "<< /FT /Btn /Ff 49152 /T (r1) /Kids [11 0 R 12 0 R] >>";
  // Only this button of r1 has a D dictionary beside N. The state names under N, other than Off,
  // are what tells the buttons of a group apart: Yes here and No on object 12.
  b[10] = "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /AS /Off /Rect [10 130 30 150] /P 3 0 R "
          "/AP << /N << /Yes 41 0 R /Off 41 0 R >> /D << /Yes 41 0 R /Off 41 0 R >> >> >>";
  b[11] = "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /AS /Off /Rect [40 130 60 150] /P 3 0 R "
          "/AP << /N << /No 41 0 R /Off 41 0 R >> >> >>";
  // 13: radio r2 (Yes, Maybe)
  b[12] = "<< /FT /Btn /Ff 49152 /T (r2) /Kids [14 0 R 15 0 R] /AA << /K << /S /JavaScript /JS (1;) >> >> >>";
  // The on state Yes is the same as that of object 11, so joining r2 to r1 must give this button
  // another name. D repeats the state so the test can check that both dictionaries are renamed,
  // and AA holds both K and E so it can check that one goes and the other stays.
  b[13] = "<< /Type /Annot /Subtype /Widget /Parent 13 0 R /AS /Off /Rect [10 160 30 180] /P 3 0 R "
          "/AA << /K 41 0 R /E 41 0 R >> "
          "/AP << /N << /Yes 41 0 R /Off 41 0 R >> /D << /Yes 41 0 R /Off 41 0 R >> >> >>";
  // The counterpart to object 14: its state Maybe is free in r1 and can be kept, and its AA holds
  // K alone, so the whole AA has to disappear when K is taken out.
  b[14] = "<< /Type /Annot /Subtype /Widget /Parent 13 0 R /AS /Off /Rect [40 160 60 180] /P 3 0 R "
          "/AA << /K 41 0 R >> /AP << /N << /Maybe 41 0 R /Off 41 0 R >> >> >>";
  // 16: a sorted list box
  b[15] = "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 524288 /T (lb) /V (beta) /Opt [(beta) (Alpha) (gamma)] "
          "/DA (/Helv 10 Tf 0 g) /Rect [10 190 110 230] /P 3 0 R >>";
  // 17: a locked text field
  b[16] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (lk) /F 128 /Rect [10 240 110 260] /P 3 0 R >>";
  // 18: a push button
  b[17] = "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /MK << /CA (Go) >> /Rect [10 270 70 290] "
          "/P 3 0 R >>";
  // 19: a text field with a notation
  b[18] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (dbl) /Rect [10 300 110 320] /P 3 0 R "
          "/AA << /C << /S /JavaScript /JS (/** BVCALC a.b * 2 EVCALC **/ event.value = 0;) >> >> >>";
  // 20: a custom script that reads a.b
  b[19] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (gf) /Rect [10 330 110 350] /P 3 0 R "
          "/AA << /C << /S /JavaScript /JS (event.value = this.getField\\(\"a.b\"\\).value;) >> >> >>";
  // 21: a drop-down list
  b[20] = "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (cb) /Opt [[(e1) (One)] (two)] "
          "/Rect [10 360 110 380] /P 3 0 R >>";
  // 22 is a widget of 23 (p.q.r)
  b[21] = "<< /Type /Annot /Subtype /Widget /Parent 25 0 R /FT /Tx /T (r) /Rect [10 390 110 410] /P 3 0 R >>";
  // The tree runs 23 (p), 25 (q), 22 (r), so the one field with a value type is p.q.r, and p and
  // p.q are names of inner nodes. The rename test needs that to try a name that is already a
  // parent.
  b[22] = "<< /T (p) /Kids [25 0 R] >>";
  // 24: a widget of 26 with a DA of its own
  b[23] = "<< /Type /Annot /Subtype /Widget /Parent 26 0 R /DA (/Cour 8 Tf 1 g) /Rect [10 420 110 440] /P 3 0 R "
          "/MK << /BC [0 0 1] /BG [1 1 0] >> /BS << /W 1 /S /S /D [2 1] >> >>";
  b[24] = "<< /T (q) /Parent 23 0 R /Kids [22 0 R] >>";
  // 26: a text field with two widgets: itself and 24
  b[25] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (two) /DA (/Helv 0 Tf 0 g) /Kids [24 0 R] "
          "/Rect [120 420 220 440] /P 3 0 R >>";
  // Empty dictionaries for objects 27 to 39, so that the font stays object 40 and the appearance
  // stays object 41 when fields are added before them. The bound must stay at 39 or the loop would
  // write over the font's slot.
  for (std::size_t i = 26; i < 39; ++i) b[i] = "<< >>";
  b[39] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  // An empty form that stands in for the appearance of each button state. The tests look at the
  // names of the states and not at what is drawn, so one object is shared by all of them.
  b[40] = "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream";
  return b;
}

// Builds a new document on each call, so a test that calls it per case starts from the same fields
// whatever an earlier case changed.
pdf::CosDocument patch_document(const std::string& co = "[7 0 R 7 0 R]") {
  return varnosta::pdf_testing::open_text(make_pdf(patch_bodies(co)));
}

// The pointer leads into the vector of the reading passed in and is good only as long as that
// reading lives. A caller that goes on to use the field has to keep the reading in a variable; a
// temporary will do only where the pointer is compared with null in the same expression. Null
// means no field has exactly that full name.
const forms::FormField* field_named(const forms::FormFields& fields, const std::string& name) {
  for (const forms::FormField& f : fields.fields) {
    if (f.full_name == name) return &f;
  }
  return nullptr;
}

// The leading = keeps the two outcomes apart in one string: a patch that succeeds on a.b gives
// =a.b, and a refusal gives its sentence without the sign. The name after = is the full name the
// field has after the patch, so a rename shows there.
std::string answer(const std::expected<std::string, forms::FormError>& result) {
  return result ? "=" + *result : forms::fmt_form_error(result.error());
}

// The returned reference points into the object that holder keeps alive, so holder must outlive
// each use of it and must not be reassigned meanwhile. An object that is neither a dictionary nor
// a stream gives the static empty dictionary, in which every key is missing.
const pdf::CosDictionary& dict_of(const pdf::CosDocument& document, std::uint32_t number, pdf::SharedObject& holder) {
  holder = pdf::get_object(document, number, 0);
  static const pdf::CosDictionary empty;
  const pdf::CosDictionary* d = holder->dictionary_or_stream_dict();
  return d != nullptr ? *d : empty;
}

// A short text of an object: strings decoded, names with /, numbers,
// arrays in brackets, dictionaries as their keys.
std::string show(const pdf::CosDocument& document, const pdf::CosObject* v) {
  if (v == nullptr) return "<none>";
  if (const pdf::CosString* s = v->as_string()) return pdf::decode_text_string(s->bytes);
  if (const pdf::CosName* n = v->as_name()) return "/" + n->bytes;
  if (const std::int64_t* i = v->as_integer()) return std::to_string(*i);
  if (const double* r = v->as_real()) return forms::format_appearance_number(*r);
  // A reference is shown and not followed: Parent of object 14 gives 10 0 R. That lets a test
  // check which object is named, and comparing two such texts compares object numbers.
  if (const pdf::CosObjectId* id = v->as_reference()) return id->text();
  if (const pdf::CosArray* a = v->as_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < a->size(); ++i) out += (i ? " " : "") + show(document, &(*a)[i]);
    return out + "]";
  }
  // Covers streams too, by their dictionary. Only the keys are listed, in the order the entries
  // are stored, so an expectation such as << Off Choice1 >> also depends on that order.
  if (const pdf::CosDictionary* d = v->dictionary_or_stream_dict()) {
    std::string out = "<<";
    for (const pdf::DictEntry& e : d->entries()) out += " " + e.key;
    return out + " >>";
  }
  // What is left are kinds the tests don't spell out, such as booleans.
  return "<other>";
}

// Reads a value by a path of keys parted by slashes, starting at an object number. For AA/C/JS on
// object 7 it takes AA, then C, and shows JS. Each key before the last is resolved, so it may be
// direct or a reference; the last is handed to show as it stands.
std::string key_of(const pdf::CosDocument& document, std::uint32_t number, const std::string& path) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = &dict_of(document, number, holder);
  std::string rest = path;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string key = rest.substr(0, slash);
    const pdf::CosObject* v = dict->get(key);
    if (slash == std::string::npos) return show(document, v);
    if (v == nullptr) return "<none>";
    // v points into the object that holder keeps, so the next object is fetched while the old one
    // is still held, and holder moves on afterwards. Letting go of the old object first would
    // leave v dangling.
    pdf::SharedObject inner_holder = pdf::resolve_object(document, *v);
    holder = inner_holder;
    dict = holder->dictionary_or_stream_dict();
    if (dict == nullptr) return "<none>";
    rest = rest.substr(slash + 1);
  }
}

std::string calculate_js(const pdf::CosDocument& document, std::uint32_t number) {
  return key_of(document, number, "AA/C/JS");
}

// Each row is one patch on a fresh document. The field zz doesn't exist, so a row for zz that
// expects another sentence proves that its check runs before the field is looked up: a bad font
// size and a notation that can't be stored come first, while a tooltip alone reaches the missing
// field.
TEST(FieldPatch, ChecksInTheirOrder) {
  // NaN compares false with every number, so a test for a size below zero would let it through;
  // the first row makes sure it is refused all the same.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    forms::FieldPatch patch;
    const char* expected;
  };
  // Fills one patch in place inside the table. The members a row doesn't touch keep their
  // defaults, so the row shows the whole request.
  const auto with = [](auto&& set) {
    forms::FieldPatch p;
    set(p);
    return p;
  };
  // The values lie on both sides of each bound: a colour part of 1.0000001 and a border of 12.0001
  // are refused, while 0, 1 and 12 pass. The bounds themselves belong to the range, and the patch
  // is refused and not clamped.
  forms::AppearancePatch too_red;
  too_red.text_colour = forms::RgbColour{1.0000001, 0, 0};
  forms::AppearancePatch unit;
  unit.text_colour = forms::RgbColour{0, 1, 0};
  unit.border_width = 12;
  forms::AppearancePatch wide;
  wide.border_width = 12.0001;
  // One byte over the limit of 4096 for an export value, and the next string exactly on it.
  const std::string long_value(4097, 'x');
  const std::string max_value(4096, 'x');
  // Widget indexes in a patch count from 0 and the sentences count from 1, so index 9 is reported
  // as widget 10. A locked field takes a patch that sets or clears the lock itself: locked = false
  // with a tooltip passes in one go, and the tooltip alone is refused. A limit of 0 counts as no
  // limit for a comb.
  const Case cases[] = {
      {"zz", with([&](auto& p) { p.font_size = nan; }), "font size must be a finite, non-negative number"},
      {"a.b", with([&](auto& p) { p.font_size = -1; }), "font size must be a finite, non-negative number"},
      {"a.b", with([&](auto& p) { p.font_size = std::numeric_limits<double>::infinity(); }),
       "font size must be a finite, non-negative number"},
      {"a.b", with([&](auto& p) { p.font_size = -0.0; }), "=a.b"},
      {"a.b", with([&](auto& p) { p.appearance = too_red; }), "appearance colours must be finite RGB values between 0 and 1"},
      {"a.b", with([&](auto& p) { p.appearance = unit; }), "=a.b"},
      {"a.b", with([&](auto& p) { p.appearance = wide; }), "border width must be between 0 and 12 points"},
      {"a.b", with([&](auto& p) { p.appearance = unit; p.look = forms::FieldLook{}; }),
       "give an appearance patch or a complete look, not both"},
      {"zz", with([&](auto& p) { p.calculate_script = forms::calculate_form::Notation{"a.b \\"}; }),
       "the notation can't be stored as written: it is empty, or holds EVCALC or */, or ends in a lone \\"},
      {"zz", with([&](auto& p) { p.calculate_script = forms::calculate_form::Notation{"2 * 3"}; }),
       "the notation can't be stored as written: it is empty, or holds EVCALC or */, or ends in a lone \\"},
      {"zz", with([&](auto& p) { p.tooltip = "x"; }), "there is no field named zz"},
      {"a.b", with([&](auto& p) { p.export_value = forms::WidgetText{0, "x"}; }),
       "only check boxes and radio buttons have an export value"},
      {"agree", with([&](auto& p) { p.export_value = forms::WidgetText{0, "Off"}; }),
       "export value must be non-empty, at most 4096 bytes, and not Off"},
      {"agree", with([&](auto& p) { p.export_value = forms::WidgetText{0, long_value}; }),
       "export value must be non-empty, at most 4096 bytes, and not Off"},
      {"agree", with([&](auto& p) { p.export_value = forms::WidgetText{0, max_value}; }), "=agree"},
      {"agree", with([&](auto& p) { p.export_value = forms::WidgetText{0, "off"}; }), "=agree"},
      {"agree", with([&](auto& p) { p.export_value = forms::WidgetText{1, "x"}; }), "button widget index is out of range"},
      {"r1", with([&](auto& p) { p.export_value = forms::WidgetText{0, "No"}; }),
       "export value conflicts with another button choice"},
      {"agree", with([&](auto& p) { p.export_value = forms::WidgetText{0, "x"}; p.options = std::vector<std::string>{}; }),
       "give export_value or options, not both"},
      {"a.b", with([&](auto& p) { p.widget_caption = forms::WidgetText{0, "x"}; }), "only push buttons have a caption"},
      {"go", with([&](auto& p) { p.widget_caption = forms::WidgetText{9, "x"}; }), "go has no widget 10"},
      {"go", with([&](auto& p) { p.widget_caption = forms::WidgetText{0, "x"}; p.caption = "y"; }),
       "give a field caption or a widget caption, not both"},
      {"a.b", with([&](auto& p) { p.rotation = forms::WidgetRotation{0, 45}; }),
       "rotation must be 0, 90, 180 or 270 degrees"},
      {"a.b", with([&](auto& p) { p.rotation = forms::WidgetRotation{1, 90}; }), "a.b has no widget 2"},
      {"lk", with([&](auto& p) { p.tooltip = "x"; }), "lk is locked: unlock it first"},
      {"lk", with([&](auto& p) { p.locked = true; }), "=lk"},
      {"lk", with([&](auto& p) { p.locked = false; p.tooltip = "x"; }), "=lk"},
      {"a.b", with([&](auto& p) { p.flag_changes = {{16777216, true}}; }), "a comb of characters needs a character limit"},
      {"a.b", with([&](auto& p) { p.flag_changes = {{16777216, true}}; p.max_len = {forms::PatchMode::Set, 0}; }),
       "a comb of characters needs a character limit"},
      {"a.b", with([&](auto& p) { p.flag_changes = {{16777216, true}}; p.max_len = {forms::PatchMode::Set, 5}; }),
       "=a.b"},
      {"a.b", with([&](auto& p) { p.alignment = 3; }), "alignment is 0 (left), 1 (centre) or 2 (right)"},
      {"lb", with([&](auto& p) { p.options = std::vector<std::string>{}; }), "a list needs at least one option"},
      {"a.b", with([&](auto& p) { p.check_style = forms::CheckStyle::Star; }),
       "only check boxes and radio buttons have a check style"},
      {"a.b", with([&](auto& p) { p.widget_rect = forms::WidgetRect{0, {0, 0, 3.9, 100}}; }), "the field is too small"},
      {"a.b", with([&](auto& p) { p.widget_rect = forms::WidgetRect{0, {0, 0, 4, 4}}; }), "=a.b"},
      {"a.b", with([&](auto& p) { p.widget_rect = forms::WidgetRect{1, {0, 0, 40, 40}}; }), "a.b has no widget 2"},
      {"agree", with([&](auto& p) { p.format_script = forms::AfNoFormat{}; }),
       "only text fields and drop-down lists have format, validate and calculate scripts"},
  };
  // The document is built inside the loop because many rows succeed and change it; the lock row,
  // for one, would otherwise alter what the row after it sees.
  for (const Case& c : cases) {
    pdf::CosDocument document = patch_document();
    EXPECT_EQ(answer(forms::patch_field(document, c.name, std::nullopt, c.patch)), c.expected) << c.name;
  }
}

// A limit below the length of the value the field holds is refused, as a
// fill of a longer value is: the length counts characters, not bytes.
TEST(FieldPatch, RefusesALimitShorterThanTheValue) {
  std::vector<std::string> bodies = patch_bodies();
  // Object 6 gets its value as UTF-16 with a byte order mark: 004F, 006C and 00E1 are three
  // characters in eight bytes with the mark. A limit of 3 is accepted and 2 is refused, which a
  // count of bytes would not give. The 6 is the length of the replaced text /V (3).
  bodies[5].replace(bodies[5].find("/V (3)"), 6, "/V <FEFF004F006C00E1>");
  struct Case {
    forms::MaxLenChange limit;
    // Zero leaves the patch without a flag change; the row that sets it asks for a comb with the
    // same limit, and the length of the value must refuse that too.
    std::uint32_t flags = 0;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{forms::PatchMode::Set, 2},
       0,
       "a.b holds a value of 3 characters, longer than a limit of 2"},
      {{forms::PatchMode::Set, 2},
       16777216,
       "a.b holds a value of 3 characters, longer than a limit of 2"},
      {{forms::PatchMode::Set, 3}, 0, "=a.b"},
      {{forms::PatchMode::Remove, 0}, 0, "=a.b"},
  };
  for (const Case& c : cases) {
    pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf(bodies));
    forms::FieldPatch patch;
    patch.max_len = c.limit;
    if (c.flags != 0) patch.flag_changes = {{c.flags, true}};
    EXPECT_EQ(answer(forms::patch_field(document, "a.b", std::nullopt, patch)), c.expected)
        << c.expected;
    // The check below is for refused rows only. In those, object 6 had no MaxLen to begin with, so
    // finding one would mean the limit was written before the patch was turned down.
    if (c.expected.starts_with("=")) continue;
    // Refused, the field keeps no new limit.
    EXPECT_EQ(key_of(document, 6, "MaxLen"), "<none>");
  }
}

// The blocks share one document and run in order. Most use a field of their own, but the second
// patch of two, of agree and of go works on what the first one left, so they can't be reordered
// freely.
TEST(FieldPatch, WritesMembersWhereTheyBelong) {
  pdf::CosDocument document = patch_document();
  // Comb with a limit clears Multiline; the tooltip and alignment land on
  // the field, the rectangle is normalised.
  forms::FieldPatch comb;
  // Multiline and comb are asked for in the same patch on purpose. Ff comes out as 16777216 alone,
  // so the comb bit wins and the multiline bit isn't kept.
  comb.multiline = true;
  comb.flag_changes = {{16777216, true}};
  comb.max_len = {forms::PatchMode::Set, 5};
  comb.tooltip = "Préço";
  comb.alignment = 2;
  // The corners are given the wrong way round, from 100, 100 to 50, 50. Rect is expected as [50 50
  // 100 100], with the lower left corner first.
  comb.widget_rect = forms::WidgetRect{0, {100, 100, 50, 50}};
  ASSERT_EQ(answer(forms::patch_field(document, "a.b", std::nullopt, comb)), "=a.b");
  EXPECT_EQ(key_of(document, 6, "Ff"), "16777216");
  EXPECT_EQ(key_of(document, 6, "MaxLen"), "5");
  EXPECT_EQ(key_of(document, 6, "TU"), "Préço");
  {
    // show decodes strings, so it can't tell how the text was stored. Here the raw bytes are read
    // to see the UTF-16 byte order mark, which the letters outside ASCII call for. holder stays in
    // scope because tu points into its object.
    pdf::SharedObject holder;
    const pdf::CosString* tu = dict_of(document, 6, holder).get("TU")->as_string();
    ASSERT_NE(tu, nullptr);
    EXPECT_EQ(tu->bytes.substr(0, 2), "\xFE\xFF");
  }
  EXPECT_EQ(key_of(document, 6, "Q"), "2");
  EXPECT_EQ(key_of(document, 6, "Rect"), "[50 50 100 100]");
  // A tooltip alone writes Ff unchanged and TU, nothing else.
  forms::FieldPatch tip;
  // An empty tooltip leaves no TU key instead of an empty string. Ff appears as 0 although object
  // 8 had none, and DA stays absent because nothing about the text's look was asked for.
  tip.tooltip = "";
  ASSERT_EQ(answer(forms::patch_field(document, "n", std::nullopt, tip)), "=n");
  EXPECT_EQ(key_of(document, 8, "Ff"), "0");
  EXPECT_EQ(key_of(document, 8, "TU"), "<none>");
  EXPECT_EQ(key_of(document, 8, "DA"), "<none>");
  // Sorted options: Alpha, beta, gamma, and the selected beta is index 1.
  forms::FieldPatch sorted;
  sorted.options = std::vector<std::string>{"beta", "Alpha", "gamma"};
  ASSERT_EQ(answer(forms::patch_field(document, "lb", std::nullopt, sorted)), "=lb");
  EXPECT_EQ(key_of(document, 16, "Opt"), "[Alpha beta gamma]");
  EXPECT_EQ(key_of(document, 16, "I"), "[1]");
  EXPECT_EQ(key_of(document, 16, "V"), "beta");
  // The font size rewrites the field's DA, and a widget's own DA beside it.
  forms::FieldPatch size;
  // Only the number before Tf changes. Object 26 goes from 0 to 9 and object 24 from 8 to 9, and
  // each keeps its own font and colour, Helv with 0 g and Cour with 1 g.
  size.font_size = 9;
  ASSERT_EQ(answer(forms::patch_field(document, "two", std::nullopt, size)), "=two");
  EXPECT_EQ(key_of(document, 26, "DA"), "/Helv 9 Tf 0 g");
  EXPECT_EQ(key_of(document, 24, "DA"), "/Cour 9 Tf 1 g");
  // An appearance patch: BG removed, the dashed style keeps its own dash.
  forms::FieldPatch look;
  forms::AppearancePatch appearance;
  // Transparent has no colour to store, so the BG key goes away and BC beside it is left alone. In
  // BS the style changes from S to D, while the dash array [2 1] that was already there is kept.
  appearance.fill_colour = {forms::PatchColourKind::Transparent, {}};
  appearance.border_style = forms::BorderStyle::Dashed;
  look.appearance = appearance;
  ASSERT_EQ(answer(forms::patch_field(document, "two", std::nullopt, look)), "=two");
  EXPECT_EQ(key_of(document, 24, "MK/BG"), "<none>");
  EXPECT_EQ(key_of(document, 24, "MK/BC"), "[0 0 1]");
  EXPECT_EQ(key_of(document, 24, "BS/D"), "[2 1]");
  EXPECT_EQ(key_of(document, 24, "BS/S"), "/D");
  // A complete look clamps; a check style sets the mark; the export value
  // short cut writes Opt only.
  forms::FieldPatch full;
  // A look is brought into range where an appearance patch would be refused: the width 20 becomes
  // 12, the red part 1.5 becomes 1 and the font size 500 becomes 100. The circle mark is kept as
  // the caption letter l.
  full.look = forms::FieldLook{forms::RgbColour{0, 0, 0}, forms::RgbColour{1.5, 0, 0}, 20, {1, 0, 0},
                               forms::PatchFont::Courier, forms::BorderStyle::Inset};
  full.font_size = 500;
  full.check_style = forms::CheckStyle::Circle;
  ASSERT_EQ(answer(forms::patch_field(document, "agree", std::nullopt, full)), "=agree");
  EXPECT_EQ(key_of(document, 9, "BS/W"), "12");
  EXPECT_EQ(key_of(document, 9, "MK/BG"), "[1 0 0]");
  EXPECT_EQ(key_of(document, 9, "MK/CA"), "l");
  EXPECT_EQ(key_of(document, 9, "DA"), "/Cour 100 Tf 1 0 0 rg");
  forms::FieldPatch exported;
  exported.export_value = forms::WidgetText{0, "Sim"};
  ASSERT_EQ(answer(forms::patch_field(document, "agree", std::nullopt, exported)), "=agree");
  EXPECT_EQ(key_of(document, 9, "Opt"), "[Sim]");
  // The lock sets F 128 on every widget; the rotation and caption land in MK.
  forms::FieldPatch turn;
  turn.rotation = forms::WidgetRotation{0, 90};
  turn.caption = "Ir";
  ASSERT_EQ(answer(forms::patch_field(document, "go", std::nullopt, turn)), "=go");
  EXPECT_EQ(key_of(document, 18, "MK/R"), "90");
  EXPECT_EQ(key_of(document, 18, "MK/CA"), "Ir");
  forms::FieldPatch lock;
  // Locking comes last for this field, since a locked field refuses further patches until one
  // unlocks it. Object 18 had no F, so the result is the lock bit alone, 128.
  lock.locked = true;
  ASSERT_EQ(answer(forms::patch_field(document, "go", std::nullopt, lock)), "=go");
  EXPECT_EQ(key_of(document, 18, "F"), "128");
}

// The appearance string is edited and not rebuilt: operators that aren't concerned stay as they
// are, down to the double space in the last row. With several Tf operators the last one changes,
// so /A 1 Tf /B 2 Tf with size 7 keeps the 1. Without any Tf, one with Helv is added at the end.
TEST(FieldPatch, DefaultAppearanceRewrites) {
  forms::AppearancePatch red;
  red.text_colour = forms::RgbColour{1, 0, 0};
  forms::AppearancePatch times;
  times.font = forms::PatchFont::Times;
  struct Case {
    const char* da;
    // When false, the size isn't to be changed; the rows then pass the size already in the string.
    // A size that is given stops at 300, as the row with 500 shows.
    bool size_given;
    double size;
    // Null means the patch has no appearance part, so font and colour stay. A new text colour
    // replaces the old colour operator: 0 g becomes 1 0 0 rg. In the row with 1 rg, which has too
    // few operands for a colour, the old text stays and the new colour is added at the end.
    const forms::AppearancePatch* patch;
    const char* expected;
  };
  const Case cases[] = {
      {"/Helv 0 Tf 0 g", true, 12, &red, "/Helv 12 Tf 1 0 0 rg"},
      {"0 g /Cour 10 Tf", false, 10, &times, "0 g /TiRo 10 Tf"},
      {"0 g", true, 9, nullptr, "0 g /Helv 9 Tf"},
      {"/Helv 12 Tf 0 g", true, 500, nullptr, "/Helv 300 Tf 0 g"},
      {"1 rg /Helv 5 Tf", false, 5, &red, "1 rg /Helv 5 Tf 1 0 0 rg"},
      {"/A 1 Tf /B 2 Tf", true, 7, nullptr, "/A 1 Tf /B 7 Tf"},
      {"/Helv 3 Tf  0 g", false, 3, nullptr, "/Helv 3 Tf  0 g"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::rewrite_default_appearance(c.da, c.size_given, c.patch, c.size), c.expected) << c.da;
  }
  // The string for a complete look is written from nothing and has a lower ceiling, 100, than the
  // 300 of the rewriting above.
  EXPECT_EQ(forms::look_default_appearance(forms::PatchFont::Helvetica, {0, 0.5, 1}, 500), "/Helv 100 Tf 0 0.5 1 rg");
}

TEST(FieldPatch, RenamesAndTheScriptsThatFollow) {
  struct Case {
    const char* field;
    std::string name;
    std::string expected;
  };
  // Builds z.z and so on with 32 parts and 31 periods, the longest name accepted; parts33 is one
  // part more.
  const std::string parts32 = [] {
    std::string s = "z";
    for (int i = 1; i < 32; ++i) s += ".z";
    return s;
  }();
  const std::string parts33 = parts32 + ".z";
  // Blanks around a name are trimmed, and a name without a period stays under its parent: c for
  // a.b gives a.c. A name with periods is the full path, so x.c leaves a. A field may keep its own
  // name, but not take that of another field, nor p.q, which is an inner node above p.q.r.
  const Case cases[] = {
      {"a.b", "  c  ", "=a.c"},
      {"a.b", "a.c", "=a.c"},
      {"a.b", "x.c", "=x.c"},
      {"a.b", "a.b", "=a.b"},
      {"n", "p.q", "p.q can't be used beside the field p.q.r"},
      {"n", "total", "a field named total already exists"},
      {"n", "", "field names can't be empty"},
      {"n", parts33, "field names can have at most 32 parts"},
      {"n", parts32, "=" + parts32},
      {"n", "m..x", "field names can't be empty, or have an empty part between periods"},
  };
  for (const Case& c : cases) {
    pdf::CosDocument document = patch_document();
    forms::FieldPatch patch;
    patch.name = c.name;
    EXPECT_EQ(answer(forms::patch_field(document, c.field, std::nullopt, patch)), c.expected) << c.name;
  }
  // a.b to x.c: moved under a new x, and the three calculations follow.
  pdf::CosDocument document = patch_document();
  // The move takes the field object along with its value 3 and leaves object 5 with an empty Kids.
  // Objects 7, 19 and 20 name a.b in three ways, in a list of names, in a notation and in a
  // getField call, and each must follow or it would calculate from a field that is gone.
  forms::FieldPatch move;
  move.name = "x.c";
  ASSERT_EQ(answer(forms::patch_field(document, "a.b", std::nullopt, move)), "=x.c");
  const forms::FormFields fields = forms::read_form_fields(document);
  ASSERT_NE(field_named(fields, "x.c"), nullptr);
  EXPECT_EQ(field_named(fields, "x.c")->values, std::vector<std::string>{"3"});
  EXPECT_EQ(key_of(document, 5, "Kids"), "[]");
  EXPECT_EQ(calculate_js(document, 7), "AFSimple_Calculate(\"SUM\", new Array(\"x.c\", \"n\"));");
  EXPECT_EQ(calculate_js(document, 19), "/** BVCALC x.c * 2 EVCALC **/ event.value = 0;");
  EXPECT_EQ(calculate_js(document, 20), "event.value = this.getField(\"x.c\").value;");
  // Renaming to the current name rewrites no script.
  pdf::CosDocument same = patch_document();
  // The full name a.b is given for a field whose own T is just b. T must stay b, since storing the
  // full path there would make the name a.a.b.
  forms::FieldPatch keep;
  keep.name = "a.b";
  ASSERT_EQ(answer(forms::patch_field(same, "a.b", std::nullopt, keep)), "=a.b");
  EXPECT_EQ(calculate_js(same, 7), "AFSimple_Calculate(\"SUM\", new Array(\"a.b\", \"n\"));");
  EXPECT_EQ(key_of(same, 6, "T"), "b");
}

// Checks the renaming on plain strings, without a document. Whole names are matched: b is not
// found in b.x, nor old in oldish. A getField call whose argument isn't a string literal is passed
// over, and the other calls in the script are still changed.
TEST(FieldPatch, RenameFieldInScript) {
  struct Case {
    const char* script;
    const char* from;
    const char* to;
    // Empty when the script doesn't name the field, so a caller can tell that there is nothing to
    // write back.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"AFSimple_Calculate(\"SUM\", new Array(\"a\", \"b\"));", "b", "c",
       "AFSimple_Calculate(\"SUM\", new Array(\"a\", \"c\"));"},
      {"AFSimple_Calculate(\"SUM\", \"a, b\");", "b", "c", "AFSimple_Calculate(\"SUM\", \"a, c\");"},
      {"AFSimple_Calculate(\"SUM\", \"a, b\");", "x", "c", std::nullopt},
      {"this.getField(\"b\").value", "b", "c", "this.getField(\"c\").value"},
      {"/** BVCALC b * 2 EVCALC **/", "b", "Net Total", "/** BVCALC Net\\ Total * 2 EVCALC **/"},
      {"/** BVCALC b * 2 EVCALC **/", "b", "2nd", "/** BVCALC \\2nd * 2 EVCALC **/"},
      {"/** BVCALC b * 2 EVCALC **/", "b", "a+b", "/** BVCALC a\\+b * 2 EVCALC **/"},
      {"this.getField(\"b.x\").value", "b", "c", std::nullopt},
      {"this.getField(\"oldish\").value", "old", "c", std::nullopt},
      {"this.getField(x).value + this.getField(\"b\").value", "b", "c",
       "this.getField(x).value + this.getField(\"c\").value"},
      {"this.getField(\"b\").value", "b", "Pré", "this.getField(\"Pr\\u00E9\").value"},
      // An empty name matches only the blank entry of a list, which names
      // no field: nothing to rename (found by the script-rename fuzz target).
      {"AFSimple_Calculate(\"SUM\", \"a, , b\");", "", "c", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::rename_field_in_script(c.script, c.from, c.to), c.expected) << c.script;
  }
}

TEST(FieldPatch, ScriptsReadBackAsWritten) {
  struct Case {
    forms::AfFormat format;
    const char* format_js;
    const char* keystroke_js;
  };
  const Case formats[] = {
      {forms::AfNumberFormat{2, 0, 0, "$", true}, "AFNumber_Format(2, 0, 0, 0, \"$\", true);",
       "AFNumber_Keystroke(2, 0, 0, 0, \"$\", true);"},
      {forms::AfPercentFormat{1, 2}, "AFPercent_Format(1, 2);", "AFPercent_Keystroke(1, 2);"},
      {forms::AfDateFormat{"dd/mm/yyyy"}, "AFDate_FormatEx(\"dd/mm/yyyy\");", "AFDate_KeystrokeEx(\"dd/mm/yyyy\");"},
      {forms::AfTimeFormat{"HH:MM"}, "AFTime_FormatEx(\"HH:MM\");", "AFTime_KeystrokeEx(\"HH:MM\");"},
      {forms::AfSpecialFormat{2}, "AFSpecial_Format(2);", "AFSpecial_Keystroke(2);"},
      {forms::AfSpecialMask{"999-99"}, "<none>", "AFSpecial_KeystrokeEx(\"999-99\");"},
  };
  for (const Case& c : formats) {
    pdf::CosDocument document = patch_document();
    forms::FieldPatch patch;
    patch.format_script = c.format;
    // A range with no lower bound. The script has no way to leave an argument out, so the missing
    // bound is written as false, 0 and read back the same way; 100 is written as true, 100.
    patch.validate_script = {forms::PatchMode::Set, std::nullopt, 100};
    ASSERT_EQ(answer(forms::patch_field(document, "n", std::nullopt, patch)), "=n");
    EXPECT_EQ(key_of(document, 8, "AA/F/JS"), c.format_js);
    EXPECT_EQ(key_of(document, 8, "AA/K/JS"), c.keystroke_js);
    EXPECT_EQ(key_of(document, 8, "AA/V/JS"), "AFRange_Validate(false, 0, true, 100);");
    const forms::FormFields read = forms::read_form_fields(document);
    const forms::FormField* n = field_named(read, "n");
    ASSERT_NE(n, nullptr);
    // Closes the round trip: the format read from the scripts must equal the one put in, for the
    // mask from K alone.
    EXPECT_EQ(n->scripts.format, std::optional<forms::AfFormat>(c.format)) << c.keystroke_js;
    EXPECT_EQ(n->scripts.validate_range, (forms::AfRange{false, 0, true, 100}));
  }
  // Calculations: each form reads back, and CO follows.
  struct Calc {
    forms::CalculateForm form;
    std::optional<forms::CalculateScript> read;
    const char* co;
  };
  // A field that gains a calculation is added at the end of CO, and the two entries for object 7
  // stay as they were. A custom script of blanks counts as no calculation: nothing is read back
  // and CO doesn't grow.
  const Calc calcs[] = {
      {forms::calculate_form::SimpleCalculate{forms::SimpleCalcOp::Average, {"a.b", "total"}},
       forms::SimpleCalculation{forms::SimpleCalcOp::Average, {"a.b", "total"}}, "[7 0 R 7 0 R 8 0 R]"},
      {forms::calculate_form::Notation{"a.b--total"}, forms::NotationCalculation{"a.b--total"}, "[7 0 R 7 0 R 8 0 R]"},
      {forms::calculate_form::Custom{"   "}, std::nullopt, "[7 0 R 7 0 R]"},
  };
  for (const Calc& c : calcs) {
    pdf::CosDocument document = patch_document();
    forms::FieldPatch patch;
    patch.calculate_script = c.form;
    ASSERT_EQ(answer(forms::patch_field(document, "n", std::nullopt, patch)), "=n");
    const forms::FormFields read = forms::read_form_fields(document);
    const forms::FormField* n = field_named(read, "n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->scripts.calculation, c.read);
    EXPECT_EQ(key_of(document, 4, "CO"), c.co);
  }
  pdf::CosDocument document = patch_document();
  forms::FieldPatch notation;
  notation.calculate_script = forms::calculate_form::Notation{"a.b--total"};
  ASSERT_EQ(answer(forms::patch_field(document, "n", std::nullopt, notation)), "=n");
  // The first minus subtracts and the second negates total. The space between them has to be
  // there, because JavaScript reads two minus signs in a row as one decrement operator and the
  // script would not parse.
  EXPECT_EQ(key_of(document, 8, "AA/C/JS"),
            "/** BVCALC a.b--total EVCALC **/ event.value = AFMakeNumber(this.getField(\"a.b\").value)- "
            "-AFMakeNumber(this.getField(\"total\").value);");
  // Taking the calculation off a field listed twice empties CO.
  forms::FieldPatch off;
  // CO stands at [7 0 R 7 0 R 8 0 R] here because of the notation just given to n. Both entries
  // for object 7 must go, which leaves object 8. C was the only entry in the AA of object 7, so AA
  // goes with it.
  off.calculate_script = forms::calculate_form::NoCalculation{};
  ASSERT_EQ(answer(forms::patch_field(document, "total", std::nullopt, off)), "=total");
  EXPECT_EQ(key_of(document, 4, "CO"), "[8 0 R]");
  EXPECT_EQ(key_of(document, 7, "AA"), "<none>");
}

TEST(FieldPatch, NonAsciiNotationReadsBack) {
  // The notation names a field «Préço»; stored as a text string, it reads
  // back with the same name and the field calculates from it.
  std::vector<std::string> b = patch_bodies();
  // Replaces object 8, the field n, by one whose name is stored as UTF-16. Its value 21 is what
  // the calculation below starts from.
  b[7] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T <FEFF00500072006900E700E7006F> /V (21) /Rect [10 70 110 90] "
         "/P 3 0 R >>";
  pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf(b));
  // Makes sure the field has the expected name before the patch, so that a failure further down
  // points at the notation and not at the test's own document.
  ASSERT_NE(field_named(forms::read_form_fields(document), "Pri\u00e7\u00e7o"), nullptr);
  forms::FieldPatch patch;
  patch.calculate_script = forms::calculate_form::Notation{"Pri\u00e7\u00e7o * 2"};
  ASSERT_EQ(answer(forms::patch_field(document, "total", std::nullopt, patch)), "=total");
  const forms::FormFields read = forms::read_form_fields(document);
  const forms::FormField* total = field_named(read, "total");
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->scripts.calculation,
            std::optional<forms::CalculateScript>(forms::NotationCalculation{"Pri\u00e7\u00e7o * 2"}));
  // No recalculation is called for here: the patch that sets the calculation also runs it, and 21
  // * 2 gives 42.
  EXPECT_EQ(total->values, std::vector<std::string>{"42"});
}

// Renaming a radio group to the name of another radio group joins the two, where n renamed to
// total is refused. The buttons of r2 move under object 10, and object 13 must vanish from Fields
// and from both of its places in CO.
TEST(FieldPatch, RadioGroupsJoin) {
  pdf::CosDocument document = patch_document("[13 0 R 7 0 R 13 0 R]");
  forms::FieldPatch patch;
  patch.name = "r1";
  ASSERT_EQ(answer(forms::patch_field(document, "r2", std::nullopt, patch)), "=r1");
  const forms::FormFields read = forms::read_form_fields(document);
  const forms::FormField* group = field_named(read, "r1");
  ASSERT_NE(group, nullptr);
  std::vector<std::string> states;
  for (const forms::FieldWidget& w : group->widgets) states.push_back(w.on_state.value_or("-"));
  // The buttons of r1 keep their places and states, and those of r2 follow. Yes was taken, so
  // object 14 becomes Choice1; two buttons with the same state would otherwise be switched on
  // together. Maybe clashes with nothing and stays.
  EXPECT_EQ(states, (std::vector<std::string>{"Yes", "No", "Choice1", "Maybe"}));
  EXPECT_EQ(field_named(read, "r2"), nullptr);
  EXPECT_EQ(key_of(document, 14, "AP/D"), "<< Off Choice1 >>");
  EXPECT_EQ(key_of(document, 14, "AA"), "<< E >>");
  EXPECT_EQ(key_of(document, 15, "AA"), "<none>");
  EXPECT_EQ(key_of(document, 14, "Parent"), "10 0 R");
  EXPECT_EQ(key_of(document, 4, "CO"), "[7 0 R]");
  EXPECT_EQ(key_of(document, 4, "Fields").find("13 0 R"), std::string::npos);
  // A group with Opt refuses.
  std::vector<std::string> b = patch_bodies();
  // Only Opt is added to object 10. The entries of Opt belong to the buttons by position, so
  // buttons moved in from another group would have none.
  b[9] = "<< /FT /Btn /Ff 49152 /T (r1) /Opt [(y) (n)] /Kids [11 0 R 12 0 R] >>";
  pdf::CosDocument with_opt = varnosta::pdf_testing::open_text(make_pdf(b));
  EXPECT_EQ(answer(forms::patch_field(with_opt, "r2", std::nullopt, patch)),
            "r1 lists its export values in /Opt, so its buttons can't move between groups");
}

TEST(FieldPatch, WidgetActions) {
  pdf::CosDocument document = patch_document();
  forms::FieldPatch patch;
  // Two entries share MouseUp, and their order counts: A must begin with the first, ResetForm. A
  // reset without a list of fields writes no Fields key. Focus goes to Fo in AA, and page 0 is the
  // first page, object 3.
  patch.actions = std::vector<forms::WidgetActionEntry>{
      {forms::WidgetTrigger::MouseUp, forms::widget_action::ResetForm{}},
      {forms::WidgetTrigger::Focus, forms::widget_action::GoTo{0}},
      {forms::WidgetTrigger::MouseUp, forms::widget_action::Named{"NextPage"}},
  };
  ASSERT_EQ(answer(forms::patch_field(document, "go", std::nullopt, patch)), "=go");
  EXPECT_EQ(key_of(document, 18, "A/S"), "/ResetForm");
  EXPECT_EQ(key_of(document, 18, "A/Fields"), "<none>");
  EXPECT_EQ(key_of(document, 18, "AA/Fo/D"), "[3 0 R /Fit]");
  // Taken before the patch is repeated. If A were written anew as another object, its number would
  // differ and so would this text.
  const std::string first = key_of(document, 18, "A");
  // The same request again keeps the action objects.
  ASSERT_EQ(answer(forms::patch_field(document, "go", std::nullopt, patch)), "=go");
  EXPECT_EQ(key_of(document, 18, "A"), first);
  forms::FieldPatch far;
  // The index 1 is the second page, and the document has one, so the patch is refused and the
  // sentence counts it as page 2.
  far.actions = std::vector<forms::WidgetActionEntry>{{forms::WidgetTrigger::Blur, forms::widget_action::GoTo{1}}};
  EXPECT_EQ(answer(forms::patch_field(document, "go", std::nullopt, far)), "the document has no page 2");
  forms::FieldPatch none;
  // An empty list is a request to remove the actions, unlike leaving the member unset, which the
  // other patches do. Both A and AA have to be gone, not left empty.
  none.actions = std::vector<forms::WidgetActionEntry>{};
  ASSERT_EQ(answer(forms::patch_field(document, "go", std::nullopt, none)), "=go");
  EXPECT_EQ(key_of(document, 18, "A"), "<none>");
  EXPECT_EQ(key_of(document, 18, "AA"), "<none>");
}

// A page object the tree lists twice is two pages to readers, and a
// destination naming it goes to the first: page 3 is the third listing, page
// 2 can't be named apart from page 1, and an action read back gives the page
// readers go to.
TEST(FieldPatch, GoToActionsNumberPagesAsReadersDo) {
  std::vector<std::string> bodies = patch_bodies();
  bodies[1] = "<< /Type /Pages /Kids [3 0 R 3 0 R 42 0 R] /Count 3 >>";
  // The vector held 41 bodies, so this one becomes object 42, the number the Kids array above
  // already uses.
  bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 600] >>");  // 42
  struct Case {
    // Counted from 0, while the expected sentences count from 1: page 1 in a row is page 2 in its
    // answer.
    std::uint64_t page;
    std::string answer;
    std::string destination;
  };
  const std::vector<Case> cases = {
      {0, "=go", "[3 0 R /Fit]"},
      {1, "page 2 is the same page object as page 1: a destination can only name page 1", "<none>"},
      {2, "=go", "[42 0 R /Fit]"},
      {3, "the document has no page 4", "<none>"},
  };
  for (const Case& c : cases) {
    pdf::CosDocument document = varnosta::pdf_testing::open_text(make_pdf(bodies));
    forms::FieldPatch patch;
    patch.actions = std::vector<forms::WidgetActionEntry>{{forms::WidgetTrigger::MouseUp, forms::widget_action::GoTo{c.page}}};
    EXPECT_EQ(answer(forms::patch_field(document, "go", std::nullopt, patch)), c.answer) << c.page;
    EXPECT_EQ(key_of(document, 18, "A/D"), c.destination) << c.page;
    // A refused row ends here, after the check that no destination was written.
    if (c.destination == "<none>") continue;
    const forms::FormFields fields = forms::read_form_fields(document);
    const forms::FormField* go = field_named(fields, "go");
    ASSERT_NE(go, nullptr);
    // Reading turns the object back into a page index. Object 42 must give 2, its place among the
    // three listings, and not 1, its place among the different page objects.
    EXPECT_EQ(go->button_action, forms::FieldAction(forms::GoToAction{c.page})) << c.page;
    // The same request again is recognised as the action already there.
    const std::string before = key_of(document, 18, "A");
    ASSERT_EQ(answer(forms::patch_field(document, "go", std::nullopt, patch)), "=go");
    EXPECT_EQ(key_of(document, 18, "A"), before) << c.page;
  }
}

TEST(Recalculation, OrderAndWrites) {
  // A = SUM of B, C = SUM of A; CO lists A then C, or C then A.
  const auto form = [](const std::string& co) {
    // The fields A to E are objects 5 to 9. CO names A and C at most, so D shows what happens to a
    // calculating field outside the order. E has a script of its own that needs a real script
    // host, and must keep its value under the inert one.
    std::vector<std::string> b = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >>",
        "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) /CO " + co + " >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (A) /V (1) /Rect [0 0 50 20] /P 3 0 R "
        "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", \"B\"\\);) >> >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (B) /V (5) /Rect [0 30 50 50] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (C) /Rect [0 60 50 80] /P 3 0 R "
        "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", \"A\"\\);) >> >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (D) /Opt [[(x5) (5)]] /Rect [0 90 50 110] /P 3 0 R "
        "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", \"B\"\\);) >> >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (E) /V (keep) /Rect [0 120 50 140] /P 3 0 R "
        "/AA << /C << /S /JavaScript /JS (event.value = 7;) >> >> >>",
    };
    return varnosta::pdf_testing::open_text(make_pdf(b));
  };
  // Puts the first value of each field into one line, so a single comparison shows both what was
  // written and what was left alone. The line ends in a space.
  const auto values = [](const pdf::CosDocument& document) {
    std::string out;
    for (const forms::FormField& f : forms::read_form_fields(document).fields) {
      out += f.full_name + "=" + (f.values.empty() ? "" : f.values.front()) + " ";
    }
    return out;
  };
  pdf::CosDocument forward = form("[5 0 R 7 0 R]");
  // Three fields change: A from 1 to 5, C from nothing to 5, and D although CO doesn't list it.
  // The result 5 matches the shown text of D's option, so D stores the export value x5 and gets I
  // [0].
  EXPECT_EQ(forms::recalculate_fields(forward, forms::inert_script_host(), nullptr), 3u);
  EXPECT_EQ(values(forward), "A=5 B=5 C=5 D=x5 E=keep ");
  EXPECT_EQ(key_of(forward, 8, "I"), "[0]");
  // A second run finds the values already right and counts nothing, so the result is the number of
  // fields changed and not the number calculated.
  EXPECT_EQ(forms::recalculate_fields(forward, forms::inert_script_host(), nullptr), 0u);
  // C comes first and sums A while that is still 1; then A becomes 5. C stays at 1, which shows
  // that the order of CO is followed once, without going round again until the values settle.
  pdf::CosDocument backward = form("[7 0 R 5 0 R]");
  forms::ObjectIdSet changed;
  EXPECT_EQ(forms::recalculate_fields(backward, forms::inert_script_host(), &changed), 3u);
  EXPECT_EQ(values(backward), "A=5 B=5 C=1 D=x5 E=keep ");
  EXPECT_EQ(changed.size(), 3u);
  // Object 5 has a new value but no appearance: recalculation writes values, and the set of
  // changed objects tells the caller which ones they were.
  EXPECT_EQ(key_of(backward, 5, "AP"), "<none>");
  // A host that is stopped from the start writes nothing.
  struct Stopped : forms::ScriptHost {
    // Stopped before the first field, so even the simple sums, which need no script host to run,
    // must not be written. The other two functions are there because the interface asks for them.
    bool is_stopped() const override { return true; }
    forms::ScriptOutcome run_event(forms::ScriptEvent e, std::string_view, const forms::FormField&,
                                   std::string_view v, std::span<const forms::FormField>,
                                   const pdf::CosDocument&) const override {
      return forms::pass_through_format(e, v);
    }
    std::optional<forms::ScriptOutcome> rerun_event(forms::ScriptEvent, std::string_view, const forms::FormField&,
                                                    std::string_view, std::span<const forms::FormField>,
                                                    const pdf::CosDocument&) const override {
      return std::nullopt;
    }
  };
  pdf::CosDocument stopped = form("[5 0 R 7 0 R]");
  EXPECT_EQ(forms::recalculate_fields(stopped, Stopped{}, nullptr), 0u);
  // A count of 0 would not show a write that was made and not counted; the document's own set of
  // objects being empty does.
  EXPECT_TRUE(stopped.objects().empty());
}

}  // namespace

// A walk of the whole tree, on a copy of the document: a copy starts
// without a reading.
forms::FormFields fresh_walk(const pdf::CosDocument& document) {
  // The copy keeps the walk away from the reading cached in the original, so the two can be
  // compared and the original's count of walks isn't raised.
  const pdf::CosDocument copy = document;
  return forms::read_form_fields(copy);
}

// Patches read the fields again a field at a time where they can; after
// every patch the cached reading is what a fresh walk of the tree gives,
// and the changes that reach further (a rename, a rectangle, a radio
// group) walk the tree again.
TEST(FieldPatch, ReadingsStayWhatAWalkGives) {
  // One document goes through all the steps, so an error in a reading that was patched up in place
  // would carry over into the steps after it.
  pdf::CosDocument document = patch_document();
  // This first reading also fills the cache, which the steps below need: without it the first of
  // them would have to walk the tree and fail the count.
  ASSERT_EQ(forms::read_form_fields(document), fresh_walk(document));
  const auto size = [](double s) {
    forms::FieldPatch p;
    p.font_size = s;
    return p;
  };
  forms::FieldPatch read_only;
  read_only.read_only = true;
  forms::FieldPatch tooltip;
  tooltip.tooltip = "Total amount";
  forms::FieldPatch centred;
  centred.alignment = 1;
  forms::FieldPatch renamed;
  renamed.name = "m";
  forms::FieldPatch moved;
  moved.widget_rect = forms::WidgetRect{0, {10, 70, 150, 95}};
  forms::FieldPatch joined;
  joined.name = "r1";
  forms::FieldPatch options;
  options.options = std::vector<std::string>{"one", "two", "three"};
  // The order matters: n is renamed to m, and the two steps after that use the new name. The size
  // change on m follows the rename and the new rectangle, to show that single fields can be read
  // again once a whole walk has been made.
  const struct {
    std::string name;
    forms::FieldPatch patch;
    bool walks;  // whether the patch may walk the tree again
  } steps[] = {
      {"n", size(9), false},          {"a.b", size(14), false},   {"two", size(7), false},
      {"lb", read_only, false},       {"total", tooltip, false},  {"cb", centred, false},
      {"cb", options, false},         {"p.q.r", size(11), false}, {"n", renamed, true},
      {"m", moved, true},             {"m", size(10), false},     {"r2", joined, true},
      {"agree", read_only, false},
  };
  for (const auto& step : steps) {
    // Taken before the patch, so a walk made by the patch itself counts as well as one made by the
    // reading after it.
    const std::uint64_t walks = forms::form_field_readings(document);
    ASSERT_TRUE(forms::patch_field(document, step.name, std::nullopt, step.patch)) << step.name;
    const forms::FormFields cached = forms::read_form_fields(document);
    // Steps marked true may walk and aren't required to, so there is no check that the count went
    // up. For the others the count must stand still, since the equality below would hold just as
    // well if each patch walked the whole tree.
    if (!step.walks) {
      EXPECT_EQ(forms::form_field_readings(document), walks) << step.name;
    }
    EXPECT_EQ(cached, fresh_walk(document)) << step.name;
  }
}
