/*
 * Builds tiny PDFs as text, opens them and checks what the signature field listing and the
 * low-level signature readers make of them. The bodies handed to open become objects 1, 2, 3 and
 * so on, which is why the references inside them are written by position. The listing tests
 * compare names, widgets and the completeness flag, which turns false when something signed or
 * malformed had to be left out. The widget index is built from the document, not from a listing,
 * and is then asked by object number or field name. The reader tests mostly skip the form and pass
 * hand-made dictionaries or objects straight to one function.
 */
#include "sign/listing.hpp"

#include "pdf/open_document.hpp"
#include "sign/readers.hpp"
#include "sign/validate_signatures.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;

pdf::CosDocument open(const std::vector<std::string>& bodies) {
  return varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf(bodies));
}

std::vector<std::string> names(const sign::SignatureFieldListing& listing) {
  std::vector<std::string> out;
  for (const auto& field : listing.fields) out.push_back(field.name);
  return out;
}

// Writes bytes as a PDF hex string, so that zero bytes and other binary text can stand in a body
// without escapes: FE FF becomes <FEFF>.
std::string hex_string(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "<";
  // The unsigned type keeps the shift in range: 0xFE gives the digits at 14 and 14, while a
  // negative char would index before the table.
  for (const unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out + ">";
}

// One document and the listing expected from it. The text in what serves both as the failure
// message and, with its punctuation replaced, as the test's name, so two cases must not differ in
// punctuation alone.
struct ListingCase {
  const char* what;
  std::vector<std::string> bodies;
  std::vector<std::string> names;
  bool complete;
};

class ListingTable : public testing::TestWithParam<ListingCase> {};

TEST_P(ListingTable, GivesTheFieldsAndCompleteness) {
  const ListingCase& c = GetParam();
  const pdf::CosDocument document = open(c.bodies);
  const auto listing = sign::list_signature_fields(document);
  EXPECT_EQ(names(listing), c.names) << c.what;
  EXPECT_EQ(listing.complete, c.complete) << c.what;
}

// The object that a /V entry points to when a case needs a signed field. Its number is its place
// among the bodies, so a case that uses it twice has two distinct signature objects with equal
// contents.
const std::string signature = "<< /Type /Sig /Contents <3082> /ByteRange [0 1 2 3] >>";

// A null or absent AcroForm or Fields is an empty, complete listing, while one of the wrong type
// is incomplete. FT passes from parent to kid unless the kid has its own, and names join with a
// dot: parent and child give parent.child. A field with no usable T is dropped, which costs
// completeness only if it is signed. In the cycle, object 3 names both its parent and itself as
// kids, yet a and a.b come out once. The last case keeps field s but reports incomplete, because
// its widget holds object 5 where the field holds object 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingTable,
    testing::Values(
        ListingCase{"no AcroForm", {"<< /Type /Catalog >>"}, {}, true},
        ListingCase{"no Fields", {"<< /Type /Catalog /AcroForm << >> >>"}, {}, true},
        ListingCase{"Fields null", {"<< /Type /Catalog /AcroForm << /Fields null >> >>"}, {}, true},
        ListingCase{"AcroForm null", {"<< /Type /Catalog /AcroForm null >>"}, {}, true},
        ListingCase{"AcroForm a number", {"<< /Type /Catalog /AcroForm 5 >>"}, {}, false},
        ListingCase{"Fields a dictionary", {"<< /Type /Catalog /AcroForm << /Fields << >> >> >>"}, {}, false},
        ListingCase{"inherited FT with a partial name",
                    {"<< /Type /Catalog /AcroForm << /Fields [2 0 R] >> >>",
                     "<< /T (parent) /FT /Sig /Kids [3 0 R] >>", "<< /T (child) /Parent 2 0 R >>"},
                    {"parent", "parent.child"},
                    true},
        ListingCase{"Tx below Sig",
                    {"<< /Type /Catalog /AcroForm << /Fields [2 0 R] >> >>",
                     "<< /T (parent) /FT /Sig /Kids [3 0 R] >>", "<< /T (text) /FT /Tx /Parent 2 0 R >>"},
                    {"parent"},
                    true},
        ListingCase{"signed field without T",
                    {"<< /Type /Catalog /AcroForm << /Fields [2 0 R] >> >>", "<< /FT /Sig /V 3 0 R >>", signature},
                    {},
                    false},
        ListingCase{"unsigned field without T",
                    {"<< /Type /Catalog /AcroForm << /Fields [2 0 R] >> >>", "<< /FT /Sig >>"},
                    {},
                    true},
        ListingCase{"blank T is no partial name",
                    {"<< /Type /Catalog /AcroForm << /Fields [2 0 R] >> >>", "<< /FT /Sig /T ( \\000 \t) >>"},
                    {},
                    true},
        ListingCase{"Kids cycle through the parent",
                    {"<< /Type /Catalog /AcroForm << /Fields [2 0 R] >> >>",
                     "<< /T (a) /FT /Sig /Kids [3 0 R] >>", "<< /T (b) /Kids [2 0 R 3 0 R] >>"},
                    {"a", "a.b"},
                    true},
        ListingCase{"direct kids cycling through an indirect array",
                    {"<< /Type /Catalog /AcroForm << /Fields 2 0 R >> >>",
                     "[<< /T (a) /FT /Sig /Kids 2 0 R >>]"},
                    {"a"},
                    true},
        ListingCase{"a widget kid under an unlisted node with a signature value",
                    {"<< /Type /Catalog /AcroForm << /Fields [2 0 R] >> >>",
                     "<< /T (text) /FT /Tx /Kids [3 0 R] >>", "<< /Subtype /Widget /V 4 0 R >>", signature},
                    {},
                    false},
        ListingCase{"a widget kid whose own value differs from the field's",
                    {"<< /Type /Catalog /AcroForm << /Fields [2 0 R] >> >>",
                     "<< /T (s) /FT /Sig /V 4 0 R /Kids [3 0 R] >>", "<< /Subtype /Widget /V 5 0 R >>", signature,
                     signature},
                    {"s"},
                    false}),
    [](const testing::TestParamInfo<ListingCase>& case_info) {
      std::string name;
      // GoogleTest accepts only letters, digits and underscores here, so "no AcroForm" becomes
      // no_AcroForm. The cast is needed because isalnum is undefined for negative char values.
      for (const char* c = case_info.param.what; *c != 0; ++c) name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
      return name;
    });

// The first field is its own widget and also has two kids, one indirect and one written in place,
// so its widgets are object 2, object 4 and the direct dictionary, in that order. Object 4 is a
// kid of the second field as well.
TEST(SignatureListing, WidgetsInOrderAndSharedBetweenFields) {
  const pdf::CosDocument document = open({
      "<< /Type /Catalog /AcroForm << /Fields [2 0 R 3 0 R] >> >>",
      "<< /T (first) /FT /Sig /Subtype /Widget /Rect [0 0 10 10] /Kids [4 0 R << /Subtype /Widget >>] >>",
      "<< /T (second) /FT /Sig /Kids [4 0 R] >>",
      "<< /Subtype /Widget /Rect [0 0 5 5] >>",
  });
  const auto listing = sign::list_signature_fields(document);
  // The size checks are assertions because the lines after them index into the vectors.
  ASSERT_EQ(listing.fields.size(), 2u);
  const auto& first = listing.fields[0];
  ASSERT_EQ(first.widgets.size(), 3u);
  EXPECT_TRUE(first.widgets[0].indirect);
  EXPECT_EQ(first.widgets[0].object_id.number, 2u);
  EXPECT_EQ(first.widgets[1].object_id.number, 4u);
  // A widget written directly inside Kids has no object number of its own, so callers must look at
  // indirect before they use object_id.
  EXPECT_FALSE(first.widgets[2].indirect);
  ASSERT_TRUE(first.object_id);
  EXPECT_EQ(first.object_id->number, 2u);
  ASSERT_EQ(listing.fields[1].widgets.size(), 1u);
  EXPECT_EQ(listing.fields[1].widgets[0].dictionary, first.widgets[1].dictionary);
  // The copy is the field's own: inherited entries are not merged in.
  EXPECT_EQ(listing.fields[1].dictionary.get("Rect"), nullptr);

  const auto index = sign::build_signature_widget_index(document);
  // Object 4 hangs under two fields and is shared, object 2 belongs to the first alone, and 99
  // does not exist in the document, which counts as not shared.
  EXPECT_TRUE(sign::widget_is_shared(index, 4));
  EXPECT_FALSE(sign::widget_is_shared(index, 2));
  EXPECT_FALSE(sign::widget_is_shared(index, 99));
  ASSERT_NE(sign::string_map_get_sign(index, "first"), nullptr);
  // The direct widget is counted in the index too: objects 2 and 4 plus the dictionary without a
  // number make three.
  EXPECT_EQ(sign::string_map_get_sign(index, "first")->size(), 3u);
}

// Two limits apply to a name: one on the decoded text and one on the raw string before decoding.
// Going over either drops the field and makes the listing incomplete.
TEST(SignatureListing, NameLimits) {
  // 4096 bytes in all is listed, 4097 drops the field.
  for (const std::size_t size : {std::size_t{4096}, std::size_t{4097}}) {
    const pdf::CosDocument document = open({
        "<< /Type /Catalog /AcroForm << /Fields [2 0 R] >> >>",
        "<< /FT /Sig /T (" + std::string(size, 'n') + ") >>",
    });
    const auto listing = sign::list_signature_fields(document);
    EXPECT_EQ(listing.fields.size(), size == 4096 ? 1u : 0u) << size;
    EXPECT_EQ(listing.complete, size == 4096) << size;
  }
  // UTF-16 in 8,194 bytes (4,096 characters of two bytes... minus the mark)
  // is read; 8,195 bytes is dropped before decoding.
  std::string utf16 = "\xFE\xFF";
  // The length is given explicitly because the literal starts with a zero byte, which would
  // otherwise end it at once. The mark's 2 bytes and 4096 times 2 make 8194.
  for (int i = 0; i < 4096; ++i) utf16 += std::string("\x00\x61", 2);
  utf16.resize(8194);
  const pdf::CosDocument readable = open({
      "<< /Type /Catalog /AcroForm << /Fields [2 0 R] >> >>",
      "<< /FT /Sig /T " + hex_string(utf16) + " >>",
  });
  const auto read = sign::list_signature_fields(readable);
  ASSERT_EQ(read.fields.size(), 1u);
  // The 8194 raw bytes decode to 4096 letters of one byte, so this name sits exactly on both
  // limits.
  EXPECT_EQ(read.fields[0].name, std::string(4096, 'a'));
  const pdf::CosDocument oversized = open({
      "<< /Type /Catalog /AcroForm << /Fields [2 0 R] >> >>",
      "<< /FT /Sig /T " + hex_string(utf16 + "x") + " >>",
  });
  const auto dropped = sign::list_signature_fields(oversized);
  EXPECT_TRUE(dropped.fields.empty());
  EXPECT_FALSE(dropped.complete);
}

// Signature widgets that only the pages hold keep the same name limits:
// one long name shared by many widgets is never decoded for each of them.
TEST(SignatureListing, WidgetsOutsideTheFormKeepTheNameLimits) {
  // The page lists objects 6 to 55 and then 7 and 6 again, so the search also meets widgets it has
  // already seen.
  std::string annots = "[";
  for (int i = 0; i < 50; ++i) annots += std::to_string(6 + i) + " 0 R ";
  annots += "7 0 R 6 0 R]";
  // There is no AcroForm, so the fields can come only from the page's annotations. Object 4 is the
  // 9000 byte name, over the raw limit, and object 7 carries a name of 4097 bytes, one over the
  // decoded limit.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots " + annots + " >>",
      "(" + std::string(9000, 'n') + ")",
      "<< /Type /Sig /Contents <00> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Kept) /V 5 0 R /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (" + std::string(4097, 'x') + ") /V 5 0 R /Rect [0 0 10 10] >>"};
  // Adds 48 widgets as objects 8 to 55, which share the name in object 4 and the signature in
  // object 5. The start at 2 accounts for objects 6 and 7, already written above.
  for (int i = 2; i < 50; ++i) bodies.push_back("<< /Type /Annot /Subtype /Widget /FT /Sig /T 4 0 R /V 5 0 R /Rect [0 0 10 10] >>");
  const pdf::CosDocument document = open(bodies);
  auto listing = sign::list_signature_fields(document);
  // Extends the listing in place, so it has to run after list_signature_fields. Object 6 is added
  // once although the page names it twice, and the widgets whose names are too long leave the
  // listing incomplete.
  sign::add_fields_outside_the_form(document, listing);
  ASSERT_EQ(listing.fields.size(), 1u);
  EXPECT_EQ(listing.fields[0].name, "Kept");
  EXPECT_FALSE(listing.complete);
}

// The walk stops at 20000 nodes: the fields found so far are kept, and the flag reports that the
// rest was not read. The fields are direct dictionaries, so the document itself still has a single
// object.
TEST(HeavySignatureListing, TwentyThousandAndOneNodesFinishIncomplete) {
  std::string fields = "[";
  for (int i = 0; i < 20001; ++i) fields += "<< /T (f" + std::to_string(i) + ") /FT /Sig >> ";
  fields += "]";
  const pdf::CosDocument document = open({"<< /Type /Catalog /AcroForm << /Fields " + fields + " >> >>"});
  const auto listing = sign::list_signature_fields(document);
  EXPECT_EQ(listing.fields.size(), 20000u);
  EXPECT_FALSE(listing.complete);
}

// Zero bytes and spaces are trimmed at both ends, and names are accepted as well as strings. In B
// the escape #e9 gives a lone byte E9, which is not UTF-8 and turns into the replacement
// character. In C the mark FEFF selects UTF-16, so 00E9 becomes the two bytes C3 A9. A number
// gives no text, the same as a missing entry.
TEST(SignatureListing, ReadTextEntryTrimsAndDecodes) {
  const pdf::CosDocument document = open({
      "<< /A (\\000 abc \\000) /B /N#e9me /C <FEFF00E9> /D 5 /E 2 0 R >>",
      "(  indirect  )",
  });
  const pdf::SharedObject object = pdf::get_object(document, 1, 0);
  // The reference points into object, which therefore has to stay in scope for the checks below.
  const pdf::CosDictionary& dict = *object->as_dictionary();
  EXPECT_EQ(sign::read_text_entry(document, dict, "A"), "abc");
  EXPECT_EQ(sign::read_text_entry(document, dict, "B"), "N\xEF\xBF\xBDme");
  EXPECT_EQ(sign::read_text_entry(document, dict, "C"), "\xC3\xA9");
  EXPECT_EQ(sign::read_text_entry(document, dict, "D"), std::nullopt);
  EXPECT_EQ(sign::read_text_entry(document, dict, "E"), "indirect");
  EXPECT_EQ(sign::read_text_entry(document, dict, "missing"), std::nullopt);
}

TEST(SignatureReaders, ContentsSubfilterAndHex) {
  const pdf::CosDocument document = open({"<< /Type /Catalog >>"});
  // Puts one value under Contents in an otherwise empty dictionary, so that the result depends on
  // that value alone.
  auto contents = [&](pdf::CosObject value) {
    pdf::CosDictionary dict;
    pdf::dict_set(dict, "Contents", std::move(value));
    return sign::read_signature_contents(document, dict);
  };
  // Contents that are nothing but zero bytes are an unfilled placeholder and do not count as a
  // signature.
  EXPECT_FALSE(contents(pdf::CosObject::string(std::string(8, '\0'), true)));
  EXPECT_TRUE(contents(pdf::CosObject::string("\x30\x82", true)));
  EXPECT_TRUE(contents(pdf::CosObject::string("3082 01FF", false)));
  // These are the same two bytes as 30 82 above, since the character 0 is 0x30. With the flag
  // false the value is read as hex digits, and 0x82 is not one. The next check does decode, but to
  // zeros alone, and is refused for that.
  EXPECT_FALSE(contents(pdf::CosObject::string("0\x82", false)));
  EXPECT_FALSE(contents(pdf::CosObject::string("0000 00", false)));
  EXPECT_FALSE(contents(pdf::CosObject::integer(5)));

  // A null argument leaves its entry out. A timestamp needs the ETSI.RFC3161 subfilter together
  // with a Type, which may be Sig as well as DocTimeStamp.
  auto stamp = [](const char* type, const char* sub) {
    pdf::CosDictionary dict;
    if (type != nullptr) pdf::dict_set(dict, "Type", pdf::CosObject::name(type));
    if (sub != nullptr) pdf::dict_set(dict, "SubFilter", pdf::CosObject::name(sub));
    return sign::read_signature_subfilter(dict);
  };
  EXPECT_TRUE(stamp("DocTimeStamp", "ETSI.RFC3161"));
  EXPECT_TRUE(stamp("Sig", "ETSI.RFC3161"));
  EXPECT_FALSE(stamp(nullptr, "ETSI.RFC3161"));
  EXPECT_FALSE(stamp("DocTimeStamp", nullptr));
  EXPECT_FALSE(stamp("DocTimeStamp", "adbe.pkcs7.detached"));

  EXPECT_EQ(sign::decode_hex_contents(std::string_view("4a 4B")), std::string("\x4A\x4B"));
  // An odd last digit is completed with a zero, as PDF hex strings prescribe: ABC reads as AB C0.
  EXPECT_EQ(sign::decode_hex_contents(std::string_view("ABC")), std::string("\xAB\xC0"));
  EXPECT_EQ(sign::decode_hex_contents(std::string_view("AG")), std::nullopt);
  // The vertical tab is not PDF white space, unlike the space and line feed below, so it fails the
  // whole string. White space alone gives an empty string instead of no result.
  EXPECT_EQ(sign::decode_hex_contents(std::string_view("A\vB")), std::nullopt);
  EXPECT_EQ(sign::decode_hex_contents(std::string_view(" \n")), std::string());
}

TEST(SignatureReaders, DocumentTimestampSearchSkipsUnreadableObjects) {
  // Object 2's entry points at garbage; object 3 is a timestamp.
  std::string file = varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog >>",
      "<< /Filter /FlateDecode /Length 4 >>\nstream\nxxxx\nendstream",
      "<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /ByteRange [0 1 2 3] /Contents <01> >>",
  });
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(file);
  // The numbers include 4, which the file does not contain, so the search also has to get past a
  // missing object.
  sign::ObjectNumberSequence numbers({1, 2, 3, 4});
  bool complete = true;
  const auto found = sign::find_document_timestamp_object(numbers, document, complete);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->number, 3u);
  // Searching on with the same sequence does not return object 3 again, which lets a caller loop
  // until nothing is found.
  EXPECT_FALSE(sign::find_document_timestamp_object(numbers, document, complete));
}

TEST(SignatureReaders, ReferenceCollectionLimits) {
  // Wraps an integer in the given number of arrays: depth 2 gives [[1]]. At 64 levels the
  // collection still succeeds, at 65 it fails.
  auto nested = [](int depth) {
    pdf::CosObject object = pdf::CosObject::integer(1);
    for (int i = 0; i < depth; ++i) object = pdf::CosObject::array({std::move(object)});
    return object;
  };
  sign::ObjectIdSet set;
  EXPECT_TRUE(sign::collect_object_references(nested(64), 0, set));
  EXPECT_FALSE(sign::collect_object_references(nested(65), 0, set));
  pdf::CosArray repeated(10, pdf::CosObject::reference(7, 0));
  EXPECT_TRUE(sign::collect_object_references(pdf::CosObject::array(std::move(repeated)), 0, set));
  // The ten equal references collapse into one entry, and the nested arrays before them held no
  // references to add.
  EXPECT_EQ(set.size(), 1u);
}

TEST(HeavySignatureReaders, MoreThan4194304ReferencesFailTheCollection) {
  pdf::CosArray references;
  references.reserve(4'194'305);
  // The numbers all differ, so the set cannot shrink them below the limit of 4,194,304: this is
  // one reference too many.
  for (std::uint32_t i = 1; i <= 4'194'305; ++i) references.push_back(pdf::CosObject::reference(i, 0));
  sign::ObjectIdSet set;
  EXPECT_FALSE(sign::collect_object_references(pdf::CosObject::array(std::move(references)), 0, set));
}

TEST(SignatureReaders, WidgetVisibilityAppearanceAndNumbers) {
  const pdf::CosDocument document = open({
      "<< /Type /Catalog >>",
      "[0 0 10 10]",
      "<< /N 12 0 R >>",
  });
  // Opens a document of its own for each set of entries, with the widget as object 3. Object 2
  // there is a rectangle of 2 by 2, which the last check reaches by reference.
  auto visible = [&](const std::string& entries) {
    const pdf::CosDocument d = open({"<< /Type /Catalog >>", "[1 2 3 4]", "<< " + entries + " >>"});
    return sign::visible_widget_rect(d, *pdf::get_object(d, 3, 0)->as_dictionary());
  };
  EXPECT_TRUE(visible("/Rect [0 0 10 10]"));
  EXPECT_FALSE(visible("/Rect [0 0 10 10] /F 2"));
  EXPECT_FALSE(visible("/Rect [0 0 10 10] /F 32"));
  // Flags are tested bit by bit: 34 is 32 plus 2, and either one hides the widget, while 4 does
  // not. A real number such as 2.0 counts like the integer, and a value that is no number counts
  // as no flags.
  EXPECT_FALSE(visible("/Rect [0 0 10 10] /F 34"));
  EXPECT_TRUE(visible("/Rect [0 0 10 10] /F 4"));
  EXPECT_FALSE(visible("/Rect [0 0 10 10] /F 2.0"));
  EXPECT_TRUE(visible("/Rect [0 0 10 10] /F /Hidden"));
  // A side under one unit is too small to be seen, here 0.5. Swapped corners are fine, because the
  // size does not depend on their order.
  EXPECT_FALSE(visible("/Rect [0 0 0.5 10]"));
  EXPECT_TRUE(visible("/Rect [10 10 0 0]"));
  EXPECT_FALSE(visible("/Rect [0 0 10]"));
  EXPECT_FALSE(visible("/Rect [0 0 10 10 5]"));
  // Entries that are not numbers are skipped before the count, so four numbers remain here. Three
  // or five numbers are refused.
  EXPECT_TRUE(visible("/Rect [0 0 (x) 10 10]"));
  EXPECT_TRUE(visible("/Rect 2 0 R"));

  pdf::CosDictionary widget;
  pdf::dict_set(widget, "AP", pdf::CosObject::reference(3, 0));
  // Object 12 does not exist in this document: the reference is returned as written, without being
  // resolved. AP itself is reached through a reference.
  EXPECT_EQ(sign::normal_appearance_ref(document, widget), (pdf::CosObjectId{12, 0}));
  pdf::CosDictionary states;
  pdf::dict_set(states, "N", pdf::CosObject::dictionary(pdf::CosDictionary{}));
  pdf::dict_set(widget, "AP", pdf::CosObject::dictionary(std::move(states)));
  // A direct dictionary under N has no object id to give, so the result is empty.
  EXPECT_EQ(sign::normal_appearance_ref(document, widget), std::nullopt);

  pdf::CosDictionary ranges;
  pdf::dict_set(ranges, "ByteRange", pdf::CosObject::reference(2, 0));
  pdf::dict_set(ranges, "Five", pdf::CosObject::integer(5));
  EXPECT_EQ(sign::read_number_array(document, ranges, "ByteRange"), (std::vector<double>{0, 0, 10, 10}));
  EXPECT_EQ(sign::read_number_array(document, ranges, "Five"), std::nullopt);
}

// Two fields with one full name make the name ambiguous, so the index answers as it does for an
// unknown name and does not pick one of them.
TEST(SignatureReaders, SameNameTwiceGivesNoWidgets) {
  const pdf::CosDocument document = open({
      "<< /Type /Catalog /AcroForm << /Fields [2 0 R 3 0 R] >> >>",
      "<< /T (same) /FT /Sig >>",
      "<< /T (same) /FT /Sig >>",
  });
  const auto index = sign::build_signature_widget_index(document);
  EXPECT_EQ(sign::string_map_get_sign(index, "same"), nullptr);
  EXPECT_EQ(sign::string_map_get_sign(index, "other"), nullptr);
}

}  // namespace
