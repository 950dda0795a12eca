/*
 * Builds small PDFs in memory, runs the datasets writer, the carrying of field values and the
 * password search on them, and compares the resulting streams byte for byte. The helpers at the
 * top produce the object bodies and the expected packet text from the same function, so input and
 * expectation differ only in the edited value. Object numbers follow from the position of a body
 * in its list, so inserting one shifts the references after it. The password search only returns
 * values; a following write puts them into the document.
 */
#include "xfa/data_lookup.hpp"
#include "xfa/data_values.hpp"
#include "xfa/datasets_writer.hpp"
#include "xfa/packets.hpp"
#include "xfa/typed_passwords.hpp"

#include "pdf/filters.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The datasets packet written back into small documents: where the text
// goes, its encoding, the packet made when there is none; the values the
// AcroForm fields carry into the data; the typed passwords found in it.
namespace varnosta::xfa {
namespace {

constexpr std::string_view ns = "http://www.xfa.org/schema/xfa-data/1.0/";

std::string stream(const std::string& data) {
  // Length counts the data alone; the newline before endstream is not part of it. Data may hold
  // zero bytes, as in the UTF-16 cases, because the size comes from the string and not from a
  // terminator.
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string datasets(std::string_view data) {
  // Comparisons are exact, so this spelling, with no XML declaration and no whitespace between the
  // elements, is also what the writer must produce when it makes a new packet.
  return "<xfa:datasets xmlns:xfa=\"" + std::string(ns) + "\"><xfa:data>" + std::string(data) +
         "</xfa:data></xfa:datasets>";
}

// 1 catalog, 2 pages, 3 AcroForm with the XFA value and extras, then bodies.
pdf::CosDocument with_xfa(const std::string& xfa, const std::vector<std::string>& bodies,
                          const std::string& acroform_extra = "") {
  // The three fixed objects come first, so the first body is object 4, the next object 5, and so
  // on. References in xfa and acroform_extra must be written with that in mind.
  std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
                                  "<< /Type /Pages /Kids [] /Count 0 >>",
                                  "<< /XFA " + xfa + " " + acroform_extra + " >>"};
  all.insert(all.end(), bodies.begin(), bodies.end());
  return pdf_testing::open_text(pdf_testing::make_pdf(all));
}

std::string stream_bytes(const pdf::CosDocument& document, pdf::CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosStream* s = object->as_stream();
  // Failures come back as marker text instead of stopping the test, so the comparison in the
  // caller shows what went wrong next to the expected packet.
  if (s == nullptr) return "<not a stream>";
  auto bytes = pdf::decode_stream(*s, 1 << 26);
  if (!bytes) return "<undecodable>";
  return std::string(bytes->begin(), bytes->end());
}

XfaDataValue value(std::string som, std::string text) {
  // som is used twice, as text and as the parsed path, so it is copied and not moved.
  return {som, som_path_from_text(som), std::move(text), false};
}

std::vector<XfaDataEdit> values_edit(std::vector<XfaDataValue> values) { return {ValuesEdit{std::move(values)}}; }

TEST(XfaDatasetsWriter, WritesThePacketWhereItWas) {
  pdf::CosDocument document =
      with_xfa("[(template) 4 0 R (datasets) 5 0 R]", {stream("<template/>"), stream(datasets("<f>1</f>"))});
  // Without an object to keep, the new text goes to a fresh object and object 5 still holds the
  // old value. The packet list must then point to the new object, which the lookup through
  // find_datasets_object confirms.
  auto out = write_datasets(document, values_edit({value("f", "2")}), std::nullopt);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->written);
  EXPECT_TRUE(out->warnings.empty());
  EXPECT_NE(out->packet.number, 5u) << "an object read from the file stays untouched without keep_in_place";
  EXPECT_EQ(stream_bytes(document, out->packet), datasets("<f>2</f>"));
  EXPECT_EQ(stream_bytes(document, {5, 0}), datasets("<f>1</f>"));
  EXPECT_EQ(find_datasets_object(document), out->packet);

  // The first write already made its own object, so the second reuses it instead of adding another
  // one on each save.
  auto again = write_datasets(document, values_edit({value("f", "3")}), std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->packet, out->packet) << "an object set since opening is overwritten";

  pdf::CosDocument kept =
      with_xfa("[(template) 4 0 R (datasets) 5 0 R]", {stream("<template/>"), stream(datasets("<f>1</f>"))});
  // Naming object 5 as the one to keep lets the writer replace its content although it was read
  // from the file.
  auto in_place = write_datasets(kept, values_edit({value("f", "2")}), pdf::CosObjectId{5, 0});
  ASSERT_TRUE(in_place);
  EXPECT_EQ(in_place->packet, (pdf::CosObjectId{5, 0}));
  EXPECT_EQ(stream_bytes(kept, {5, 0}), datasets("<f>2</f>"));
}

// A datasets packet a producer split over several entries named
// "datasets" is edited whole and stored as one packet; two whole datasets
// packets stay two, the first edited.
TEST(XfaDatasetsWriter, APacketSplitOverEntriesIsWrittenWhole) {
  const std::string whole = datasets("<g>keep</g><f>old</f>");
  // The cut falls after the "o" of "old", so neither piece is well-formed XML on its own and the
  // value can only be found after the pieces are joined.
  const std::size_t cut = whole.find("old") + 1;
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::string first_after;
    std::size_t entries_after;
  };
  // entries_after counts slots of the XFA array, where a name and its stream take two. Template
  // plus one joined packet gives 4; template plus two whole packets gives 6.
  const std::vector<Case> cases = {
      {"split inside a value", {whole.substr(0, cut), whole.substr(cut)}, datasets("<g>keep</g><f>new</f>"), 4},
      {"split in three", {whole.substr(0, 20), whole.substr(20, cut - 20), whole.substr(cut)},
       datasets("<g>keep</g><f>new</f>"), 4},
      {"two whole packets", {whole, datasets("<f>second</f>")}, datasets("<g>keep</g><f>new</f>"), 6},
  };
  for (const Case& c : cases) {
    std::string xfa = "[(template) 4 0 R";
    std::vector<std::string> bodies = {stream("<template/>")};
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      // Object 4 is the template, so piece i is object 5 + i. Each piece gets its own entry under
      // the same name.
      xfa += " (datasets) " + std::to_string(5 + i) + " 0 R";
      bodies.push_back(stream(c.pieces[i]));
    }
    pdf::CosDocument document = with_xfa(xfa + "]", bodies);
    auto out = write_datasets(document, values_edit({value("f", "new")}), std::nullopt);
    ASSERT_TRUE(out) << c.what;
    EXPECT_TRUE(out->written) << c.what;
    EXPECT_TRUE(out->warnings.empty()) << c.what << ": " << (out->warnings.empty() ? "" : out->warnings[0]);
    EXPECT_EQ(stream_bytes(document, out->packet), c.first_after) << c.what;
    auto packets = read_xfa_packet_list(document);
    ASSERT_TRUE(packets && *packets) << c.what;
    EXPECT_EQ((*packets)->size() * 2, c.entries_after) << c.what;
    // Reading the list back shows that the leftover pieces do not disturb the data. With two whole
    // packets, the value read is "new" and not "second", so reader and writer agree on the first
    // one.
    const FormData data = read_form_data(**packets);
    ASSERT_TRUE(data.data) << c.what;
    EXPECT_EQ(data_node_value(*data.data, som_path_from_text("f")), "new") << c.what;
  }
}

TEST(XfaDatasetsWriter, KeepsTheEncoding) {
  // Gives each character a zero high byte, which is right for ASCII only. That is enough here,
  // since the packet text and the edited values are ASCII.
  const auto utf16 = [](std::string_view text, bool big) {
    std::string out;
    for (char c : text) {
      out += big ? '\0' : c;
      out += big ? c : '\0';
    }
    return out;
  };
  struct Case {
    const char* what;
    std::string mark;
    bool big;
    bool sixteen;
  };
  // The second case has no mark, so the byte order has to be worked out from the content. The
  // output must match in mark as well: none may be added there, and the other two must keep
  // theirs.
  for (const Case& c : {Case{"UTF-16LE with a mark", "\xFF\xFE", false, true},
                        Case{"UTF-16BE without a mark", "", true, true}, Case{"UTF-8 with a mark", "\xEF\xBB\xBF", false, false}}) {
    const std::string before = datasets("<f>1</f>");
    const std::string bytes = c.mark + (c.sixteen ? utf16(before, c.big) : before);
    pdf::CosDocument document = with_xfa("[(datasets) 4 0 R]", {stream(bytes)});
    auto out = write_datasets(document, values_edit({value("f", "x")}), std::nullopt);
    ASSERT_TRUE(out && out->written) << c.what;
    const std::string after = datasets("<f>x</f>");
    EXPECT_EQ(stream_bytes(document, out->packet), c.mark + (c.sixteen ? utf16(after, c.big) : after)) << c.what;
  }
  // U+1F600 lies above U+FFFF and needs a surrogate pair: D83D and DE00, low byte first. The
  // explicit length 4 keeps the zero byte, at which the string would otherwise end.
  EXPECT_EQ(encode_packet_text("\xF0\x9F\x98\x80", {1, false}), std::string("\x3D\xD8\x00\xDE", 4));
}

TEST(XfaDatasetsWriter, MakesAPacketWhenThereIsNone) {
  pdf::CosDocument document =
      with_xfa("[(preamble) 4 0 R (template) 5 0 R (postamble) 6 0 R]",
               {stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"), stream("<template/>"), stream("</xdp:xdp>")});
  // Both form1 and f are missing, so the writer creates the elements along the path, inside a new
  // datasets wrapper, and escapes the ampersand.
  auto out = write_datasets(document, values_edit({value("form1.f", "a&b")}), std::nullopt);
  ASSERT_TRUE(out && out->written);
  const std::string text = stream_bytes(document, out->packet);
  EXPECT_EQ(text, datasets("<form1><f>a&amp;b</f></form1>"));
  auto list = read_xfa_packet_list(document);
  ASSERT_TRUE(list && *list);
  std::vector<std::string> names;
  for (const XfaPacket& p : **list) names.push_back(p.name.value_or("?"));
  // The new packet has to come before the postamble, which closes the xdp element opened by the
  // preamble; appended at the end it would fall outside that element.
  EXPECT_EQ(names, (std::vector<std::string>{"preamble", "template", "datasets", "postamble"}));

  pdf::CosDocument imported = with_xfa("[(template) 4 0 R]", {stream("<template/>")});
  // An empty replacement with no packet present leaves nothing to store, so the call succeeds with
  // written false and makes no packet.
  auto nothing = write_datasets(imported, {ReplaceDataEdit{}}, std::nullopt);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->written);
}

TEST(XfaDatasetsWriter, WholeXdpAndRefusals) {
  const std::string xdp = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/>" + datasets("<f/>") + "</xdp:xdp>";
  // Here XFA is a single stream holding the whole xdp, not an array of packets. Only the datasets
  // part changes and the template around it must come back unchanged.
  pdf::CosDocument document = with_xfa("4 0 R", {stream(xdp)});
  auto out = write_datasets(document, values_edit({value("f", "1")}), std::nullopt);
  ASSERT_TRUE(out && out->written);
  EXPECT_EQ(stream_bytes(document, out->packet),
            "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/>" + datasets("<f>1</f>") + "</xdp:xdp>");

  struct Case {
    const char* what;
    std::string xfa;
    std::vector<std::string> bodies;
    std::vector<XfaDataEdit> edits;
    std::vector<std::string> warnings;
  };
  // A refusal is not an error: the call still returns a result, with written false and at most one
  // warning. The typed content "<" is inserted as markup, unlike the text of a value, and so
  // breaks the XML. The last two cases are silent, since there is either nothing to write or no
  // XFA to write to.
  const std::vector<Case> cases = {
      {"packet not a stream", "[(datasets) 4 0 R]", {"<< >>"}, values_edit({value("f", "1")}),
       {"The XFA data packet is not a stream; the field values were not written to it"}},
      {"bytes neither UTF-8 nor UTF-16", "[(datasets) 4 0 R]", {stream("<a>\xFF</a>")}, values_edit({value("f", "1")}),
       {"The XFA data is neither UTF-8 nor UTF-16; the field values were not written to it, so it stays as it was"}},
      {"content that breaks the XML", "[(datasets) 4 0 R]", {stream(datasets("<f/>"))},
       {TypedContentEdit{som_path_from_text("f"), "t", "<"}},
       {"The XFA data would not be well-formed XML after this change; it was not written"}},
      {"no edits", "[(datasets) 4 0 R]", {stream(datasets("<f/>"))}, {}, {}},
      {"an XFA entry of another kind", "7", {}, values_edit({value("f", "1")}), {}},
  };
  for (const Case& c : cases) {
    pdf::CosDocument doc = with_xfa(c.xfa, c.bodies);
    auto r = write_datasets(doc, c.edits, std::nullopt);
    ASSERT_TRUE(r) << c.what;
    EXPECT_FALSE(r->written) << c.what;
    EXPECT_EQ(r->warnings, c.warnings) << c.what;
    // A refused write must leave no object behind, not even one that was prepared before the check
    // failed.
    EXPECT_TRUE(doc.objects().empty()) << c.what;
  }
  std::vector<std::string> warnings;
  // One byte over the limit is enough to be refused. The text is only spaces, and the single
  // warning expected is the one about size.
  EXPECT_FALSE(check_datasets_text(std::string(datasets_text_limit + 1, ' '), false, warnings));
  EXPECT_EQ(warnings, std::vector<std::string>{"The XFA data would be larger than 48 MB; it was not written"});
}

// Fields 4 (text with a date format), 5 (check box), 6 (radio group with
// kids 7 and 8), 9 (a push button).
pdf::CosDocument carry_fixture() {
  const std::string dp = datasets("<form1/>");
  // Objects 4 to 9 are the fields and kids, 10 is the datasets packet and 11 the appearance stream
  // that the states share. Kid 7 carries its own on value, while kid 8 has none and depends on the
  // group's Opt list.
  return with_xfa(
      "[(datasets) 10 0 R]",
      {"<< /FT /Tx /T (date) /VNSom (form1.date) /AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"mm/dd/yyyy\"\\);) >> >> >>",
       "<< /FT /Btn /T (cb) /VNItems [(yes) (no)] >>",
       "<< /FT /Btn /Ff 49152 /T (r) /Kids [7 0 R 8 0 R] /Opt [(first) (second)] >>",
       "<< /Subtype /Widget /VNOn (one) /AP << /N << /Off 11 0 R /A 11 0 R >> >> >>",
       "<< /Subtype /Widget /AP << /N << /B 11 0 R /Off 11 0 R >> >> >>",
       "<< /FT /Btn /Ff 65536 /T (push) >>", stream(dp), stream("q Q")},
      "/Fields [4 0 R 5 0 R 6 0 R 9 0 R]");
}

TEST(XfaCarry, FieldValuesBecomeDataValues) {
  const pdf::CosDocument document = carry_fixture();
  // The date is read with the field's own mm/dd/yyyy format and stored as 2024-03-07, under the
  // path in VNSom instead of the field name. State A belongs to kid 7 and gives "one"; B belongs
  // to kid 8, second in the group, and gives "second". Off becomes empty, and Z, which no kid has,
  // passes through. The push button yields nothing, so nine entries make eight values. Object 99
  // does not exist, and its entry keeps its name and text.
  const std::vector<FieldValue> entries = {
      {"date", 0, false, "03/07/2024", {4, 0}}, {"cb", 1, true, std::nullopt, {5, 0}},
      {"cb", 1, false, std::nullopt, {5, 0}},   {"r", 2, false, "A", {6, 0}},
      {"r", 2, false, "B", {6, 0}},             {"r", 2, false, "Off", {6, 0}},
      {"r", 2, false, "Z", {6, 0}},             {"push", 3, false, std::nullopt, {9, 0}},
      {"list", 0, false, "a\nb", {99, 0}},
  };
  const std::vector<XfaDataValue> values = carry_field_values_to_data(document, entries, nullptr);
  std::vector<std::pair<std::string, std::string>> got;
  for (const XfaDataValue& v : values) got.emplace_back(v.path_text, v.value);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"form1.date", "2024-03-07"}, {"cb", "yes"}, {"cb", "no"}, {"r", "one"},
      {"r", "second"},              {"r", ""},    {"r", "Z"},   {"list", "a\nb"}};
  EXPECT_EQ(got, expected);
  // A field without VNItems falls back to "1" for on and empty for off.
  EXPECT_EQ(check_box_items(document, {4, 0}), (std::pair<std::string, std::string>{"1", ""}));
}

// Copies of one field on every page share a data node: a value typed into
// one copy is not lost to the empty others, whatever their order; a path
// whose copies are all empty keeps its empty value.
TEST(XfaCarry, EmptyCopiesGiveWayToATypedValue) {
  const auto value = [](std::string path, std::string text) {
    return XfaDataValue{path, som_path_from_text(path), std::move(text), false};
  };
  // Six values shrink to three: a loses the empty copies on both sides of "x", b keeps its only
  // one, and c loses the later empty one. The paths that remain keep their order.
  std::vector<XfaDataValue> values = {value("a[0]", ""),  value("a[0]", "x"), value("a[0]", ""),
                                      value("b[0]", ""),  value("c[0]", "1"), value("c[0]", "")};
  drop_empty_copies(values);
  std::vector<std::pair<std::string, std::string>> got;
  for (const XfaDataValue& v : values) got.emplace_back(v.path_text, v.value);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"a[0]", "x"}, {"b[0]", ""}, {"c[0]", "1"}}));
}

TEST(XfaPasswords, AcroFormPasswordFieldsAndTheirData) {
  struct Case {
    const char* what;
    std::string fields;  // objects 5 on
    std::string data;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // A hit is returned with an empty value, ready to be written over the typed text. Data equal to
  // the default value, or already empty, is no hit. The flag 8192 counts for a text field but not
  // for a choice field. In the last case the kid takes FT from its parent, and the path p.w joins
  // both names.
  const std::vector<Case> cases = {
      {"typed text, no DV", "<< /FT /Tx /Ff 8192 /T (pw) >>", "<pw>s3cret</pw>", {{"pw", ""}}},
      {"the data holds the DV", "<< /FT /Tx /Ff 8192 /T (pw) /DV (d) >>", "<pw>d</pw>", {}},
      {"the data holds nothing", "<< /FT /Tx /Ff 8192 /T (pw) >>", "<pw/>", {}},
      {"a choice field with the flag", "<< /FT /Ch /Ff 8192 /T (pw) >>", "<pw>x</pw>", {}},
      {"FT inherited", "<< /FT /Tx /T (p) /Kids [6 0 R] >>", "<p><w>x</w></p>", {{"p.w", ""}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> bodies = {stream(datasets(c.data)), c.fields};
    // The kid must be object 6, directly after its parent, to match the Kids reference in the
    // case.
    if (std::string_view(c.what) == "FT inherited") bodies.push_back("<< /T (w) /Ff 8192 /Parent 5 0 R >>");
    const pdf::CosDocument document = with_xfa("[(datasets) 4 0 R]", bodies, "/Fields [5 0 R]");
    auto found = clear_typed_passwords(document);
    ASSERT_TRUE(found) << c.what;
    std::vector<std::pair<std::string, std::string>> got;
    for (const XfaDataValue& v : *found) got.emplace_back(v.path_text, v.value);
    EXPECT_EQ(got, c.expected) << c.what;
  }
  EXPECT_FALSE(find_datasets_object(with_xfa("[(template) 4 0 R]", {stream("<template/>")})));
  // The name stands at the end of the array with no stream after it, so there is no packet object
  // to return.
  EXPECT_FALSE(find_datasets_object(with_xfa("[(template) 4 0 R (datasets)]", {stream("<template/>")})));
  // No dot is put before the first step, and a step without a name leaves the path as it was,
  // whatever its index.
  EXPECT_EQ(append_som_step("", std::string("a"), 0), "a[0]");
  EXPECT_EQ(append_som_step("a[0]", std::string("b"), 2), "a[0].b[2]");
  EXPECT_EQ(append_som_step("a[0]", std::nullopt, 2), "a[0]");
}

TEST(XfaPasswords, FieldsNestedPastTheLimit) {
  // A chain of 66 fields (objects 5 … 70), the last a password field.
  const auto chain = [](bool shortcut) {
    // The last field names its data through VNSom, because the fields above it have no names from
    // which a path could be built.
    std::vector<std::string> bodies = {stream(datasets("<x>typed</x>"))};
    for (int i = 0; i < 66; ++i) {
      const int number = 5 + i;
      if (i == 65) {
        bodies.push_back("<< /FT /Tx /Ff 8192 /VNSom (x) >>");
      } else {
        bodies.push_back("<< /Kids [" + std::to_string(number + 1) + " 0 R] >>");
      }
    }
    // The shortcut reaches the deepest object first, at the top, with the
    // context the chain gives it too (nothing is set on the way down).
    const std::string fields = shortcut ? "/Fields [70 0 R 5 0 R]" : "/Fields [5 0 R]";
    return with_xfa("[(datasets) 4 0 R]", bodies, fields);
  };
  // Stopping quietly at the limit would leave the typed text in the data, so the search reports an
  // error instead of a partial list.
  auto refused = clear_typed_passwords(chain(false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(fmt_xfa_error(refused.error()),
            "the XFA template could not be read: the form's fields nest too deeply to find every password field, so "
            "typed passwords could not be removed from its XFA data");
  // Object 70 is handled at the top before the chain leads to it again. The second meeting neither
  // raises the nesting error nor adds a second value.
  auto found = clear_typed_passwords(chain(true));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].path_text, "x");
}

TEST(XfaPasswords, ClearingThenWritingLeavesNone) {
  pdf::CosDocument document = with_xfa("[(datasets) 4 0 R]",
                                       {stream(datasets("<pw>s3cret-typed</pw><n>1</n>")), "<< /FT /Tx /Ff 8192 /T (pw) >>"},
                                       "/Fields [5 0 R]");
  auto found = clear_typed_passwords(document);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  // Passing the packet's own object as the one to keep makes the write replace object 4, so the
  // typed text does not remain there beside a new packet.
  const auto keep = find_datasets_object(document);
  auto out = write_datasets(document, values_edit(*found), keep);
  ASSERT_TRUE(out && out->written);
  EXPECT_EQ(stream_bytes(document, {4, 0}), datasets("<pw></pw><n>1</n>"));
  // A second search finds nothing, since the field's data is now empty; clearing can be repeated
  // without new edits.
  auto again = clear_typed_passwords(document);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

}  // namespace
}  // namespace varnosta::xfa
