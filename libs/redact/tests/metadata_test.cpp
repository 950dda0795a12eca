/*
 * Checks how text is drawn out of XMP packets, how it and the Info entries are matched against
 * removed words, and what scrubbing then deletes or rewrites. Matching leans to caution: a packet
 * that can't be read counts as holding the words, and so does all text when the removed words
 * aren't fully known. The scrub tests run on a document with a catalog packet, a page packet and
 * an Info dictionary, and look at all three afterwards.
 */
#include "pdf/document.hpp"
#include "redact/metadata.hpp"
#include "redact/word_matcher.hpp"

#include <pdf_testing/small_pdf.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;

// Pieces come out in document order: attribute values, text, CDATA, comments and processing
// instructions. Element names, attribute names, namespace declarations, the xpacket instruction,
// empty values and runs of blanks give none.
TEST(MetadataText, PiecesOfLenientXml) {
  struct Case {
    std::string xml;
    std::vector<std::string> pieces;
  };
  // Entities are decoded in text and attribute values but not in CDATA. One that is unknown, or
  // that names character 0, stays as written. Broken markup still yields its text: an unclosed
  // comment runs to the end of the input, and a cut-off end tag adds nothing.
  const std::vector<Case> cases = {
      {"<?xpacket begin='x' id='W5M'?><a b=\"One &amp; two\" xmlns:dc='http://purl.org/dc/'>"
       "Body &lt;3&gt; &#65;&#x42; &bogus; &#0;</a>",
       {"One & two", "Body <3> AB &bogus; &#0;"}},
      {"<r><![CDATA[raw &amp; kept]]><!-- a note --><?other data?>  </r>",
       {"raw &amp; kept", " a note ", "other data"}},
      {"<x xmlns='urn:Ann' Ann='Smith' empty=''>", {"Smith"}},
      {"text <!-- unclosed", {"text ", " unclosed"}},
      {"<a title='it&apos;s'>x</a", {"it's", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(redact::xml_text_pieces(c.xml), c.pieces);
  }
}

// The length is taken from the data, so packets with zero bytes or invalid UTF-8 pass through
// whole. The filter is only written into the dictionary; the data isn't encoded to suit it. Info
// is object 3, and its Author is a reference to a UTF-16 string, so matching it takes both a
// lookup and a decoding step.
pdf::CosDocument with_metadata(const std::string& data, const std::string& filter = "") {
  return pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Metadata 2 0 R >>",
      "<< /Type /Metadata /Subtype /XML " + filter + " /Length " + std::to_string(data.size()) +
          " >>\nstream\n" + data + "\nendstream",
      "<< /Title (Report on Ann Smith) /Producer (Writer 7) /Author 4 0 R /Trapped /False >>",
      "<FEFF0041006E006E00200053006D006900740068>",
  }, "/Info 3 0 R"));
}

TEST(MetadataText, WhereTheRedactedWordsStand) {
  struct Case {
    std::string xmp;
    bool holds;
  };
  // The words count wherever a reader could find them as content, comments and attribute values
  // included, but not in a namespace prefix or its declaration. A UTF-8 byte order mark is
  // accepted and doesn't make a packet unreadable.
  const std::vector<Case> cases = {
      {"<x:xmpmeta><dc:creator>Ann Smith</dc:creator></x:xmpmeta>", true},
      {"<x:xmpmeta><!-- by Ann Smith --></x:xmpmeta>", true},
      {"<x:xmpmeta><![CDATA[Ann Smith]]></x:xmpmeta>", true},
      {"<x:xmpmeta a='Ann Smith'/>", true},
      {"<AnnSmith:x xmlns:AnnSmith='urn:Ann-Smith'>Writer 7</AnnSmith:x>", false},
      // Not UTF-8: unreadable, so it counts.
      {"<x>\xff\xfe\xfd</x>", true},
      {"\xef\xbb\xbf<x>Writer 7</x>", false},
  };
  const std::vector<std::string> removed = {"Ann Smith"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xmp);
    const pdf::CosDocument document = with_metadata(c.xmp);
    redact::RedactedWordMatcher matcher = redact::build_redacted_word_matcher(removed, true);
    EXPECT_EQ(redact::metadata_has_redacted_words(document, pdf::CosObject::reference(2, 0), matcher),
              c.holds);
  }
  // Two filters are not read.
  const pdf::CosDocument twice = with_metadata("<x>Writer 7</x>", "/Filter [/ASCIIHexDecode /FlateDecode]");
  // An unreadable packet gives no value at all, which is different from an empty text.
  EXPECT_FALSE(redact::read_xmp_text(twice, pdf::CosObject::reference(2, 0)));
  // The explicit length is needed because the literal holds zero bytes: without it the string
  // would end after the two bytes of the byte order mark. The 8 bytes are that mark and three
  // UTF-16 units.
  const pdf::CosDocument utf16 = with_metadata(std::string("\xfe\xff\0<\0x\0>", 8));
  EXPECT_EQ(redact::read_xmp_text(utf16, pdf::CosObject::reference(2, 0)), "<x>");
  // The unit D800 opens a surrogate pair, but a plain x follows, so the packet isn't valid UTF-16
  // and nothing is returned.
  const pdf::CosDocument lone = with_metadata(std::string("\xfe\xff\xd8\0\0x", 6));
  EXPECT_FALSE(redact::read_xmp_text(lone, pdf::CosObject::reference(2, 0)));
}

// Title matches on part of its text, and Author only once its reference is followed. Trapped is a
// name, not a string, so it is left out even when everything else counts.
TEST(MetadataText, InfoEntriesThatMatch) {
  const pdf::CosDocument document = with_metadata("<x/>");
  const pdf::SharedObject info = pdf::get_object(document, 3, 0);
  redact::RedactedWordMatcher matcher =
      redact::build_redacted_word_matcher(std::vector<std::string>{"Ann Smith"}, true);
  EXPECT_EQ(redact::find_matching_info_entries(document, *info->as_dictionary(), matcher),
            (std::vector<std::string>{"Title", "Author"}));
  // With false the word list is declared incomplete, so each text entry has to be taken as a
  // match, Producer too.
  redact::RedactedWordMatcher unknown = redact::build_redacted_word_matcher({}, false);
  EXPECT_EQ(redact::find_matching_info_entries(document, *info->as_dictionary(), unknown),
            (std::vector<std::string>{"Title", "Producer", "Author"}));
}

}  // namespace

namespace {

// The first argument lands as attributes in a self-closing Description, the second as elements in
// another one that also carries the name to be removed. The PDF/UA namespace is bound to the
// prefix ua, not pdfuaid, so the identification can be found only by its namespace. Attributes use
// single quotes here and double quotes in the expected packets, which shows that a packet was
// written anew.
std::string xmp_with(const std::string& pdfaid, const std::string& extra) {
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<rdf:Description rdf:about='' xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' " +
         pdfaid +
         "/><rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
         "xmlns:ua='http://www.aiim.org/pdfua/ns/id/'>" +
         extra +
         "<dc:creator><rdf:Seq><rdf:li>Ann Smith</rdf:li></rdf:Seq></dc:creator></rdf:Description>"
         "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// The tests look objects up by number: 1 is the catalog, 3 the page, 4 and 5 their packets, 6 the
// Info dictionary. Both lengths are computed, so packets of any size fit.
pdf::CosDocument catalog_and_page_xmp(const std::string& xmp, const std::string& page_xmp) {
  return pdf_testing::open_text(pdf_testing::make_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /Metadata 5 0 R >>",
          "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp +
              "\nendstream",
          "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(page_xmp.size()) + " >>\nstream\n" +
              page_xmp + "\nendstream",
          "<< /Title (Report on Ann Smith) /Producer (Writer 7) >>",
      },
      "/Info 6 0 R"));
}

// Two different marker texts keep a removed packet apart from one that is present but can't be
// read.
std::string catalog_packet(const pdf::CosDocument& document) {
  const pdf::SharedObject catalog = pdf::get_object(document, 1, 0);
  const pdf::CosObject* metadata = catalog->as_dictionary()->get("Metadata");
  if (metadata == nullptr) return "(none)";
  return redact::read_xmp_text(document, *metadata).value_or("(unreadable)");
}

// A catalog packet that matches is replaced by a new one with nothing but the PDF/A and PDF/UA
// identification, or removed if neither can be kept. In the result 0 means the packet made no such
// claim, 1 that it was kept and 2 that it was lost.
TEST(MetadataScrub, KeepsTheIdentificationAndDropsTheWords) {
  const std::string head =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
  const std::string tail = "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
  const std::string pdfa2b =
      "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
      "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>";
  const std::string ua1 =
      "<rdf:Description rdf:about=\"\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">"
      "<pdfuaid:part>1</pdfuaid:part></rdf:Description>";
  struct Case {
    std::string pdfaid;
    std::string extra;
    std::vector<std::string> removed;
    std::string packet_start;  // after the head; "(none)" for no packet
    std::uint8_t pdfa, pdfua;
  };
  // Part 2 with PDF/UA also needs an extension schema; that row stops in the middle of its opening
  // tag, so the rest isn't compared. Part 4 needs neither a conformance letter nor the schema. The
  // blanks around the PDF/UA part are trimmed. A conformance of AB isn't a single letter, so the
  // claim is lost and no packet remains. The revision 2020 is dropped, while part 2 stays.
  const std::vector<Case> cases = {
      {"pdfaid:part='2' pdfaid:conformance='B'", "", {"Ann Smith"}, pdfa2b + tail, 1, 0},
      {"pdfaid:part='2' pdfaid:conformance='B'", "<ua:part> 1 </ua:part>", {"Ann Smith"},
       pdfa2b + ua1 + "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=", 1, 1},
      {"pdfaid:part='4'", "<ua:part>1</ua:part>", {"Ann Smith"},
       "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
       "<pdfaid:part>4</pdfaid:part></rdf:Description>" + ua1 + tail,
       1, 1},
      {"pdfaid:part='2' pdfaid:conformance='AB'", "", {"Ann Smith"}, "(none)", 2, 0},
      {"pdfaid:part='2' pdfaid:conformance='B' pdfaid:rev='2020'", "", {"Ann Smith", "2020"}, pdfa2b + tail, 1, 0},
      // The words of the extension schema are redacted: PDF/UA goes.
      {"pdfaid:part='2' pdfaid:conformance='B'", "<ua:part>1</ua:part>", {"Ann Smith", "internal"},
       pdfa2b + tail, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pdfaid + c.extra);
    // Scrubbing changes the document, so each case needs a new one.
    pdf::CosDocument document = catalog_and_page_xmp(xmp_with(c.pdfaid, c.extra), "<x>Ann Smith</x>");
    const auto scrubbed = redact::scrub_redacted_metadata(document, c.removed, true);
    ASSERT_TRUE(scrubbed) << scrubbed.error().text();
    EXPECT_EQ(scrubbed->pdfa, c.pdfa);
    EXPECT_EQ(scrubbed->pdfua, c.pdfua);
    EXPECT_EQ(scrubbed->count, 3u);  // Title, the catalog, the page
    const std::string packet = catalog_packet(document);
    if (c.packet_start == "(none)") {
      EXPECT_EQ(packet, "(none)");
    } else {
      // Only the start is compared, since one row gives just a prefix; the check of the ending
      // below covers the other side.
      EXPECT_EQ(packet.substr(0, head.size() + c.packet_start.size()), head + c.packet_start);
      EXPECT_TRUE(packet.ends_with(tail));
      EXPECT_EQ(packet.find("Ann"), std::string::npos);
    }
    // A page packet isn't rebuilt: the page simply loses its Metadata key.
    EXPECT_EQ(pdf::get_object(document, 3, 0)->as_dictionary()->get("Metadata"), nullptr);
    const pdf::CosDictionary& info = *pdf::get_object(document, 6, 0)->as_dictionary();
    EXPECT_EQ(info.get("Title"), nullptr);
    EXPECT_NE(info.get("Producer"), nullptr);
  }
}

// A lone hyphen leaves no word to search for, so the result equals a default one and the document
// stays whole. The second call relies on that, as it counts Title among its four.
TEST(MetadataScrub, NothingToMatchChangesNothingAndUnknownTextTakesAll) {
  pdf::CosDocument document = catalog_and_page_xmp(xmp_with("pdfaid:part='2'", ""), "<x>Writer</x>");
  const auto none = redact::scrub_redacted_metadata(document, std::vector<std::string>{"-"}, true);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, redact::MetadataScrubResult{});
  EXPECT_NE(pdf::get_object(document, 6, 0)->as_dictionary()->get("Title"), nullptr);

  const auto all = redact::scrub_redacted_metadata(document, {}, false);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->count, 4u);  // Title, Producer, the catalog, the page
  EXPECT_EQ(all->pdfa, 1);    // a one-digit part survives any matcher
  EXPECT_TRUE(pdf::get_object(document, 6, 0)->as_dictionary()->empty());
}

}  // namespace
