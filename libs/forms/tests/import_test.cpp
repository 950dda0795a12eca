// Form data import: the readers of FDF, XFDF, XML and text form data, the
// fill value each kind of field takes, and the front that tells the kinds
// apart and changes the document only when the import succeeds.
#include "forms/exchange/import.hpp"
#include "forms/read_form_fields.hpp"

#include "pdf/full_save.hpp"
#include "pdf/text_string.hpp"
#include "pdf_testing/small_pdf.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;
using forms::ImportedEntry;
using varnosta::pdf_testing::make_pdf;

using Entries = std::vector<ImportedEntry>;

std::string entries_text(const std::expected<Entries, forms::ExchangeError>& read) {
  if (!read) return "error: " + forms::fmt_exchange_error(read.error());
  std::string out;
  for (const ImportedEntry& e : *read) {
    out += e.name + "=";
    for (std::size_t i = 0; i < e.values.size(); ++i) out += (i ? "|" : "") + e.values[i];
    out += ";";
  }
  return out;
}

std::expected<Entries, forms::ExchangeError> entries_of(std::expected<forms::ReadValues, forms::ExchangeError> read) {
  if (!read) return std::unexpected(read.error());
  return read->entries;
}

constexpr const char* not_form_data = "error: this file isn't XFDF, FDF, XML or text form data";

TEST(ImportText, Layouts) {
  const std::pair<std::string, std::string> cases[] = {
      {"Name,Age\nBob,42\n", "Name=Bob;Age=42;"},
      {"Name,Age\r\nBob,42\r\n", "Name=Bob;Age=42;"},
      {"\xEF\xBB\xBFName,Age\nBob,42", "Name=Bob;Age=42;"},
      // blank lines are skipped; a line of two quotes is not blank
      {"Name,Age\n\n\nBob,42", "Name=Bob;Age=42;"},
      {"Name,Age\n\"\"\nBob,42", "Name=;"},
      // quoted commas, doubled quotes, line breaks inside quotes
      {"\"x,y\",b\n\"1\"\"2\",\"l1\nl2\"\n", "x,y=1\"2;b=l1\nl2;"},
      // a CR that is not before an LF is kept
      {"a\rb,c\n1,2\r", "a\rb=1;c=2\r;"},
      // one column whose value holds commas is read as a line
      {"Comment\nhello, world\n", "Comment=hello, world;"},
      // names or values past the shorter row are ignored
      {"a,b,c\n1,2\n", "a=1;b=2;"},
      {"a,b,c", not_form_data},
      {"", not_form_data},
      {"\n\n", not_form_data},
      // tab layout: no quoting, cut at every tab; CR LF matches as in the
      // comma layout
      {"a\tb\n1\t2", "a=1;b=2;"},
      {"a\tb\r\n1\t\"2\"\r\n", "a=1;b=\"2\";"},
      {"a\tb", not_form_data},
      {"a\tb\n", "a=;"},
      // a tab inside quotes does not choose the tab layout
      {"\"a\tb\",c\n1,2", "a\tb=1;c=2;"},
      // the text ends inside quotes: the first line decides
      {"a\tb\n\"1\t2", "a=\"1;b=2;"},
      // formula guards come off in the comma layout only
      {"'=x,b\n'=SUM(A1),'-5\n", "=x==SUM(A1);b='-5;"},
      {"a\tb\n'=SUM(A1)\t1", "a='=SUM(A1);b=1;"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entries_text(forms::read_text_form_values(text)), expected) << text;
}

TEST(ImportText, FormulaGuard) {
  const std::pair<const char*, const char*> cases[] = {
      {"'=SUM(A1)", "=SUM(A1)"}, {"'-5", "'-5"},   {"'-x", "-x"},         {"''=1", "'=1"},
      {"'@cmd", "@cmd"},         {"' =1", " =1"},  {"'+1.5e3", "'+1.5e3"}, {"'+1e999", "+1e999"},
      {"'", "'"},                {"'abc", "'abc"}, {"=1", "=1"},           {"'-", "-"},
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(forms::undo_formula_guard(cell), expected) << cell;
}

TEST(ImportText, XmlFormData) {
  const std::pair<std::string, std::string> cases[] = {
      {"<form><Name_1 original=\"Name 1\">Bob</Name_1><x:Age xmlns:x=\"urn:a\">42</x:Age></form>",
       "Name 1=Bob;Age=42;"},
      // the way xmllint --format lays a file out; text is kept untrimmed
      {"<?xml version=\"1.0\"?>\n<fields>\n  <a>1</a>\n  <b><![CDATA[x<y]]> z</b>\n  <c/>\n</fields>\n",
       "a=1;b=x<y z;c=;"},
      // a prefixed original attribute, not a namespace declaration
      {"<r><e xmlns:original=\"urn:x\" p:original=\"real\" xmlns:p=\"urn:p\">v</e></r>", "real=v;"},
      {"<r>text only</r>", ""},
      {"<r><!DOCTYPE r></r>", "error: the file can't be read: malformed XML at byte 3: "},
  };
  for (const auto& [text, expected] : cases) {
    const std::string got = entries_text(forms::read_text_form_values(text));
    if (expected.ends_with(": ")) EXPECT_TRUE(got.starts_with(expected.substr(0, 30))) << got;
    else EXPECT_EQ(got, expected) << text;
  }
  // A document type is refused, so no entity is ever expanded or fetched.
  const std::string doctype = "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r><a>&e;</a></r>";
  EXPECT_TRUE(entries_text(forms::read_text_form_values(doctype)).starts_with("error: the file can't be read: "));
}

std::string xfdf(const std::string& fields) {
  return "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>" + fields + "</fields></xfdf>";
}

TEST(ImportXfdf, Fields) {
  std::string deep;
  for (int i = 0; i < 65; ++i) deep += "<field name=\"f\">";
  std::string deep64 = deep.substr(16) + std::string(64 * 8, ' ');
  for (int i = 0; i < 65; ++i) deep += "</field>";
  std::string just_deep;
  for (int i = 0; i < 64; ++i) just_deep += "<field name=\"f\">";
  for (int i = 0; i < 64; ++i) just_deep += "</field>";
  const std::pair<std::string, std::string> cases[] = {
      {xfdf("<field name=\"a\"><field name=\"b\"><value>x</value><value>y</value></field></field>"
            "<field name=\"c\"/><field name=\"d\"><value-richtext><body/></value-richtext></field>"
            "<field><field name=\"lost\"><value>1</value></field></field>"),
       "a.b=x|y;c=;"},
      // prefixed names are compared by their local part
      {"<x:xfdf xmlns:x=\"http://ns.adobe.com/xfdf/\"><x:fields><x:field name=\"n\"><x:value>v</x:value>"
       "</x:field></x:fields></x:xfdf>",
       "n=v;"},
      {"<XFDF><fields><field name=\"n\"><value>v</value></field></fields></XFDF>", not_form_data},
      {xfdf(deep), "error: the file can't be read: XFDF fields nest more than 64 deep"},
      {"<xfdf>", "error: the file can't be read: malformed XML at byte 6: "},
  };
  for (const auto& [text, expected] : cases) {
    const std::string got = entries_text(entries_of(forms::read_xfdf_values(text)));
    if (expected.ends_with(": ")) EXPECT_TRUE(got.starts_with(expected.substr(0, 30))) << got;
    else EXPECT_EQ(got, expected) << text.substr(0, 200);
  }
  // 64 levels are read; only the innermost, holding no field, is an entry.
  const auto deepest = entries_of(forms::read_xfdf_values(xfdf(just_deep)));
  ASSERT_TRUE(deepest);
  ASSERT_EQ(deepest->size(), 1u);
  EXPECT_EQ(std::count(deepest->front().name.begin(), deepest->front().name.end(), '.'), 63);
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> fdf_bytes(const std::vector<std::string>& bodies, const std::string& trailer = "") {
  const std::string text = make_pdf(bodies, trailer, "%FDF-1.2\n");
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> fdf_of_fields(const std::string& fields) {
  return fdf_bytes({"<< /FDF << /Fields " + fields + " >> >>"});
}

TEST(ImportFdf, Fields) {
  std::string deep = "[<< /T (f0) /V (top) /Kids [";
  std::string close;
  for (int i = 1; i <= 40; ++i) {
    deep += "<< /T (f" + std::to_string(i) + ") /V (v) /Kids [";
    close += "] >>";
  }
  deep += close + "] >>]";
  const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
      {fdf_of_fields("[<< /T (a) /Kids [<< /T (b) /V (x) >>] >>]"), "a.b=x;"},
      {fdf_of_fields("[<< /T (a) /V /Yes >> << /T (n) /V /A#23B >>]"), "a=Yes;n=A#23B;"},
      {fdf_of_fields("[<< /T (a) /V [(x) 5 (y)] >> << /T (i) /V 5 >> << /V (no name) >> 7]"), "a=x|y;i=;"},
      {fdf_of_fields("[<< /T <FEFF00E9> /V (\\351t\\351) >>]"), "\xC3\xA9=\xC3\xA9t\xC3\xA9;"},
      // the trailer's Root must be a reference; the catalog must hold FDF
      // a trailer whose Root is direct: the object layer finds no catalog
      {bytes_of("%FDF-1.2\n1 0 obj\n<< >>\nendobj\ntrailer\n<< /Root << /FDF << /Fields [<< /T (a) /V (x) >>] >> >> >>\n"
                "%%EOF\n"),
       "error: the file can't be read: syntax error at byte 0: no document catalog found"},
      // pdftk's FDF: no cross-reference table
      {bytes_of("%FDF-1.2\n1 0 obj\n<<\n/FDF\n<<\n/Fields [\n<<\n/T (a)\n/V (x)\n>>]\n>>\n>>\nendobj\n\ntrailer\n\n"
                "<<\n/Root 1 0 R\n>>\n%%EOF\n"),
       "a=x;"},
      {fdf_bytes({"<< /Type /Catalog >>"}), not_form_data},
      {fdf_bytes({"<< /FDF << >> >>"}), ""},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(entries_text(entries_of(forms::read_fdf_values(bytes))), expected)
        << std::string(bytes.begin(), bytes.end());
  }
  // Fields nested past 33 levels are left out without an error.
  const auto nested = forms::read_fdf_values(fdf_of_fields(deep));
  ASSERT_TRUE(nested);
  ASSERT_EQ(nested->entries.size(), 33u);
  EXPECT_EQ(std::count(nested->entries.back().name.begin(), nested->entries.back().name.end(), '.'), 32);
  // Kids that refer back to an ancestor are cut there.
  const auto looped = forms::read_fdf_values(
      fdf_bytes({"<< /FDF << /Fields [2 0 R] >> >>", "<< /T (a) /V (1) /Kids [3 0 R] >>", "<< /T (b) /Kids [2 0 R] >>"}));
  EXPECT_EQ(entries_text(entries_of(looped)), "a=1;");
  // The budget: values past a million, counted before anything is decoded.
  std::string many = "[<< /T (a) /V [";
  for (int i = 0; i < 1000001; ++i) many += "0 ";
  many += "] >>]";
  EXPECT_EQ(entries_text(entries_of(forms::read_fdf_values(fdf_of_fields(many)))),
            "error: the file can't be read: the file expands to more than 1000000 values or 64 MiB of text");
}

TEST(ImportBudget, Charges) {
  forms::ImportBudget budget;
  EXPECT_TRUE(budget.charge(999999, std::uint64_t{64} << 20));
  EXPECT_TRUE(budget.charge(1, 0));
  EXPECT_FALSE(budget.charge(1, 0));
  EXPECT_FALSE(budget.charge(0, 1));
  EXPECT_TRUE(budget.charge(0, 0));
}

// Objects: 1 catalog, 2 pages, 3 page, 4 AcroForm, 5.. fields.
pdf::CosDocument form_document() {
  return varnosta::pdf_testing::open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [5 0 R 6 0 R 7 0 R 9 0 R 10 0 "
      "R 11 0 R 12 0 R "
      "13 0 R 14 0 R 15 0 R 17 0 R] >>",
      "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R] "
      "/DR << /Font << /Helv 18 0 R >> >> /DA (/Helv 0 Tf 0 g) >>",
      // 5 text, 6 read-only text of several lines (it keeps line breaks)
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 100 20] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4097 /T (locked) /V (old) /Rect [0 30 100 50] "
      "/P 3 0 R >>",
      // 7 check box
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [0 60 20 80] /P "
      "3 0 R "
      "/AP << /N << /Yes 19 0 R /Off 19 0 R >> >> >>",
      // 8 radio group, widgets 9 and 10
      "<< /FT /Btn /Ff 49152 /T (pick) /V /A /Kids [9 0 R 10 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /AS /A /Rect [0 90 20 110] /P 3 0 R "
      "/AP << /N << /A 19 0 R /Off 19 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /AS /Off /Rect [30 90 50 110] /P 3 0 R "
      "/AP << /N << /B 19 0 R /Off 19 0 R >> >> >>",
      // 11 is the widget of 16's kid below
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (inner) /Parent 16 0 R /Rect [200 0 300 20] /P "
      "3 0 R >>",
      // 12 multi-select list, 13 single list, 14 combo, 15 push button
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 2097152 /T (colours) /Opt [(a) (b) (c) (a, c)] "
      "/Rect [0 120 100 160] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /T (one) /Opt [(a) (b) (a, c)] /Rect [0 170 100 "
      "210] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 393216 /T (city) /Opt [(x) (y)] /Rect [0 220 "
      "100 240] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /Rect [0 250 60 270] /P 3 0 R "
      ">>",
      // 16 a read-only parent of the text field 11
      "<< /T (group) /Ff 1 /Kids [11 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (spare) /Rect [200 30 300 50] /P 3 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
  }));
}

std::string values_of(const pdf::CosDocument& document) {
  std::string out;
  for (const forms::FormField& f : forms::read_form_fields(document).fields) {
    out += f.full_name + "=";
    for (std::size_t i = 0; i < f.values.size(); ++i) out += (i ? "|" : "") + f.values[i];
    out += ";";
  }
  return out;
}

std::string fill_text(const std::optional<forms::FieldValueInput>& value) {
  return value ? forms::fmt_field_value_input(*value) : "none";
}

TEST(ImportFillValue, ByKind) {
  const pdf::CosDocument document = form_document();
  const auto fields = forms::read_form_fields(document).fields;
  const auto field = [&](const std::string& name) {
    for (const forms::FormField& f : fields) {
      if (f.full_name == name) return f;
    }
    ADD_FAILURE() << name;
    return forms::FormField{};
  };
  using V = std::vector<std::string>;
  const std::tuple<std::string, V, std::string> cases[] = {
      {"name", {"x", "y"}, "Text(\"x\")"},
      {"name", {}, "Text(\"\")"},
      {"agree", {"Yes"}, "Text(\"Yes\")"},
      {"agree", {"Off"}, "Check(false)"},
      {"agree", {"maybe"}, "Check(true)"},
      {"pick", {"B"}, "Radio(Some(\"B\"))"},
      {"pick", {"Off"}, "Radio(None)"},
      {"pick", {""}, "Radio(None)"},
      {"pick", {}, "Radio(None)"},
      {"city", {"", "x", ""}, "Choice([\"x\"])"},
      {"colours", {"a, b"}, "Choice([\"a\", \"b\"])"},
      {"colours", {"b"}, "Choice([\"b\"])"},
      {"colours", {"a, c"}, "Choice([\"a, c\"])"},
      {"colours", {"a, c", "b"}, "Choice([\"a, c\", \"b\"])"},
      {"one", {"a, b"}, "Choice([\"a, b\"])"},
      {"go", {"x"}, "none"},
  };
  for (const auto& [name, values, expected] : cases) {
    EXPECT_EQ(fill_text(forms::imported_fill_value(field(name), values)), expected) << name;
  }
}

std::string saved(const pdf::CosDocument& document) {
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string import_answer(pdf::CosDocument& document, const std::string& data) {
  const auto summary = forms::exchange_fdf(document, bytes_of(data));
  if (!summary) return "error: " + forms::fmt_exchange_error(summary.error());
  std::string out = "filled " + std::to_string(summary->fields_filled);
  if (summary->comments_added != 0) out += " comments " + std::to_string(summary->comments_added);
  for (const std::string& name : summary->refused_fields) out += " refused " + name;
  for (const std::string& name : summary->unmatched_fields) out += " unmatched " + name;
  for (const std::string& warning : summary->warnings) out += " warning " + warning;
  return out;
}

TEST(ExchangeFdf, FillsFields) {
  pdf::CosDocument document = form_document();
  const std::string data = xfdf(
      "<field name=\"name\"><value>Ana</value></field><field name=\"NAME\"><value>no</value></field>"
      "<field name=\"locked\"><value>new</value></field><field name=\"agree\"><value>Yes</value></field>"
      "<field name=\"pick\"><value>B</value></field><field name=\"colours\"><value>a, b</value></field>"
      "<field name=\"city\"><value>free</value></field><field name=\"go\"><value>x</value></field>"
      "<field name=\"group\"><field name=\"inner\"><value>in</value></field></field>"
      "<field name=\"one\"><value>zzz</value></field>"
      "<field name=\"name\"><value>Eva</value></field>");
  // The push button takes no value: its entry is told, not dropped unsaid.
  EXPECT_EQ(import_answer(document, data), "filled 8 refused go refused one unmatched NAME");
  EXPECT_EQ(values_of(document), "name=Eva;locked=new;agree=Yes;pick=B;colours=a|b;one=;city=free;go=;group.inner=in;"
                                 "spare=;");
  // Read-only fields were filled and are still read-only; the inherited
  // flag stays on the kid's own dictionary.
  for (const forms::FormField& f : forms::read_form_fields(document).fields) {
    if (f.full_name == "locked" || f.full_name == "group.inner") {
      EXPECT_EQ(f.flags & 1u, 1u) << f.full_name;
    }
  }
  const pdf::SharedObject inner = pdf::get_object(document, 11, 0);
  EXPECT_EQ(pdf::dict_get_integer(*inner->as_dictionary(), "Ff"), 1);
}

TEST(ExchangeFdf, TellsKindsApartAndRefusesWhole) {
  const std::string fdf_text = make_pdf({"<< /FDF << /Fields [<< /T (name) /V (from fdf) >>] >> >>"}, "", "%FDF-1.2\n");
  const std::string utf16 = std::string("\xFF\xFE<\0x\0f\0d\0f\0>\0", 12);
  const std::pair<std::string, std::string> cases[] = {
      {fdf_text, "filled 1"},
      // a byte-order mark before %FDF makes it text: its lines name no field
      {"\xEF\xBB\xBF" + fdf_text, "error: nothing in the file matches this document"},
      // XFDF after white space and a byte-order mark
      {"\xEF\xBB\xBF \n" + xfdf("<field name=\"name\"><value>v</value></field>"), "filled 1"},
      // XFDF stored as UTF-16 is not XFDF here
      {utf16, "error: this file isn't XFDF, FDF, XML or text form data"},
      {"<fields><name>xml</name></fields>", "filled 1"},
      {"name,spare\nfrom text,2\n", "filled 2"},
      {"nothing,here\n1,2\n", "error: nothing in the file matches this document"},
      {"only a name row", "error: this file isn't XFDF, FDF, XML or text form data"},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "error: nothing in the file matches this document"},
      {std::string("\x89PNG\0\0\0\rIHDR", 12), "error: this file isn't XFDF, FDF, XML or text form data"},
      {xfdf("<field name=\"missing\"><value>1</value></field>"), "error: nothing in the file matches this document"},
      // a comment without a rect is no comment; with one it is enough
      {"<xfdf><annots><square page=\"0\"/></annots></xfdf>", "error: nothing in the file matches this document"},
      {"<xfdf><annots><square page=\"0\" rect=\"1 2 3 4\"/></annots></xfdf>", "filled 0 comments 1"},
      {"<xfdf><annots><square page=\"0\" rect=\"1 2 3 4\"/></annots><fields><field name=\"name\"><value>v</value>"
       "</field></fields></xfdf>",
       "filled 1 comments 1"},
      {"<a>" + std::string(2000, '<') + "</a>", "error: the file can't be read: malformed XML at byte 4: "},
  };
  for (const auto& [data, expected] : cases) {
    pdf::CosDocument document = form_document();
    const std::string before = saved(document);
    const std::string got = import_answer(document, data);
    if (expected.ends_with(": ")) EXPECT_TRUE(got.starts_with(expected.substr(0, 35))) << got;
    else EXPECT_EQ(got, expected) << data.substr(0, 80);
    // A refused import leaves the document as it was, byte for byte.
    if (got.starts_with("error")) {
      EXPECT_EQ(saved(document), before) << data.substr(0, 80);
    }
  }
  pdf::CosDocument document = form_document();
  ASSERT_EQ(import_answer(document, fdf_text), "filled 1");
  EXPECT_TRUE(values_of(document).starts_with("name=from fdf;"));
}

// A value for a signature field is not placed, and the import says so; the
// empty entry an exporter writes for an unsigned one says nothing, and the
// signed field keeps its signature.
TEST(ExchangeFdf, ValuesForSignatureFieldsAreTold) {
  const auto document_with_signatures = [] {
    return varnosta::pdf_testing::open_text(make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /SigFlags 3 >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [4 0 R 5 0 R 6 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 100 20] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (signed) /V 7 0 R /Rect [0 30 100 50] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (blank) /Rect [0 60 100 80] /P 3 0 R >>",
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Contents <00> "
        "/ByteRange [0 1 2 3] >>",
    }));
  };
  const std::pair<std::string, std::string> cases[] = {
      {xfdf("<field name=\"name\"><value>Ana</value></field><field name=\"signed\"><value>forged</value></field>"
            "<field name=\"blank\"/>"),
       "filled 1 refused signed"},
      {make_pdf({"<< /FDF << /Fields [<< /T (name) /V (Ana) >> << /T (blank) /V (x) >> << /T (signed) >>] >> >>"}, "",
                "%FDF-1.2\n"),
       "filled 1 refused blank"},
      {xfdf("<field name=\"signed\"><value>forged</value></field>"), "filled 0 refused signed"},
  };
  for (const auto& [data, expected] : cases) {
    pdf::CosDocument document = document_with_signatures();
    EXPECT_EQ(import_answer(document, data), expected) << data.substr(0, 60);
    const pdf::SharedObject signed_field = pdf::get_object(document, 5, 0);
    EXPECT_NE(signed_field->as_dictionary()->get("V"), nullptr);
  }
}

// Every kind of data file the import reads tells the names that matched no
// field, each once in the order of the file, beside the ones it placed: a
// name spelt otherwise, one of another form, a field given under a parent
// the form does not have.
TEST(ExchangeFdf, NamesMatchingNoFieldAreTold) {
  const std::pair<std::string, std::string> cases[] = {
      {make_pdf({"<< /FDF << /Fields [<< /T (name) /V (a) >> << /T (Nome) /V (b) >> << /T (nome) "
                 "/V (c) >> "
                 "<< /T (Nome) /V (d) >> << /T (x) /Kids [<< /T (spare) /V (e) >>] >> "
                 "<< /T (group) /Kids [<< /T (inner) /V (f) >>] >>] >> >>"},
                "", "%FDF-1.2\n"),
       "filled 2 unmatched Nome unmatched nome unmatched x.spare"},
      {xfdf("<field name=\"name\"><value>a</value></field><field "
            "name=\"Nome\"><value>b</value></field>"
            "<field name=\"nome\"><value>c</value></field><field "
            "name=\"Nome\"><value>d</value></field>"
            "<field name=\"x\"><field name=\"spare\"><value>e</value></field></field>"
            "<field name=\"group\"><field name=\"inner\"><value>f</value></field></field>"),
       "filled 2 unmatched Nome unmatched nome unmatched x.spare"},
      {"<fields><name>a</name><Nome>b</Nome><nome>c</nome><Nome>d</Nome><x.spare>e</x.spare></"
       "fields>",
       "filled 1 unmatched Nome unmatched nome unmatched x.spare"},
      {"name,Nome,nome,Nome,spare\na,b,c,d,e\n", "filled 2 unmatched Nome unmatched nome"},
      {"name\tNome\tnome\tNome\tspare\na\tb\tc\td\te\n", "filled 2 unmatched Nome unmatched nome"},
  };
  for (const auto& [data, expected] : cases) {
    pdf::CosDocument document = form_document();
    EXPECT_EQ(import_answer(document, data), expected) << data.substr(0, 60);
  }
}

// The FDF pdftk writes of a filled form fills an empty copy of it with the
// same values: text in PDFDocEncoding and in UTF-16, escaped parentheses,
// backslashes and line breaks (the XFDF's CR LF reads as an XML reader
// reads it, one LF), a field under its parent, names of states.
TEST(ExchangeFdf, AFormsValuesComeBackFromTheFdfPdftkWritesOfThem) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  pdf::CosDocument filled = form_document();
  ASSERT_EQ(
      import_answer(filled, xfdf("<field name=\"name\"><value>Olá (a) \\b) ü€ שלום</value></field>"
                                 "<field name=\"locked\"><value>l1\nl2\r\nl3</value></field>"
                                 "<field name=\"agree\"><value>Yes</value></field>"
                                 "<field name=\"pick\"><value>B</value></field>"
                                 "<field name=\"city\"><value>y</value></field>"
                                 "<field name=\"group\"><field name=\"inner\"><value>((\\))</value>"
                                 "</field></field>")),
      "filled 6");
  const std::string expected = values_of(filled);
  ASSERT_EQ(expected,
            "name=Olá (a) \\b) ü€ שלום;locked=l1\nl2\nl3;agree=Yes;pick=B;colours=;one=;city=y;go=;"
            "group.inner=((\\));spare=;");
  const base_testing::TempDir dir("forms-fdf");
  std::ofstream(dir / "filled.pdf", std::ios::binary) << saved(filled);
  const auto generated = base_testing::run_command(
      "pdftk " + base_testing::shell_quote((dir / "filled.pdf").string()) +
      " generate_fdf output " + base_testing::shell_quote((dir / "filled.fdf").string()));
  ASSERT_EQ(generated.status, 0) << generated.output;
  pdf::CosDocument empty = form_document();
  const std::string answer = import_answer(empty, base_testing::read_file_text(dir / "filled.fdf"));
  EXPECT_TRUE(answer.starts_with("filled ")) << answer;
  EXPECT_EQ(values_of(empty), expected);
}

}  // namespace
