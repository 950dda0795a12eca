/*
 * Runs the PDF/A checks on small PDF files built as strings. The clean file has seven numbered
 * bodies: 1 catalog, 2 page tree, 3 page, 4 page content, 5 XMP packet, 6 output profile, 7
 * information dictionary. A case replaces bodies by number or appends more, numbered from 8, so
 * references written inside a body must follow that order. Findings come back as
 * "clause|page|message" lines, with "-" for no page; usually the whole list is compared, so an
 * extra, missing or reordered finding fails the test.
 */
#include "pdf/document.hpp"
#include "preflight/document_checks.hpp"
#include "preflight/srgb_profile.hpp"
#include "preflight_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace preflight_test;
using Lines = std::vector<std::string>;

// The other cases change this file a piece at a time, so it has to pass first: a finding here
// would turn up in their lists too.
TEST(CheckPdfaDocument, CleanFileHasNoFindings) {
  EXPECT_EQ(check_lines(pdf_file(clean_bodies(), clean_trailer)), Lines{});
  // The packet claims part 2, so against level 3b the file fails on its identification and on
  // nothing else.
  EXPECT_EQ(check_lines(pdf_file(clean_bodies(), clean_trailer), PdfaLevel::Pdfa3b),
            (Lines{"6.6.4|-|The metadata doesn't identify the file as PDF/A-3b"}));
}

TEST(CheckPdfaDocument, Identification) {
  struct Case {
    std::string part;
    std::string conformance;
    PdfaLevel level;
    bool identified;
  };
  // Part and letter must both match the level asked for. The letter is case-sensitive ("b" fails),
  // a space before the part is ignored (" 2" passes), and A isn't taken for B here, though a
  // declared 2A is mapped to a level in the next test.
  const Case cases[] = {
      {"2", "B", PdfaLevel::Pdfa2b, true},  {"2", "b", PdfaLevel::Pdfa2b, false},
      {"2", "A", PdfaLevel::Pdfa2b, false}, {"3", "B", PdfaLevel::Pdfa2b, false},
      {"3", "B", PdfaLevel::Pdfa3b, true},  {" 2", "B", PdfaLevel::Pdfa2b, true},
  };
  for (const Case& c : cases) {
    std::string packet = pdfa_packet(c.part);
    const std::size_t at = packet.find("<pdfaid:conformance>B");
    // The opening tag is 20 characters long, so at + 20 is the B itself. Replacing one character
    // is enough because each conformance in the table is a single letter.
    packet.replace(at + 20, 1, c.conformance);
    const Lines lines = check_lines(clean_with(5, stream("/Type /Metadata /Subtype /XML", packet)), c.level);
    // The prefix stops short of the level's name, so the same text serves 2b and 3b. Only the
    // first line is looked at, so the case relies on this finding coming ahead of any other.
    const bool flagged = !lines.empty() && lines.front().starts_with("6.6.4|-|The metadata doesn't identify");
    EXPECT_EQ(flagged, !c.identified) << c.part << c.conformance;
  }
}

// The level a file is held to by its own claim: B, U and A of part 2 (A
// at the U checks it includes), any letter of part 3; none for part 1 or 4,
// a letter the checks don't take, or no conformance at all.
TEST(DeclaredPdfaLevel, ThePartAndLetterTheMetadataGives) {
  struct Case {
    std::string part;
    std::string conformance;  // empty: the property is left out
    std::optional<PdfaLevel> level;
  };
  const Case cases[] = {
      {"2", "B", PdfaLevel::Pdfa2b}, {"2", "U", PdfaLevel::Pdfa2u}, {"2", "A", PdfaLevel::Pdfa2u},
      {"3", "B", PdfaLevel::Pdfa3b}, {"3", "A", PdfaLevel::Pdfa3b}, {"2", "b", std::nullopt},
      {"1", "B", std::nullopt},      {"4", "B", std::nullopt},      {"2", "", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string packet = pdfa_packet(c.part);
    // The search text covers the whole element, not just its letter, so that an empty conformance
    // takes the property out instead of leaving an empty element behind.
    const std::string written = "<pdfaid:conformance>B</pdfaid:conformance>";
    const std::size_t at = packet.find(written);
    // If the fixture's packet stopped writing the element this way, replace would throw
    // std::out_of_range; the assertion ends the test with a plain failure first.
    ASSERT_NE(at, std::string::npos);
    packet.replace(at, written.size(),
                   c.conformance.empty()
                       ? ""
                       : "<pdfaid:conformance>" + c.conformance + "</pdfaid:conformance>");
    const pdf::CosDocument document =
        open_file(clean_with(5, stream("/Type /Metadata /Subtype /XML", packet)));
    EXPECT_EQ(preflight::declared_pdfa_level(document), c.level) << c.part << c.conformance;
  }
  // Readable XML that makes no PDF/A claim gives no level, just as a claim the checks don't take
  // does.
  EXPECT_EQ(preflight::declared_pdfa_level(
                open_file(clean_with(5, stream("/Type /Metadata /Subtype /XML", "<x/>")))),
            std::nullopt);
}

TEST(CheckPdfaDocument, MetadataAndTitle) {
  // No metadata: only the first finding, though Info has a title.
  EXPECT_EQ(check_lines(clean_with(1, "<< /Type /Catalog /Pages 2 0 R /OutputIntents [<< /Type /OutputIntent /S "
                                      "/GTS_PDFA1 /DestOutputProfile 6 0 R >>] >>")),
            (Lines{"6.6.2.1|-|The document has no XMP metadata"}));
  // The information dictionary may differ from the packet: PDF/A-2 files
  // that validators accept do.
  EXPECT_EQ(check_lines(clean_with(7, "<< /Title (Other) >>")), Lines{});
  // The unaltered packet, put in the same way as the altered ones below, gives no finding. What
  // those report therefore comes from the inserted attribute, not from replacing the stream.
  EXPECT_EQ(check_lines(clean_with(5, stream("/Type /Metadata /Subtype /XML", pdfa_packet()))), Lines{});
  // The packet's header has neither a bytes nor an encoding attribute.
  std::string packet = pdfa_packet();
  // The attribute is inserted in front of the first " id=" in the packet, with its own leading
  // space, so the header stays well formed.
  packet.insert(packet.find(" id="), " bytes=\"1024\"");
  EXPECT_EQ(check_lines(clean_with(5, stream("/Type /Metadata /Subtype /XML", packet))),
            (Lines{"6.6.2.1|-|An XMP packet's header has the bytes attribute"}));
  // Starting from a fresh packet drops the bytes attribute, so a single finding is expected again.
  // This value is in single quotes where the last was in double quotes: both forms have to be
  // recognised.
  packet = pdfa_packet();
  packet.insert(packet.find(" id="), " encoding='UTF-8'");
  EXPECT_EQ(check_lines(clean_with(5, stream("/Type /Metadata /Subtype /XML", packet))),
            (Lines{"6.6.2.1|-|An XMP packet's header has the encoding attribute"}));
  // The same in UTF-16, as packet scanners read it: big-endian without a
  // byte order mark, whose packet the XML reader reads too, and
  // little-endian with one.
  packet = pdfa_packet();
  // The attribute goes in while the packet still has one byte per character; the loops below widen
  // it along with the rest.
  packet.insert(packet.find(" id="), " encoding=\"UTF-16\"");
  std::string big_endian;
  // The braces make a string of two characters, zero byte first, so "<" becomes 00 3C. This is
  // UTF-16 as long as the packet is plain ASCII, since each byte is taken as one code unit.
  for (const char c : packet) big_endian += std::string{'\0', c};
  // FF FE is the little-endian byte order mark. The loop below puts the zero byte second, so "<"
  // becomes 3C 00.
  std::string little_endian = "\xFF\xFE";
  for (const char c : packet) little_endian += std::string{c, '\0'};
  EXPECT_EQ(check_lines(clean_with(5, stream("/Type /Metadata /Subtype /XML", big_endian))),
            (Lines{"6.6.2.1|-|An XMP packet's header has the encoding attribute"}));
  const Lines little = check_lines(clean_with(5, stream("/Type /Metadata /Subtype /XML", little_endian)));
  // The list is searched rather than compared, so other findings may stand beside this one for the
  // little-endian packet.
  EXPECT_NE(std::find(little.begin(), little.end(), "6.6.2.1|-|An XMP packet's header has the encoding attribute"),
            little.end());
}

TEST(CheckFileHeader, UnchangedFiles) {
  struct Case {
    std::string header;
    bool header_bad;
    bool comment_bad;
  };
  // Each header holds the version line and, in most rows, the comment line after it, and the two
  // flags are judged apart. A space after 1.7 spoils the version line but not the comment.
  // Versions 1.8 and 2.0 are out of range, and CR, LF and CR LF each end a line. The comment's
  // bytes run from 80 hex (128, the lowest value above 127) to FF, while "abcd" is all below.
  const Case cases[] = {
      {"%PDF-1.7\r\n%\x80\x81\x82\x83\r\n", false, false},
      {"%PDF-1.7 \r\n%\x80\x81\x82\x83\r\n", true, false},
      {"%PDF-2.0\n%\x80\x81\x82\x83\n", true, false},
      {"%PDF-1.7\n%abcd\n", false, true},
      {"%PDF-1.7\n", false, true},
      {"%PDF-1.8\n%\x80\x81\x82\x83\n", true, false},
      {"%PDF-1.0\r%\xff\xff\xff\xff\r", false, false},
  };
  for (const Case& c : cases) {
    const pdf::CosDocument document = open_file(pdf_file(clean_bodies(), clean_trailer, c.header));
    const preflight::FileHeaderState state = preflight::check_file_header(document);
    // The header text is printed on failure because one loop runs all the rows and the line number
    // alone wouldn't tell them apart.
    EXPECT_EQ(state.header_bad, c.header_bad) << c.header;
    EXPECT_EQ(state.comment_bad, c.comment_bad) << c.header;
  }
  // The messages.
  EXPECT_EQ(check_lines(pdf_file(clean_bodies(), clean_trailer, "%PDF-2.0\n")),
            (Lines{"6.1.2|-|The file doesn't start with a %PDF-1.0 to %PDF-1.7 header line",
                   "6.1.2|-|The file header isn't followed by a comment of four bytes above 127"}));
}

TEST(CheckFileHeader, ChangedDocumentIsJudgedByItsVersion) {
  pdf::CosDocument document = open_file(pdf_file(clean_bodies(), clean_trailer, "%PDF-1.4\n"));
  EXPECT_TRUE(preflight::check_file_header(document).comment_bad);
  // The same document is checked before and after this call. At first the missing comment line
  // counts against it; once a full rewrite is required it no longer does, and version 1.4 lies
  // within 1.0 to 1.7, so neither flag is set.
  document.require_full_rewrite();
  const preflight::FileHeaderState state = preflight::check_file_header(document);
  EXPECT_FALSE(state.header_bad);
  EXPECT_FALSE(state.comment_bad);
}

TEST(CheckPdfaDocument, FileIdentifierAndEncryption) {
  // Each trailer replaces the clean one. A null ID counts as no ID, as PDF treats a null entry as
  // absent, while one that is there but malformed (two empty strings, or a single string) gets the
  // other message. The two strings needn't be equal: <01> and <02> pass.
  const std::pair<std::string, Lines> cases[] = {
      {"/Info 7 0 R", {"6.1.3|-|The trailer has no file identifier (ID)"}},
      {"/Info 7 0 R /ID null", {"6.1.3|-|The trailer has no file identifier (ID)"}},
      {"/Info 7 0 R /ID [<> <>]", {"6.1.3|-|The file identifier (ID) in the trailer isn't two non-empty strings"}},
      {"/Info 7 0 R /ID [<01>]", {"6.1.3|-|The file identifier (ID) in the trailer isn't two non-empty strings"}},
      {"/Info 7 0 R /ID [<01> <02>]", {}},
  };
  for (const auto& [trailer, expected] : cases) {
    EXPECT_EQ(check_lines(pdf_file(clean_bodies(), trailer)), expected) << trailer;
  }
}

TEST(CheckPdfaDocument, DeviceColourAgainstTheIntent) {
  // This catalog differs from the clean one in lacking OutputIntents. Metadata is kept so that its
  // absence doesn't add a finding.
  const std::string no_intent = "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>";
  // The k operator sets a CMYK fill and "re f" paints with it, so the colour is really used.
  const std::string cmyk = stream("", "0 0 0 1 k 0 0 10 10 re f");
  const std::string no_intent_line = "6.2.3|-|Device colour is used, but there is no PDF/A output intent";
  // Two findings are expected: one for the missing intent as a whole, then one for the family
  // used. The clean page content paints in DeviceRGB, which is why that family is named.
  EXPECT_EQ(check_lines(clean_plus({{1, no_intent}})),
            (Lines{no_intent_line,
                   "6.2.4.3|-|DeviceRGB is used without a DefaultRGB colour space or an RGB PDF/A output intent"}));
  // Body 4 is replaced as well, so the RGB painting is gone and only CMYK is cited.
  EXPECT_EQ(check_lines(clean_plus({{1, no_intent}, {4, cmyk}})),
            (Lines{no_intent_line,
                   "6.2.4.3|-|DeviceCMYK is used without a DefaultCMYK colour space or a CMYK PDF/A output intent"}));
  // With the RGB intent: CMYK is refused, gray is not.
  EXPECT_EQ(check_lines(clean_plus({{4, cmyk}})),
            (Lines{"6.2.4.3|-|DeviceCMYK is used without a DefaultCMYK colour space or a CMYK PDF/A output intent"}));
  EXPECT_EQ(check_lines(clean_plus({{4, stream("", "0.5 g 0 0 10 10 re f")}})), Lines{});
  // Content that can't be decoded.
  EXPECT_EQ(check_lines(clean_plus({{4, stream("/Filter /NoSuchDecode", "data")}})),
            (Lines{"6.2.3|-|Some content could not be read for device colour"}));
}

TEST(CheckPdfaDocument, OutputIntentProfiles) {
  // The caller writes the whole OutputIntents array. Body 6 is the clean file's profile, and the
  // first extra stream becomes object 8.
  const auto with_intents = [](const std::string& intents, const std::vector<std::string>& extra = {}) {
    return check_lines(
        clean_plus({{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents " + intents + " >>"}}, extra));
  };
  const std::vector<std::uint8_t> srgb = preflight::build_srgb_profile();
  std::string scanner(srgb.begin(), srgb.end());
  // Bytes 12 to 15 of an ICC header hold the device class. The new signature has four characters
  // as well, so nothing after it moves.
  scanner.replace(12, 4, "scnr");
  // Two intents may share a profile when both refer to the same object.
  EXPECT_EQ(with_intents("[<< /S /GTS_PDFA1 /DestOutputProfile 6 0 R >> << /S /GTS_PDFX /DestOutputProfile 6 0 R >>]"),
            Lines{});
  // Object 8 holds the same bytes as the generated sRGB profile, yet it counts as different:
  // intents are compared by the object they name, not by the profile's content.
  EXPECT_EQ(with_intents("[<< /S /GTS_PDFA1 /DestOutputProfile 6 0 R >> << /S /GTS_PDFX /DestOutputProfile 8 0 R >>]",
                         {stream("/N 3", std::string(srgb.begin(), srgb.end()))}),
            (Lines{"6.2.3|-|The output intents name different destination profiles"}));
  EXPECT_EQ(with_intents("[<< /S /GTS_PDFA1 /DestOutputProfile 8 0 R >>]", {stream("/N 3", scanner)}),
            (Lines{"6.2.3|-|The PDF/A output intent's profile is of the device class scnr, not a printer or display"}));
  // A lone "x" isn't Flate data, so no usable profile comes out. The message is the one for a
  // profile too short to hold a header, and with N still 3 no DeviceRGB finding follows.
  EXPECT_EQ(with_intents("[<< /S /GTS_PDFA1 /DestOutputProfile 8 0 R >>]", {stream("/N 3 /Filter /FlateDecode", "x")}),
            (Lines{"6.2.3|-|The PDF/A output intent's profile isn't a valid ICC profile: it is shorter than an ICC "
                   "header and tag count"}));
  // The profile is RGB, with three components, but N says 4. Such an intent doesn't cover the
  // page's DeviceRGB either, so a second finding follows.
  EXPECT_EQ(with_intents("[<< /S /GTS_PDFA1 /DestOutputProfile 8 0 R >>]", {stream("/N 4", std::string(srgb.begin(), srgb.end()))}),
            (Lines{"6.2.3|-|The PDF/A output intent's profile isn't a valid ICC profile: its colour space doesn't have "
                   "N components",
                   "6.2.4.3|-|DeviceRGB is used without a DefaultRGB colour space or an RGB PDF/A output intent"}));
}

// Without an output intent, a family of device colour under a Default
// colour space of its own is device-independent colour (ISO 19005-2,
// 6.2.4.3): only the families left uncovered are cited.
TEST(CheckPdfaDocument, DefaultSpacesStandInForTheIntent) {
  const std::string no_intent = "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>";
  const std::string device = "6.2.3|-|Device colour is used, but there is no PDF/A output intent";
  const std::string gray = "6.2.4.3|-|DeviceGray is used without a DefaultGray colour space or a PDF/A output intent";
  const std::string rgb = "6.2.4.3|-|DeviceRGB is used without a DefaultRGB colour space or an RGB PDF/A output intent";
  const std::string cmyk =
      "6.2.4.3|-|DeviceCMYK is used without a DefaultCMYK colour space or a CMYK PDF/A output intent";
  struct Case {
    std::string defaults;  // the page's ColorSpace entries
    std::string content;
    Lines expected;
  };
  const std::string cal_rgb = "[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]";
  const std::string cal_gray = "[/CalGray << /WhitePoint [0.9505 1 1.089] >>]";
  // Object 6 is the profile that the clean file's output intent names, used here as an ordinary
  // colour space.
  const std::string srgb_icc = "[/ICCBased 6 0 R]";
  // The device line appears as soon as one family used has no cover, and is followed by a line for
  // that family. With DefaultRGB set, "rg" is covered but "g" is not, so the second group of rows
  // expects the device line and then gray or CMYK, never RGB.
  const Case cases[] = {
      {"/DefaultRGB " + cal_rgb, "0 0 1 rg 10 10 50 50 re f", {}},
      {"/DefaultGray " + cal_gray, "0.5 g 10 10 50 50 re f", {}},
      {"/DefaultRGB " + srgb_icc, "0 0 1 rg 10 10 50 50 re f", {}},
      // One family covered, another not.
      {"/DefaultRGB " + cal_rgb, "0 0 1 rg 0.5 g 10 10 50 50 re f", {device, gray}},
      {"/DefaultRGB " + cal_rgb, "0 0 1 rg 0 0 0 1 k 10 10 50 50 re f", {device, cmyk}},
      // A Default space of another family covers nothing.
      {"/DefaultGray " + cal_gray, "0 0 1 rg 10 10 50 50 re f", {device, rgb}},
  };
  for (const Case& c : cases) {
    // The Default spaces must be in the resources of the page whose content uses the colour, so
    // the page is written anew for each row.
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                             "/Resources << /ColorSpace << " + c.defaults + " >> >> >>";
    const auto findings = check_file(clean_plus({{1, no_intent}, {3, page}, {4, stream("", c.content)}}));
    EXPECT_EQ(finding_lines(findings), c.expected) << c.defaults << " | " << c.content;
  }
}

// Forms and patterns that resources name but content doesn't paint, or
// that nothing names, aren't used for rendering: what depends on painting
// (colour, fonts, transparency) isn't asked of them, while what any content
// of the file answers to (hexadecimal strings as written, inline images'
// filters) is, once for each stream, through forms that name each other.
TEST(CheckPdfaDocument, ContentThatIsntPainted) {
  const std::string hex_line =
      "6.1.6|-|A hexadecimal string in content has an odd number of digits, or bytes other than digits and white space";
  const std::string lzw_line = "6.1.10|-|An inline image uses LZW compression";
  // A one-pixel gray image using the short keys inline images allow: /F is the filter and /LZW the
  // short name for LZWDecode.
  const std::string lzw_image = "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G /F /LZW ID \x80 EI Q";
  const auto form = [](const std::string& entries, const std::string& data) {
    return stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + entries, data);
  };
  // The page keeps the clean content stream, body 4, so what these resources name is reachable but
  // not painted.
  const auto page_resources = [](const std::string& resources) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources " + resources + " >>";
  };
  // The first extra body is object 8 and the second is 9. <ABC> has three digits, an odd number,
  // and stands before "pop", which shows no text, so its finding comes from the way it is written.
  // Forms 8 and 9 invoke each other, so a walk that didn't remember the streams it had visited
  // would not end. The last row would break font, colour and transparency rules if painted, so its
  // empty list shows that those aren't applied.
  const struct {
    const char* name;
    std::string file;
    Lines found;
  } cases[] = {
      {"a form the page names but doesn't paint",
       clean_plus({{3, page_resources("<< /XObject << /X 8 0 R >> >>")}}, {form("", "BT ET <ABC> pop")}), {hex_line}},
      {"a tiling pattern the page names but doesn't paint",
       clean_plus({{3, page_resources("<< /Pattern << /P 8 0 R >> >>")}},
                  {stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                          "/YStep 10 /Resources << >>",
                          lzw_image)}),
       {lzw_line}},
      {"a form nothing names", clean_plus({}, {form("", lzw_image)}), {lzw_line}},
      {"forms that name each other, the page painting neither",
       clean_plus({{3, page_resources("<< /XObject << /X 8 0 R >> >>")}},
                  {form("/Resources << /XObject << /Y 9 0 R >> >>", "/Y Do"),
                   form("/Resources << /XObject << /X 8 0 R >> >>", "/X Do <ABC> pop")}),
       {hex_line}},
      {"a form the page doesn't paint, showing text in a font not embedded in CMYK and with transparency",
       clean_plus({{3, page_resources("<< /XObject << /X 8 0 R >> >>")}},
                  {form("/Group << /S /Transparency >> /Resources << /Font << /F 9 0 R >> /ExtGState << /G << /ca "
                        "0.5 >> >> >>",
                        "/G gs 0 0 0 1 k BT /F 12 Tf (Hi) Tj ET"),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}),
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(check_lines(c.file), c.found) << c.name;
}

// The glyphs of a Type 3 font are its procedures: a code shown visibly
// needs one, named by the Differences of its encoding.
TEST(CheckPdfaDocument, Type3GlyphsShownNeedProcedures) {
  // Differences starts at 65, so A (65) is /a and B (66) is /b, while C (67) gets no name.
  // CharProcs has only /b. Widths covers 65 to 67, so C has a width and is reported only for its
  // procedure.
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /b 9 0 R "
      ">> /Encoding << /Differences [65 /a /b] >> /FirstChar 65 /LastChar 67 /Widths [1000 1000 1000] /Resources << "
      ">> >>";
  // The d1 operator gives the glyph a width of 1000, the same as in Widths, so the good case has
  // no mismatch to report.
  const std::string glyph = stream("", "1000 0 0 0 1 1 d1 0 0 1 1 re f");
  const std::string missing = "6.2.11.4.1|-|A Type 3 font has no glyph procedure for a code the text shows";
  // "3 Tr" selects invisible text, which is why the A that fails in the second row passes in the
  // last.
  const struct {
    const char* shown;
    Lines found;
  } cases[] = {
      {"BT /T 12 Tf (B) Tj ET", {}},
      // A names /a, which CharProcs lacks; C has no name at all.
      {"BT /T 12 Tf (A) Tj ET", {missing}},
      {"BT /T 12 Tf (C) Tj ET", {missing}},
      // Text nothing paints draws no glyph.
      {"BT 3 Tr /T 12 Tf (A) Tj ET", {}},
  };
  for (const auto& c : cases) {
    // The font is appended before the glyph, which makes them objects 8 and 9, the numbers the
    // page and CharProcs refer to.
    const std::string file = clean_plus(
        {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /T 8 0 R >> "
             ">> >>"},
         {4, stream("", c.shown)}},
        {font, glyph});
    EXPECT_EQ(check_lines(file), c.found) << c.shown;
  }
}

TEST(CheckPdfaDocument, CatalogAndPageActions) {
  const std::string page_aa =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> "
      "/AA << /O << /S /GoTo /D [3 0 R /Fit] >> >> >>";
  // This finding carries its page number both in the page field and in the message.
  EXPECT_EQ(check_lines(clean_plus({{3, page_aa}})), (Lines{"6.5.2|1|Page 1 has additional actions"}));
  std::string catalog = clean_bodies()[0];
  // The entries go in just before the closing ">>", so the catalog's text must end with exactly
  // those two characters. The AA dictionary and the JavaScript name list are empty and still
  // reported: their presence is enough.
  catalog.insert(catalog.size() - 2,
                 " /AA << >> /Names << /JavaScript << /Names [] >> >> /AcroForm << /Fields [] /NeedAppearances true >>");
  EXPECT_EQ(check_lines(clean_plus({{1, catalog}})),
            (Lines{"6.5.2|-|The document has additional actions (/AA)",
                   "6.5.1|-|The document has document-level JavaScript",
                   "6.4.1|-|The form asks viewers to make appearances (NeedAppearances)"}));
}

TEST(CheckPdfaDocument, AnnotationOnTwoPagesGetsTheFirst) {
  std::vector<std::string> bodies = clean_bodies();
  // The vector index is the object number less one, so index 1 is the page tree. Its kids 9 to 12
  // exist only after the pushes below, whose order gives the numbers.
  bodies[1] = "<< /Type /Pages /Kids [3 0 R 9 0 R 10 0 R 11 0 R 12 0 R] /Count 5 >>";
  // The dictionary is left open so that each push can add Annots, or nothing, and close it.
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >>";
  // Flag value 6 is Hidden (2) plus Print (4), so the annotation is set to print but still fails
  // for being hidden. With no AP entry it fails the appearance rule too. Pages 2 and 5 both list
  // it, and each finding appears once, for page 2.
  bodies.push_back("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /F 6 >>");  // 8
  bodies.push_back(page + " /Annots [8 0 R] >>");                                // 9: page 2
  bodies.push_back(page + " >>");
  bodies.push_back(page + " >>");
  bodies.push_back(page + " /Annots [8 0 R] >>");  // 12: page 5
  EXPECT_EQ(check_lines(pdf_file(bodies, clean_trailer)),
            (Lines{"6.3.2|2|A Text annotation isn't set to print, or is hidden",
                   "6.3.3|2|A Text annotation has no appearance stream"}));
}

TEST(CheckPdfaDocument, LimitsAndCmaps) {
  const auto content = [](const std::string& ops) { return clean_plus({{4, stream("", ops)}}); };
  // 2147483648 is 2 to the 31st, one above the largest 32-bit integer; the next case is the
  // smallest one, which is allowed.
  EXPECT_EQ(check_lines(clean_plus({{7, "<< /Title (Clean) /N 2147483648 >>"}})),
            (Lines{"6.1.13|-|An integer is outside the 32-bit range"}));
  EXPECT_EQ(check_lines(clean_plus({{7, "<< /Title (Clean) /N -2147483648 >>"}})), Lines{});
  // The value is above zero but below 1.175 × 10⁻³⁸. It is written out in digits because PDF has
  // no exponent form, and it is an operand in page content, so the limits apply there as well as
  // in objects.
  EXPECT_EQ(check_lines(content("0.000000000000000000000000000000000000001 w")),
            (Lines{"6.1.13|-|A real number is outside ±3.403 × 10³⁸, or nonzero but within ±1.175 × 10⁻³⁸"}));
  // Two hexadecimal digits make one byte: 65536 digits are 32768 bytes, one too many, and the
  // 65534 in the next case are exactly 32767. The limit is on the decoded string, not its written
  // length.
  EXPECT_EQ(check_lines(clean_plus({{7, "<< /Title (Clean) /S <" + std::string(65536, 'a') + "> >>"}})),
            (Lines{"6.1.13|-|A string is longer than 32767 bytes"}));
  EXPECT_EQ(check_lines(clean_plus({{7, "<< /Title (Clean) /S <" + std::string(65534, 'a') + "> >>"}})), Lines{});
  // The limit holds for names used as dictionary keys, and the slash isn't counted: 128 characters
  // fail and 127 pass.
  EXPECT_EQ(check_lines(clean_plus({{7, "<< /Title (Clean) /" + std::string(128, 'n') + " 1 >>"}})),
            (Lines{"6.1.13|-|A name is longer than 127 bytes"}));
  EXPECT_EQ(check_lines(clean_plus({{7, "<< /Title (Clean) /" + std::string(127, 'n') + " 1 >>"}})), Lines{});

  // A CMap range of the two-byte codes 0 to 255 from CID 65500, and from
  // 65280; the name finding comes after the CMap one.
  const auto type0 = [](const std::string& first_cid) {
    const std::string cmap = "begincmap 1 begincidrange <0000> <00ff> " + first_cid + " endcidrange endcmap";
    return clean_plus({{7, "<< /Title (Clean) /" + std::string(128, 'n') + " 1 >>"}},
                      {"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding 9 0 R >>",
                       stream("/Type /CMap", cmap)});
  };
  // The last code, 255, maps to 65500 + 255 = 65755, so the range passes the limit although its
  // first CID doesn't.
  EXPECT_EQ(check_lines(type0("65500")), (Lines{"6.1.13|-|A CMap maps a character code to a CID above 65535",
                                                "6.1.13|-|A name is longer than 127 bytes"}));
  // Here the last CID is 65280 + 255 = 65535, exactly the limit, so only the name is left.
  EXPECT_EQ(check_lines(type0("65280")), (Lines{"6.1.13|-|A name is longer than 127 bytes"}));
}

TEST(CheckPdfaDocument, PageBoundaries) {
  const auto page = [](const std::string& boxes) {
    return clean_plus({{3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << >> " + boxes + " >>"}});
  };
  // Both limits are inclusive: 3 and 14400 pass, while 2 and 14400.5 fail. Arrays of five elements
  // aren't measured, so [0 0 1 1 1] isn't called too small. In the last row the media box is fine
  // and the crop box, one unit high, is what fails.
  const std::pair<std::string, bool> cases[] = {
      {"/MediaBox [0 0 2 500]", true},     {"/MediaBox [0 0 3 500]", false},
      {"/MediaBox [0 0 14400 3]", false},  {"/MediaBox [0 0 14400.5 500]", true},
      {"/MediaBox [0 0 612 /x 792]", false}, {"/MediaBox [0 0 1 1 1]", false},
      {"/MediaBox [0 0 612 792] /CropBox [0 0 612 1]", true},
  };
  for (const auto& [boxes, flagged] : cases) {
    const Lines lines = check_lines(page(boxes));
    EXPECT_EQ(lines == Lines{"6.1.13|1|Page 1 has a boundary smaller than 3 or larger than 14400 units"}, flagged)
        << boxes;
    // A row that isn't flagged must have no findings at all; the comparison above would also be
    // satisfied by some other finding.
    if (!flagged) {
      EXPECT_EQ(lines, Lines{}) << boxes;
    }
  }
}

// The streams differ in how the filter is written, alone or second in an array, but give the same
// clause, page and message, so they merge into one.
TEST(CheckPdfaDocument, DuplicatesDroppedByMessageClauseAndPage) {
  // Three LZW streams give one finding.
  EXPECT_EQ(check_lines(clean_plus({}, {stream("/Filter /LZWDecode", ""), stream("/Filter /LZWDecode", ""),
                                        stream("/Filter [/ASCII85Decode /LZWDecode]", "")})),
            (Lines{"6.1.7.2|-|A stream uses LZW compression"}));
}

TEST(DropXmlForbiddenCharacters, KeepsTabsAndNewLines) {
  // EF BF BE and EF BF BF are U+FFFE and U+FFFF in UTF-8, which XML forbids along with most
  // control characters. The final "e" is a literal of its own because a hex escape takes every hex
  // digit after it and would swallow it.
  EXPECT_EQ(preflight::drop_xml_forbidden_characters("a\x01\tb\nc\rd\x1f\xEF\xBF\xBE\xEF\xBF\xBF"
                                                     "e"),
            "a\tb\nc\rde");
  // C3 A9 is one allowed character in UTF-8, so bytes above 127 aren't dropped for being high.
  EXPECT_EQ(preflight::drop_xml_forbidden_characters("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(RawXmpValue, TextScan) {
  // Entities are decoded once: "&amp;lt;" gives "&lt;", not "<". An attribute may use either
  // quote, element text is trimmed, and the scan goes through rdf:Alt and rdf:li to reach the
  // text. A property element that has attributes of its own, or is never closed, gives no value.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"<x dc:title=\"A &amp;lt;\"/>", "A &lt;"},
      {"<x dc:title='B'/>", "B"},
      {"<dc:title> C </dc:title>", "C"},
      {"<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\"> D </rdf:li></rdf:Alt></dc:title>", "D"},
      {"<dc:title lang=\"x\">E</dc:title>", std::nullopt},
      {"<dc:title>F", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(preflight::raw_xmp_value(text, "dc:title"), value) << text;
}

}  // namespace
