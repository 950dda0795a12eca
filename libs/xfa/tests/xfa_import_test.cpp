/*
 * Builds small documents in memory, imports a data file or writes a picture into them, then
 * decodes the datasets packet and compares its whole text. The document helpers fix the object
 * numbers, so a test can name the packet as object 5. Successful runs check the text and what the
 * call reports, while refusals also check that the document stayed as it was. Importing needs an
 * existing packet, whereas writing a picture creates one when there is none.
 */
#include "xfa/data_import.hpp"
#include "xfa/image_data.hpp"
#include "xfa/typed_passwords.hpp"

#include "base/base64.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// XML data files and pictures written into the datasets packet of small
// documents: what each kind of file imports, the refusals that leave the
// packet as it was, and the picture's node, type and Base64 text.
namespace varnosta::xfa {
namespace {

constexpr std::string_view ns = "http://www.xfa.org/schema/xfa-data/1.0/";

// Length counts the data alone, without the line break before endstream.
std::string stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string datasets(std::string_view data) {
  return "<xfa:datasets xmlns:xfa=\"" + std::string(ns) + "\"><xfa:data>" + std::string(data) +
         "</xfa:data></xfa:datasets>";
}

// 1 catalog, 2 pages, 3 AcroForm, 4 template, 5 the datasets packet (or
// none when `packet` is empty).
pdf::CosDocument form_with(const std::string& packet) {
  // An object's number is its place in this list plus one, and the references are written out by
  // hand, so the order must not change.
  std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
                                  "<< /Type /Pages /Kids [] /Count 0 >>",
                                  packet.empty() ? "<< /XFA [(template) 4 0 R] >>"
                                                 : "<< /XFA [(template) 4 0 R (datasets) 5 0 R] >>",
                                  stream("<template/>")};
  // Comes last so that the packet becomes object 5, which the XFA array above refers to.
  if (!packet.empty()) all.push_back(stream(packet));
  return pdf_testing::open_text(pdf_testing::make_pdf(all));
}

// Failures come back as marker texts in angle brackets, so a failed comparison shows which step
// went wrong. Decoding is capped at 1 << 26 bytes, which is 67,108,864.
std::string datasets_text(const pdf::CosDocument& document) {
  const auto id = find_datasets_object(document);
  if (!id) return "<no packet>";
  const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
  const pdf::CosStream* s = object->as_stream();
  if (s == nullptr) return "<not a stream>";
  auto bytes = pdf::decode_stream(*s, 1 << 26);
  if (!bytes) return "<undecodable>";
  return std::string(bytes->begin(), bytes->end());
}

// nested(2) gives <e><e></e></e>, and nested(0) gives an empty text.
std::string nested(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += "<e>";
    close += "</e>";
  }
  return open + close;
}

TEST(XfaImport, ImportsEachKindOfFile) {
  const std::string data_open = "<xfa:data xmlns:xfa=\"" + std::string(ns) + "\">";
  struct Case {
    const char* what;
    std::string file;
    // Without a value, a root of any name is taken.
    std::optional<std::string_view> expected_root;
    std::string content;  // of the data element afterwards
    // Elements imported, without the data element that wraps them.
    std::uint64_t elements;
  };
  // The name "ignored" passes because the expected root is not compared when the file brings its
  // own data element. For 64 levels, data and 63 nested elements go in; the innermost comes out as
  // an empty tag, placed after 62 opening tags of 3 characters. The blanks in b survive since b
  // holds no elements. A carriage return is written as &#xD; because an XML reader would turn a
  // bare one into a line feed.
  const Case cases[] = {
      {"a plain root, imported whole", "<form1><a>1</a></form1>", std::nullopt, "<form1><a>1</a></form1>", 2},
      {"a plain root of the expected name", "<form1 x=\"1\"/>", "form1", "<form1 x=\"1\"/>", 1},
      {"a data element: its children, the empty one as an empty tag", data_open + "<a>1</a><b></b></xfa:data>",
       std::nullopt, "<a>1</a><b/>", 2},
      {"a data element in no namespace", "<data><a>2</a></data>", std::nullopt, "<a>2</a>", 1},
      {"a leading byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF" + data_open + "<a>3</a></xfa:data>", std::nullopt,
       "<a>3</a>", 1},
      {"a datasets packet", "<xfa:datasets xmlns:xfa=\"" + std::string(ns) + "\"><xfa:data><f>4</f></xfa:data></xfa:datasets>",
       std::nullopt, "<f>4</f>", 1},
      {"a whole XDP, its first data element",
       "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/><xfa:datasets xmlns:xfa=\"" + std::string(ns) +
           "\"><xfa:data><f>5</f></xfa:data><xfa:data><g/></xfa:data></xfa:datasets></xdp:xdp>",
       "ignored", "<f>5</f>", 1},
      {"indentation dropped where elements hold elements, kept in text",
       "<data>\n  <form1>\n    <a>  six </a>\n    <b>\n    </b>\n  </form1>\n</data>\n", std::nullopt,
       "<form1><a>  six </a><b>\n    </b></form1>", 3},
      {"a namespace of its own: the generated prefix on the element and its attribute",
       "<data><field xmlns=\"urn:f\" xmlns:f=\"urn:f\" f:kind=\"k\" plain=\"p\">v</field></data>", std::nullopt,
       "<n0:field xmlns:n0=\"urn:f\" n0:kind=\"k\" plain=\"p\">v</n0:field>", 1},
      {"64 levels", "<data>" + nested(63) + "</data>", std::nullopt,
       nested(62).insert(62 * 3, "<e/>"), 63},
      {"escaped text and CR kept as characters", "<data><a>x &amp; &lt;y&gt;&#13;</a></data>", std::nullopt,
       "<a>x &amp; &lt;y&gt;&#xD;</a>", 1},
  };
  for (const Case& c : cases) {
    // The old content must be gone afterwards, as an import replaces what the data element held
    // and does not add to it.
    pdf::CosDocument document = form_with(datasets("<old>1</old>"));
    auto out = import_data_file(document, c.file, c.expected_root, std::nullopt);
    ASSERT_TRUE(out) << c.what << ": " << fmt_xfa_error(out.error());
    EXPECT_EQ(out->imported_elements, c.elements) << c.what;
    EXPECT_TRUE(out->warnings.empty()) << c.what;
    // The reported packet must be the one the document now leads to, whichever object that is.
    EXPECT_EQ(find_datasets_object(document), out->packet) << c.what;
    EXPECT_EQ(datasets_text(document), datasets(c.content)) << c.what;
  }
}

TEST(XfaImport, RefusalsLeaveThePacket) {
  // The file itself is little over 1 MB, far below the 16 MB limit. Written out with the name
  // repeated for a and the 70 b elements, it takes at least 71 times 1,048,576 = 74,448,896 bytes,
  // past 64 MB.
  std::string wide_namespace(1 << 20, 'u');
  std::string wide = "<data><a xmlns=\"urn:" + wide_namespace + "\">";
  for (int i = 0; i < 70; ++i) wide += "<b/>";
  wide += "</a></data>";
  struct Case {
    std::string file;
    std::optional<std::string_view> expected_root;
    XfaErrorKind kind;
    std::string text;  // as shown; a prefix for the reader's own failure
  };
  // Errors of kind Unreadable are shown with this text in front, those of kind Message without it.
  const std::string read = "the XFA template could not be read: ";
  // 16,777,217 is one byte more than 16 times 1,048,576. That file is all spaces, so its message
  // also shows that size is checked before parsing. The data element and 64 nested ones make 65
  // levels. Datasets in a foreign namespace do not count as datasets, while those in no namespace
  // do and then fail for want of a data element.
  const Case cases[] = {
      {std::string(16777217, ' '), std::nullopt, XfaErrorKind::Message, "the data file is larger than 16 MB"},
      {"<data>" + nested(64) + "</data>", std::nullopt, XfaErrorKind::Message,
       "the data file nests more than 64 levels deep"},
      {"<data><a></data>", std::nullopt, XfaErrorKind::Unreadable, read + "the data file is not XML: "},
      {"\xEF\xBB\xBF", std::nullopt, XfaErrorKind::Unreadable, read + "the data file is not XML: "},
      {"<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/><datasets xmlns=\"urn:other\"/></xdp:xdp>",
       std::nullopt, XfaErrorKind::Unreadable, read + "the XDP holds no datasets"},
      {"<xdp><datasets><other/></datasets></xdp>", std::nullopt, XfaErrorKind::Unreadable,
       read + "the datasets hold no data element"},
      {"<xfa:datasets xmlns:xfa=\"" + std::string(ns) + "\"/>", std::nullopt, XfaErrorKind::Unreadable,
       read + "the datasets hold no data element"},
      {"<x:data xmlns:x=\"urn:x\"><a/></x:data>", std::nullopt, XfaErrorKind::Unreadable,
       read + "<data> is not XFA form data"},
      {"<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"/>", std::nullopt, XfaErrorKind::Unreadable,
       read + "<xfdf> is not XFA form data"},
      {"<other><a/></other>", "form1", XfaErrorKind::Unreadable,
       read + "the data file's root is <other>; this form's data root is <form1>"},
      {wide, std::nullopt, XfaErrorKind::Message, "the data file expands to more than 64 MB"},
  };
  for (const Case& c : cases) {
    const std::string before = datasets("<old>1</old>");
    pdf::CosDocument document = form_with(before);
    // Comparing the saved bytes of the whole document also catches an object added or changed
    // outside the packet, which the packet's text alone would not show.
    const auto saved_before = pdf::save_document(document, pdf::SaveOptions{});
    auto out = import_data_file(document, c.file, c.expected_root, std::nullopt);
    ASSERT_FALSE(out) << c.text;
    EXPECT_EQ(pdf::save_document(document, pdf::SaveOptions{}), saved_before) << c.text;
    EXPECT_EQ(out.error().kind, c.kind) << c.text;
    // Compared by prefix, as the XML reader adds its own wording after "is not XML".
    EXPECT_TRUE(fmt_xfa_error(out.error()).starts_with(c.text)) << fmt_xfa_error(out.error());
    EXPECT_EQ(find_datasets_object(document), (pdf::CosObjectId{5, 0})) << c.text;
    EXPECT_EQ(datasets_text(document), before) << c.text;
  }

  // No datasets packet: an import makes none.
  pdf::CosDocument bare = form_with("");
  auto none = import_data_file(bare, "<form1><a>1</a></form1>", std::nullopt, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(fmt_xfa_error(none.error()), read + "the data could not be written");
  EXPECT_FALSE(find_datasets_object(bare));

  // The writer's own refusal comes back as its first warning.
  pdf::CosDocument broken = form_with("<xfa:datasets xmlns:xfa=\"" + std::string(ns) + "\"><xfa:data>&bad;</xfa:data>");
  // The file to import is well formed; the packet is not, with an undefined entity and no closing
  // datasets tag. The refusal therefore comes from writing, not from reading the file.
  auto refused = import_data_file(broken, "<form1/>", std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, XfaErrorKind::Unreadable);
  // The general text is what the document without a packet got above; here a more exact message
  // must come through.
  EXPECT_NE(refused.error().message, "the data could not be written");
  EXPECT_FALSE(refused.error().message.empty());
}

TEST(XfaImport, KeepsThePacketObjectWhenAsked) {
  pdf::CosDocument document = form_with(datasets("<old/>"));
  // The last argument names the object to write to. The packet keeps number 5, where the other
  // imports leave the choice to the call.
  auto out = import_data_file(document, "<data><new/></data>", std::nullopt, pdf::CosObjectId{5, 0});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->packet, (pdf::CosObjectId{5, 0}));
  EXPECT_EQ(datasets_text(document), datasets("<new/>"));
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(XfaPicture, WritesTheNodeWithTypeAndBase64) {
  const std::string bare_datasets = "<datasets xmlns=\"" + std::string(ns) + "\"><data><form1/></data></datasets>";
  struct Case {
    const char* what;
    std::string packet;
    std::string type;
    std::string after;  // the packet afterwards, with {} for the Base64 text
  };
  // The xfa prefix is declared on the node when the packet binds none. An existing node loses its
  // old text and its href attribute. From "image/png; charset=x" and a non-ASCII letter, the
  // semicolon, blank, equals sign and that letter are dropped, leaving image/pngcharsetx.
  const Case cases[] = {
      {"a missing node under a bound prefix", datasets("<form1/>"), "image/png",
       datasets("<form1><pic xfa:contentType=\"image/png\">{}</pic></form1>")},
      {"a missing node with no prefix bound: the prefix declared on it", bare_datasets, "image/jpeg",
       "<datasets xmlns=\"" + std::string(ns) + "\"><data><form1><pic xmlns:xfa=\"" + std::string(ns) +
           "\" xfa:contentType=\"image/jpeg\">{}</pic></form1></data></datasets>"},
      {"an existing node rewritten, its type parameters reduced", datasets("<form1><pic href=\"x\">old</pic></form1>"),
       "image/png; charset=x\xC3\xA9", datasets("<form1><pic xfa:contentType=\"image/pngcharsetx\">{}</pic></form1>")},
      {"no packet: one made", "", "image/gif",
       datasets("<form1><pic xfa:contentType=\"image/gif\">{}</pic></form1>")},
  };
  const std::vector<std::uint8_t> image = bytes_of("\x89PNG\r\n\x1A\n\x00\xFF");
  const std::string encoded = base::base64_encode(image);
  for (const Case& c : cases) {
    pdf::CosDocument document = form_with(c.packet);
    // The path carries no indexes; each step then means the first of its name, shown in warnings
    // as form1[0].pic[0].
    auto out = set_image_data(document, som_path_from_text("form1.pic"), c.type, image, std::nullopt);
    ASSERT_TRUE(out) << c.what;
    EXPECT_TRUE(out->written) << c.what;
    EXPECT_TRUE(out->warnings.empty()) << c.what;
    std::string expected = c.after;
    // Each expected text holds the two-character mark {} once, and the Base64 text takes its
    // place.
    expected.replace(expected.find("{}"), 2, encoded);
    EXPECT_EQ(datasets_text(document), expected) << c.what;
  }
  // The expected text was made with the project's own encoder, so decoding it back checks that
  // encoder too.
  EXPECT_EQ(base::base64_decode_exact(encoded), image);
}

TEST(XfaPicture, LimitsAndRefusals) {
  EXPECT_EQ(reduce_content_type("image/svg+xml"), "image/svg+xml");
  // Letters, digits, slash, plus, dot and hyphen stay in these examples, while underscore, blank,
  // semicolon, equals sign, quote and angle bracket go. The result is written into an attribute,
  // where a quote or an angle bracket would break the markup.
  EXPECT_EQ(reduce_content_type("a.b-c_d e;f=g\"<"), "a.b-cdefg");
  // The cut at 64 characters falls before the slash, so the subtype is lost altogether.
  EXPECT_EQ(reduce_content_type(std::string(70, 'x') + "/png"), std::string(64, 'x'));

  // The node holds an element, which a picture's text would wipe out.
  const std::string before = datasets("<form1><pic><part/></pic></form1>");
  pdf::CosDocument structured = form_with(before);
  auto refused = set_image_data(structured, som_path_from_text("form1.pic"), "image/png", bytes_of("x"), std::nullopt);
  // The call itself succeeds; that nothing was written shows in the written flag and the warning,
  // so a caller has to look at both.
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->written);
  ASSERT_EQ(refused->warnings.size(), 1u);
  EXPECT_EQ(refused->warnings[0],
            "XFA data not written for fields whose data node holds structured content: form1[0].pic[0]");
  EXPECT_EQ(datasets_text(structured), before);

  pdf::CosDocument document = form_with(datasets("<form1/>"));
  // Unlike the structured node, an empty path is an error and not a warning.
  auto no_path = set_image_data(document, {}, "image/png", bytes_of("x"), std::nullopt);
  ASSERT_FALSE(no_path);
  EXPECT_EQ(fmt_xfa_error(no_path.error()), "the XFA template could not be read: a picture needs a data path");

  // One byte over the limit; dropping the last byte further down gives a picture of exactly the
  // limit.
  std::vector<std::uint8_t> big(picture_byte_limit + 1, 0x41);
  auto too_big = set_image_data(document, som_path_from_text("form1.pic"), "image/png", big, std::nullopt);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(), XfaError::with_message("the picture is larger than 8 MB"));
  // Still the first text after both refusals on this document. The picture that fits must come
  // after this check, because it changes the packet.
  EXPECT_EQ(datasets_text(document), datasets("<form1/>"));

  big.pop_back();
  auto at_limit = set_image_data(document, som_path_from_text("form1.pic"), "image/png", big, std::nullopt);
  ASSERT_TRUE(at_limit && at_limit->written);
  // The byte 0x41 is the letter A, and three of them encode to QUFB, so six give the text looked
  // for.
  EXPECT_NE(datasets_text(document).find("QUFBQUFB"), std::string::npos);
}

}  // namespace
}  // namespace varnosta::xfa
