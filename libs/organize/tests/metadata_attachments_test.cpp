/*
 * Checks document metadata, which a PDF can hold both in its Info dictionary and in an XMP packet,
 * and the name tree of embedded files. The metadata tests build a document around a packet, call
 * one function, and compare either the value read or the whole packet text, so an unwanted change
 * anywhere in the packet fails too. The fixture's object numbers tie the helpers together: the
 * packet is written as object 3 and read back from there. The attachment tests go through add,
 * list, edit and delete on one document and look at the keys in the order the tree gives them.
 */
#include "organize/attachments.hpp"
#include "organize/merge_documents.hpp"
#include "organize/xmp.hpp"

#include "organize_fixtures.hpp"

#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"

#include <gtest/gtest.h>

namespace {

using namespace organize_test;
using namespace varnosta::organize;
namespace pdf = varnosta::pdf;

// A document whose catalog refers to a Metadata stream (object 3) holding
// the packet, and an Info dictionary (object 4) with the entries.
CosDocument with_packet(const std::string& packet, const std::string& info = "") {
  // Length counts the packet's bytes alone, without the line break before endstream.
  return doc({"<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
              "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) + " >>\nstream\n" +
                  packet + "\nendstream",
              "<< " + info + " >>"},
             "/Info 4 0 R");
}

// The attributes go straight after the about attribute, so a caller starts them with a space. Only
// x and rdf are declared here: prefixes such as dc, pdf and pdfaid have no namespace in these
// packets, and properties must be found by prefix.
std::string rdf(const std::string& body, const std::string& attributes = "") {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"u\"" + attributes + ">" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

std::string packet_of(const CosDocument& d) {
  const auto stream = pdf::get_object(d, 3, 0);
  auto bytes = pdf::decode_stream(*stream->as_stream(), 1 << 20);
  // Line breaks at the end are stripped so that they don't count in a comparison; an expected
  // packet therefore must not end in one.
  std::string text(bytes->begin(), bytes->end());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A blank Info entry counts as absent and the packet is asked, while a filled one wins over it. In
// the packet, the x-default item beats an earlier language, and without one the first item is
// taken; several creators are joined with "; ". An empty element hides an attribute of the same
// name, an item with markup inside gives no value, and a custom key isn't looked up in the packet.
TEST(DocumentMetadata, ReadsInfoThenThePacket) {
  const struct {
    const char* key;
    std::string info;
    std::string packet;
    // Entities are decoded exactly once, so &amp;lt; gives &lt; and not a bare less-than sign. The
    // reference 55296 is a surrogate (D800 in hex), which is no character, so it stays as written.
    std::optional<std::string> value;
  } cases[] = {
      {"Title", "/Title (   )",
       rdf("<dc:title><rdf:Alt><rdf:li xml:lang=\"en\">E</rdf:li><rdf:li xml:lang=\"x-default\">Report</rdf:li>"
           "</rdf:Alt></dc:title>"),
       "Report"},
      {"Author", "", rdf("<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>"),
       "Ann; Bob"},
      {"Subject", "", rdf("<dc:description><rdf:Alt><rdf:li xml:lang=\"en\">One</rdf:li><rdf:li xml:lang=\"de\">Zwei</rdf:li></rdf:Alt></dc:description>"),
       "One"},
      {"Keywords", "", rdf("", " pdf:Keywords=\"a &amp;lt; b\""), "a &lt; b"},
      {"Producer", "", rdf("<pdf:Producer>&#x41;&#55296;</pdf:Producer>"), "A&#55296;"},
      {"Creator", "", rdf("<xmp:CreatorTool><rdf:Bag><rdf:li><x>1</x></rdf:li></rdf:Bag></xmp:CreatorTool>"),
       std::nullopt},
      {"Title", "", rdf("<dc:title/>", " dc:title=\"ignored\""), std::nullopt},
      {"Custom", "", rdf("<pdfx:Custom>x</pdfx:Custom>"), std::nullopt},
      {"Title", "/Title (Kept)", rdf("<dc:title>Other</dc:title>"), "Kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packet);
    const CosDocument d = with_packet(c.packet, c.info);
    EXPECT_EQ(read_document_metadata(d, c.key), c.value);
  }
}

TEST(DocumentMetadata, CustomPropertyNamesAreChecked) {
  const struct {
    std::string key;
    const char* error;
  } cases[] = {
      {"", "a custom property needs a name"},
      {std::string(128, 'k'), "a custom property name is at most 127 bytes"},
      {"My Key", "a custom property name can't contain ' '"},
      {"a/b", "a custom property name can't contain '/'"},
      {"a\tb", "a custom property name can't contain '\\t'"},
      {"a\xc2\xa0", "a custom property name can't contain '\\u{a0}'"},
  };
  for (const auto& c : cases) {
    CosDocument d = with_packet(rdf(""));
    auto set = set_document_metadata(d, c.key, "v");
    ASSERT_FALSE(set) << c.key;
    EXPECT_EQ(set.error().text(), c.error);
  }
  // The longest name allowed, 127 bytes, against the 128 refused above.
  CosDocument d = with_packet(rdf(""));
  EXPECT_TRUE(set_document_metadata(d, std::string(127, 'k'), "v"));
}

// A value is escaped for the place it goes to: & and angle brackets in an element, the apostrophe
// in an attribute quoted with apostrophes. A blank value removes the property. A title is a
// language alternative, which an attribute can't hold, so it moves to a new description that
// repeats the about value and declares dc itself; Keywords is plain text and stays an attribute.
// In a packet that claims PDF/A a custom property is updated if present but not added.
TEST(DocumentMetadata, SettingKeepsThePacketInStep) {
  const struct {
    const char* name;
    std::string packet;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"element replaced", rdf("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>"),
       "Title", "New & <b>",
       rdf("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New &amp; &lt;b&gt;</rdf:li></rdf:Alt></dc:title>")},
      {"removed by blank", rdf("<dc:title>Old</dc:title>"), "Title", "   ", rdf("")},
      {"attribute moved to a description", rdf("", " dc:title=\"Old\""), "Title", "T",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
       "<rdf:Description rdf:about=\"u\"></rdf:Description><rdf:Description rdf:about=\"u\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li>"
       "</rdf:Alt></dc:title></rdf:Description>\n</rdf:RDF></x:xmpmeta>"},
      {"apostrophe in apostrophes", rdf("", " pdf:Keywords='k'"), "Keywords", "it's",
       rdf("", " pdf:Keywords='it&apos;s'")},
      {"custom kept out of PDF/A", rdf("", " pdfaid:part=\"1\""), "Mine", "v", rdf("", " pdfaid:part=\"1\"")},
      {"custom in PDF/A updated", rdf("<pdfx:Mine>o</pdfx:Mine>", " pdfaid:part=\"1\""), "Mine", "v",
       rdf("<pdfx:Mine>v</pdfx:Mine>", " pdfaid:part=\"1\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CosDocument d = with_packet(c.packet);
    ASSERT_TRUE(set_document_metadata(d, c.key, c.value));
    EXPECT_EQ(packet_of(d), c.after);
  }
  // Without Info, removing an absent key creates nothing.
  CosDocument bare = doc(flat_pages(0));
  ASSERT_TRUE(set_document_metadata(bare, "Title", " "));
  EXPECT_EQ(bare.trailer().get("Info"), nullptr);
  // This document has neither Info nor a packet, so setting a value has to create its own place
  // for it.
  ASSERT_TRUE(set_document_metadata(bare, "Title", "r\xc3\xa9sum\xc3\xa9"));
  EXPECT_EQ(read_document_metadata(bare, "Title"), "r\xc3\xa9sum\xc3\xa9");
}

// The claim is split here, conformance as an element and part as an attribute, and both must go
// while the unrelated x attribute stays.
TEST(ConformanceIdentification, RemovesOnlyTheClaims) {
  CosDocument d = with_packet(rdf("<pdfaid:conformance>B</pdfaid:conformance>", " pdfaid:part=\"1\" x=\"y\""));
  ASSERT_TRUE(remove_conformance_identification(d, ConformanceStandard::PdfA));
  EXPECT_EQ(packet_of(d), rdf("", " x=\"y\""));
  // The packet is now shorter, so the old Length would be false; the entry must be gone from the
  // dictionary.
  const auto* dict = &pdf::get_object(d, 3, 0)->as_stream()->dict;
  EXPECT_EQ(dict->get("Length"), nullptr);
  // With no claim left, a second removal is an error and not a silent success.
  auto again = remove_conformance_identification(d, ConformanceStandard::PdfA);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "the document doesn't declare PDF/A");

  // For PDF/X the claim sits in the Info dictionary, and the packet makes none.
  CosDocument x = with_packet(rdf(""), "/GTS_PDFXVersion (PDF/X-1:2001)");
  ASSERT_TRUE(remove_conformance_identification(x, ConformanceStandard::PdfX));
  EXPECT_EQ(read_document_metadata(x, "GTS_PDFXVersion"), std::nullopt);
  EXPECT_EQ(remove_conformance_identification(x, ConformanceStandard::PdfX).error().text(),
            "the document doesn't declare PDF/X");
}

// This reader takes packet text, not a document. An empty attribute gives no value even though a
// filled element follows, text in an element is trimmed, and an element with attributes of its own
// isn't a simple value.
TEST(DocumentMetadata, ReadXmpSimpleValue) {
  const struct {
    const char* packet;
    std::optional<std::string> value;
  } cases[] = {
      {"<a pdf:Trapped=\"True\"/>", "True"},
      {"<a pdf:Trapped='a &amp;lt;'/>", "a &lt;"},
      {"<a pdf:Trapped=\"\"/><pdf:Trapped>True</pdf:Trapped>", std::nullopt},
      {"<pdf:Trapped> False </pdf:Trapped>", "False"},
      {"<pdf:Trapped x='1'>False</pdf:Trapped>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_xmp_simple_value(c.packet, "pdf:Trapped"), c.value) << c.packet;
}

// Nothing is sorted here, so a test sees the order in which the entries were read.
std::vector<std::string> keys(const CosDocument& d) {
  std::vector<std::string> out;
  for (const NameTreeEntry& e : read_embedded_files(d)) out.push_back(pdf::decode_text_string(e.key));
  return out;
}

// Folders are cut off at either kind of slash, so the first three names all become q1.pdf, and the
// later two get (2) and (3).
TEST(Attachments, KeysStayUniqueAndSorted) {
  CosDocument d = doc(flat_pages(1));
  const std::uint8_t data[] = {'h', 'i'};
  for (const char* name : {"C:\\reports\\q1.pdf", "/tmp/q1.pdf", "q1.pdf", "r\xc3\xa9sum\xc3\xa9.txt", "a.txt"}) {
    ASSERT_TRUE(add_attachment(d, name, data, " about it ", "text/plain", "D:20260101"));
  }
  EXPECT_EQ(keys(d), (std::vector<std::string>{"a.txt", "q1.pdf", "q1.pdf (2)", "q1.pdf (3)", "r\xc3\xa9sum\xc3\xa9.txt"}));
  // Entry 0 is a.txt although it was added last, because the list follows the sorted keys. Its
  // size is the two bytes of data.
  const std::vector<AttachmentSummary> listed = summarize_attachments(d);
  EXPECT_EQ(listed[0].description, "about it");
  EXPECT_EQ(listed[0].size, 2u);
  EXPECT_EQ(listed[0].mime_type, "text/plain");

  // Neither leaves a name: nothing follows the slash in the first, and the second is blank.
  for (const char* bad : {"reports/", "   "}) {
    EXPECT_EQ(add_attachment(d, bad, data, {}, {}, {}).error().text(), "the attachment needs a file name");
  }
  EXPECT_EQ(delete_attachment(d, "none").error().text(), "there is no attachment named none");
  ASSERT_TRUE(edit_attachment_description(d, "a.txt", "  "));
  EXPECT_EQ(summarize_attachments(d)[0].description, "");
  // The loop runs over a list of keys taken beforehand, so deleting entries doesn't disturb it.
  // Once the last one goes, the catalog must lose its Names entry too.
  for (const std::string& key : keys(d)) ASSERT_TRUE(delete_attachment(d, key));
  EXPECT_EQ(pdf::get_object(d, 1, 0)->as_dictionary()->get("Names"), nullptr);
}

// The tree is damaged on purpose: object 4 lists its own parent, object 3, as a kid, and ends with
// a key that has no value. Reading must still end, and yields three entries.
TEST(Attachments, RepeatedKeysOfATreeGetNumbers) {
  // Two entries a, and an entry a (2) already there.
  CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 3 0 R >> >>",
                       "<< /Type /Pages /Kids [] /Count 0 >>",
                       "<< /Kids [4 0 R 5 0 R] >>", "<< /Names [(a) 6 0 R (a) 6 0 R (odd)] /Kids [3 0 R] >>",
                       "<< /Names [(a \\(2\\)) 6 0 R] >>", "<< /Type /Filespec >>"});
  // The name a (2) is in use, so the repeated a can't settle there and the third key is a (3).
  ASSERT_TRUE(write_embedded_files(d, read_embedded_files(d), true));
  EXPECT_EQ(keys(d), (std::vector<std::string>{"a", "a (2)", "a (3)"}));
}

}  // namespace
