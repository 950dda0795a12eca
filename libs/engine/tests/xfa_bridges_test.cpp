// The bridges between a static XFA form's AcroForm fields and its XFA
// side: the values as the data writer takes them (beside pikepdf's reading
// of real forms), the node path of a changed field, appearances drawn
// again, and the characters a field's font could not draw.
#include "engine/xfa_bridges.hpp"
#include "engine_fixtures.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"
#include "pdf/text_string.hpp"
#include "xfa/data_values.hpp"
#include "xfa/packets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace engine_test;
namespace forms = varnosta::forms;
namespace xfa = varnosta::xfa;
using varnosta::engine::changed_field_som_path;
using varnosta::engine::refresh_field_appearances;
using varnosta::engine::undrawable_char_warnings;

// No credentials are passed, so a corpus file encrypted behind an empty user password has to open
// this way as well.
pdf::CosDocument open_text(const std::string& text) {
  auto document = pdf::open_document(shared(text), pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  return std::move(*document);
}

pdf::CosDocument open_corpus(const std::string& name) {
  return open_text(read_file(base_testing::corpus_dir() / "xfa" / name));
}

// A one-page document whose AcroForm holds the given field objects
// (numbered from 4 in order), then the other objects, then the page;
// object 3 is the AcroForm.
std::string form_file(const std::vector<std::string>& fields, const std::vector<std::string>& others = {}) {
  // The page goes in last, so its number depends on how many objects come before it. With four
  // fields and one other object, the fields are 4 to 7, the other is 8 and the page is 9. Tests
  // that refer to the other objects by number count on this order.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>");
  // Holds number 2 for the page tree, which can be written once the page's number is known.
  // Without it the AcroForm would become object 2 and every fixed reference would be off by one.
  b.add("");
  std::string refs;
  // These numbers must match the order in which the fields are added below, starting right after
  // the AcroForm.
  for (std::size_t i = 0; i < fields.size(); ++i) refs += std::to_string(4 + i) + " 0 R ";
  b.add("<< /Fields [" + refs + "] /DA (/Helv 0 Tf 0 g) >>");
  for (const std::string& field : fields) b.add(field);
  for (const std::string& other : others) b.add(other);
  const int page = b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.set(2, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return b.build();
}

// "name<TAB>kind<TAB>on<TAB>value (JSON, null when absent)<TAB>number generation"
std::string listing(const std::vector<xfa::FieldValue>& values) {
  std::string out;
  for (const xfa::FieldValue& v : values) {
    // Dumping the value as JSON keeps each field on one line: the line break in a list value
    // "A\nB" comes out as a backslash and an n. Characters outside ASCII stay as UTF-8, which is
    // why the Python script passes ensure_ascii=False. An absent value prints null, distinct from
    // the quoted empty string.
    out += v.name + "\t" + std::to_string(v.kind) + "\t" + (v.on ? "1" : "0") + "\t" +
           (v.value ? nlohmann::json(*v.value).dump() : std::string("null")) + "\t" +
           std::to_string(v.object.number) + " " + std::to_string(v.object.generation) + "\n";
  }
  return out;
}

// The same listing as pikepdf reads the terminal fields: names joined by
// ".", FT, Ff and V inherited; push buttons and signatures have no value.
constexpr const char* pikepdf_listing = R"(import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
def text(o):
    if isinstance(o, pikepdf.String): return str(o)
    if isinstance(o, pikepdf.Name): return str(o)[1:]
    return None
def walk(f, prefix, ft, ff, v, seen):
    if f.objgen in seen: return
    seen = seen | {f.objgen}
    t = f.get('/T')
    name = prefix if t is None else (prefix + '.' + str(t) if prefix else str(t))
    ft = f.get('/FT', ft); ff = int(f.get('/Ff', ff)); v = f.get('/V', v)
    kids = [k for k in f.get('/Kids', []) if '/T' in k]
    if kids:
        for k in kids: walk(k, name, ft, ff, v, seen)
        return
    on, value = 0, None
    if ft == '/Btn' and ff & (1 << 16): kind = 3
    elif ft == '/Btn' and ff & (1 << 15):
        kind = 2
        value = text(v) if v is not None and text(v) not in ('', 'Off') else None
    elif ft == '/Btn':
        kind = 1
        on = 1 if v is not None and text(v) not in (None, '', 'Off') else 0
    elif ft == '/Sig': kind = 3
    else:
        kind = 0
        if isinstance(v, pikepdf.Array):
            value = '\n'.join(text(x) for x in v if text(x) is not None)
        elif v is not None:
            value = text(v)
    print('%s\t%d\t%d\t%s\t%d %d' % (name, kind, on, json.dumps(value, ensure_ascii=False), f.objgen[0], f.objgen[1]))
for f in pdf.Root.AcroForm.get('/Fields', []):
    walk(f, '', None, 0, None, frozenset())
)";

// Tries the import itself, since an installed Python says nothing about whether the module is
// there.
bool have_pikepdf() { return run_tool("/usr/bin/python3 -c 'import pikepdf'", 60).status == 0; }

// Runs the script above on the file, which it receives as sys.argv[1]. A script that fails reports
// its output here, before the caller compares a listing that would be incomplete.
std::string pikepdf_fields(const std::filesystem::path& file) {
  TempDir dir;
  write_file(dir.file("fields.py"), std::string(pikepdf_listing));
  const ToolResult r = run_tool("/usr/bin/python3 " + dir.file("fields.py").string() + " " + file.string());
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

// The corpus's static forms (with AcroForm fields), named.
const std::vector<std::string> static_forms = {
    "pdf-lib-with_xfa_fields.pdf",     "pdfcpu-usageRights.pdf",         "pdfium-bug_765384.pdf",
    "pdfium-standard_symbols.pdf",     "pdfium-static_list_box_caption.pdf", "pdfium-static_password_field_rotate.pdf",
    "pikepdf-form_210966.pdf",         "pikepdf-form_dd0293.pdf"};

// Compares the two listings as whole texts, so the order of the fields and their object numbers
// must agree too, not just names and values.
void expect_values_as_pikepdf_reads_them(const std::string& name) {
  const pdf::CosDocument document = open_corpus(name);
  const std::vector<xfa::FieldValue> values = xfa::collect_field_values(document);
  // Two empty listings would be equal, so a reader that found no fields must fail here.
  EXPECT_FALSE(values.empty()) << name;
  EXPECT_EQ(listing(values), pikepdf_fields(base_testing::corpus_dir() / "xfa" / name)) << name;
}

TEST(XfaBridges, FieldValuesOfRealFormsAsPikepdfReadsThem) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  // Text, check boxes, radio groups, list and combo boxes, a signature;
  // one file behind an empty user password.
  for (const char* name : {"pikepdf-form_dd0293.pdf", "pdf-lib-with_xfa_fields.pdf"}) {
    expect_values_as_pikepdf_reads_them(name);
  }
}

// Covers the whole list of static forms, including the two files that the shorter test above
// reads.
TEST(HeavyXfaBridges, FieldValuesOfEveryStaticFormAsPikepdfReadsThem) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  for (const std::string& name : static_forms) expect_values_as_pikepdf_reads_them(name);
}

TEST(XfaBridges, FieldValueKinds) {
  // The six fields are objects 4 to 9, the two radio widgets 10 and 11, and their shared
  // appearance 12. The flag 32768 is 1 << 15, which marks a radio group, and 65536 is 1 << 16, a
  // push button; a /Btn with neither is a check box. The widgets have no /T, so they belong to the
  // group and get no rows of their own.
  const pdf::CosDocument document = open_text(form_file({
      "<< /FT /Btn /T (box) /Subtype /Widget /Rect [0 0 10 10] >>",
      "<< /FT /Btn /Ff 32768 /T (group) /Kids [10 0 R 11 0 R] >>",
      "<< /FT /Ch /Ff 2097152 /T (list) /Opt [(A) (B) (C)] /V [(A) (B)] /Subtype /Widget /Rect [0 20 50 60] >>",
      "<< /FT /Btn /Ff 65536 /T (push) /Subtype /Widget /Rect [0 70 30 80] >>",
      "<< /FT /Sig /T (sign) /Subtype /Widget /Rect [0 90 30 100] >>",
      "<< /FT /Tx /T (name) /V <FEFF005A006F00EB> /Subtype /Widget /Rect [0 110 90 120] >>",
  }, {"<< /Parent 5 0 R /Subtype /Widget /Rect [0 0 9 9] /AP << /N << /a 12 0 R /Off 12 0 R >> >> >>",
      "<< /Parent 5 0 R /Subtype /Widget /Rect [0 10 9 19] /AP << /N << /b 12 0 R /Off 12 0 R >> >> >>",
      stream_body("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "")}));
  // Kind 0 is text or a choice, 1 a check box, 2 a radio group and 3 a field without a value to
  // carry. Several selected list entries are joined by line breaks, and the UTF-16 value of the
  // last field arrives as UTF-8.
  const std::vector<xfa::FieldValue> expected = {
      {"box", 1, false, std::nullopt, {4, 0}},  {"group", 2, false, std::nullopt, {5, 0}},
      {"list", 0, false, "A\nB", {6, 0}},       {"push", 3, false, std::nullopt, {7, 0}},
      {"sign", 3, false, std::nullopt, {8, 0}}, {"name", 0, false, "Zo\u00EB", {9, 0}}};
  // Going through the listing makes a mismatch print readable rows.
  EXPECT_EQ(listing(xfa::collect_field_values(document)), listing(expected));
}

TEST(XfaBridges, ChangedFieldSomPath) {
  // The eleven fields are objects 4 to 14, as noted beside them, so the string (B) is object 15,
  // the target of the references in f and g. The path under test is the /VNSom string, returned
  // when the value in the document differs from the one in the field record.
  const pdf::CosDocument document = open_text(form_file({
      "<< /FT /Btn /T (a) /V /Off /VNSom (form1.a) >>",                 // 4
      "<< /FT /Tx /T (b) /VNSom (form1.b) >>",                          // 5
      "<< /FT /Tx /T (c) /V (abc) /VNSom (form1.c) >>",                 // 6
      "<< /FT /Tx /T (d) /V [5 (x) (y)] /VNSom (form1.d) >>",           // 7
      "<< /FT /Tx /T (e) /V [5 6] /VNSom (form1.e) >>",                 // 8
      "<< /FT /Ch /T (f) /V [(A) 15 0 R] /VNSom (form1.f) >>",          // 9
      "<< /FT /Tx /T (g) /V 15 0 R /VNSom <FEFF0066006F0072006D0031002E00E9> >>",  // 10
      "<< /FT /Tx /T (h) /V (changed) >>",                              // 11
      "<< /FT /Btn /T (i) /V /On /VNSom (form1.i) >>",                  // 12
      "<< /FT /Tx /T (j) /V 5 /VNSom (form1.j) >>",                     // 13
      "<< /FT /Tx /T (k) /V (x) /VNSom /notastring >>",                 // 14
  }, {"(B)"}));
  // Pairs a field record's values with the path expected for them. The path is empty when the
  // record agrees with /V, and also when they differ but the field has no usable /VNSom.
  struct Case {
    std::uint32_t object;
    forms::FieldKind kind;
    std::vector<std::string> values;
    std::optional<std::string> path;
  };
  using K = forms::FieldKind;
  // Each object appears with matching and differing records where both matter. For object 7, /V is
  // [5 (x) (y)]: the number is skipped and x is the first string, so a record of x is unchanged
  // while y gives form1.d. For a list box the whole sequence counts, including its order and
  // length.
  const std::vector<Case> cases = {
      {4, K::CheckBox, {}, std::nullopt},           // Off and no value
      {4, K::CheckBox, {"On"}, "form1.a"},          // Off, the record checked
      {5, K::Text, {""}, std::nullopt},             // no V, an empty value
      {5, K::Text, {"x"}, "form1.b"},               // no V, a value
      {6, K::Text, {"abc"}, std::nullopt},
      {6, K::Text, {"abd"}, "form1.c"},
      {6, K::Text, {}, "form1.c"},                  // compared with the empty text
      {7, K::Text, {"x"}, std::nullopt},            // the first string decides
      {7, K::Text, {"y"}, "form1.d"},
      {8, K::Text, {"q"}, "form1.e"},               // no strings: the start value
      {8, K::Text, {""}, std::nullopt},
      {9, K::ListBox, {"A", "B"}, std::nullopt},    // a reference in the array followed
      {9, K::ListBox, {"A"}, "form1.f"},            // the values end first
      {9, K::ListBox, {"A", "B", "C"}, "form1.f"},  // the strings end first
      {9, K::ListBox, {"B", "A"}, "form1.f"},
      {10, K::Text, {"B"}, std::nullopt},           // a referenced V
      {10, K::Text, {"C"}, "form1.\u00E9"},         // a text-string path
      {11, K::Text, {"other"}, std::nullopt},       // changed, but no node path
      {12, K::CheckBox, {"On"}, std::nullopt},
      {12, K::CheckBox, {"Yes"}, "form1.i"},
      {12, K::CheckBox, {"On", "x"}, "form1.i"},    // one value only for a name
      {13, K::Text, {"5"}, "form1.j"},              // a number keeps the start value
      {13, K::Text, {}, std::nullopt},
      {14, K::Text, {"y"}, std::nullopt},           // VNSom not a string
  };
  for (const Case& c : cases) {
    // Id, kind and values are the members set here; the rest keep their defaults, so the result
    // has to follow from these three and the document.
    forms::FormField field;
    field.id = {c.object, 0};
    field.kind = c.kind;
    field.values = c.values;
    EXPECT_EQ(changed_field_som_path(document, field), c.path)
        << "object " << c.object << " with " << c.values.size() << " values";
  }
}

// Every field of a real form, its record read from the same document,
// agrees with itself once node paths are added; a changed V gives the path.
TEST(XfaBridges, ChangedFieldSomPathOnARealForm) {
  // The record is read once, before the document is touched, and then serves both loops. The first
  // loop gives each field a node path, the second asks whether its value changed.
  TOLVANESK_REQUIRE_CORPUS();
  pdf::CosDocument document = open_corpus("pikepdf-form_dd0293.pdf");
  const forms::FormFields fields = forms::read_form_fields(document);
  // Makes sure the form was really read, as the loops below would pass without checking anything
  // on an empty list.
  ASSERT_GT(fields.fields.size(), 50u);
  for (const forms::FormField& field : fields.fields) {
    // The object is copied, changed and stored back under the same number and generation, so the
    // ids in the record still find it and /V stays as it was.
    pdf::CosObject copy = *pdf::get_object(document, field.id.number, field.id.generation);
    ASSERT_NE(copy.as_dictionary(), nullptr) << field.full_name;
    pdf::dict_set_string(*copy.as_dictionary(), "VNSom", pdf::encode_text_string("som." + field.full_name));
    pdf::set_object(document, field.id.number, field.id.generation, std::move(copy));
  }
  std::size_t checked = 0;
  for (const forms::FormField& field : fields.fields) {
    // Each field has a path by now, so an empty result can come only from equal values, not from a
    // missing /VNSom.
    EXPECT_EQ(changed_field_som_path(document, field), std::nullopt) << field.full_name;
    // The edit needs a first value to append to, so text fields without one are left out.
    // Appending guarantees a difference: "abc" becomes "abc (edited)", which no longer equals the
    // /V in the document.
    if (field.kind == forms::FieldKind::Text && !field.values.empty()) {
      forms::FormField edited = field;
      edited.values[0] += " (edited)";
      EXPECT_EQ(changed_field_som_path(document, edited), "som." + field.full_name);
      ++checked;
    }
  }
  // Guards against a form whose text fields are all empty, where the changed case would not have
  // run at all.
  EXPECT_GT(checked, 0u);
}

// Returns the decoded content of the widget's /AP /N stream, so looks can be compared as plain
// text. Where there is no such stream it returns a short note in parentheses, which keeps the
// comparison possible and shows the reason in a failure. A dictionary of states under /N, as check
// boxes have, counts as not a stream.
std::string normal_appearance(const pdf::CosDocument& document, std::uint32_t widget) {
  const pdf::SharedObject object = pdf::get_object(document, widget, 0);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return "(none)";
  // /AP may be a reference to another object. The holder lives in this scope so that the resolved
  // object stays alive for as long as ap is used.
  pdf::SharedObject ap_holder;
  const pdf::CosDictionary* ap = pdf::resolve_to_dictionary(document, dict->get("AP"), ap_holder);
  if (ap == nullptr || ap->get("N") == nullptr) return "(none)";
  const pdf::SharedObject n = pdf::resolve_object(document, *ap->get("N"));
  const pdf::CosStream* stream = n->as_stream();
  if (stream == nullptr) return "(not a stream)";
  // Decoding undoes filters such as Flate, without which a search for drawn text could miss it.
  auto data = pdf::decode_stream_checked(*stream);
  return data ? std::string(data->begin(), data->end()) : std::string("(undecodable)");
}

TEST(XfaBridges, AppearancesDrawnAgainSignedSignaturesKept) {
  const std::string old_look = stream_body("/Type /XObject /Subtype /Form /BBox [0 0 90 20]", "1 0 0 rg 0 0 90 20 re f");
  // The fields are objects 4 to 7 and the old appearance is object 8, shared by the first three.
  // Drawing into object 8 in place would therefore also change the signed field's look, which the
  // checks below would catch. The last field has no appearance yet; its value is an A followed by
  // the surrogate pair DBFF DFFD, which is U+10FFFD.
  pdf::CosDocument document = open_text(form_file({
      "<< /FT /Tx /T (name) /V (Ana) /DA (/Helv 10 Tf 0 g) /Subtype /Widget /Rect [0 0 90 20] /AP << /N 8 0 R >> >>",
      "<< /FT /Sig /T (signed) /V << /Type /Sig >> /Subtype /Widget /Rect [0 30 90 50] /AP << /N 8 0 R >> >>",
      "<< /FT /Sig /T (unsigned) /Subtype /Widget /Rect [0 60 90 80] /AP << /N 8 0 R >> >>",
      "<< /FT /Tx /T (cjk) /V <FEFF0041DBFFDFFD> /DA (/Helv 10 Tf 0 g) /Subtype /Widget /Rect [0 90 90 110] >>",
  }, {old_look}));
  const std::string before = normal_appearance(document, 4);
  // Fixes the starting look, since the later checks compare with it and would mean little if it
  // had read as "(none)".
  ASSERT_EQ(before, "1 0 0 rg 0 0 90 20 re f");
  // Has to run before the looks are read again and before the warnings are collected, because
  // drawing is what leaves the markers on the widgets.
  EXPECT_EQ(refresh_field_appearances(document), std::nullopt);
  EXPECT_NE(normal_appearance(document, 4).find("(Ana) Tj"), std::string::npos) << normal_appearance(document, 4);
  // Both signature fields start with the same stream; what sets this one apart is its /V, which
  // makes it signed.
  EXPECT_EQ(normal_appearance(document, 5), before) << "a signed field keeps its look";
  EXPECT_NE(normal_appearance(document, 6), before) << "an unsigned signature field is drawn again";
  // The widget records the character that neither Helvetica nor any
  // fallback face holds.
  EXPECT_EQ(undrawable_char_warnings(document),
            (std::vector<std::string>{"form field cjk holds \"\\u{10fffd}\" (U+10FFFD), which its font can't draw: it "
                                      "shows ? in its place"}));
}

// The seven fields are objects 4 to 10, and 11 to 13 are the widgets of the field two. Its first
// widget has no marker, the second holds U+00E9 and the third U+4E2D, so the field is reported
// once, with U+00E9. The pair D83D DE00 is the single character U+1F600, not two.
TEST(XfaBridges, UndrawableCharacterWarnings) {
  // Each field's first widget with a marker; the characters as messages
  // write them.
  const pdf::CosDocument document = open_text(form_file({
      "<< /FT /Tx /T (tab) /Subtype /Widget /Rect [0 0 9 9] /VNUndrawn <FEFF0009> >>",
      "<< /FT /Tx /T (two) /Kids [11 0 R 12 0 R 13 0 R] >>",
      "<< /FT /Tx /T (quote) /Subtype /Widget /Rect [0 0 9 9] /VNUndrawn <FEFF0022> >>",
      "<< /FT /Tx /T (mark) /Subtype /Widget /Rect [0 0 9 9] /VNUndrawn <FEFF0301> >>",
      "<< /FT /Tx /T (none) /Subtype /Widget /Rect [0 0 9 9] >>",
      "<< /FT /Tx /T (wide) /Subtype /Widget /Rect [0 0 9 9] /VNUndrawn <FEFFD83DDE00> >>",
      "<< /FT /Tx /T (nul) /Subtype /Widget /Rect [0 0 9 9] /VNUndrawn <FEFF0000> >>",
  }, {"<< /Parent 5 0 R /Subtype /Widget /Rect [0 0 9 9] >>",
      "<< /Parent 5 0 R /Subtype /Widget /Rect [0 0 9 9] /VNUndrawn <FEFF00E9> >>",
      "<< /Parent 5 0 R /Subtype /Widget /Rect [0 0 9 9] /VNUndrawn <FEFF4E2D> >>",
  }));
  // Builds the expected message from the character as displayed and its code. The code has at
  // least four hex digits and grows when needed, as in 1F600.
  const auto warning = [](const std::string& name, const std::string& shown, const std::string& code) {
    return "form field " + name + " holds \"" + shown + "\" (U+" + code +
           "), which its font can't draw: it shows ? in its place";
  };
  // Seven fields give six warnings in field order, as the one without a marker adds nothing. A
  // tab, a quote, a combining mark and a NUL are escaped, since raw they would be invisible or
  // garble the quoted text; printable characters appear as they are.
  EXPECT_EQ(undrawable_char_warnings(document),
            (std::vector<std::string>{warning("tab", "\\t", "0009"), warning("two", "\u00E9", "00E9"),
                                      warning("quote", "\\\"", "0022"), warning("mark", "\\u{301}", "0301"),
                                      warning("wide", "\U0001F600", "1F600"), warning("nul", "\\0", "0000")}));
}

// The writer record names the packet stored first; a second carry in the
// same batch overwrites that object instead of adding another.
TEST(XfaBridges, CarryKeepsOnePacketObjectPerRecord) {
  TOLVANESK_REQUIRE_CORPUS();
  pdf::CosDocument document = open_corpus("pdf-lib-with_xfa_fields.pdf");
  const forms::FormFields fields = forms::read_form_fields(document);
  const forms::FormField* text = nullptr;
  for (const forms::FormField& field : fields.fields) {
    // The null check keeps the first text field, and the loop simply runs on past later ones.
    if (field.kind == forms::FieldKind::Text && text == nullptr) text = &field;
  }
  ASSERT_NE(text, nullptr);
  // Changes /V in the document alone and leaves the field record untouched, so the pointer to the
  // field and its id stay valid for the second call.
  const auto set_value = [&](const std::string& value) {
    pdf::CosObject copy = *pdf::get_object(document, text->id.number, text->id.generation);
    pdf::dict_set_string(*copy.as_dictionary(), "V", pdf::encode_text_string(value));
    pdf::set_object(document, text->id.number, text->id.generation, std::move(copy));
  };
  // Starts zeroed, meaning that no packet has been stored yet, and must be the same variable in
  // both calls: it is how the second carry finds the object written by the first.
  xfa::DatasetsWriterRecord record{};
  set_value("first value");
  ASSERT_TRUE(xfa::carry_values_to_xfa_data(document, nullptr, record));
  ASSERT_EQ(record[0], 1u);
  // Counted after the first carry, which may add the packet's object; from here on the number must
  // not grow.
  const std::size_t objects = document.objects().size();
  set_value("second value");
  // A copy, because the next call receives the record itself and could change it.
  const xfa::DatasetsWriterRecord first = record;
  ASSERT_TRUE(xfa::carry_values_to_xfa_data(document, nullptr, record));
  EXPECT_EQ(record, first);
  EXPECT_EQ(document.objects().size(), objects);
  auto packets = xfa::read_xfa_packet_list(document);
  ASSERT_TRUE(packets && *packets);
  std::string data;
  for (const xfa::XfaPacket& p : **packets) {
    // If there is no datasets packet the text stays empty, and the search for the second value
    // fails.
    if (p.name == "datasets") data = p.text;
  }
  EXPECT_NE(data.find("second value"), std::string::npos);
  // The old value must be gone as well, which shows that the data was replaced and not added to.
  EXPECT_EQ(data.find("first value"), std::string::npos);
}

}  // namespace
