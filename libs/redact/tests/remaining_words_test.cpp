#include "redact/remaining_words.hpp"
#include "pdf/document.hpp"
#include "fonts/type1_program.hpp"
#include "pdf/parser.hpp"
#include "redact/profile_texts.hpp"
#include "redact/shown_glyphs.hpp"

#include <pdf_testing/small_pdf.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

#include <string>
#include <vector>

namespace {

using namespace varnosta;

std::string stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

pdf::CosDocument named_document() {
  return pdf_testing::open_text(pdf_testing::make_pdf({
      // 1 catalog, 2 pages, 3 page, 4 outlines, 5 and 6 bookmarks
      "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R /Names << /EmbeddedFiles 7 0 R >> /Metadata 12 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [8 0 R 9 0 R 10 0 R 8 0 R 13 0 R] /Resources << /XObject << /Im 11 0 R "
      "/Metadata 11 0 R >> >> >>",
      "<< /First 5 0 R >>",
      "<< /Title (Memo for Ann Smith) /Next 6 0 R /First 6 0 R >>",
      "<< /Title (Intro) /Next 5 0 R >>",
      // 7: two attachments, one named after her, one whose file name is hers
      "<< /Names [(Ann Smith notes) << /F (a.txt) >> (plain) << /Type /Filespec /UF (ann smith.txt) >> (last)] >>",
      "<< /Subtype /Text /Contents (Ann Smith said so) /Rect [0 0 1 1] >>",
      "<< /Subtype /Popup /Contents (Ann Smith) >>",
      "<< /Subtype /FileAttachment /FS << /F (x.bin) /Desc (for Ann Smith) >> /T (Writer) >>",
      stream("/Type /XObject /Subtype /Image /Metadata 14 0 R", ""),
      stream("/Type /Metadata", "<x>Ann Smith</x>"),
      "<< /Subtype /FreeText /RC (<body><p>Ann</p> <p>Smith</p></body>) >>",
      stream("/Type /Metadata", "<dc:creator>Ann Smith</dc:creator>"),
  }));
}

TEST(RemainingRedactedWords, CountsWhereTheWordsStillStand) {
  const pdf::CosDocument document = named_document();
  const std::vector<std::string> removed = {"Ann Smith"};
  const redact::RemainingRedactedWords found = redact::find_remaining_redacted_words(document, removed, true);
  EXPECT_EQ(found.outline_titles, 1u);  // the cycle back to the first is visited once
  EXPECT_EQ(found.attachments, 3u);     // two names, the annotation's description
  EXPECT_EQ(found.annotations, 3u);     // the note (once), its pop-up's own text and the rich text
  EXPECT_EQ(found.other_metadata, 1u);  // the image's; the catalog's is not counted here
  EXPECT_FALSE(found.text_unknown);

  const redact::RemainingRedactedWords nothing =
      redact::find_remaining_redacted_words(document, std::vector<std::string>{"-"}, true);
  EXPECT_EQ(nothing, redact::RemainingRedactedWords{});
  const redact::RemainingRedactedWords unknown = redact::find_remaining_redacted_words(document, {}, false);
  EXPECT_TRUE(unknown.text_unknown);
  EXPECT_EQ(unknown.outline_titles, 2u);
}

// Every other place a copy of the words can live, each counted under its
// kind (a field's names under the others); the thumbnail is a picture and
// is not read as text.
TEST(RemainingRedactedWords, CountsEveryOtherPlaceByItsKind) {
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Names << /JavaScript 5 0 R /Dests 6 0 R /EmbeddedFiles 7 0 R >> "
      "/PageLabels << /Nums [0 << /P (Ann Smith-) >>] >> /AcroForm << /Fields [9 0 R 10 0 R] /NeedAppearances true >> "
      "/StructTreeRoot 11 0 R /PieceInfo << /App << /Private (Ann Smith draft) >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Annots [8 0 R 9 0 R 10 0 R] "
      "/Thumb 12 0 R >>",
      stream("", "BT /F1 9 Tf (Ann Smith) Tj ET"),
      "<< /Names [(init) << /S /JavaScript /JS (app.alert\\('Ann Smith'\\)) >>] >>",
      "<< /Names [(Ann Smith) [3 0 R /Fit] (other) [3 0 R /Fit]] >>",
      "<< /Names [(notes.txt) << /Type /Filespec /F (notes.txt) /EF << /F 13 0 R >> >>] >>",
      "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (http://x.example/?to=Ann Smith) >> >>",
      "<< /FT /Tx /T (name) /TU (Ann Smith's number) /V (Ann Smith) /Subtype /Widget /Rect [0 0 1 1] >>",
      "<< /FT /Ch /T (who) /Opt [(Bob) (Ann Smith)] /Subtype /Widget /Rect [0 0 1 1] >>",
      "<< /Type /StructTreeRoot /K << /S /Figure /Alt (photo of Ann Smith) >> >>",
      stream("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "Ann Smith"),
      stream("/Type /EmbeddedFile", "letter to Ann Smith"),
  }));
  const std::vector<std::string> removed = {"Ann Smith"};
  const redact::RemainingRedactedWords found = redact::find_remaining_redacted_words(document, removed, true);
  EXPECT_EQ(found.page_content, 1u);
  EXPECT_EQ(found.scripts, 1u);
  EXPECT_EQ(found.destinations, 1u);
  EXPECT_EQ(found.embedded_files, 1u);
  EXPECT_EQ(found.field_values, 1u);
  EXPECT_EQ(found.field_options, 1u);
  EXPECT_EQ(found.alternate_texts, 1u);
  EXPECT_EQ(found.piece_info, 1u);
  EXPECT_EQ(found.page_labels, 1u);
  EXPECT_EQ(found.other_places, 1u);  // the field's tooltip, which form lists show
  EXPECT_FALSE(found.walk_incomplete);
  EXPECT_EQ(found.links, 1u);
  EXPECT_EQ(redact::remaining_total(found), 11u);
}

// An object that holds places the walk names (a field's value, the page
// labels of the catalog) may hold the words elsewhere too: a field's rich
// value, a key of a producer's own. Those count unless the object was
// already counted for the place the walk read.
TEST(RemainingRedactedWords, OtherTextsOfObjectsWithNamedPlacesCount) {
  const std::string zeros(40, '0');
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /P (A-) >>] >> "
      "/AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >> /Legal << /Note (Ann Smith) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >>",
      "<< /FT /Tx /T (a) /V (someone) /RV (<body><p>Ann Smith</p></body>) /Subtype /Widget /Rect [0 0 1 1] >>",
      "<< /FT /Tx /T (b) /V (Ann Smith) /RV (<body><p>Ann Smith</p></body>) /Subtype /Widget /Rect [0 0 1 1] >>",
      // Tags split both words of the rich value.
      "<< /FT /Tx /T (c) /RV (<body><p><i>A</i>nn <i>Smi</i>th</p></body>) /Subtype /Widget "
      "/Rect [0 0 1 1] >>",
      // References with 40 leading zeros, an entity a document type
      // declares, references in an attribute value: all read "Ann Smith".
      "<< /FT /Tx /T (d) /RV (<body><p>&#" + zeros + "65;nn &#" + zeros + "83;mith</p></body>) /Subtype /Widget "
      "/Rect [0 0 1 1] >>",
      "<< /FT /Tx /T (e) /RV (<!DOCTYPE body [<!ENTITY n \"&#65;nn &#83;mith\">]><body><p>&n;</p></body>) "
      "/Subtype /Widget /Rect [0 0 1 1] >>",
      "<< /FT /Tx /T (f) /RV (<body><p title=\"&#65;nn &#83;mith\">ok</p></body>) /Subtype /Widget "
      "/Rect [0 0 1 1] >>",
  }));
  const std::vector<std::string> removed = {"Ann Smith"};
  const redact::RemainingRedactedWords found = redact::find_remaining_redacted_words(document, removed, true);
  EXPECT_EQ(found.field_values, 1u);
  EXPECT_EQ(found.other_places, 6u);  // the rich values of all but the second field and the catalog's note
  EXPECT_EQ(redact::remaining_total(found), 7u);
}

// Annotations no page lists still hold their texts: one reached through
// the structure tree, the note of a listed pop-up, the original of a listed
// reply. A listed annotation written directly in the page is counted once.
// The name of a file attached by an annotation no page lists counts with
// the attachments.
TEST(RemainingRedactedWords, AnnotationsNoPageListsAreCounted) {
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [6 0 R 8 0 R "
      "<< /Subtype /Square /Rect [0 0 1 1] /Contents (for Ann Smith) >>] >>",
      "<< /Type /StructTreeRoot /K [<< /S /Annot /K << /Type /OBJR /Obj 5 0 R >> >> "
      "<< /S /Annot /K << /Type /OBJR /Obj 10 0 R >> >>] >>",
      "<< /Subtype /Text /Rect [0 0 1 1] /Contents (seen by Ann Smith) >>",
      "<< /Subtype /Popup /Rect [0 0 1 1] /Parent 7 0 R >>",
      "<< /Subtype /Text /Rect [0 0 1 1] /T (Ann Smith) /Popup 6 0 R >>",
      "<< /Subtype /Text /Rect [0 0 1 1] /Contents (ok) /IRT 9 0 R >>",
      "<< /Subtype /Text /Rect [0 0 1 1] /Subj (Ann Smith) >>",
      "<< /Subtype /FileAttachment /Rect [0 0 1 1] /FS << /Type /Filespec /F (Ann Smith.txt) >> >>",
  }));
  const std::vector<std::string> removed = {"Ann Smith"};
  const redact::RemainingRedactedWords found = redact::find_remaining_redacted_words(document, removed, true);
  EXPECT_EQ(found.annotations, 4u);
  EXPECT_EQ(found.attachments, 1u);
  EXPECT_EQ(redact::remaining_total(found), 5u);
}

// A link and a jump that name their destination by a name object, as older
// producers wrote named destinations: the name holds the word. The kinds of
// an explicit destination are no text, whatever was removed.
TEST(RemainingRedactedWords, DestinationsNamedByNamesAreCounted) {
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [4 0 R 5 0 R 6 0 R] >>",
      "<< /Subtype /Link /Rect [0 0 1 1] /Dest /Ann#20Smith >>",
      "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /GoTo /D /Ann#20Smith#20notes >> >>",
      "<< /Subtype /Link /Rect [0 0 1 1] /Dest [3 0 R /Fit] /A << /S /GoTo /D [3 0 R /FitH 10] >> >>",
  }));
  const std::vector<std::string> removed = {"Ann Smith"};
  EXPECT_EQ(redact::find_remaining_redacted_words(document, removed, true).other_places, 2u);
  const std::vector<std::string> kinds = {"Fit", "FitH"};
  EXPECT_EQ(redact::remaining_total(redact::find_remaining_redacted_words(document, kinds, true)), 0u);
}

// Texts that stand beside the places the walk reads by name: an
// attachment's item data and parameters, the limits of its tree that a
// rename left behind, its related files, a file specification that is a
// bare string, the document
// information's texts in a dictionary and a stream of their own (a page's
// former content, say), a picture's Alt, and a script and an address kept
// outside any action. Each is counted under its
// kind; words that are not removed are found nowhere.
TEST(RemainingRedactedWords, TextsBesideTheNamedPlacesAreCounted) {
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 4 0 R >> "
          "/Kept << /JS (app.alert\\('Ann Smith'\\)) /URI (https://example.com/Ann Smith) >> >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [12 0 R] "
          "/Resources << /XObject << /Im 9 0 R >> >> >>",
          "<< /Kids [5 0 R] >>",
          "<< /Names [(a.txt) 6 0 R] /Limits [(a.txt) (Ann Smith)] >>",
          "<< /Type /Filespec /F (a.txt) /EF << /F 7 0 R >> /CI << /client (Ann Smith) >> "
          "/RF << /F [(a-1.txt) 8 0 R] >> >>",
          stream("/Type /EmbeddedFile /Params << /Mac << /Creator (Ann Smith) >> >>", "minutes\n"),
          stream("/Type /EmbeddedFile", "draft by Ann Smith\n"),
          stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                 "/BitsPerComponent 8 /Alt (photo of Ann Smith)",
                 "\x80"),
          "<< /Title (Minutes) /Extra << /Who (Ann Smith) >> /Note 11 0 R >>",
          stream("", "BT (Ann Smith) Tj ET"),
          "<< /Subtype /FileAttachment /Rect [0 0 1 1] /FS (Ann Smith.txt) >>",
      },
      "/Info 10 0 R"));
  const std::vector<std::string> removed = {"Ann Smith"};
  const redact::RemainingRedactedWords found =
      redact::find_remaining_redacted_words(document, removed, true);
  EXPECT_EQ(found.attachments, 2u);     // the limits, the bare string
  EXPECT_EQ(found.other_places, 2u);    // the item data, the parameters
  EXPECT_EQ(found.embedded_files, 1u);  // the related file
  EXPECT_EQ(found.other_metadata, 2u);  // the information's own dictionary and stream
  EXPECT_EQ(found.alternate_texts, 1u);
  EXPECT_EQ(found.scripts, 1u);
  EXPECT_EQ(found.links, 1u);
  EXPECT_EQ(redact::remaining_total(found), 10u);
  const std::vector<std::string> other = {"Bob Jones"};
  EXPECT_EQ(redact::remaining_total(redact::find_remaining_redacted_words(document, other, true)),
            0u);
}

// An attached file that is no plain text (here the start of a zip archive,
// as an office document is) can't be searched for the words and is counted;
// a plain text without them is not.
TEST(RemainingRedactedWords, AttachedFilesThatAreNoTextAreCounted) {
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.docx) 4 0 R (b.txt) 5 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
      "<< /Type /Filespec /F (a.docx) /EF << /F 6 0 R >> >>",
      "<< /Type /Filespec /F (b.txt) /EF << /F 7 0 R >> >>",
      stream("/Type /EmbeddedFile", std::string("PK\x03\x04\x14\x00\x08\x00", 8) + "word/document.xml"),
      stream("/Type /EmbeddedFile", "minutes of the meeting\n"),
  }));
  const std::vector<std::string> removed = {"Ann Smith"};
  const redact::RemainingRedactedWords found = redact::find_remaining_redacted_words(document, removed, true);
  EXPECT_EQ(found.embedded_files, 1u);
  EXPECT_EQ(redact::remaining_total(found), 1u);
}

// A photograph keeps the texts of the camera or the scanner in its JPEG
// file: a description in Exif, the author in XMP, a caption in Photoshop's
// block, a note in a comment segment (between the scans of a progressive
// picture too) or after the picture's end. The pixels of a picture are no
// text, whatever bytes they hold.
TEST(RemainingRedactedWords, TextsAJpegPictureCarriesAreCounted) {
  const auto segment = [](unsigned char code, const std::string& payload) {
    const std::size_t length = payload.size() + 2;
    return std::string{'\xFF', static_cast<char>(code), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           payload;
  };
  const auto jpeg = [](const std::string& segments) {
    return std::string("\xFF\xD8", 2) + segments + std::string("\xFF\xDA\x00\x02\xFF\xD9", 6);
  };
  const std::string exif = std::string("Exif\0\0MM\0*\0\0\0\x08", 14) + "Ann Smith at the desk";
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><dc:creator>Ann Smith</dc:creator>"
                          "</x:xmpmeta>";
  const std::string photoshop = std::string("Photoshop 3.0\0", 14) + "8BIM\x04\x04" + "caption: Ann Smith";
  const std::string image =
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray";
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /A 4 0 R "
      "/B 5 0 R /C 6 0 R /D 7 0 R /E 8 0 R /F 9 0 R /G 10 0 R /H 11 0 R >> >> >>",
      stream(image + " /Filter /DCTDecode", jpeg(segment(0xE1, exif))),
      stream(image + " /Filter [/DCTDecode]", jpeg(segment(0xE1, xmp))),
      stream(image + " /Filter /DCTDecode", jpeg(segment(0xED, photoshop))),
      stream(image + " /Filter /DCTDecode",
             jpeg(segment(0xE1, std::string("Exif\0\0MM\0*\0\0\0\x08", 14) + "desk"))),
      stream(image, "Ann Smith"),
      stream(image + " /Filter /DCTDecode", jpeg(segment(0xFE, "scanned for Ann Smith"))),
      stream(image + " /Filter /DCTDecode", std::string("\xFF\xD8\xFF\xDA\x00\x02\x12\xFF\x00\xFF\xD3\x34", 12) +
                                                segment(0xFE, "Ann Smith") + jpeg("")),
      stream(image + " /Filter /DCTDecode", jpeg("") + "Ann Smith"),
  }));
  const std::vector<std::string> removed = {"Ann Smith"};
  const redact::RemainingRedactedWords found = redact::find_remaining_redacted_words(document, removed, true);
  EXPECT_EQ(found.other_places, 6u);
  EXPECT_EQ(redact::remaining_total(found), 6u);
}

// A Type 1 program's encrypted part is text once decrypted (r = 55665, past
// four lead bytes), as font tools show it: its private dictionary and its
// glyph names, in binary or in hex, and whether or not the rest of the
// program takes apart; so is what a writer put after it. The charstrings'
// own data, encrypted again, is no text.
TEST(RemainingRedactedWords, TheEncryptedPartOfAType1ProgramIsSearched) {
  const std::string clear = "%!PS-AdobeFont-1.0: Probe 001.000\n/FontName /Probe def\ncurrentfile eexec\n";
  const std::string trailer = std::string(64, '0') + "\ncleartomark\n";
  const auto program = [&](const std::string& privately, bool hex, const std::string& after) {
    const std::string cipher = fonts::type1_encrypt("abcd" + privately + " mark currentfile closefile\n", 55665);
    std::string part = cipher;
    if (hex) {
      part.clear();
      for (std::size_t i = 0; i < cipher.size(); ++i) {
        part += fmt::format("{:02X}", static_cast<unsigned char>(cipher[i]));
        if (i % 32 == 31) part += '\n';
      }
    }
    return clear + part + "\n" + trailer + after;
  };
  const std::string glyphs = "/CharStrings 1 dict dup begin /.notdef 4 RD abcd ND end";
  const std::vector<std::string> programs = {
      program("dup /Private 8 dict dup begin /Notice (Ann Smith) def end " + glyphs, false, ""),
      program("dup /Private 8 dict dup begin end /CharStrings 2 dict dup begin /.notdef 4 RD abcd ND "
              "/AnnSmith 4 RD abcd ND end",
              true, ""),
      // No CharStrings: the program does not take apart.
      program("dup /Private 8 dict dup begin /Ann (Ann Smith) def end", false, ""),
      program("dup /Private 8 dict dup begin end " + glyphs, false, "% for Ann Smith\n"),
      // Only a charstring's data says it.
      program("dup /Private 8 dict dup begin end /CharStrings 1 dict dup begin /.notdef 9 RD Ann Smith ND end",
              false, ""),
  };
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
  std::string fonts_entry;
  const std::size_t first = 4;
  for (std::size_t k = 0; k < programs.size(); ++k) {
    fonts_entry += fmt::format("/F{} {} 0 R ", k, first + 2 * k);
  }
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font << " + fonts_entry +
                    ">> >> >>");
  for (std::size_t k = 0; k < programs.size(); ++k) {
    objects.push_back(fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Probe /FontDescriptor << /Type "
                                  "/FontDescriptor /FontName /Probe /Flags 32 /FontFile {} 0 R >> >>",
                                  first + 2 * k + 1));
    objects.push_back(stream(fmt::format("/Length1 {}", clear.size()), programs[k]));
  }
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(objects));
  const std::vector<std::string> removed = {"Ann Smith"};
  const redact::RemainingRedactedWords found = redact::find_remaining_redacted_words(document, removed, true);
  EXPECT_EQ(found.other_places, 4u);
  EXPECT_EQ(redact::remaining_total(found), 4u);
}

// An ICC profile's texts (an ASCII description, a localised record in
// UTF-16BE) and the names a writer gave resources and appearance states
// are what a colour tool or an object listing shows: counted. A profile
// whose bytes say nothing is not, nor is the standard off state.
TEST(RemainingRedactedWords, ProfileTextsAndChosenNamesAreCounted) {
  const auto profile = [](const std::string& tags) {
    return std::string(128, '\0') + std::string("\0\0\0\x01" "desc\0\0\0\x90\0\0\0\x40", 16) + tags;
  };
  const std::string ascii = profile(std::string("desc\0\0\0\0\0\0\0\x0f", 12) + "Prova Ann Smith" + std::string(8, '\x01'));
  std::string utf16 = std::string("mluc\0\0\0\0\0\0\0\x01\0\0\0\x0c" "ptBR\0\0\0\x12\0\0\0\x1c", 28);
  for (const char c : std::string("Ann Smith")) utf16 += std::string{'\0', c};
  const std::string icc = "/N 1 /Alternate /DeviceGray";
  const std::string image = "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8";
  const auto image_in = [&](int profile_object) {
    return stream(image + fmt::format(" /ColorSpace [/ICCBased {} 0 R]", profile_object), "x");
  };
  const std::string form = stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [10 0 R 11 0 R] /Resources << /XObject << /A 4 0 R "
      "/B 5 0 R /C 6 0 R >> /ExtGState 12 0 R >> >>",
      image_in(7),
      image_in(8),
      image_in(9),
      stream(icc, ascii),
      stream(icc, profile(utf16)),
      stream(icc, profile(std::string("desc\0\0\0\0\0\0\0\x05", 12) + "Prova")),
      "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /AS /AnnSmith /AP << /N << /AnnSmith 13 0 R /Off 13 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /AS /Off /AP << /N 13 0 R /D << /On 13 0 R /Off 13 0 R >> >> >>",
      "<< /AnnSmith << /Type /ExtGState /CA 1 >> >>",
      form,
  }));
  const std::vector<std::string> removed = {"Ann Smith"};
  const redact::RemainingRedactedWords found = redact::find_remaining_redacted_words(document, removed, true);
  // Two profiles, the widget (its state and its appearance's name), the
  // graphics state's name.
  EXPECT_EQ(found.other_places, 4u);
  EXPECT_EQ(redact::remaining_total(found), 4u);
}

// A profile that can't be decoded may hold the word: the count says its
// reading is not whole instead of finding nothing.
TEST(RemainingRedactedWords, AProfileThatCannotBeReadLeavesTheCountNotWhole) {
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /A 4 0 R >> >> >>",
      stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/ICCBased 5 0 R]",
             "x"),
      stream("/N 1 /Alternate /DeviceGray /Filter /NoSuchDecode", "Ann Smith"),
  }));
  const std::vector<std::string> removed = {"Ann Smith"};
  const redact::RemainingRedactedWords found = redact::find_remaining_redacted_words(document, removed, true);
  EXPECT_TRUE(found.unreadable_parts);
  EXPECT_FALSE(found.walk_incomplete);
}

TEST(IccProfileTexts, RunsOfTextInEitherForm) {
  const std::string bytes = std::string("\x01\x02" "Perfil\x03" "\0J\0o\0\xe3\0o\x05\x06", 20);
  const auto texts = redact::icc_profile_texts(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Perfil"), texts.end()) << testing::PrintToString(texts);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Jo\xC3\xA3o"), texts.end()) << testing::PrintToString(texts);
}

// Pages that show the words from codes that are not their letters are
// each counted, however many pages there are and wherever they stand; a
// page whose content can't be read leaves the count incomplete.
TEST(RemainingRedactedWords, PagesShowingTheWordsFromOtherCodesAreCountedOnEveryPage) {
  // Codes 65 to 73 draw "Ann Smith", 74 to 82 "Bob Jones".
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences "
      "[65 /A /n /n /space /S /m /i /t /h /B /o /b /space /J /o /n /e /s] >> >>";
  const auto many_pages = [&](int pages, int unreadable) {
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 612 792] >>",
        font,
    };
    for (int p = 0; p < pages; ++p) {
      bodies.push_back("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                       std::to_string(5 + 2 * p) + " 0 R >>");
      if (p == unreadable) {
        bodies.push_back(stream("/Filter /FlateDecode", "not deflated"));
      } else {
        bodies.push_back(stream("", p % 3 == 0 ? "BT /F1 12 Tf 72 700 Td (ABCDEFGHI) Tj ET"
                                               : "BT /F1 12 Tf 72 700 Td (JKLMNOPQR) Tj ET"));
      }
    }
    return pdf_testing::open_text(pdf_testing::make_pdf(bodies, ""));
  };
  const std::vector<std::string> removed = {"Ann Smith"};
  struct Case {
    int pages;
    int unreadable;  // none past the pages
    std::uint64_t shown;
  };
  for (const Case& c : {Case{1, 1, 1}, Case{2, 2, 1}, Case{40, 40, 14}, Case{40, 22, 14}, Case{40, 0, 13}}) {
    const redact::RemainingRedactedWords found =
        redact::find_remaining_redacted_words(many_pages(c.pages, c.unreadable), removed, true);
    EXPECT_EQ(found.page_content, c.shown) << c.pages << " pages, " << c.unreadable;
    EXPECT_EQ(found.walk_incomplete, c.unreadable < c.pages) << c.pages << " pages, " << c.unreadable;
  }
}

// The look of a comment no reader shows (flagged Hidden or NoView) is read
// with the comments, once a comment, whether its bytes or only its glyphs
// say the words, and so are the forms only it draws; a look a shown
// annotation draws too, a form a page names, a shown comment's and a hidden
// widget's look stay page content.
TEST(RemainingRedactedWords, HiddenCommentsLooksCountAsComments) {
  // Codes 65 to 73 draw "Ann Smith".
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
      "/Differences "
      "[65 /A /n /n /space /S /m /i /t /h] >> >>";
  const std::string plain = "BT /F1 10 Tf 2 5 Td (Ann Smith) Tj ET";
  const std::string coded = "BT /F1 10 Tf 2 5 Td (ABCDEFGHI) Tj ET";
  const auto look = [&](const std::string& data) {
    return stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 3 0 R >> >>",
        data);
  };
  struct Case {
    const char* what;
    std::string annotations;  // objects 6 and 7, 7 unlisted unless named
    std::string data;         // object 5, the look 6 draws
    bool second_listed;
    std::uint64_t comments;
    std::uint64_t content;
    std::string page_resources = "<< >>";
  };
  const Case cases[] = {
      {"hidden", "<< /Subtype /Text /F 2 /Rect [0 0 9 9] /AP << /N 5 0 R >> >>", plain, false, 1,
       0},
      {"no view, other codes", "<< /Subtype /Square /F 32 /Rect [0 0 9 9] /AP << /N 5 0 R >> >>",
       coded, false, 1, 0},
      {"hidden, two states",
       "<< /Subtype /Text /F 2 /Rect [0 0 9 9] /AP << /N 5 0 R /D 8 0 R >> >>", plain, false, 1, 0},
      {"hidden, shared with a shown one",
       "<< /Subtype /Text /F 2 /Rect [0 0 9 9] /AP << /N 5 0 R >> >>", plain, true, 0, 1},
      {"shown", "<< /Subtype /FreeText /Rect [0 0 9 9] /AP << /N 5 0 R >> >>", plain, false, 0, 1},
      {"hidden widget", "<< /Subtype /Widget /F 2 /Rect [0 0 9 9] /AP << /N 5 0 R >> >>", plain,
       false, 0, 1},
      // Its look draws form 5 through form 9.
      {"hidden, drawn through a form",
       "<< /Subtype /Text /F 2 /Rect [0 0 9 9] /AP << /N 9 0 R >> >>", plain, false, 1, 0},
      // The form stays the page's; the comment still draws the words.
      {"hidden, through a form a page names",
       "<< /Subtype /Text /F 2 /Rect [0 0 9 9] /AP << /N 9 0 R >> >>", plain, false, 1, 1,
       "<< /XObject << /X 5 0 R >> >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string annots = c.second_listed ? "[6 0 R 7 0 R]" : "[6 0 R]";
    const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
            font,
            "<< /Type /Page /Parent 2 0 R /Resources " + c.page_resources + " /Annots " + annots +
                " >>",
            look(c.data),
            c.annotations,
            "<< /Subtype /Square /Rect [0 0 9 9] /AP << /N 5 0 R >> >>",
            look(c.data),
            stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /XObject << /X "
                   "5 0 R >> >>",
                   "/X Do"),
        },
        ""));
    const redact::RemainingRedactedWords found = redact::find_remaining_redacted_words(
        document, std::vector<std::string>{"Ann Smith"}, true);
    EXPECT_EQ(found.annotations, c.comments);
    EXPECT_EQ(found.page_content, c.content);
  }
}

// A word of two letters drawn a glyph a text object, the letters apart by
// less than 0.4 em, is read as the word by the readers that lay out lines,
// in whichever order the content draws them; half an em apart, or on two
// lines, it is two letters.
TEST(RemainingRedactedWords, PagesShowingTheWordsLetterSpacedCount) {
  const auto page = [](const std::string& content) {
    return pdf_testing::open_text(pdf_testing::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
            "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R "
            ">>",
            stream("", content),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        },
        ""));
  };
  // "L" is 0.556 em wide: at 12 points it ends at 78.672.
  const auto letters = [](double gap) {
    return "BT /F1 12 Tf 72 700 Td (L) Tj ET BT /F1 12 Tf " + std::to_string(78.672 + gap * 12) +
           " 700 Td (i) Tj ET";
  };
  // The same drawn from the second letter, or the second a line lower.
  const auto from_the_end = [](double gap, int drop) {
    return "BT /F1 12 Tf " + std::to_string(78.672 + gap * 12) + " " + std::to_string(700 - drop) +
           " Td (i) Tj ET BT /F1 12 Tf 72 700 Td (L) Tj ET";
  };
  struct Case {
    std::string content;
    std::uint64_t shown;
  };
  const Case cases[] = {
      {letters(0.25), 1},
      {letters(0.38), 1},
      {letters(0.5), 0},
      {"BT /F1 12 Tf 72 700 Td (Li) Tj ET", 1},
      // Drawn from the second letter:
      {from_the_end(0.25, 0), 1},   // read "Li" as it stands
      {from_the_end(0.38, 0), 1},   // the same
      {from_the_end(0.5, 0), 0},    // "L i"
      {from_the_end(0.25, 14), 0},  // two lines
  };
  const std::vector<std::string> removed = {"Li"};
  for (const Case& c : cases) {
    EXPECT_EQ(redact::find_remaining_redacted_words(page(c.content), removed, true).page_content,
              c.shown)
        << c.content;
  }
}

// The matcher's budget is spent in document order: what a long bookmark
// title cost before the pages leaves less for them, and the pages it no
// longer pays for count as showing the words, however early their glyphs
// were read and matched.
TEST(RemainingRedactedWords, PagesTheBudgetLeftByEarlierPlacesCannotPayForCount) {
  // Codes 74 to 82 draw "Bob Jones", which was not removed.
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences "
      "[74 /B /o /b /space /J /o /n /e /s] >> >>";
  constexpr int pages = 40;
  const auto document = [&](std::size_t title_length) {
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(6 + 2 * p) + " 0 R ";
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 612 792] >>",
        font,
        "<< /First 5 0 R /Last 5 0 R >>",
        "<< /Title (" + std::string(title_length, 'x') + ") /Parent 4 0 R >>",
    };
    for (int p = 0; p < pages; ++p) {
      bodies.push_back("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                       std::to_string(7 + 2 * p) + " 0 R >>");
      bodies.push_back(stream("", "BT /F1 12 Tf 72 700 Td (JKLMNOPQR) Tj ET"));
    }
    return pdf_testing::open_text(pdf_testing::make_pdf(bodies, ""));
  };
  // Many removed words make every text cost much.
  std::vector<std::string> removed;
  for (int i = 0; i < 3000; ++i) {
    std::string word = "wq";
    for (int n = i, d = 0; d < 6; ++d, n /= 26) word.push_back(static_cast<char>('a' + n % 26));
    removed.push_back(word);
  }
  const redact::RemainingRedactedWords unspent = redact::find_remaining_redacted_words(document(1), removed, true);
  EXPECT_EQ(redact::remaining_total(unspent), 0u);
  const redact::RemainingRedactedWords spent = redact::find_remaining_redacted_words(document(4500), removed, true);
  // The title was paid for; the raw reading of the pages' content too (it
  // would count whole pages); the glyphs of the last pages were not.
  EXPECT_EQ(spent.outline_titles, 0u);
  EXPECT_GT(spent.page_content, 0u);
  EXPECT_LT(spent.page_content, static_cast<std::uint64_t>(pages));
  EXPECT_FALSE(spent.walk_incomplete);
  // The same answer every time.
  const redact::RemainingRedactedWords again = redact::find_remaining_redacted_words(document(4500), removed, true);
  EXPECT_EQ(again.page_content, spent.page_content);
}

// A reading of the pages made early, of an earlier state of the document,
// stands only where every page reads as it did then: a change to the font
// the pages share, to one page's content or to the words has the pages read
// again, and the answer is always the one a fresh reading gives. (The early
// reading runs on threads where the process may use three processors or
// more; with fewer, every page is read again anyway.)
TEST(RemainingRedactedWords, AnEarlyReadingOfThePagesStandsOnlyWherePagesReadAsTheyDid) {
  // Codes 65 to 73 draw "Bob Jones" as the file has it; the other font
  // draws "Ann Smith" from them.
  const auto font = [](const std::string& names) {
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
           "/Differences [65 " +
           names + "] >> >>";
  };
  const std::string bob = font("/B /o /b /space /J /o /n /e /s");
  const std::string ann = font("/A /n /n /space /S /m /i /t /h");
  constexpr int pages = 40;
  const auto content = [](int page) { return static_cast<std::uint32_t>(6 + 2 * page); };
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(5 + 2 * p) + " 0 R ";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
          " /MediaBox [0 0 612 792] >>",
      bob,
      "<< /Title (draft) >>",
  };
  for (int p = 0; p < pages; ++p) {
    bodies.push_back(
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
        std::to_string(content(p)) + " 0 R >>");
    bodies.push_back(stream("", "BT /F1 12 Tf 72 700 Td (ABCDEFGHI) Tj ET"));
  }
  const pdf::CosDocument original =
      pdf_testing::open_text(pdf_testing::make_pdf(bodies, "/Info 4 0 R"));
  const auto parse = [](const std::string& text) {
    pdf::CosLexer lexer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    auto parsed = pdf::parse_object(lexer);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : pdf::CosObject{};
  };
  const auto drawing = [](const std::string& codes) {
    const std::string data = "BT /F1 12 Tf 72 700 Td (" + codes + ") Tj ET";
    return pdf::CosObject::stream(
        pdf::new_stream(pdf::CosDictionary{}, pdf::ByteBuffer(data.begin(), data.end())));
  };
  const auto with = [](pdf::CosDocument document, std::uint32_t number,
                       const pdf::CosObject& object) {
    EXPECT_TRUE(pdf::replace_object(document, number, 0, object));
    return document;
  };
  // The other font, and every page but the seventh drawing codes that
  // spell no removed word.
  pdf::CosDocument seventh = with(original, 3, parse(ann));
  for (int p = 0; p < pages; ++p) {
    if (p != 6) seventh = with(std::move(seventh), content(p), drawing("BB"));
  }
  const pdf::CosDocument none = with(seventh, content(6), drawing("BB"));
  const std::vector<std::string> removed = {"Ann Smith"};
  struct Case {
    const char* what;
    const pdf::CosDocument& early;  // the state read early
    pdf::CosDocument now;
    std::vector<std::string> words;
    std::uint64_t shown;
  };
  const Case cases[] = {
      {"unchanged", original, original, removed, 0},
      {"the document's information, which no page reads", original,
       with(original, 4, parse("<< /Title (x) >>")), removed, 0},
      {"the font every page shares", original, with(original, 3, parse(ann)), removed, pages},
      {"other words", original, original, {"Bob Jones"}, pages},
      {"the seventh page's content, now without the word", seventh, none, removed, 0},
      {"the seventh page's content, now with the word", none, seventh, removed, 1},
  };
  for (const Case& c : cases) {
    // Two threads read early, so the reuse is tried on any machine.
    const redact::EarlyShownPages early = redact::read_shown_pages_early(c.early, removed, true, 2);
    ASSERT_TRUE(early) << c.what;
    const redact::RemainingRedactedWords taken =
        redact::find_remaining_redacted_words(c.now, c.words, true, early.get());
    EXPECT_EQ(taken.page_content, c.shown) << c.what;
    EXPECT_EQ(taken, redact::find_remaining_redacted_words(c.now, c.words, true)) << c.what;
  }
  // Texts of an earlier state (a search's reading of the document before
  // the batch) stand for a page only where it reads as it did there: texts
  // made up to show the words, or to show nothing, tell which pages took
  // them; the real texts give what a fresh reading gives.
  const auto earlier_of = [&](const pdf::CosDocument& document, const char* forged) {
    auto earlier =
        std::make_shared<redact::EarlierShownPages>(redact::EarlierShownPages{document, {}});
    for (int p = 0; p < pages; ++p) {
      redact::ShownPageTexts texts;
      if (forged != nullptr) {
        texts.drawn = {forged, forged, std::nullopt};
      } else {
        auto glyphs = redact::list_shown_glyphs(document, static_cast<std::uint64_t>(p));
        EXPECT_TRUE(glyphs);
        if (glyphs) texts = redact::shown_page_texts(*glyphs);
      }
      earlier->pages.emplace(p, std::move(texts));
    }
    return earlier;
  };
  struct Earlier {
    const char* what;
    const pdf::CosDocument& early;  // the state the texts were read of
    const pdf::CosDocument& now;
    std::vector<std::string> words;
    std::uint64_t forged_shows, forged_nothing;
  };
  const pdf::CosDocument shared_font = with(original, 3, parse(ann));
  const pdf::CosDocument information = with(original, 4, parse("<< /Title (x) >>"));
  const Earlier earlier_cases[] = {
      {"unchanged", original, original, removed, pages, 0},
      {"the document's information, which no page reads", original, information, removed, pages, 0},
      {"the font every page shares", original, shared_font, removed, pages, pages},
      {"the seventh page's content, now without the word", seventh, none, removed, pages - 1, 0},
      {"the seventh page's content, now with the word", none, seventh, removed, pages, 1},
  };
  for (const Earlier& c : earlier_cases) {
    const redact::RemainingRedactedWords fresh =
        redact::find_remaining_redacted_words(c.now, c.words, true);
    for (const std::size_t threads : {1, 2}) {
      const auto count = [&](std::shared_ptr<const redact::EarlierShownPages> earlier) {
        const redact::EarlyShownPages early =
            redact::read_shown_pages_early(c.now, c.words, true, threads, std::move(earlier));
        EXPECT_TRUE(early) << c.what;
        return redact::find_remaining_redacted_words(c.now, c.words, true, early.get());
      };
      EXPECT_EQ(count(earlier_of(c.early, nullptr)), fresh)
          << c.what << ", " << threads << " threads";
      EXPECT_EQ(count(earlier_of(c.early, "Ann Smith")).page_content, c.forged_shows)
          << c.what << ", " << threads << " threads";
      EXPECT_EQ(count(earlier_of(c.early, "x")).page_content, c.forged_nothing)
          << c.what << ", " << threads << " threads";
    }
  }
  // Nothing to read the pages for: no early reading.
  EXPECT_FALSE(redact::read_shown_pages_early(original, std::vector<std::string>{"-"}, true));
  EXPECT_FALSE(redact::read_shown_pages_early(original, {}, false));
}

// An address says what a browser decodes of it, a script what its string
// escapes make; escapes that make no UTF-8 stay as they are written.
TEST(RemainingRedactedWords, EscapedAddressesAndScriptsAreCounted) {
  const auto document = [](const std::string& uri, const std::string& js) {
    return pdf_testing::open_text(pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /JavaScript /JS (" + js + ") >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /URI /URI (" + uri + ") >> >>",
    }));
  };
  struct Case {
    const char *uri, *js;
    std::uint64_t links, scripts;
  };
  // The strings are PDF literals: "\\" is one backslash.
  for (const Case& c : {
           Case{"https://x.example/?c=Jo%C3%A3o%20Concei%C3%A7%C3%A3o", "app.alert\\(1\\)", 1, 0},
           Case{"https://x.example/Jo%C3%A3o+Concei%C3%A7%C3%A3o", "", 1, 0},
           // Latin-1 escapes make no UTF-8: a browser shows "Jo%E3o".
           Case{"https://x.example/?c=Jo%E3o%20Concei%E7%E3o", "", 0, 0},
           Case{"javascript:app.alert\\('Jo\\\\u00e3o Concei\\\\u00e7\\\\u00e3o'\\)", "", 1, 0},
           Case{"https://x.example/", "var a='Jo\\\\u00e3o Concei\\\\u00e7\\\\u00e3o'", 0, 1},
           Case{"https://x.example/", "a=\"\\\\ud83d\\\\ude00 Jo\\\\xe3o Concei\\\\xe7\\\\xe3o\"",
                0, 1},
           Case{"https://x.example/", "a=`Jo\\\\u{e3}o Concei\\\\u{E7}\\\\u{0000e3}o`", 0, 1},
           Case{"https://x.example/", "a='Jo\\\\343o Concei\\\\347\\\\343o'", 0, 1},
       }) {
    const redact::RemainingRedactedWords found = redact::find_remaining_redacted_words(
        document(c.uri, c.js), std::vector<std::string>{"João Conceição"}, true);
    EXPECT_EQ(found.links, c.links) << c.uri;
    EXPECT_EQ(found.scripts, c.scripts) << c.js;
    EXPECT_FALSE(found.walk_incomplete);
  }
}

// A stream no filter decodes is told apart from the search's limits.
TEST(RemainingRedactedWords, UndecodableStreamsAreUnreadableNotALimit) {
  const auto document = [](const std::string& filter) {
    return pdf_testing::open_text(pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /Kept 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        stream(filter, "Ann Smith"),
    }));
  };
  const std::vector<std::string> removed = {"Ann Smith"};
  const redact::RemainingRedactedWords plain =
      redact::find_remaining_redacted_words(document(""), removed, true);
  EXPECT_EQ(plain.other_places, 1u);
  EXPECT_FALSE(plain.unreadable_parts);
  for (const char* filter : {"/Filter /NoSuchDecode", "/Filter [/FlateDecode /NoSuchDecode]"}) {
    const redact::RemainingRedactedWords found =
        redact::find_remaining_redacted_words(document(filter), removed, true);
    EXPECT_TRUE(found.unreadable_parts) << filter;
    EXPECT_FALSE(found.walk_incomplete) << filter;
  }
}

TEST(DocumentKeySearch, NameMapKeysAreNotCounted) {
  const pdf::CosDocument document = named_document();
  const std::vector<std::string> wanted = {"Metadata", "Title", "Missing"};
  const auto result = redact::search_document_keys(document, wanted);
  ASSERT_TRUE(result);
  // The catalog's and the image's Metadata; the XObject map's key of that
  // name is not counted. Both bookmarks have a Title.
  EXPECT_EQ(result->counts, (std::vector<std::uint64_t>{2, 2, 0}));

  std::string nested = "1";
  for (int i = 0; i < 70; ++i) nested = "[" + nested + "]";
  const pdf::CosDocument deep =
      pdf_testing::open_text(pdf_testing::make_pdf({"<< /Type /Catalog /Deep " + nested + " >>"}));
  const auto refused = redact::search_document_keys(deep, wanted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, redact::RedactionErrorKind::NestingTooDeep);
}

}  // namespace
