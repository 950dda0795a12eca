/*
 * Builds small PDF files from lists of object bodies, converts them to PDF/A and compares the
 * reported lines, notes and findings, and the changed document, with what is expected. Most tests
 * start from plain_bodies, alter or append bodies, let pdf_file make the file text and open_file a
 * document, and then call the conversion, which changes that document in place. A body's index is
 * one less than its object number, so the order in which bodies are appended fixes the references
 * written elsewhere. Some tests also save the result and check it again, or hand it to an outside
 * program.
 */
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"
#include "preflight/convert_to_pdfa.hpp"
#include "preflight/srgb_profile.hpp"
#include "preflight_fixtures.hpp"

#include <gtest/gtest.h>

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <algorithm>
#include <fstream>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace preflight_test;

// A one-page file without PDF/A parts: no metadata, no intent.
std::vector<std::string> plain_bodies(const std::string& catalog_extra = "") {
  // These become objects 1 to 4: catalog, page tree, page and content stream. The first body a
  // test appends is therefore object 5. The content fills a rectangle in DeviceRGB, so the file
  // uses a colour that calls for an output intent.
  return {
      "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      stream("", "0 0 1 rg 10 10 50 50 re f"),
  };
}

// Converts with the default options. The caller keeps the document and looks into it afterwards,
// since the conversion's changes are made there and the result holds just the report.
pdf::PdfResult<preflight::PdfaConversion> convert(pdf::CosDocument& document,
                                                  PdfaLevel level = PdfaLevel::Pdfa2b) {
  return preflight::convert_to_pdfa(document, level);
}

// For tests that need the report alone: the document is dropped on return. A failed conversion is
// recorded as a test failure and gives an empty list, so the caller's comparison still runs.
std::vector<std::string> lines_of(const std::string& file, PdfaLevel level = PdfaLevel::Pdfa2b) {
  pdf::CosDocument document = open_file(file);
  auto converted = convert(document, level);
  EXPECT_TRUE(converted) << (converted ? "" : converted.error().text());
  return converted ? converted->lines : std::vector<std::string>{};
}

// The packet the converted document's catalog names.
std::string packet_of(const pdf::CosDocument& document) {
  // The catalog is taken to be object 1, generation 0, as plain_bodies lays it out, and isn't
  // looked up through the trailer. A file with its catalog elsewhere can't use this helper.
  const pdf::SharedObject root = pdf::get_object(document, 1, 0);
  const pdf::CosObject* metadata = root->dictionary_or_stream_dict()->get("Metadata");
  // A catalog without Metadata, or with one that isn't a reference, gives an empty packet, so a
  // comparison with an expected packet fails without a null pointer being followed.
  if (metadata == nullptr || metadata->as_reference() == nullptr) return {};
  const pdf::SharedObject stream_object = pdf::get_object(document, metadata->as_reference()->number, 0);
  auto decoded = pdf::decode_stream(pdf::resolved_filter_stream(document, *stream_object->as_stream()), 1 << 24);
  EXPECT_TRUE(decoded);
  return decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
}

// Two starting points. The plain file lacks both parts and gets a line for each. The file made of
// clean_bodies needs no new intent and gets the metadata line alone, which names the level asked
// for, here PDF/A-3b.
TEST(ConvertToPdfa, CleanInputStillGetsIntentAndMetadata) {
  const std::vector<std::string> lines = lines_of(pdf_file(plain_bodies()));
  EXPECT_EQ(lines, (std::vector<std::string>{"Added an sRGB output intent",
                                             "Identified the file as PDF/A-2b in its XMP metadata"}));
  const std::vector<std::string> three = lines_of(pdf_file(clean_bodies(), clean_trailer), PdfaLevel::Pdfa3b);
  EXPECT_EQ(three, (std::vector<std::string>{"Identified the file as PDF/A-3b in its XMP metadata"}));
}

TEST(ConvertToPdfa, LinesComeInStepOrder) {
  // Bad header, no identifier, catalog AA, JavaScript open action, document
  // JavaScript, NeedAppearances false, and an annotation that needs flags.
  std::vector<std::string> bodies = plain_bodies(
      "/AA << /WC 5 0 R >> /OpenAction << /S /JavaScript /JS (x) >> /Names << /JavaScript 6 0 R >> "
      "/AcroForm << /Fields [] /NeedAppearances false >>");
  bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [7 0 R] >>";
  // This and the next two bodies become objects 5, 6 and 7: the action that /AA names, the
  // JavaScript name tree and the page's annotation. The annotation has no /F entry, so its flags
  // count as 0 and the print flag is unset.
  bodies.push_back("<< /S /JavaScript /JS (y) >>");
  bodies.push_back("<< /Names [] >>");
  bodies.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
  // The empty trailer text leaves the file without an identifier, and the header has no line of
  // high bytes after it. Either one is enough for its step to report a line.
  const std::vector<std::string> lines = lines_of(pdf_file(bodies, "", "%PDF-1.4\n"));
  // The whole list is compared, so a line too many fails as much as a wrong order does. In the
  // lines that begin with a number, it is the count of things changed.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Rewrote the file header",
                       "Added a file identifier (ID)",
                       "Removed the document's additional actions",
                       "Removed the open action",
                       "Removed document-level JavaScript",
                       "Cleared NeedAppearances",
                       "Added an sRGB output intent",
                       "Identified the file as PDF/A-2b in its XMP metadata",
                       // The JavaScript action object the AA named.
                       "1: removed forbidden or additional actions",
                       "1: set annotations to print that didn't",
                   }));
}

// Annotations the conversion makes show, or print, change what the reader
// sees: each kind is told in the notes, not only counted.
TEST(ConvertToPdfa, AnnotationsMadeToShowAreTold) {
  std::vector<std::string> bodies = plain_bodies();
  bodies[2] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>";
  // /F is a sum of flags: 2 hides an annotation, 4 lets it print, 32 keeps it off the screen. So
  // object 5 (2) is hidden, object 6 (36 = 32 + 4) prints but isn't shown, object 7 (none) doesn't
  // print, and object 8 (4) is fine already.
  bodies.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 2 >>");
  bodies.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 36 >>");
  bodies.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
  bodies.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 >>");
  pdf::CosDocument document = open_file(pdf_file(bodies));
  auto converted = convert(document);
  ASSERT_TRUE(converted) << converted.error().text();
  // Objects 5 and 6 make the 2 and object 7 the 1. Object 5 lacked the print flag as well, but is
  // counted once, under the first note.
  EXPECT_EQ(converted->notes, (std::vector<std::string>{"2: showed annotations that were hidden",
                                                        "1: set annotations to print that didn't"}));
  // A button that stops opening its link is told too.
  bodies[7] = "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (b) /Rect [0 0 10 10] /F 4 /A << /S /URI "
              "/URI (http://example.com) >> /AP << /N 9 0 R >> >>";
  // Object 9, the appearance that the button's /AP names. The button took the place of object 8,
  // the annotation that needed no change, so the first two notes keep their counts.
  bodies.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", ""));
  // The button is listed as a field of the form as well as in the page's annotations. Its flag
  // value 65536 marks it as a push button.
  bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R] >> >>";
  // A fresh document is opened from the changed bodies, because the first one has already been
  // converted.
  pdf::CosDocument with_button = open_file(pdf_file(bodies));
  auto button = convert(with_button);
  ASSERT_TRUE(button) << button.error().text();
  EXPECT_EQ(button->notes, (std::vector<std::string>{
                               "2: showed annotations that were hidden", "1: set annotations to print that didn't",
                               "1: removed the actions of widgets (form buttons and fields), which PDF/A forbids"}));
}

TEST(ConvertToPdfa, EncryptionHeaderAndIdentifierFirst) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  base_testing::TempDir dir;
  {
    // The inner block closes the stream, which writes out what it has buffered, before qpdf reads
    // the file.
    std::ofstream out(dir.file("in.pdf"), std::ios::binary);
    out << pdf_file(plain_bodies());
  }
  // Without object streams qpdf writes a plain trailer, so the identifier can be found and
  // overwritten as text below.
  const auto r = base_testing::run_command("qpdf --object-streams=disable --encrypt '' owner 256 -- " +
                                           dir.file("in.pdf").string() + " " + dir.file("e.pdf").string());
  ASSERT_EQ(r.status, 0) << r.output;
  std::string file = base_testing::read_file_text(dir.file("e.pdf"));
  // AES-256 keys don't depend on the identifier: blank it out, and give
  // the header a version above 1.7, keeping every offset. (Once the
  // encryption is gone the document counts as changed, so only its
  // version is judged.)
  const std::size_t id = file.rfind("/ID [");
  ASSERT_NE(id, std::string::npos);
  const std::size_t id_end = file.find(']', id);
  // The span runs from the slash up to and including the closing bracket, hence the + 1, and is
  // filled with as many spaces as it had characters.
  file.replace(id, id_end + 1 - id, std::string(id_end + 1 - id, ' '));
  ASSERT_EQ(file.substr(0, 7), "%PDF-1.");
  // The check above has matched the first seven characters, so index 7 is the digit after the
  // point: a header of %PDF-1.7 would become %PDF-1.9.
  file[7] = '9';
  const std::vector<std::string> lines = lines_of(file);
  ASSERT_GE(lines.size(), 3u);
  // Just the first three lines are compared: the test is about their order, and later steps add
  // lines of their own. The size check before it keeps begin() + 3 within the list.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"Removed encryption", "Rewrote the file header", "Added a file identifier (ID)"}));
}

TEST(ConvertToPdfa, FileIdentifierCases) {
  // The id is the text put into the trailer, line is the report expected for it, or nullopt for
  // none, and first_kept tells whether the first of the two strings must survive.
  struct Case {
    std::string id;
    std::optional<std::string> line;
    bool first_kept;
  };
  const Case cases[] = {
      {"/ID [<0102> <0304>]", std::nullopt, true},
      {"/ID [<0A0B0C>]", "Completed the file identifier (ID)", true},
      {"/ID [<> <0304>]", "Added a file identifier (ID)", false},
      {"", "Added a file identifier (ID)", false},
      {"/ID null", "Added a file identifier (ID)", false},
  };
  for (const Case& c : cases) {
    pdf::CosDocument document = open_file(pdf_file(plain_bodies(), c.id));
    auto converted = convert(document);
    ASSERT_TRUE(converted);
    const auto& lines = converted->lines;
    const bool has_line = c.line && std::find(lines.begin(), lines.end(), *c.line) != lines.end();
    EXPECT_EQ(has_line, c.line.has_value()) << c.id;
    // Whatever the trailer said before, it must now hold an array of two strings. The comparisons
    // below depend on the size being right.
    const pdf::CosArray* id = document.trailer().get("ID")->as_array();
    ASSERT_NE(id, nullptr);
    ASSERT_EQ(id->size(), 2u);
    const std::string first = (*id)[0].as_string()->bytes;
    const std::string second = (*id)[1].as_string()->bytes;
    if (c.id == "/ID [<0102> <0304>]") {
      EXPECT_EQ(first, "\x01\x02");
      EXPECT_EQ(second, "\x03\x04");
    } else if (c.first_kept) {
      EXPECT_EQ(first, "\x0A\x0B\x0C");
      // With a first string already there, a new second one of 16 bytes is made and the first,
      // which identifies the file across its versions, stays as it was.
      EXPECT_EQ(second.size(), 16u);
    } else {
      EXPECT_EQ(first.size(), 16u) << c.id;
      // A new identifier has one value in both places, as PDF expects of a file that is written
      // for the first time.
      EXPECT_EQ(first, second) << c.id;
    }
  }
}

TEST(ConvertToPdfa, HeaderVersions) {
  struct Case {
    std::string header;
    std::string version;
    bool rewritten;
  };
  // A good version isn't enough: the second row is rewritten because no line of bytes above 127
  // follows the header, and it stays 1.4. The third has that line but a version too high for
  // PDF/A-2, and comes down to 1.7.
  const Case cases[] = {
      {"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", "1.4", false},
      {"%PDF-1.4\n", "1.4", true},
      {"%PDF-2.0\n%\xE2\xE3\xCF\xD3\n", "1.7", true},
  };
  for (const Case& c : cases) {
    pdf::CosDocument document = open_file(pdf_file(plain_bodies(), file_id, c.header));
    auto converted = convert(document);
    ASSERT_TRUE(converted);
    // The header's line comes first in these reports, because the files aren't encrypted and
    // removing encryption is the one step reported before it.
    const bool rewritten = !converted->lines.empty() && converted->lines.front() == "Rewrote the file header";
    EXPECT_EQ(rewritten, c.rewritten) << c.header;
    EXPECT_EQ(document.version(), c.version) << c.header;
    // The save writes the header its format needs (object streams ask for
    // 1.5), never one above 1.7.
    const std::string saved = saved_text(document);
    EXPECT_TRUE(saved.starts_with("%PDF-1.")) << c.header;
    // Index 7 is the digit after "1.", and digits compare as characters in their numeric order.
    EXPECT_LE(saved[7], '7') << c.header;
    // The saved bytes are opened afresh and checked, so the result is judged as a reader would
    // meet it and not as the document in memory.
    EXPECT_TRUE(preflight::check_pdfa_document(open_file(saved), PdfaLevel::Pdfa2b).empty()) << c.header;
  }
}

TEST(ConvertToPdfa, OpenActionsAndNeedAppearances) {
  struct Case {
    std::string catalog;
    std::vector<std::string> extra;
    std::string line;
    bool expected;
  };
  // An open action goes if it, or an action chained to it by /Next, isn't allowed: a GoTo stays, a
  // GoTo followed by a Launch goes. A plain destination stays, and so does a reference to object
  // 9, which doesn't exist here. NeedAppearances is cleared when the entry is there at all, even
  // if it says false.
  const Case cases[] = {
      {"/OpenAction [3 0 R /Fit]", {}, "Removed the open action", false},
      {"/OpenAction << /S /JavaScript /JS (x) >>", {}, "Removed the open action", true},
      {"/OpenAction 9 0 R", {}, "Removed the open action", false},
      {"/OpenAction << /S /GoTo /D [3 0 R /Fit] >>", {}, "Removed the open action", false},
      {"/OpenAction << /S /GoTo /D [3 0 R /Fit] /Next << /S /Launch /F (a) >> >>", {}, "Removed the open action",
       true},
      {"/AcroForm << /Fields [] /NeedAppearances true >>", {}, "Cleared NeedAppearances", true},
      {"/AcroForm << /Fields [] /NeedAppearances false >>", {}, "Cleared NeedAppearances", true},
      {"/AcroForm 5 0 R", {"<< /Fields [] /NeedAppearances true >>"}, "Cleared NeedAppearances", true},
      {"/AcroForm << /Fields [] >>", {}, "Cleared NeedAppearances", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> bodies = plain_bodies(c.catalog);
    // The extra bodies start at object 5, which is the form dictionary that /AcroForm 5 0 R names.
    // The step has to follow that reference to clear the entry.
    bodies.insert(bodies.end(), c.extra.begin(), c.extra.end());
    const std::vector<std::string> lines = lines_of(pdf_file(bodies));
    // Other lines may be in the report too, such as the one for the output intent, so the test
    // looks for the one line of its row and demands its presence or its absence.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), c.line) != lines.end(), c.expected) << c.catalog;
  }
}

TEST(ConvertToPdfa, OutputIntentOnlyWhenItFits) {
  // content is the whole body of the page's content stream, catalog is added to the catalog, and
  // resources, empty in most rows, goes into the page.
  struct Case {
    std::string content;
    std::string catalog;
    bool added;
    std::string resources = {};
  };
  // DeviceCMYK under a DefaultCMYK space needs no CMYK intent; the RGB
  // beside it gets the sRGB one, and nothing is left. CMYK alone gets the
  // sRGB intent too, and a DefaultCMYK space of its own.
  const std::string default_cmyk =
      "/Resources << /ColorSpace << /DefaultCMYK [/ICCBased 5 0 R] >> >>";
  // Content with an unknown filter can't be read for colours, and no intent is added for it. In
  // the last row the file already has an intent, but one for PDF/X, which doesn't serve PDF/A, so
  // a second is expected beside it.
  const Case cases[] = {
      {stream("", "0 0 0 1 k 0 0 10 10 re f"), "", true},
      {stream("", "0 0 0 1 k 1 0 0 rg 0 0 10 10 re f"), "", true, default_cmyk},
      {stream("/Filter /NoSuchDecode", "data"), "", false},
      {stream("", "1 0 0 rg 0 0 10 10 re f"), "", true},
      {stream("", "1 0 0 rg 0 0 10 10 re f"),
       "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (x) >>]", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> bodies = plain_bodies(c.catalog);
    bodies[3] = c.content;
    if (!c.resources.empty()) {
      // The page body ends with the two characters that close its dictionary. Inserting at size()
      // - 2 puts the resources just before them, as further entries of the page.
      bodies[2].insert(bodies[2].size() - 2, c.resources + " ");
      // Object 5, the stream that the DefaultCMYK space in the resources names. /N 4 gives it the
      // four components of CMYK.
      bodies.push_back(stream("/N 4", "tiny"));
    }
    pdf::CosDocument document = open_file(pdf_file(bodies));
    auto converted = convert(document);
    ASSERT_TRUE(converted);
    if (!c.resources.empty()) {
      EXPECT_EQ(finding_lines(converted->findings), std::vector<std::string>{}) << c.content;
    }
    const auto& lines = converted->lines;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Added an sRGB output intent") != lines.end(), c.added)
        << c.content;
    // A row that expects no intent has nothing more to look at, and its catalog may have no
    // OutputIntents to follow.
    if (!c.added) continue;
    const pdf::SharedObject root = pdf::get_object(document, 1, 0);
    const pdf::CosArray* intents = root->as_dictionary()->get("OutputIntents")->as_array();
    ASSERT_NE(intents, nullptr);
    // The new intent is appended, so it is the last one, and an intent that was there before keeps
    // its place.
    const pdf::CosDictionary* last = intents->back().as_dictionary();
    ASSERT_NE(last, nullptr);
    // An empty catalog text means that the file began without intents, so there is one now. The
    // PDF/X row began with one and has two.
    EXPECT_EQ(intents->size(), c.catalog.empty() ? 1u : 2u);
    EXPECT_EQ(last->get("S")->as_name()->bytes, "GTS_PDFA1");
    const pdf::SharedObject profile = pdf::get_object(document, last->get("DestOutputProfile")->as_reference()->number, 0);
    auto decoded = pdf::decode_stream(pdf::resolved_filter_stream(document, *profile->as_stream()), 1 << 24);
    ASSERT_TRUE(decoded);
    // The embedded profile must decode to the very bytes that build_srgb_profile makes, whatever
    // filter it was stored with.
    EXPECT_EQ(*decoded, preflight::build_srgb_profile());
  }
}

TEST(ConvertToPdfa, PacketFromInfo) {
  std::vector<std::string> bodies = plain_bodies();
  bodies.push_back(
      "<< /Title (A & B <c> \"d\" 'e') /Author (Ana) /Producer (P) /CreationDate (D:20230102) "
      "/ModDate (D:20230102123456+05'30') >>");
  // Giving a trailer text replaces the default one, so file_id is passed along with the Info
  // entry. Without it the file would have no identifier.
  pdf::CosDocument document = open_file(pdf_file(bodies, file_id + " /Info 5 0 R"));
  ASSERT_TRUE(convert(document));
  const std::string packet = packet_of(document);
  // The packet is compared byte for byte, including the order of its properties. Ampersands, angle
  // brackets and double quotes are escaped, an apostrophe isn't. The creation date D:20230102 has
  // neither time nor zone and becomes midnight UTC, while the modification date keeps its offset
  // of +05:30.
  EXPECT_EQ(packet, pdfa_packet("2",
                                "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A &amp; B &lt;c&gt; &quot;d&quot; "
                                "'e'</rdf:li></rdf:Alt></dc:title>\n"
                                "   <dc:creator><rdf:Seq><rdf:li>Ana</rdf:li></rdf:Seq></dc:creator>\n"
                                "   <pdf:Producer>P</pdf:Producer>\n"
                                "   <xmp:CreateDate>2023-01-02T00:00:00Z</xmp:CreateDate>\n"
                                "   <xmp:ModifyDate>2023-01-02T12:34:56+05:30</xmp:ModifyDate>\n"));
  // No body lines: the conformance line is followed by the closing line.
  pdf::CosDocument bare = open_file(pdf_file(plain_bodies()));
  ASSERT_TRUE(convert(bare, PdfaLevel::Pdfa3b));
  EXPECT_EQ(packet_of(bare), pdfa_packet("3"));
}

// A document whose description lives only in its packet, as some writers
// keep it (and one whose Info gives the title again, differently): what
// Info lacks is carried into the new packet and into Info, Info winning
// where it has the entry.
TEST(ConvertToPdfa, PacketKeepsWhatOnlyTheOldPacketSaid) {
  // The creator tool is written as an attribute of rdf:Description and the other properties as
  // elements, so both forms have to be read. Escaped characters must be decoded on the way in and
  // escaped once on the way out, or the new packet would have them doubled.
  const std::string old_packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"Writer &amp; Co\"><dc:title><rdf:Alt>"
      "<rdf:li xml:lang=\"x-default\">Only &lt;here&gt;</rdf:li></rdf:Alt></dc:title><dc:creator><rdf:Seq>"
      "<rdf:li>Maria</rdf:li></rdf:Seq></dc:creator><pdf:Keywords>atas</pdf:Keywords></rdf:Description></rdf:RDF>"
      "</x:xmpmeta><?xpacket end=\"w\"?>";
  // info is added to the trailer and body is what the new packet must say. The rows differ in the
  // title alone, the one entry that the Info dictionary has of its own.
  const struct {
    std::string info;
    std::string body;
  } cases[] = {
      {"",
       "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Only &lt;here&gt;</rdf:li></rdf:Alt></dc:title>\n"
       "   <dc:creator><rdf:Seq><rdf:li>Maria</rdf:li></rdf:Seq></dc:creator>\n"
       "   <pdf:Keywords>atas</pdf:Keywords>\n"
       "   <xmp:CreatorTool>Writer &amp; Co</xmp:CreatorTool>\n"},
      {" /Info 6 0 R",
       "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">From Info</rdf:li></rdf:Alt></dc:title>\n"
       "   <dc:creator><rdf:Seq><rdf:li>Maria</rdf:li></rdf:Seq></dc:creator>\n"
       "   <pdf:Keywords>atas</pdf:Keywords>\n"
       "   <xmp:CreatorTool>Writer &amp; Co</xmp:CreatorTool>\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> bodies = plain_bodies("/Metadata 5 0 R");
    bodies.push_back(stream("/Type /Metadata /Subtype /XML", old_packet));
    // Object 6 is in the file in both rows, but it counts as the Info dictionary just in the
    // second, where the trailer names it.
    bodies.push_back("<< /Title (From Info) >>");
    pdf::CosDocument document = open_file(pdf_file(bodies, file_id + c.info));
    ASSERT_TRUE(convert(document));
    EXPECT_EQ(packet_of(document), pdfa_packet("2", c.body)) << c.info;
    // Info is given them too, so that the two agree.
    const pdf::CosObject* info = document.trailer().get("Info");
    // The first row's trailer had no Info, so the conversion has to have made one.
    ASSERT_NE(info, nullptr) << c.info;
    // Declared outside the if, because d below points into the object that held keeps alive.
    pdf::SharedObject held;
    const pdf::CosObjectId* id = info->as_reference();
    if (id != nullptr) held = pdf::get_object(document, id->number, id->generation);
    // Info may be a reference or a dictionary written into the trailer, and both are accepted
    // here.
    const pdf::CosDictionary* d = (id != nullptr ? held.get() : info)->dictionary_or_stream_dict();
    ASSERT_NE(d, nullptr) << c.info;
    // An entry that is missing or isn't a string gives "(none)", which differs from all the
    // expected texts, so the comparison fails and shows why.
    const auto text = [&](std::string_view key) {
      const pdf::CosObject* v = d->get(key);
      return v != nullptr && v->as_string() != nullptr ? pdf::decode_text_string(v->as_string()->bytes) : "(none)";
    };
    EXPECT_EQ(text("Title"), c.info.empty() ? "Only <here>" : "From Info");
    EXPECT_EQ(text("Author"), "Maria") << c.info;
    EXPECT_EQ(text("Keywords"), "atas") << c.info;
    // The packet's creator tool answers to Creator in Info, and its dc:creator to Author. The
    // names don't match one to one, and swapping them would put the person in the program's place.
    EXPECT_EQ(text("Creator"), "Writer & Co") << c.info;
  }
}

TEST(ConvertToPdfa, PacketPassesItsOwnCheck) {
  // A title with a control character and a trailing space, a creation date
  // with month 13: the packet leaves the character and the date out, and
  // the titles still agree.
  std::vector<std::string> bodies = plain_bodies();
  // The doubled backslash leaves the octal escape in the PDF text, so it is the PDF parser that
  // turns it into the control character.
  bodies.push_back("<< /Title (Report\\001 ) /CreationDate (D:20231301) /ModDate (D:2023) >>");
  pdf::CosDocument document = open_file(pdf_file(bodies, file_id + " /Info 5 0 R"));
  auto converted = convert(document);
  ASSERT_TRUE(converted);
  // gtest evaluates the text after << when the expectation fails, and then the list has a first
  // entry. On success front() isn't called on an empty list.
  EXPECT_TRUE(converted->findings.empty()) << finding_lines(converted->findings).front();
  const std::string packet = packet_of(document);
  EXPECT_NE(packet.find("<rdf:li xml:lang=\"x-default\">Report </rdf:li>"), std::string::npos) << packet;
  EXPECT_EQ(packet.find("CreateDate"), std::string::npos);
  // A date of just a year is filled up with the first month and day at midnight UTC, so D:2023 is
  // kept, whereas the date with month 13 is left out.
  EXPECT_NE(packet.find("<xmp:ModifyDate>2023-01-01T00:00:00Z</xmp:ModifyDate>"), std::string::npos);
  EXPECT_TRUE(preflight::check_pdfa_document(open_file(saved_text(document)), PdfaLevel::Pdfa2b).empty());
  // Info loses the character too, so that the two texts are equal as any
  // reader compares them; an Info text that XML can hold stays as it was.
  EXPECT_EQ(preflight::info_text(document, "Title"), "Report ");
  struct Case {
    std::string info;  // the trailer's Info value
    std::string title;
    std::string author;
  };
  // The rows put the character in the title, in the author beside a good title, and in a UTF-16
  // string. There the units 0001 and 0000 go and 0041 and 0042 stay, which gives "AB".
  const Case cases[] = {
      {"<< /Title (Scan\\000) /Author (Ana) >>", "Scan", "Ana"},
      {"<< /Title (Plain) /Author (A\\002na) >>", "Plain", "Ana"},
      {"<< /Title <FEFF0041000100420000> >>", "AB", ""},
  };
  for (const Case& c : cases) {
    // Each Info is tried as object 5 and as a dictionary written straight into the trailer, since
    // the mended text has to be stored back in a different place for each.
    for (const bool indirect : {true, false}) {
      std::vector<std::string> b = plain_bodies();
      if (indirect) b.push_back(c.info);
      pdf::CosDocument d = open_file(pdf_file(b, file_id + " /Info " + (indirect ? "5 0 R" : c.info)));
      auto done = convert(d);
      ASSERT_TRUE(done) << c.info;
      EXPECT_TRUE(done->findings.empty()) << c.info;
      EXPECT_EQ(preflight::info_text(d, "Title"), c.title) << c.info;
      // The last row has no Author, which is taken as an empty text here.
      EXPECT_EQ(preflight::info_text(d, "Author").value_or(""), c.author) << c.info;
      // The search text includes the bracket before the title and the closing tag after it, so a
      // character left over at either end of the title would make it fail.
      EXPECT_NE(packet_of(d).find(">" + c.title + "</rdf:li>"), std::string::npos) << c.info;
    }
  }
}

// The edit's date in the packet and in Info: an Info of its own, none or
// one naming a missing object (a new one is made), and an Info that is the
// form dictionary as well (as a PyPDF2 file has it), which gets an object of
// its own. exiftool reads both dates.
TEST(ConvertToPdfa, ModificationDateOfTheEdit) {
  TOLVANESK_REQUIRE_PROGRAM("exiftool");
  enum class Info { own, none, missing, shared };
  for (const Info info_kind : {Info::own, Info::none, Info::missing, Info::shared}) {
    SCOPED_TRACE(static_cast<int>(info_kind));
    const bool shared = info_kind == Info::shared;
    std::vector<std::string> bodies = plain_bodies(shared ? "/AcroForm 5 0 R" : "");
    // Object 5 has the old date of 1999 in every case, but the trailer names it as Info in just
    // two of them. In the shared case the catalog names the same object as its form.
    bodies.push_back(shared ? "<< /NeedAppearances true /Fields [] /ModDate (D:19990101) /Producer (P) >>"
                            : "<< /ModDate (D:19990101) /Producer (P) >>");
    pdf::CosDocument document =
        open_file(pdf_file(bodies, info_kind == Info::none      ? file_id
                                   : info_kind == Info::missing ? file_id + " /Info 9 0 R"
                                                                : file_id + " /Info 5 0 R"));
    preflight::PdfaConversionOptions options;
    // Given as a PDF date. It goes into Info as it stands and into the packet in its XMP form.
    options.modification_date = "D:20240315101112Z";
    ASSERT_TRUE(preflight::convert_to_pdfa(document, PdfaLevel::Pdfa2b, options));
    const std::string packet = packet_of(document);
    EXPECT_NE(packet.find("<xmp:ModifyDate>2024-03-15T10:11:12Z</xmp:ModifyDate>"), std::string::npos) << packet;
    EXPECT_EQ(packet.find("1999-01-01"), std::string::npos);
    // Info carries the same date, and keeps its producer.
    EXPECT_EQ(preflight::info_text(document, "ModDate"), "D:20240315101112Z");
    // With no Info, or a reference to an object that isn't there, there was no producer to keep:
    // object 5 is in the file but the trailer doesn't name it.
    if (info_kind == Info::own || info_kind == Info::shared) EXPECT_EQ(preflight::info_text(document, "Producer"), "P");
    const pdf::CosObjectId* info = document.trailer().get("Info")->as_reference();
    ASSERT_NE(info, nullptr);
    // An Info of its own stays object 5. In the other three cases it must have a new number: not
    // 9, which named nothing, and not 5, which is unused or is the form dictionary.
    EXPECT_EQ(info->number != 5 && info->number != 9, info_kind != Info::own);
    base_testing::TempDir dir;
    {
      std::ofstream out(dir.file("out.pdf"), std::ios::binary);
      out << saved_text(document);
    }
    // The option -a keeps tags that share a name, so both dates are printed, and -G1 puts the
    // group in front of each, which tells the Info date from the packet's.
    const auto dates = base_testing::run_command("exiftool -a -G1 -s3 -ModifyDate " + dir.file("out.pdf").string());
    // One line a group, in the order exiftool meets them.
    std::vector<std::string> lines;
    std::istringstream in(dates.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Sorted, so that the comparison doesn't depend on which of the two groups the program prints
    // first.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"PDF 2024:03:15 10:11:12Z", "XMP-xmp 2024:03:15 10:11:12Z"}));
  }
}

TEST(PdfDateToXmp, Examples) {
  // Fields that aren't complete are dropped: "+5" leaves an offset of +00:00, "-053" gives -05:00,
  // and the last digit of D:2023011 is no day, so the day becomes 1. A doubled prefix and blanks
  // around the date are passed over. D:123 has no four-digit year and gives nothing.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"D:20230102123456+05'30'", "2023-01-02T12:34:56+05:30"},
      {"D:199812231952-08'00", "1998-12-23T19:52:00-08:00"},
      {"D:2023", "2023-01-01T00:00:00Z"},
      {"D:20230102123456Z", "2023-01-02T12:34:56Z"},
      {"D:20230102+5", "2023-01-02T00:00:00+00:00"},
      {"D:20230102-053", "2023-01-02T00:00:00-05:00"},
      {"D:123", std::nullopt},
      {"D:D:2023", "2023-01-01T00:00:00Z"},
      {"  D:20230102  ", "2023-01-02T00:00:00Z"},
      {"D:2023011", "2023-01-01T00:00:00Z"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(preflight::pdf_date_to_xmp(in), out) << in;
}

TEST(ConvertToPdfa, Failures) {
  struct Case {
    std::string file;
    std::string text;
  };
  // Object 9 doesn't exist. For a form that is an error, unlike for an open action, where the same
  // reference is left alone.
  const Case cases[] = {
      {pdf_file(plain_bodies("/AcroForm 9 0 R")), "object 9 0 R is not a dictionary"},
  };
  for (const Case& c : cases) {
    pdf::CosDocument document = open_file(c.file);
    auto converted = convert(document);
    ASSERT_FALSE(converted) << c.text;
    EXPECT_EQ(converted.error().text(), c.text);
  }
  // Root a direct dictionary: no catalog, after steps 1 to 3 ran.
  {
    // The empty trailer text leaves out the identifier, so that finding one after the failure
    // shows that the earlier step did run.
    pdf::CosDocument document = open_file(pdf_file(plain_bodies(), ""));
    document.set_trailer_entry("Root", pdf::CosObject::dictionary(pdf::CosDictionary{}));
    auto converted = convert(document);
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().text(), "syntax error at byte 0: no catalog");
    // A failed conversion doesn't undo the steps before it. A caller that gets an error holds a
    // document that is partly changed.
    EXPECT_NE(document.trailer().get("ID"), nullptr);
  }
  // A Root naming a missing object: steps 1 to 10 run, step 11 refuses.
  pdf::CosDocument document = open_file(pdf_file(plain_bodies()));
  // The file has four objects, so object 12 can't be found.
  document.set_trailer_entry("Root", pdf::CosObject::reference(12, 0));
  auto converted = convert(document);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error().text(), "object 12 0 R is not a dictionary");
}

TEST(ConvertToPdfa, FindingsLeftRefuse) {
  std::vector<std::string> bodies = plain_bodies();
  bodies[2] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>";
  bodies[3] = stream("", "BT /F1 12 Tf 10 10 Td (Hi) Tj ET");
  pdf::CosDocument document = open_file(pdf_file(bodies));
  // No faces to embed from: the font stays as it is.
  const preflight::FontFaces none({"/nonexistent"});
  preflight::PdfaConversionOptions options;
  options.faces = &none;
  auto converted = preflight::convert_to_pdfa(document, PdfaLevel::Pdfa2b, options);
  // Findings that remain don't make the conversion fail: it gives a result with the findings in
  // it. A caller has to look at them, or ask pdfa_refusal_text, before it saves the file as PDF/A.
  ASSERT_TRUE(converted);
  EXPECT_EQ(finding_lines(converted->findings),
            (std::vector<std::string>{"6.2.11.4.1|-|The font Helvetica isn't embedded"}));
  EXPECT_EQ(preflight::pdfa_refusal_text(PdfaLevel::Pdfa2b, converted->findings),
            "the document can't be saved as PDF/A-2b: 6.2.11.4.1 The font Helvetica isn't embedded");
  // Three copies of one finding: the text quotes the first and counts the others, hence "and 2
  // more". With a single finding the count is left out.
  std::vector<preflight::PdfaFinding> three = converted->findings;
  three.push_back(three.front());
  three.push_back(three.front());
  EXPECT_EQ(preflight::pdfa_refusal_text(PdfaLevel::Pdfa3b, three),
            "the document can't be saved as PDF/A-3b: 6.2.11.4.1 The font Helvetica isn't embedded (and 2 more)");
  // No findings means no reason to refuse, told by nullopt and not by an empty text.
  EXPECT_EQ(preflight::pdfa_refusal_text(PdfaLevel::Pdfa2b, {}), std::nullopt);
}

TEST(ConvertToPdfa, OldMetadataLeftBehindRefusesNothing) {
  // The old packet claims PDF/A-1 with a bad dc:title; the catalog stops
  // naming it and the save drops it.
  std::vector<std::string> bodies = plain_bodies("/Metadata 5 0 R");
  bodies.push_back(stream("/Type /Metadata /Subtype /XML",
                          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                          "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:title=\"x\"/></rdf:RDF></x:xmpmeta>"));
  pdf::CosDocument document = open_file(pdf_file(bodies));
  // Makes sure that the file does have findings before the conversion, so that the empty list
  // afterwards means something.
  EXPECT_FALSE(preflight::check_pdfa_document(document, PdfaLevel::Pdfa2b).empty());
  auto converted = convert(document);
  ASSERT_TRUE(converted);
  EXPECT_TRUE(converted->findings.empty()) << finding_lines(converted->findings).front();
  const std::string saved = saved_text(document);
  // Looks for the old packet's text in the saved bytes, which shows that the object is gone and
  // not just unnamed.
  EXPECT_EQ(saved.find("dc:title=\"x\""), std::string::npos);
}

}  // namespace

namespace {

// Attachments whose file specifications are written into the name tree and
// into a file attachment annotation (as pypdf writes them), neither a
// PDF/A file: the check sees both; PDF/A-2b drops them, PDF/A-3b keeps and
// associates them, and the saved file checks clean either way.
TEST(ConvertToPdfa, AttachmentsWrittenInPlace) {
  TOLVANESK_REQUIRE_PROGRAM("pdfdetach");
  std::vector<std::string> bodies = plain_bodies(
      "/Names << /EmbeddedFiles << /Names [(a.png) << /Type /Filespec /F (a.png) /EF << /F 5 0 R >> >>] >> >>");
  bodies[2] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [<< /Type /Annot "
      "/Subtype /FileAttachment /Rect [10 10 30 30] /F 4 /AP << /N 7 0 R >> "
      "/FS << /Type /Filespec /F (b.txt) /EF << /F 6 0 R >> >> >>] >>";
  // This and the next two bodies are objects 5 to 7: the file that the name tree holds, the file
  // that the annotation holds, and the annotation's appearance.
  bodies.push_back(stream("/Type /EmbeddedFile", "\x89PNG"));
  bodies.push_back(stream("/Type /EmbeddedFile", "hello"));
  bodies.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", ""));
  const std::string file = pdf_file(bodies);
  const auto clause_count = [](const std::vector<preflight::PdfaFinding>& findings, std::string_view clause) {
    // Counts by clause, because the input has findings under other clauses too, such as the
    // missing metadata, which this test isn't about.
    return std::count_if(findings.begin(), findings.end(), [&](const preflight::PdfaFinding& f) { return f.clause == clause; });
  };
  struct Case {
    PdfaLevel level;
    std::size_t attachments_kept;
  };
  // The 2 is one file from the name tree and one from the annotation.
  for (const Case c : {Case{PdfaLevel::Pdfa2b, 0}, Case{PdfaLevel::Pdfa3b, 2}}) {
    SCOPED_TRACE(c.level == PdfaLevel::Pdfa3b ? "3b" : "2b");
    // One finding a kind, however many files it applies to.
    EXPECT_GE(clause_count(check_file(file, c.level), "6.8"), 1);
    pdf::CosDocument document = open_file(file);
    auto converted = convert(document, c.level);
    ASSERT_TRUE(converted) << converted.error().text();
    EXPECT_EQ(finding_lines(converted->findings), std::vector<std::string>{});
    const std::string saved = saved_text(document);
    // The saved file is checked too, besides the findings that the conversion gave for the
    // document in memory.
    EXPECT_EQ(check_lines(saved, c.level), std::vector<std::string>{});
    // What is left embedded, as poppler lists it: the name tree's and the annotations'.
    const base_testing::TempDir dir;
    {
      std::ofstream out(dir.file("out.pdf"), std::ios::binary);
      out << saved;
    }
    const auto listed = base_testing::run_command("pdfdetach -list " + dir.file("out.pdf").string());
    // The first line of the listing gives the number of files, for instance "2 embedded files".
    // The lines after it, one for each file, aren't compared.
    EXPECT_EQ(listed.output.substr(0, listed.output.find('\n')), std::to_string(c.attachments_kept) + " embedded files")
        << listed.output;
    if (c.level == PdfaLevel::Pdfa3b) {
      const pdf::CosDocument reopened = open_file(saved);
      const pdf::CosObject* af = pdf::get_object(reopened, 1, 0)->dictionary_or_stream_dict()->get("AF");
      ASSERT_NE(af, nullptr);
      // At PDF/A-3b an embedded file has to be associated with the document or a part of it. Both
      // files are expected in the catalog's AF array, even the one that hangs on an annotation.
      EXPECT_EQ(af->as_array()->size(), 2u);
    }
  }
}

}  // namespace

namespace {

// A radio field and a check box whose widgets lost their Parent entries,
// under NeedAppearances: the redrawn form keeps each field's value and the
// widget that shows it.
TEST(ConvertToPdfa, ButtonsKeepTheirValues) {
  // The appended bodies are numbered like this: 5 is the radio field with widgets 6 and 7, 8 is
  // the check box field with widget 9, and 10 and 11 are the appearances for on and off that the
  // widgets share.
  const std::string on = stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 g 0 0 10 10 re f");
  const std::string off = stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
  std::vector<std::string> bodies = plain_bodies("/AcroForm << /Fields [5 0 R 8 0 R] /NeedAppearances true >>");
  bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [6 0 R 7 0 R 9 0 R] >>";
  // The flags are 32768 for a radio button plus 16384, which keeps one button of the set on. The
  // default value /a differs from the value /b, so falling back to the default would turn on
  // widget 6 in place of widget 7 and be noticed.
  bodies.push_back("<< /FT /Btn /Ff 49152 /T (r1) /V /b /DV /a /Kids [6 0 R 7 0 R] >>");
  bodies.push_back("<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [10 10 20 20] /F 4 /AS /Off "
                   "/MK << /CA (l) >> /AP << /N << /a 10 0 R /Off 11 0 R >> >> >>");
  // This widget has no Parent, nor has widget 9. The field's Kids array is what ties them to their
  // field, and the value has to be found through it.
  bodies.push_back("<< /Type /Annot /Subtype /Widget /Rect [30 10 40 20] /F 4 /AS /b "
                   "/MK << /CA (l) >> /AP << /N << /b 10 0 R /Off 11 0 R >> >> >>");
  bodies.push_back("<< /FT /Btn /T (c1) /V /Yes /DV /Off /Kids [9 0 R] >>");
  bodies.push_back("<< /Type /Annot /Subtype /Widget /Rect [50 10 60 20] /F 4 /AS /Yes "
                   "/MK << /CA (8) >> /AP << /N << /Yes 10 0 R /Off 11 0 R >> >> >>");
  bodies.push_back(on);
  bodies.push_back(off);
  pdf::CosDocument document = open_file(pdf_file(bodies));
  ASSERT_TRUE(convert(document));
  // Reads a name from object n after the conversion, with "(none)" where the entry is missing or
  // isn't a name.
  const auto name_at = [&](std::uint32_t n, std::string_view key) {
    const auto value = pdf::dict_get_name(*pdf::get_object(document, n, 0)->dictionary_or_stream_dict(), key);
    return value ? std::string(*value) : std::string("(none)");
  };
  EXPECT_EQ(name_at(5, "V"), "b");
  // The field's value is b. Widget 6 has the states a and Off, so it stays off, while widget 7 has
  // a state named b and must stay on.
  EXPECT_EQ(name_at(6, "AS"), "Off");
  EXPECT_EQ(name_at(7, "AS"), "b");
  EXPECT_EQ(name_at(8, "V"), "Yes");
  EXPECT_EQ(name_at(9, "AS"), "Yes");
}

}  // namespace

namespace {

// A check box whose appearance dictionary, written into the widget, names
// one stream and no state: the stream becomes its on state, and AS names it.
TEST(ConvertToPdfa, ButtonWithOneAppearanceStream) {
  std::vector<std::string> bodies = plain_bodies("/AcroForm << /Fields [5 0 R] >>");
  bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [5 0 R] >>";
  // Object 5 is the field and its widget in one dictionary. Both /N and /D name the stream itself,
  // where a check box should have a dictionary of states.
  bodies.push_back("<< /Type /Annot /Subtype /Widget /FT /Btn /T (c) /Rect [10 10 20 20] /F 4 /AP << /N 6 0 R /D 6 0 R >> >>");
  bodies.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 g 0 0 10 10 re f"));
  pdf::CosDocument document = open_file(pdf_file(bodies));
  auto converted = convert(document);
  ASSERT_TRUE(converted) << converted.error().text();
  const pdf::SharedObject widget = pdf::get_object(document, 5, 0);
  const pdf::CosDictionary& dict = *widget->as_dictionary();
  EXPECT_EQ(pdf::dict_get_name(dict, "AS"), std::optional<std::string_view>("On"));
  const pdf::CosDictionary* ap = dict.get("AP")->as_dictionary();
  ASSERT_NE(ap, nullptr);
  // Just /N is left: the /D entry for the pressed look must be gone.
  EXPECT_EQ(ap->entries().size(), 1u);
  const pdf::CosDictionary* states = ap->get("N")->as_dictionary();
  ASSERT_NE(states, nullptr);
  // The state has to have the name that AS holds, or a viewer would find no appearance to draw.
  EXPECT_NE(states->get("On"), nullptr);
}

}  // namespace

namespace {

// Info's dates against their XMP equivalents: they agree when they name one
// instant, whatever their texts; the conversion mends those that don't.
TEST(PdfaCheck, InfoEntriesAgreeWithTheirXmpEquivalents) {
  // Worked out for the first row: 12:34:56 at +05:30 is 07:04:56 UTC, so the two agree. The same
  // clock time with Z is five and a half hours away and doesn't. A difference of a quarter of a
  // second is let pass, and D:2023 stands for the start of 1 January.
  struct Case {
    const char* info;
    const char* packet_body;
    const char* disagreeing;  // empty when they agree
  } cases[] = {
      {"/ModDate (D:20230102123456+05'30')", "<xmp:ModifyDate>2023-01-02T07:04:56Z</xmp:ModifyDate>", ""},
      {"/ModDate (D:20230102123456+05'30')", "<xmp:ModifyDate>2023-01-02T12:34:56+05:30</xmp:ModifyDate>", ""},
      {"/ModDate (D:20230102123456)", "<xmp:ModifyDate>2023-01-02T12:34:56.25</xmp:ModifyDate>", ""},
      {"/ModDate (D:20230102123456+05'30')", "<xmp:ModifyDate>2023-01-02T12:34:56Z</xmp:ModifyDate>", "ModDate"},
      {"/CreationDate (D:20230102)", "<xmp:CreateDate>2023-01-03</xmp:CreateDate>", "CreationDate"},
      {"/ModDate (D:2023)", "<xmp:ModifyDate>2023-01-01T00:00:00</xmp:ModifyDate>", ""},
      // Texts of its own are no disagreement for PDF/A-2.
      {"/Producer (Varnosta)", "<pdf:Producer>Someone else</pdf:Producer>", ""},
      // A property the packet lacks is none to disagree with.
      {"/ModDate (D:20230102123456Z) /Producer (P)", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.info) + " " + c.packet_body);
    // The packet identifies the file as PDF/A-2b, the level that is checked, so the rows differ
    // just in the properties of packet_body.
    const std::string packet =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
        "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"><pdfaid:part>2</pdfaid:part>"
        "<pdfaid:conformance>B</pdfaid:conformance>" +
        std::string(c.packet_body) + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    std::vector<std::string> bodies = plain_bodies("/Metadata 5 0 R");
    bodies.push_back(stream("/Type /Metadata /Subtype /XML", packet));
    // Object 6, the Info dictionary that the trailer names. Object 5 is the packet.
    bodies.push_back("<< " + std::string(c.info) + " >>");
    pdf::CosDocument document = open_file(pdf_file(bodies, file_id + " /Info 6 0 R"));
    const auto disagreements = [](const pdf::CosDocument& d) {
      std::vector<std::string> keys;
      for (const preflight::PdfaFinding& f : preflight::check_pdfa_document(d, PdfaLevel::Pdfa2b)) {
        // Keeps the findings of the clause on Info and XMP and takes the Info key from their
        // argument. Other findings are passed over, since the input still lacks other parts of
        // PDF/A.
        if (f.clause == "6.6.3") keys.push_back(f.argument.value_or(""));
      }
      return keys;
    };
    const std::vector<std::string> found = disagreements(document);
    if (std::string_view(c.disagreeing).empty()) {
      EXPECT_TRUE(found.empty()) << found.front();
    } else {
      EXPECT_EQ(found, std::vector<std::string>{c.disagreeing});
    }
    ASSERT_TRUE(convert(document));
    // Asked of each row, including those that agreed before: the conversion mustn't bring in a
    // disagreement, and the saved file is what counts.
    EXPECT_TRUE(disagreements(open_file(saved_text(document))).empty());
  }
}

}  // namespace
