#include "pdf/document.hpp"
#include "redact/metadata.hpp"
#include "redact/word_matcher.hpp"

#include <pdf_testing/small_pdf.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;

TEST(MetadataText, PiecesOfLenientXml) {
  struct Case {
    std::string xml;
    std::vector<std::string> pieces;
  };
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
  EXPECT_FALSE(redact::read_xmp_text(twice, pdf::CosObject::reference(2, 0)));
  const pdf::CosDocument utf16 = with_metadata(std::string("\xfe\xff\0<\0x\0>", 8));
  EXPECT_EQ(redact::read_xmp_text(utf16, pdf::CosObject::reference(2, 0)), "<x>");
  const pdf::CosDocument lone = with_metadata(std::string("\xfe\xff\xd8\0\0x", 6));
  EXPECT_FALSE(redact::read_xmp_text(lone, pdf::CosObject::reference(2, 0)));
}

TEST(MetadataText, InfoEntriesThatMatch) {
  const pdf::CosDocument document = with_metadata("<x/>");
  const pdf::SharedObject info = pdf::get_object(document, 3, 0);
  redact::RedactedWordMatcher matcher =
      redact::build_redacted_word_matcher(std::vector<std::string>{"Ann Smith"}, true);
  EXPECT_EQ(redact::find_matching_info_entries(document, *info->as_dictionary(), matcher),
            (std::vector<std::string>{"Title", "Author"}));
  redact::RedactedWordMatcher unknown = redact::build_redacted_word_matcher({}, false);
  EXPECT_EQ(redact::find_matching_info_entries(document, *info->as_dictionary(), unknown),
            (std::vector<std::string>{"Title", "Producer", "Author"}));
}

}  // namespace
