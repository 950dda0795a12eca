/*
 * Builds small PDF files as text, walks them for hidden information and compares the reported
 * places with what was planted. One large fixture, every_place, serves the tests of counting,
 * reading, removing and limits; narrower documents cover loops, entries of other programs, usage
 * rights and XFA packets. A walk yields a list of places, which the helpers count by kind, search
 * or turn into text. The removal tests for that fixture and for other programs' entries go on
 * through remove_places, a save and a second opening, so that they judge the written file. The
 * last test calls the XFA script finder directly on text.
 */
#include "redact/document_walk.hpp"

#include "content/pages.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/full_save.hpp"

#include <pdf_testing/small_pdf.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace varnosta;
using redact::DocumentPlace;
using redact::HiddenInfoCategory;
using redact::PlaceKind;
using redact::PlaceRole;

// Length is taken from the data, so a fixture's text can be edited without counting bytes by hand.
// The line break before endstream is not part of that length. An empty dict gives a stream
// dictionary with nothing but its Length.
std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Holds three things that count as XFA scripts: the script of the click event, the submit of the
// exit event and the script directly under the subform. The click event's script comes first, and
// the reading test relies on that order.
const std::string xfa_packet =
    "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template><subform><field name=\"a\"><event "
    "activity=\"click\">"
    "<script contentType=\"application/x-javascript\">xfa.host.messageBox(\"hi\")</script></event>"
    "<event activity=\"exit\"><submit target=\"http://example.com/send\"/></event></field>"
    "<script>secondScript()</script></subform></template></xdp:xdp>";

// A file with a script, an action or an embedded file in each place where
// one can live (the trailer among them), and the texts that hang beside
// them.
std::string every_place() {
  // An object's number is its position in this list, starting at 1, and the references inside the
  // strings are written by hand to match. Inserting an object anywhere but at the end shifts those
  // after it and breaks their references; the numbers in the comments mark the count. The second
  // argument holds the extra trailer entries.
  return pdf_testing::make_pdf(
      {
          // 1
          "<< /Type /Catalog /Pages 2 0 R /Names 8 0 R /AcroForm 14 0 R /Outlines 17 0 R "
          "/StructTreeRoot 19 0 R "
          "/PageLabels << /Nums [0 << /S /D /P (Secret-) >> 1 << /P (Annex) >>] >> "
          "/OpenAction << /S /JavaScript /JS (open\\(\\)) >> >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
          // 3: the first page, its thumbnail, a font, a property list and six annotations.
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Thumb 6 0 R "
          "/Resources << /Font << /F1 7 0 R >> /Properties << /MC0 << /ActualText (hidden words) "
          ">> >> >> "
          "/Annots [9 0 R 10 0 R 11 0 R 12 0 R 13 0 R << /Subtype /Text /Rect [0 0 1 1] /Contents "
          "(direct note) "
          "/A << /S /JavaScript /JS (note\\(\\)) >> >>] >>",
          // 4: the second page, with a page action, the field and a square.
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [15 0 R 16 0 R] "
          "/AA << /O << /S /JavaScript /JS (open2\\(\\)) >> >> >>",
          stream("", "BT /F1 12 Tf 10 10 Td (x) Tj ET"),
          stream("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x"),
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 21 0 R >>",
          // 8
          "<< /EmbeddedFiles << /Names [(a.txt) 22 0 R] >> "
          "/JavaScript << /Names [(init) << /S /JavaScript /JS (init\\(\\)) >>] >> "
          "/Renditions << /Names [(clip) << /Type /Rendition /S /MR /C << /Type /MediaClip /S /MCD "
          "/D 23 0 R >> >>] >> "
          "/AlternatePresentations << /Names [(show) << /Type /SlideShow /Subtype /Embedded "
          "/Resources << /Names [(s1) 24 0 R] >> /StartResource (s1) >>] >> "
          "/Dests << /Names [(chapter) [3 0 R /Fit]] >> >>",
          // 9 to 13: screen, 3D, RichMedia, movie, link.
          "<< /Type /Annot /Subtype /Screen /Rect [0 0 10 10] /A << /S /Rendition /OP 0 /JS "
          "(play\\(\\)) "
          "/R << /Type /Rendition /S /MR /C << /Type /MediaClip /S /MCD /D 25 0 R >> >> >> >>",
          "<< /Type /Annot /Subtype /3D /Rect [0 0 10 10] /3DD 26 0 R >>",
          "<< /Type /Annot /Subtype /RichMedia /Rect [0 0 10 10] /RichMediaContent << /Assets << "
          "/Names [(movie.swf) "
          "27 0 R] >> >> >>",
          "<< /Type /Annot /Subtype /Movie /Rect [0 0 10 10] /Movie << /F 28 0 R >> >>",
          "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI "
          "(http://example.com/secret) >> >>",
          // 14
          "<< /Fields [15 0 R] /XFA 29 0 R >>",
          "<< /Type /Annot /Subtype /Widget /FT /Ch /T (choice) /V (Alice) /Opt [(Alice) (Bob)] "
          "/Rect [0 0 10 10] "
          "/P 4 0 R >>",
          "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /A << /S /JavaScript /JS "
          "(square\\(\\)) >> >>",
          // 17
          "<< /First 18 0 R /Last 18 0 R /Count 1 >>",
          "<< /Title (Bookmark) /Parent 17 0 R /A << /S /URI /URI (http://example.com) >> >>",
          "<< /Type /StructTreeRoot /K << /S /Figure /Alt (a picture) /Pg 3 0 R >> >>",
          "<< /Author (someone) /Title (secret) >>",
          // 21
          stream("",
                 "/CIDInit /ProcSet findresource begin 1 begincodespacerange <00> <FF> "
                 "endcodespacerange end"),
          "<< /Type /Filespec /F (a.txt) /EF << /F 30 0 R >> >>",
          "<< /Type /Filespec /F (clip.mp4) /EF << /F 30 0 R >> >>",
          "<< /Type /Filespec /F (s1.jpg) /EF << /F 30 0 R >> >>",
          "<< /Type /Filespec /F (play.mp4) /EF << /F 30 0 R >> >>",
          // 26
          stream("/Type /3D /Subtype /U3D /OnInstantiate 31 0 R", "U3D"),
          "<< /Type /Filespec /F (movie.swf) /EF << /F 30 0 R >> >>",
          "<< /Type /Filespec /F (m.mov) /EF << /F 30 0 R >> >>",
          stream("", xfa_packet),
          stream("/Type /EmbeddedFile", "hello"),
          // 31
          stream("", "host.alert('3d')"),
      },
      "/Info 20 0 R /Zzz << /S /JavaScript /JS (trailer\\(\\)) >> /AppNote (kept by a program)");
}

// Both counts start at zero, so a default Tally stands for a kind that was not reported, and the
// defaulted comparison lets whole maps of tallies be compared at once.
struct Tally {
  std::uint64_t items = 0;
  std::uint64_t contents = 0;
  friend bool operator==(const Tally&, const Tally&) = default;
};

// A kind enters the map only when a place of that kind is met. Comparing the result with a full
// map therefore also fails on a kind nobody expected, not just on a wrong count.
std::map<PlaceKind, Tally> tally(const std::vector<DocumentPlace>& places) {
  std::map<PlaceKind, Tally> out;
  for (const DocumentPlace& p : places) {
    if (p.role == PlaceRole::Item) {
      ++out[p.kind].items;
    } else {
      ++out[p.kind].contents;
    }
  }
  return out;
}

// The pointer leads into the caller's vector, so that vector has to outlive it; passing a
// temporary would leave it dangling. When several places share the kind, the order of the walk
// decides which one is returned.
const DocumentPlace* first_of(const std::vector<DocumentPlace>& places, PlaceKind kind) {
  for (const DocumentPlace& p : places) {
    if (p.kind == kind) return &p;
  }
  return nullptr;
}

// Each call starts with a fresh decode budget, so reading one place takes nothing from the next. A
// missing place or a failed read comes back as text in parentheses, which makes the comparison
// fail with the reason in its message instead of crashing.
std::string text_of(const pdf::CosDocument& document, const DocumentPlace* place) {
  if (place == nullptr) return "(no place)";
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto text = redact::place_text(document, *place, budget);
  return text ? *text : "(" + text.error().text() + ")";
}

TEST(DocumentWalk, FindsEveryPlaceWithItsCategory) {
  const pdf::CosDocument document = pdf_testing::open_text(every_place());
  const redact::DocumentWalk walk = redact::walk_document(document);
  // A walk that stopped at a limit would report only some of the places, and the counts below
  // would then mean nothing.
  ASSERT_TRUE(walk.complete());
  // Embedded files inside an attachment, a rendition or a presentation are
  // part of it; those of a screen's action, a RichMedia asset or a movie
  // are attachments of their own.
  const std::map<PlaceKind, Tally> expected = {
      {PlaceKind::InfoEntry, {2, 0}},
      {PlaceKind::PageLabel, {2, 0}},
      {PlaceKind::EmbeddedFileEntry, {1, 0}},
      {PlaceKind::EmbeddedFile, {3, 3}},
      {PlaceKind::Rendition, {1, 0}},
      {PlaceKind::AlternatePresentation, {1, 0}},
      {PlaceKind::AttachmentName, {0, 6}},
      {PlaceKind::Comment, {2, 0}},
      {PlaceKind::CommentText, {0, 1}},
      {PlaceKind::FieldValue, {0, 1}},
      {PlaceKind::FieldOptions, {0, 1}},
      {PlaceKind::XfaPacket, {0, 1}},
      {PlaceKind::StructureText, {0, 1}},
      {PlaceKind::MarkedContentText, {0, 1}},
      {PlaceKind::ToUnicode, {0, 1}},
      {PlaceKind::OutlineItem, {1, 0}},
      {PlaceKind::OutlineTitle, {0, 1}},
      {PlaceKind::NamedDestination, {0, 1}},
      {PlaceKind::Link, {1, 0}},
      {PlaceKind::OpenAction, {1, 0}},
      {PlaceKind::AdditionalActions, {1, 0}},
      {PlaceKind::DocumentScript, {1, 0}},
      {PlaceKind::OutlineAction, {1, 0}},
      {PlaceKind::AnnotationAction, {3, 0}},
      {PlaceKind::ActionText, {0, 9}},
      {PlaceKind::ThreeDScript, {1, 0}},
      {PlaceKind::XfaScript, {3, 0}},
      {PlaceKind::Thumbnail, {1, 0}},
      {PlaceKind::ForeignEntry, {2, 0}},
      {PlaceKind::Action, {1, 0}},
  };
  // The nine ActionText contents are the JavaScript of the open action, the page action, the name
  // tree, the direct note, the screen, the square and the trailer entry, plus the URIs of the link
  // and the bookmark. The six attachment names come from the six file specifications, objects 22
  // to 25, 27 and 28, which all share the one embedded stream 30.
  EXPECT_EQ(tally(walk.places), expected);
  for (const DocumentPlace& p : walk.places) {
    // Page indexes start at zero: the thumbnail hangs on the first page.
    if (p.kind == PlaceKind::Thumbnail) EXPECT_EQ(p.page, 0u);
    // The square, object 16, is on the second page. The holder check leaves out the other comment,
    // the note written directly into the first page's Annots, which has no object number of its
    // own.
    if (p.kind == PlaceKind::Comment && p.address.holder == pdf::CosObjectId{16, 0}) EXPECT_EQ(p.page, 1u);
    if (p.kind == PlaceKind::XfaScript || p.kind == PlaceKind::AnnotationAction || p.kind == PlaceKind::ThreeDScript) {
      EXPECT_EQ(p.category, HiddenInfoCategory::LinksAndScripts);
    }
    if (p.kind == PlaceKind::EmbeddedFile) EXPECT_EQ(p.category, HiddenInfoCategory::Attachments);
  }
  // Without contents only the items are reported, and the structure
  // elements' ActualTexts (not their titles, descriptions or expansions).
  redact::DocumentWalkOptions items_only;
  items_only.contents = false;
  for (const DocumentPlace& p : redact::walk_document(document, items_only).places) {
    // The fixture's only structure element has an Alt and no ActualText, so a StructureText place
    // turning up here would carry the wrong key and fail.
    if (p.kind == PlaceKind::StructureText) {
      EXPECT_EQ(p.address.path.back().key, "ActualText");
    } else {
      EXPECT_EQ(p.role, PlaceRole::Item);
    }
  }
}

// Where a kind occurs more than once, first_of makes the walk's order part of what is checked: the
// label Secret- before Annex, the trailer's Zzz before AppNote.
TEST(DocumentWalk, ReadsWhatEachPlaceHolds) {
  const pdf::CosDocument document = pdf_testing::open_text(every_place());
  const std::vector<DocumentPlace> places = redact::walk_document(document).places;
  EXPECT_EQ(text_of(document, first_of(places, PlaceKind::ThreeDScript)), "host.alert('3d')");
  EXPECT_EQ(text_of(document, first_of(places, PlaceKind::XfaScript)), "xfa.host.messageBox(\"hi\")");
  EXPECT_EQ(text_of(document, first_of(places, PlaceKind::Link)), "http://example.com/secret");
  // The options of a choice field come out as one text, one option to a line.
  EXPECT_EQ(text_of(document, first_of(places, PlaceKind::FieldOptions)), "Alice\nBob");
  EXPECT_EQ(text_of(document, first_of(places, PlaceKind::PageLabel)), "Secret-");
  // It does not matter which embedded file is met first, since the file specifications all lead to
  // the same stream.
  EXPECT_EQ(text_of(document, first_of(places, PlaceKind::EmbeddedFile)), "hello");
  // A named destination reads as its name, not as the page it points to.
  EXPECT_EQ(text_of(document, first_of(places, PlaceKind::NamedDestination)), "chapter");
  // The fixture writes the parentheses with backslashes, as a PDF string may; the text read back
  // has them unescaped.
  EXPECT_EQ(text_of(document, first_of(places, PlaceKind::DocumentScript)), "init()");
  EXPECT_EQ(text_of(document, first_of(places, PlaceKind::MarkedContentText)), "hidden words");
  // The value of this foreign entry is an action dictionary, and its text is the script inside it.
  EXPECT_EQ(text_of(document, first_of(places, PlaceKind::ForeignEntry)), "trailer()");
}

TEST(DocumentWalk, RemovedPlacesLeaveTheFile) {
  pdf::CosDocument document = pdf_testing::open_text(every_place());
  std::vector<DocumentPlace> chosen;
  // The places are copied into chosen because the walk's result lives only as long as this loop,
  // while the removal needs them afterwards.
  for (const DocumentPlace& p : redact::walk_document(document).places) {
    // Only items are handed over. The contents that belong to them, such as a file inside an
    // attachment, are not listed and have to go along with their item. Page labels are picked by
    // kind, beside the three categories.
    if (p.role == PlaceRole::Item &&
        (p.category == HiddenInfoCategory::LinksAndScripts || p.category == HiddenInfoCategory::Attachments ||
         p.category == HiddenInfoCategory::OtherAppData || p.kind == PlaceKind::PageLabel)) {
      chosen.push_back(p);
    }
  }
  ASSERT_TRUE(redact::remove_places(document, chosen));
  // Saved and opened again, none of them is found, and what was beside
  // them stays: the XFA template without its scripts, the page's comment.
  auto saved = pdf::save_document(document, pdf::SaveOptions{});
  ASSERT_TRUE(saved);
  // The saved bytes are parsed anew, so the checks below see what a reader of the file would see
  // and not the edited objects still in memory.
  const pdf::CosDocument reopened = pdf_testing::open_text(std::string(saved->begin(), saved->end()));
  const std::vector<DocumentPlace> after = redact::walk_document(reopened).places;
  for (const DocumentPlace& p : after) {
    // Contents are skipped because the removal was asked for in terms of items; the embedded files
    // that are contents are covered by the last check of this test.
    if (p.role != PlaceRole::Item) continue;
    EXPECT_NE(p.category, HiddenInfoCategory::LinksAndScripts) << static_cast<int>(p.kind);
    EXPECT_NE(p.category, HiddenInfoCategory::Attachments) << static_cast<int>(p.kind);
    EXPECT_NE(p.category, HiddenInfoCategory::OtherAppData) << static_cast<int>(p.kind);
    EXPECT_NE(p.kind, PlaceKind::PageLabel);
  }
  // The packet itself was not chosen, so it must still be there with its field and both events,
  // now empty. Each event keeps its start and end tag.
  const std::string packet = text_of(reopened, first_of(after, PlaceKind::XfaPacket));
  EXPECT_NE(packet.find("<field name=\"a\"><event activity=\"click\"></event><event "
                        "activity=\"exit\"></event></field>"),
            std::string::npos)
      << packet;
  // The remaining template has no name or value containing this word, so one hit means that part
  // of a script element was left behind.
  EXPECT_EQ(packet.find("script"), std::string::npos) << packet;
  EXPECT_EQ(packet.find("submit"), std::string::npos) << packet;
  EXPECT_EQ(reopened.trailer().get("Zzz"), nullptr);
  EXPECT_EQ(reopened.trailer().get("AppNote"), nullptr);
  // The note and the square lose their actions but remain as comments, so the count is still two.
  EXPECT_EQ(tally(after)[PlaceKind::Comment].items, 2u);
  EXPECT_EQ(tally(after)[PlaceKind::InfoEntry].items, 2u);
  // Indexing the map with a missing kind gives a zero Tally. Comparing the whole Tally covers the
  // contents too: of the six files found before, three were items and three lay inside an
  // attachment, a rendition or a presentation.
  EXPECT_EQ(tally(after)[PlaceKind::EmbeddedFile], Tally{});
}

// Checks that a walk which runs into a limit names that limit, and that circular references end
// the walk without touching any limit.
TEST(DocumentWalk, StopsAtTheCallersLimitsAndEndsOnLoops) {
  const pdf::CosDocument document = pdf_testing::open_text(every_place());
  struct Case {
    redact::DocumentWalkLimits limits;
    redact::WalkLimit expected;
  };
  // Each case lowers one limit and leaves the others at their defaults, so the limit that is
  // reported can be told apart from the rest.
  std::vector<Case> cases(4);
  // The fixture has 31 objects, so a limit of three is reached early.
  cases[0].limits.objects = 3;
  cases[0].expected = redact::WalkLimit::Objects;
  cases[1].limits.places = 1;
  cases[1].expected = redact::WalkLimit::Places;
  // The XFA packet alone is far longer than ten bytes.
  cases[2].limits.decoded_bytes = 10;
  cases[2].expected = redact::WalkLimit::DecodedBytes;
  cases[3].limits.depth = 2;
  cases[3].expected = redact::WalkLimit::Depth;
  for (const Case& c : cases) {
    redact::DocumentWalkOptions options;
    options.limits = c.limits;
    // Reaching a limit is not a failed call: the walk still returns a result, and the limit field
    // tells why it ended.
    EXPECT_EQ(redact::walk_document(document, options).limit, c.expected);
  }
  EXPECT_EQ(redact::walk_limit_error(redact::WalkLimit::Depth, {}).kind, redact::RedactionErrorKind::NestingTooDeep);

  // Outline items that point back at each other, and a page tree whose
  // kids hold their parent: each object is met once and the walk ends.
  const pdf::CosDocument looped = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
      "<< /First 5 0 R >>",
      "<< /Title (a) /Next 6 0 R >>",
      "<< /Title (b) /Next 5 0 R /First 5 0 R >>",
  }));
  const redact::DocumentWalk walk = redact::walk_document(looped);
  // Meeting an object again is not an error and uses up no limit, so a looped document still
  // counts as walked to its end.
  EXPECT_TRUE(walk.complete());
  // Object 5 is reached three ways, as First of the outline root and as both Next and First of
  // object 6, yet it is counted once. With object 6 that makes two items.
  EXPECT_EQ(tally(walk.places)[PlaceKind::OutlineItem].items, 2u);
}

// Entries no standard defines, that programs put in the catalog, in a page
// and in the page tree's node beside the defined ones: each is data of another program, what it
// names is walked after the document (the outline named from the page,
// which is walked first, is still the outline), and they leave alone.
TEST(DocumentWalk, EntriesOfOtherProgramsInTheCatalogAndPageTree) {
  // Five entries are foreign: Zzz and AppNote in the catalog, Origin in the page tree's node, Keep
  // and Note in the page. Zzz and Keep point at objects the document also uses itself, the Info
  // dictionary and the outline root. The many defined entries around them are there to show that
  // they are neither reported nor removed.
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R /Lang (en) /MarkInfo << /Marked true >> "
          "/ViewerPreferences << /DisplayDocTitle true >> /PageMode /UseOutlines /Zzz 6 0 R "
          "/AppNote (catalog words) "
          ">>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 0 /ProcSet [/PDF] /Origin (tree words) "
          ">>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /CropBox [0 0 10 10] /Rotate 0 "
          "/Group << /S "
          "/Transparency >> /Tabs /S /StructParents 0 /UserUnit 1 /Resources << /ProcSet [/PDF] >> "
          "/ProcSet [/PDF /Text] "
          "/Keep 4 0 R /Note << /Text (page "
          "words) >> >>",
          "<< /First 5 0 R /Last 5 0 R /Count 1 >>",
          "<< /Title (Chapter) /Parent 4 0 R /Dest [3 0 R /Fit] >>",
          "<< /Author (someone) >>",
      },
      "/Info 6 0 R"));
  const std::vector<DocumentPlace> places = redact::walk_document(document).places;
  // Keyed by holder number and entry name, such as 3/Note for the page's Note. The values point
  // into places, which must stay unchanged while this map is in use.
  std::map<std::string, const DocumentPlace*> foreign;
  for (const DocumentPlace& p : places) {
    if (p.kind != PlaceKind::ForeignEntry) continue;
    // A path of one step means that the entry sits directly in the holder's own dictionary. It
    // also has to hold before path[0] is read below.
    ASSERT_EQ(p.address.path.size(), 1u);
    foreign[std::to_string(p.address.holder.number) + "/" + p.address.path[0].key] = &p;
    EXPECT_EQ(p.category, HiddenInfoCategory::OtherAppData);
    EXPECT_EQ(p.role, PlaceRole::Item);
  }
  // The exact size together with the lookups below proves that these five are found and no
  // standard entry is taken for a foreign one.
  ASSERT_EQ(foreign.size(), 5u);
  for (const char* key : {"1/Zzz", "1/AppNote", "2/Origin", "3/Keep", "3/Note"}) {
    ASSERT_TRUE(foreign.contains(key)) << key;
  }
  EXPECT_EQ(foreign["3/Note"]->page, 0u);
  EXPECT_EQ(text_of(document, foreign["1/AppNote"]), "catalog words");
  // Note is a dictionary, and its text is the string found inside it.
  EXPECT_EQ(text_of(document, foreign["3/Note"]), "page words");
  EXPECT_EQ(text_of(document, foreign["2/Origin"]), "tree words");
  const std::map<PlaceKind, Tally> seen = tally(places);
  // Keep leads to the outline root and Zzz to the Info dictionary, but what they hold is still
  // counted once and under its usual kind, not a second time as foreign data.
  EXPECT_EQ(seen.at(PlaceKind::OutlineItem), (Tally{1, 0}));
  EXPECT_EQ(seen.at(PlaceKind::OutlineTitle), (Tally{0, 1}));
  EXPECT_EQ(seen.at(PlaceKind::InfoEntry), (Tally{1, 0}));

  std::vector<DocumentPlace> chosen;
  for (const auto& [key, p] : foreign) chosen.push_back(*p);
  // The removal changes the document in place, and the save below writes that changed state.
  ASSERT_TRUE(redact::remove_places(document, chosen));
  auto saved = pdf::save_document(document, pdf::SaveOptions{});
  ASSERT_TRUE(saved);
  const pdf::CosDocument reopened =
      pdf_testing::open_text(std::string(saved->begin(), saved->end()));
  EXPECT_EQ(tally(redact::walk_document(reopened).places)[PlaceKind::ForeignEntry], Tally{});
  // The save numbers the objects anew.
  const pdf::SharedObject catalog = pdf::resolve_object(reopened, *reopened.trailer().get("Root"));
  const std::vector<pdf::CosObjectId> pages = content::list_page_ids(reopened);
  ASSERT_EQ(pages.size(), 1u);
  const pdf::SharedObject page = pdf::get_object(reopened, pages[0].number, pages[0].generation);
  // The lookups below dereference these objects, so the test stops here if one is missing or is no
  // dictionary.
  ASSERT_TRUE(catalog && catalog->as_dictionary() && page && page->as_dictionary());
  const pdf::SharedObject tree =
      pdf::resolve_object(reopened, *catalog->as_dictionary()->get("Pages"));
  ASSERT_TRUE(tree && tree->as_dictionary());
  EXPECT_EQ(tree->as_dictionary()->get("Origin"), nullptr);
  // Rotate and ProcSet in the page tree's node are not counted as foreign and stay beside the
  // entries that hold the tree together.
  for (const char* key : {"Kids", "Count", "Rotate", "ProcSet"})
    EXPECT_NE(tree->as_dictionary()->get(key), nullptr) << key;
  for (const char* key : {"Zzz", "AppNote"})
    EXPECT_EQ(catalog->as_dictionary()->get(key), nullptr) << key;
  for (const char* key : {"Keep", "Note"})
    EXPECT_EQ(page->as_dictionary()->get(key), nullptr) << key;
  // Outlines must survive although the page's Keep, now gone, named the same object: removing a
  // foreign entry drops that reference and not an object the document still uses.
  for (const char* key :
       {"Pages", "Outlines", "Lang", "MarkInfo", "ViewerPreferences", "PageMode"}) {
    EXPECT_NE(catalog->as_dictionary()->get(key), nullptr) << key;
  }
  // Resources and the ProcSet written directly in the page stay as well; only Keep and Note leave
  // this dictionary.
  for (const char* key : {"MediaBox", "CropBox", "Rotate", "Group", "Tabs", "StructParents",
                          "UserUnit", "Resources", "ProcSet"}) {
    EXPECT_NE(page->as_dictionary()->get(key), nullptr) << key;
  }
}

// The EF of a usage-rights transform names rights, not files.
TEST(DocumentWalk, UsageRightsAreNoEmbeddedFiles) {
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Perms << /UR3 << /Type /Sig /Reference [<< /Type /SigRef "
      "/TransformMethod /UR3 /TransformParams << /Type /TransformParams /EF [/Create /Delete] /Document [/FullSave] "
      ">> >>] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
  }));
  // Here EF is an array of names, while in a file specification it is a dictionary of streams. The
  // key alone must not make an embedded file.
  EXPECT_EQ(tally(redact::walk_document(document).places)[PlaceKind::EmbeddedFile], Tally{});
}

// Readers join an XFA array's packets into one XDP, so a script's tag may
// begin in one packet and end in the next: such a script is counted, and its
// removal refuses as for a packet that does not parse.
TEST(DocumentWalk, AScriptWhoseTagPacketsCutIsCountedAndNotTakenForGone) {
  // The two halves surround the script in the cases below, so that the packets joined in order
  // always give one well-formed template.
  const std::string open = "<template><subform><field name=\"a\"><event activity=\"click\">";
  const std::string close = "</event></field></subform></template>";
  struct Case {
    std::vector<std::string> packets;  // between the XDP's own start and end
    bool cut;
  };
  // The first three cases cut a script's tag: in its name, after a namespace prefix, and in both
  // the start and the end tag. The fourth cuts a submit, which counts as a script because it
  // stands inside an event.
  const std::vector<Case> cases = {
      {{open + "<scr", "ipt>cut()</script>" + close}, true},
      {{open + "<xfa:scr", "ipt>cut()</xfa:script>" + close}, true},
      {{open + "<scr", "ipt>cut()</scr", "ipt>" + close}, true},
      {{open + "<sub", "mit target=\"http://example.com/\"/>" + close}, true},
      // Whole packets: their scripts are told apart and removed.
      {{open + "<script>whole()</script>" + close, "<config><present><script/></present></config>"},
       false},
  };
  for (const Case& c : cases) {
    // The object numbers are fixed by the order in which objects is filled: 4 is the XDP's start,
    // 5 the form, and the packets follow from 6. With two packets these are 6 and 7, and the XDP's
    // end is 8. The array alternates a packet's name with its stream.
    std::string xfa = "/XFA [(xdp:xdp) 4 0 R";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
        stream("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">")};
    for (std::size_t i = 0; i < c.packets.size(); ++i) {
      xfa += fmt::format(" (p{}) {} 0 R", i, 6 + i);
    }
    xfa += fmt::format(" (</xdp:xdp>) {} 0 R]", 6 + c.packets.size());
    // The form has to be added before the packets, since the catalog names it as object 5.
    objects.push_back("<< /Fields [] " + xfa + " >>");
    for (const std::string& p : c.packets) objects.push_back(stream("", p));
    objects.push_back(stream("", "</xdp:xdp>"));
    pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(objects));
    std::vector<DocumentPlace> scripts;
    for (const DocumentPlace& p : redact::walk_document(document).places) {
      if (p.kind == PlaceKind::XfaScript) scripts.push_back(p);
    }
    // Even a cut script has to show up in the walk; an empty list would look as if the file had
    // none.
    ASSERT_FALSE(scripts.empty()) << c.packets[0];
    // A place marked with unreadable_part stands for a script that is known to be there but whose
    // own span cannot be given.
    const bool unreadable = std::any_of(scripts.begin(), scripts.end(), [](const DocumentPlace& p) {
      return p.part == redact::unreadable_part;
    });
    EXPECT_EQ(unreadable, c.cut) << c.packets[0];
    // Removal has to succeed exactly when no tag was cut. Reporting success for a cut script would
    // claim that it is gone while its bytes remain in the packets.
    EXPECT_EQ(redact::remove_places(document, scripts).has_value(), !c.cut) << c.packets[0];
  }
}

// A missing value in scripts means that the text must be refused as not well-formed, which differs
// from an empty list, where the text parses and holds no script.
TEST(FindXfaScripts, SpansOfEachScriptElement) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::string>> scripts;  // each span's bytes
  };
  // The checks after the loop pick cases 1, 4 and 7 by position, so a new case belongs at the end
  // or those indexes have to move with it.
  const std::vector<Case> cases = {
      {"<template><field name=\"script\"/></template>", std::vector<std::string>{}},
      {"<template><script>a()</script><x><xfa:script>b&lt;1</xfa:script></x></template>",
       std::vector<std::string>{"<script>a()</script>", "<xfa:script>b&lt;1</xfa:script>"}},
      {"<template><script/></template>", std::vector<std::string>{"<script/>"}},
      {"<template><script>a()</script>", std::nullopt},
      // What an event does instead of a script: a submission, a connection's run (an element of
      // that name elsewhere is another thing).
      {"<template><field><event activity=\"click\"><submit target=\"u\" "
       "format=\"xdp\"/></event><event>"
       "<xfa:execute "
       "connection=\"c\"></xfa:execute></event></field><submit/><submitUrl/></template>",
       std::vector<std::string>{"<submit target=\"u\" format=\"xdp\"/>",
                                "<xfa:execute connection=\"c\"></xfa:execute>"}},
      // The config packet's script element is a setting (which scripts run),
      // alone or in a whole XDP beside a template whose script is code.
      {"<config "
       "xmlns=\"http://www.xfa.org/schema/xci/3.1/\"><present><script><currentPage>0</currentPage>"
       "<runScripts>both</runScripts></script></present><acrobat><script><exclude/></script></"
       "acrobat></config>",
       std::vector<std::string>{}},
      {"<xdp:xdp "
       "xmlns:xdp=\"http://ns.adobe.com/xdp/\"><config><present><script><runScripts>none</"
       "runScripts>"
       "</script></present></config><template><script>c()</script></template></xdp:xdp>",
       std::vector<std::string>{"<script>c()</script>"}},
      // A web service connection of the connection set is a link to its
      // server; an element of that name elsewhere is another thing.
      {"<connectionSet xmlns=\"http://www.xfa.org/schema/xfa-connection-set/2.8/\">"
       "<wsdlConnection name=\"c\" dataDescription=\"d\"><operation>op</operation>"
       "<soapAddress>https://s.example/q</soapAddress></wsdlConnection>"
       "<xsdConnection name=\"x\"><uri>schema.xsd</uri></xsdConnection></connectionSet>",
       std::vector<std::string>{"<wsdlConnection name=\"c\" dataDescription=\"d\"><operation>op</"
                                "operation><soapAddress>https://s.example/q</soapAddress></"
                                "wsdlConnection>"}},
      {"<template><wsdlConnection/></template>", std::vector<std::string>{}},
      // An element of that name inside a template is no packet.
      {"<template><subform><config/><script>d()</script><config><script>e()</script></config></"
       "subform></template>",
       std::vector<std::string>{"<script>d()</script>", "<script>e()</script>"}},
  };
  for (const Case& c : cases) {
    const auto found = redact::find_xfa_scripts(c.text);
    // Refusal is compared first; a text that is refused as expected has no spans to look at and is
    // skipped.
    ASSERT_EQ(found.has_value(), c.scripts.has_value()) << c.text;
    if (!found) continue;
    std::vector<std::string> spans;
    // A span is given as offsets into the original text, with end just past the element. In a
    // template holding only an empty script element, the span runs from 10 to 19: ten bytes of
    // start tag come before it, and the element is nine bytes long.
    for (const auto& s : *found) spans.push_back(c.text.substr(s.start, s.end - s.start));
    EXPECT_EQ(spans, *c.scripts) << c.text;
  }
  const auto second = redact::find_xfa_scripts(cases[1].text);
  ASSERT_TRUE(second && second->size() == 2);
  // The span keeps the entity as it is written in the file, because removal works on those bytes,
  // while the text is decoded for reading.
  EXPECT_EQ((*second)[1].text, "b<1");
  const auto events = redact::find_xfa_scripts(cases[4].text);
  ASSERT_TRUE(events && events->size() == 2);
  // A submit has no script body, so its text is made of its attribute values in the order written,
  // one to a line. The activity is left out because it belongs to the event around it.
  EXPECT_EQ((*events)[0].text, "u\nxdp");
  EXPECT_EQ((*events)[1].text, "c");
  const auto connection = redact::find_xfa_scripts(cases[7].text);
  ASSERT_TRUE(connection && connection->size() == 1);
  // For a connection, the element's own attribute values come first and then the text of its child
  // elements, again one to a line.
  EXPECT_EQ((*connection)[0].text, "c\nd\nop\nhttps://s.example/q");
}

}  // namespace
