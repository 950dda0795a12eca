// The page copying, property, claim and attachment kinds through the batch
// flow, the written files read by qpdf, poppler and mutool.
#include "engine_fixtures.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <base_testing/require.hpp>

#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
using nlohmann::json;

// The trailing slash lets a test append a corpus file's relative path directly.
const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";
// The tool commands are built as shell strings, so a path has to be quoted before it is joined
// into one.
std::string q(const std::filesystem::path& p) { return base_testing::shell_quote(p.string()); }
// Gives the value under one top-level key of qpdf's JSON. The error stream is thrown away. Output
// that isn't JSON makes the parse throw, while a key that isn't there comes back as null, so
// callers check the size or the contents before they rely on it.
json qpdf_json(const std::filesystem::path& file, const std::string& key) {
  return json::parse(run_tool("qpdf --json --json-key=" + key + " " + q(file) + " 2>/dev/null").output)[key];
}

// Most tests here go through edited(), which leaves the corpus file as in.pdf and the result as
// out.pdf in the test's own directory. The checks then read those files with outside programs, so
// they judge the written bytes and not the engine's own view of them. A test that needs more than
// the four programs required here asks for them itself.
class PageCopyEdits : public testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE_CORPUS();
    for (const char* tool : {"qpdf", "pdfinfo", "pdfdetach", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  }
  // Runs one action on a corpus file and writes the result as out.pdf.
  std::filesystem::path edited(const std::string& file, EditAction action) {
    // The input is kept in the directory too, so a test can run the same tool on both files and
    // compare before with after.
    bytes_ = read_file(corpus + file);
    EXPECT_FALSE(bytes_.empty());
    write_file(dir_ / "in.pdf", bytes_);
    OpenedSession s = open_bytes(shared(bytes_));
    auto applied = apply_batch_with_history(s.session, s.id, std::move(action));
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. A refused
    // action is therefore recorded as a failure, and the steps below still write and check
    // whatever bytes the session holds.
    EXPECT_TRUE(applied) << (applied ? "" : applied.error().text());
    write_file(dir_ / "out.pdf", s.document().committed_bytes);
    // qpdf leaves with a status other than 0 for warnings as well as for errors, so a file it
    // merely complains about fails here.
    EXPECT_EQ(run_tool("qpdf --check " + q(dir_ / "out.pdf") + " >/dev/null").status, 0);
    return dir_ / "out.pdf";
  }
  std::string bytes_;
  TempDir dir_;
};

TEST_F(PageCopyEdits, InsertPagesCarriesTheBookmarksUnderTheFileStem) {
  // The bookmark's title is the source name without its folder and extension:
  // "folder/pdflatex-outline.pdf" gives "pdflatex-outline". Position 1 counts from 0, so the new
  // pages follow the first one and the bookmark must lead to page 2 as qpdf counts. The source's
  // own bookmarks become the kids of this single entry.
  InsertPages insert;
  insert.source_name = "folder/pdflatex-outline.pdf";
  insert.source = shared(read_file(corpus + "pypdf/006-pdflatex-outline/pdflatex-outline.pdf"));
  insert.position = 1;
  const auto out = edited("pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf", insert);
  EXPECT_EQ(run_tool("qpdf --show-npages " + q(out)).output, "8\n");
  const json outlines = qpdf_json(out, "outlines");
  ASSERT_EQ(outlines.size(), 1u);
  EXPECT_EQ(outlines[0]["title"], "pdflatex-outline");
  EXPECT_EQ(outlines[0]["destpageposfrom1"], 2);
  EXPECT_FALSE(outlines[0]["kids"].empty());
}

// Pages taken from a file some of whose objects can't be read: a page
// whose content can't be read would come in blank, and is refused; an
// annotation that can't be read comes as nothing, and is told.
TEST_F(PageCopyEdits, PagesCopiedFromADamagedFileRefuseALostContentAndTellTheRest) {
  // The strings are the file's objects in order, counted from 1, so the content is object 4 and
  // the annotation is object 5, as the page refers to them. The expected messages below name these
  // numbers.
  const auto source = [](const std::string& content, const std::string& annotation) {
    return shared(varnosta::pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Annots [5 0 R] >>",
        content,
        annotation,
    }));
  };
  const std::string content = "<< /Length 14 >>\nstream\n0 0 m 9 9 l S\nendstream";
  const std::string annotation = "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>";
  // The parenthesis opens a string that is never closed. The string swallows the closing brackets,
  // the dictionary has no end, and the object can't be read. The broken annotation below is made
  // the same way.
  const std::string broken_content =
      "<< /Length 14 (broken ]] >>\nstream\n0 0 m 9 9 l S\nendstream";
  const std::string broken_annotation = "<< /Type /Annot /Subtype /Text /Contents (nota ]] >>";
  const std::string lost =
      "the file is damaged: object 4 0 R could not be read and was left out of the saved file: "
      "the content of page 1";
  const std::string base = read_file(corpus + "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  {
    // Both refusals run in one session, so the replacement also shows that the refused insertion
    // left the session usable.
    OpenedSession s = open_bytes(shared(base));
    auto inserted = apply_batch_with_history(
        s.session, s.id,
        InsertPages{"dano.pdf", source(broken_content, annotation), std::nullopt, 0, false});
    ASSERT_FALSE(inserted);
    // The message is searched for and not compared whole, so the refusal may hold more text around
    // it.
    EXPECT_NE(inserted.error().text().find(lost), std::string::npos) << inserted.error().text();
    auto replaced = apply_batch_with_history(
        s.session, s.id, ReplacePages{{0}, "dano.pdf", source(broken_content, annotation), {0}});
    ASSERT_FALSE(replaced);
    EXPECT_NE(replaced.error().text().find(lost), std::string::npos) << replaced.error().text();
  }
  // A new session keeps the refused edits out of the notes looked at below.
  OpenedSession s = open_bytes(shared(base));
  auto inserted = apply_batch_with_history(
      s.session, s.id,
      InsertPages{"dano.pdf", source(content, broken_annotation), std::nullopt, 0, false});
  ASSERT_TRUE(inserted) << inserted.error().text();
  const std::vector<std::string>& notes = s.document().notes;
  // Each note is compared whole, so the leading file name and the page number at the end are part
  // of what is checked.
  EXPECT_NE(
      std::find(notes.begin(), notes.end(),
                "dano.pdf: object 5 0 R could not be read and was left out of the saved file: an "
                "annotation of page 1"),
      notes.end())
      << fmt::format("{}", fmt::join(notes, " | "));
}

// Every copy of pages tells what it could not read and left out, by the
// part of the page that named it: pages taken from another file by its
// name, the document's own pages duplicated by none. Replaced pages take
// the copies' content and resources only.
TEST_F(PageCopyEdits, EveryCopyOfPagesTellsWhatItLeftOut) {
  // A page whose annotation, font and transparency group can't be read.
  const auto damaged = shared(varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Annots [5 0 R] "
      "/Resources << /Font << /F1 6 0 R >> >> /Group 7 0 R >>",
      "<< /Length 14 >>\nstream\n0 0 m 9 9 l S\nendstream",
      "<< /Type /Annot /Subtype /Text /Contents (nota ]] >>",
      "<< /Type /Font /Subtype /Type1 (broken ]] >>",
      "<< /Type /Group /S /Transparency (broken ]] >>",
  }));
  const std::string base = read_file(corpus + "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  // The parts in this test all belong to page 1 of the file they are read from, so the number is
  // fixed in the format. The lead is the file name with a colon and a space, or empty for the
  // document's own pages.
  const auto left_out = [](const std::string& lead, int object, const std::string& part) {
    return fmt::format("{}object {} 0 R could not be read and was left out of the saved file: {} 1",
                       lead, object, part);
  };
  // Notes expected after the edit, in the order they are told. The replace case expects object 6
  // alone, because the annotation (5) and the group (7) are not among the things a replacement
  // takes.
  struct Case {
    const char* name;
    pdf::SharedBuffer document;
    EditAction edit;
    std::vector<std::string> told;
  };
  const std::vector<Case> cases = {
      {"insert",
       shared(base),
       InsertPages{"dano.pdf", damaged, std::nullopt, 0, false},
       {left_out("dano.pdf: ", 5, "an annotation of page"),
        left_out("dano.pdf: ", 6, "the resources of page"),
        left_out("dano.pdf: ", 7, "the transparency group of page")}},
      {"duplicate",
       damaged,
       DuplicatePages{{0}, std::nullopt},
       {left_out("", 5, "an annotation of page"), left_out("", 6, "the resources of page"),
        left_out("", 7, "the transparency group of page")}},
      {"replace",
       shared(base),
       ReplacePages{{0}, "dano.pdf", damaged, {0}},
       {left_out("dano.pdf: ", 6, "the resources of page")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedSession s = open_bytes(c.document);
    auto applied = apply_batch_with_history(s.session, s.id, c.edit);
    ASSERT_TRUE(applied) << applied.error().text();
    std::vector<std::string> told;
    // Notes about other matters are passed over; only those that tell of something left out are
    // collected.
    for (const std::string& note : s.document().notes) {
      if (note.find("left out of the saved file") != std::string::npos) told.push_back(note);
    }
    // Comparing the lists whole checks the order and the number of notes too: a part told twice,
    // or one told without being expected, fails as much as a missing one.
    EXPECT_EQ(told, c.told) << fmt::format("{}", fmt::join(s.document().notes, " | "));
  }
}

TEST_F(PageCopyEdits, ADuplicateSharesTheImages) {
  const auto out = edited("pypdf/003-pdflatex-image/pdflatex-image.pdf", DuplicatePages{{0}, std::nullopt});
  const json pages = qpdf_json(out, "pages");
  ASSERT_EQ(pages.size(), 2u);
  // Two empty lists would be equal, so there must be an image before the comparison can show
  // anything.
  ASSERT_FALSE(pages[0]["images"].empty());
  // qpdf names the object of each image in these entries. Equal lists therefore mean that both
  // pages refer to the same image objects, not to copies that merely look alike.
  EXPECT_EQ(pages[0]["images"], pages[1]["images"]);
}

TEST_F(PageCopyEdits, ABlankPageHasTheAskedSize) {
  // Position 1 counts from 0 and makes the blank page the second one, which is page 2 for pdfinfo.
  // The width of 200 and the height of 300 show up as the upper right corner of a box that starts
  // at the origin.
  const auto out = edited("pypdf/001-trivial/minimal-document.pdf", InsertBlankPage{1, 200, 300});
  const std::string boxes = run_tool("pdfinfo -box -f 2 -l 2 " + q(out)).output;
  EXPECT_NE(boxes.find("MediaBox:      0.00     0.00   200.00   300.00"), std::string::npos) << boxes;
}

TEST_F(PageCopyEdits, SetMetadataChangesOnlyTheTitle) {
  TOLVANESK_REQUIRE_PROGRAM("xmllint");
  const auto out = edited("pypdf/020-xmp/output_with_metadata_pymupdf.pdf", SetMetadata{"Title", "A new title"});
  // pdfinfo's plain listing shows the title of the information dictionary and -meta prints the XMP
  // packet, so the two places that hold the title are checked separately.
  EXPECT_NE(run_tool("pdfinfo " + q(out)).output.find("Title:           A new title"), std::string::npos);
  const std::string before = run_tool("pdfinfo -meta " + q(dir_ / "in.pdf")).output;
  const std::string after = run_tool("pdfinfo -meta " + q(out)).output;
  ASSERT_NE(before.find("<dc:title>"), std::string::npos);
  // Drops the text from the opening title tag up to the closing one, which stays:
  // "<dc:title>Old</dc:title>" becomes "</dc:title>". A packet without the closing tag makes the
  // second substr throw, so a title lost in the edit can't pass unnoticed.
  const auto cut = [](const std::string& packet) {
    const std::size_t a = packet.find("<dc:title>");
    const std::size_t b = packet.find("</dc:title>");
    return packet.substr(0, a) + packet.substr(b);
  };
  // With the titles cut out, the packets must agree byte for byte. The cut also hides the new
  // title, so that one is looked for on its own below.
  EXPECT_EQ(cut(before), cut(after));
  EXPECT_NE(after.find("A new title"), std::string::npos);
}

TEST_F(PageCopyEdits, RemovingThePdfaClaimTakesOnlyItsAttributes) {
  const auto out = edited("pypdf/021-pdfa/crazyones-pdfa.pdf", RemoveConformanceIdentification{false});
  const std::string before = run_tool("pdfinfo -meta " + q(dir_ / "in.pdf")).output;
  const std::string after = run_tool("pdfinfo -meta " + q(out)).output;
  // The claim must be there at the start, or its absence afterwards would prove nothing.
  ASSERT_NE(before.find("pdfaid:part"), std::string::npos);
  EXPECT_EQ(after.find("pdfaid:part"), std::string::npos);
  EXPECT_EQ(after.find("pdfaid:conformance"), std::string::npos);
  EXPECT_LT(after.size(), before.size());
  // The written file is opened anew, so the second removal judges the saved bytes and not what the
  // first session still has in memory. With the claim gone it must be refused.
  OpenedSession s = open_bytes(shared(read_file(out)));
  auto again = apply_batch_with_history(s.session, s.id, RemoveConformanceIdentification{false});
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().text().find("the document doesn't declare PDF/A"), std::string::npos);
}

TEST_F(PageCopyEdits, AttachmentsAreListedAndKeepTheirBytes) {
  AttachFile attach;
  // The attachment is listed under the last part of this path, notes.txt, and its bytes come from
  // the contents given below.
  attach.file_name = "/tmp/notes.txt";
  attach.contents = shared("attached bytes\n");
  attach.description = "the notes";
  const auto out = edited("pypdf/001-trivial/minimal-document.pdf", attach);
  EXPECT_NE(run_tool("pdfdetach -list " + q(out)).output.find("notes.txt"), std::string::npos);
  const json attachments = qpdf_json(out, "attachments");
  ASSERT_TRUE(attachments.contains("notes.txt"));
  EXPECT_EQ(attachments["notes.txt"]["description"], "the notes");
  // The comparison includes the final line break, so a byte added or lost at the end would show.
  EXPECT_EQ(run_tool("qpdf --show-attachment=notes.txt " + q(out)).output, "attached bytes\n");
}

// The objects of a file as qpdf reads them ("obj:N G R" to its value).
json qpdf_objects(const std::filesystem::path& file) {
  // In version 2 of qpdf's JSON the "qpdf" entry is an array of two: a header first, then the map
  // of objects.
  return json::parse(run_tool("qpdf --json=2 --json-key=qpdf " + q(file) + " 2>/dev/null").output)["qpdf"][1];
}

// One page's annotations as qpdf reads them: the Annots elements (a
// reference's text, or "direct") and the dictionaries.
struct QpdfPage {
  std::string ref;
  std::vector<std::string> elements;
  std::vector<json> dicts;
};

// Joins two views of the file: the page list gives the order and each page's object, and the
// object map gives the dictionaries. A page without annotations still gets an entry, so index i is
// page i for every caller, and elements[k] and dicts[k] describe the same annotation.
std::vector<QpdfPage> qpdf_annotations(const std::filesystem::path& file) {
  const json objects = qpdf_objects(file);
  // A reference to an object that isn't in the map, or to a stream, which has no "value", throws
  // here instead of passing for an empty annotation.
  const auto value = [&](const std::string& ref) { return objects.at("obj:" + ref).at("value"); };
  std::vector<QpdfPage> out;
  for (const json& page : qpdf_json(file, "pages")) {
    QpdfPage p{page["object"].get<std::string>(), {}, {}};
    json annots = value(p.ref).value("/Annots", json::array());
    // The page may hold the array itself or a reference to it. qpdf writes a reference as a string
    // such as "7 0 R", which is followed here, and a missing entry has already become an empty
    // array.
    if (annots.is_string()) annots = value(annots.get<std::string>());
    for (const json& item : annots) {
      if (item.is_string()) {
        p.elements.push_back(item.get<std::string>());
        p.dicts.push_back(value(item.get<std::string>()));
      } else {
        p.elements.push_back("direct");
        p.dicts.push_back(item);
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Links, form widgets and pop-ups are not in the set, so they count as annotations but not as
// comments. A value that isn't a dictionary or has no subtype is no comment either.
bool is_markup(const json& dict) {
  static const std::set<std::string> subtypes = {
      "/Text",      "/FreeText", "/Line",     "/Square",   "/Circle",    "/Polygon",
      "/PolyLine",  "/Highlight", "/Underline", "/Squiggly", "/StrikeOut", "/Stamp",
      "/Caret",     "/Ink",      "/FileAttachment", "/Sound"};
  return dict.is_object() && dict.contains("/Subtype") && subtypes.contains(dict["/Subtype"].get<std::string>());
}

// ImportData of a corpus file into a copy of itself, checked through qpdf:
// every unlocked comment with a name keeps its object and stays the only
// one of that name, the others come again, pop-ups follow their parents.
TEST_F(PageCopyEdits, ImportingAFilesCommentsIntoItselfAddsWhatItCannotReplace) {
  struct Case {
    const char* file;
    std::size_t markup_before;
    std::size_t markup_after;
    std::size_t annotations_after;
  };
  // The numbers follow from what can be replaced. A comment without a name, or one written
  // directly in the array, is added again: 3 become 6. In the last file the four unnamed texts
  // come again and the named attachment takes its own place, so 5 become 9, and the other 6 of the
  // 15 annotations are no comments.
  const Case cases[] = {
      // Three direct comments.
      {"pypdf/024-annotations/annotated_pdf.pdf", 3, 6, 6},
      // A note and its pop-up in an indirect Annots array.
      {"qpdf/qpdf/qtest/qpdf/comment-annotation.pdf", 1, 2, 4},
      // A link, widgets, four unnamed free texts and a named attachment.
      {"qpdf/qpdf/qtest/qpdf/annotations-rotated-90.pdf", 5, 9, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ImportData data{"comments.pdf", shared(read_file(corpus + c.file))};
    const auto out = edited(c.file, data);
    const std::vector<QpdfPage> before = qpdf_annotations(dir_ / "in.pdf");
    const std::vector<QpdfPage> after = qpdf_annotations(out);
    // The loop uses one index for both files, so the page counts must agree first.
    ASSERT_EQ(before.size(), after.size());
    std::size_t markup_before = 0;
    std::size_t markup_after = 0;
    std::size_t annotations_after = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
      const QpdfPage& page = after[i];
      std::set<std::string> on_page(page.elements.begin(), page.elements.end());
      std::map<std::string, int> names;
      for (std::size_t k = 0; k < page.dicts.size(); ++k) {
        const json& dict = page.dicts[k];
        // After the import each annotation has to be an object of its own, including those that
        // stood directly in the array before.
        EXPECT_NE(page.elements[k], "direct");
        if (is_markup(dict)) ++markup_after;
        if (dict.contains("/NM")) ++names[dict["/NM"].get<std::string>()];
        // Comments placed by the import point at their page (the page's
        // own direct annotations now stand as objects of their own).
        const bool old =
            std::find(before[i].elements.begin(), before[i].elements.end(), page.elements[k]) !=
                before[i].elements.end() ||
            std::find(before[i].dicts.begin(), before[i].dicts.end(), dict) != before[i].dicts.end();
        if (!old) {
          EXPECT_EQ(dict.value("/P", std::string()), page.ref);
        }
        if (dict.value("/Subtype", std::string()) == "/Popup" && dict.contains("/Parent")) {
          EXPECT_TRUE(on_page.contains(dict["/Parent"].get<std::string>()));
        }
      }
      annotations_after += page.dicts.size();
      // MuPDF reads the same Annots.
      const std::string page_number = page.ref.substr(0, page.ref.find(' '));
      const std::string shown = run_tool("mutool show " + q(out) + " " + page_number + "/Annots").output;
      std::vector<std::string> listed;
      const std::regex reference(R"((\d+) (\d+) R)");
      for (auto it = std::sregex_iterator(shown.begin(), shown.end(), reference); it != std::sregex_iterator(); ++it) {
        listed.push_back(it->str());
      }
      // The order is compared as well as the references, so both readers must see the same array.
      EXPECT_EQ(listed, page.elements);
      for (std::size_t k = 0; k < before[i].dicts.size(); ++k) {
        const json& dict = before[i].dicts[k];
        if (!is_markup(dict)) continue;
        ++markup_before;
        // Locked is the annotation flag with the value 128: flags of 132 (128 + 4) are locked,
        // flags of 4 are not. A missing entry counts as 0.
        const bool locked = (dict.value("/F", 0) & 128) != 0;
        // Only a comment that could be replaced in place goes on to the checks below. One written
        // directly has no reference that could be found again.
        if (locked || !dict.contains("/NM") || before[i].elements[k] == "direct") continue;
        EXPECT_TRUE(on_page.contains(before[i].elements[k]));
        // A name that has vanished reads as 0 from the map and fails here, just as a second
        // comment of that name does.
        EXPECT_EQ(names[dict["/NM"].get<std::string>()], 1);
      }
    }
    EXPECT_EQ(markup_before, c.markup_before);
    EXPECT_EQ(markup_after, c.markup_after);
    EXPECT_EQ(annotations_after, c.annotations_after);
  }
}

TEST_F(PageCopyEdits, ImportDataRefusals) {
  struct Case {
    const char* name;
    std::string contents;
    std::string text;
  };
  // The last case puts 1020 spaces before a file that would otherwise open, one byte more than the
  // import looks past. The test after this one accepts the same file behind 1019 bytes, so the two
  // hold the limit from both sides.
  const Case cases[] = {
      {"a PDF without comments", read_file(corpus + "pypdf/001-trivial/minimal-document.pdf"),
       "nothing in the file matches this document"},
      {"a PDF that needs a password", read_file(corpus + "qpdf/qpdf/qtest/qpdf/enc-R3,V2,U=view,O=master.pdf"),
       "couldn't use other.pdf: it is password-protected"},
      // form data goes to the exchange
      {"XFDF naming nothing", "<?xml version=\"1.0\"?><xfdf/>", "nothing in the file matches this document"},
      {"text with no value row", "a,b", "this file isn't XFDF, FDF, XML or text form data"},
      // a marker further in that opens no PDF leaves the exchange's answer
      {"the marker further in", " %PDF-1.4", "this file isn't XFDF, FDF, XML or text form data"},
      // read as text, it names no field
      {"the marker past byte 1019", std::string(1020, ' ') + read_file(corpus + "qpdf/qpdf/qtest/qpdf/comment-annotation.pdf"),
       "nothing in the file matches this document"},
  };
  const std::string target = read_file(corpus + "qpdf/qpdf/qtest/qpdf/comment-annotation.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An input that came out empty could be refused for another reason than the one under test.
    ASSERT_FALSE(c.contents.empty());
    OpenedSession s = open_bytes(shared(target));
    const auto committed = s.document().committed_bytes;
    auto applied = apply_batch_with_history(s.session, s.id, ImportData{"other.pdf", shared(c.contents)});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().text(), c.text);
    // A refused import must leave no step to undo and no new committed bytes.
    EXPECT_TRUE(s.document().history.empty());
    EXPECT_EQ(s.document().committed_bytes, committed);
  }
}

// Form data through the exchange: FDF and XFDF values come into the fields
// with their comments, a PDF's comments come over from behind 1019 bytes of
// something else, and the import's warnings go into the notices, five at
// most.
TEST_F(PageCopyEdits, ImportDataFillsFieldsAndPlacesComments) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  const std::string fdf =
      "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [<< /T (text) /V (from fdf) >>] /Annots [<< /Type /Annot /Subtype "
      "/Square /Page 0 /Rect [10 10 60 60] /NM (sq) >>] >> >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
  // Ten squares whose appearance data isn't valid base 64. Each square is still placed, without
  // that appearance, and gives a warning, which is more than the notices take.
  std::string bad_appearances;
  for (int i = 0; i < 10; ++i) {
    bad_appearances += "<square page=\"0\" rect=\"0 0 10 10\" name=\"s" + std::to_string(i) +
                       "\"><appearance>QR</appearance></square>";
  }
  const std::string xfdf = "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>" + bad_appearances +
                           "</annots><fields><field name=\"text\"><value>from xfdf</value></field></fields></xfdf>";
  const std::string commented = read_file(corpus + "qpdf/qpdf/qtest/qpdf/comment-annotation.pdf");
  // An empty value means that the input brings no field data, and the field check is skipped for
  // it.
  const struct {
    const char* name;
    std::string contents;
    std::string value;
    std::size_t comments;
    std::size_t notices;
  } cases[] = {{"data.fdf", fdf, "from fdf", 1, 0},
               {"data.xfdf", xfdf, "from xfdf", 10, 5},
               {"other.pdf", std::string(1019, ' ') + commented, "", 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedSession s = open_bytes(shared(read_file(corpus + "qpdf/qpdf/qtest/qpdf/field-types.pdf")));
    // Opening the file may give notices of its own, so the import's share is counted as the
    // difference.
    const std::size_t notices_before = s.document().document->notices().size();
    auto applied = apply_batch_with_history(s.session, s.id, ImportData{c.name, shared(c.contents)});
    ASSERT_TRUE(applied) << applied.error().text();
    write_file(dir_ / "out.pdf", s.document().committed_bytes);
    EXPECT_EQ(run_tool("qpdf --check " + q(dir_ / "out.pdf") + " >/dev/null").status, 0);
    if (!c.value.empty()) {
      const std::string dump = run_tool("pdftk " + q(dir_ / "out.pdf") + " dump_data_fields_utf8").output;
      // The line break keeps a field whose name merely begins with "text" from matching. The value
      // is then searched for from this point on, so that one of an earlier field isn't taken.
      const std::size_t field = dump.find("FieldName: text\n");
      ASSERT_NE(field, std::string::npos) << dump;
      const std::size_t value = dump.find("FieldValue: ", field);
      ASSERT_NE(value, std::string::npos) << dump;
      // "FieldValue: " is 12 characters long, and the value runs from there to the end of the
      // line: "FieldValue: from fdf" gives "from fdf".
      EXPECT_EQ(dump.substr(value + 12, dump.find('\n', value) - value - 12), c.value);
    }
    std::size_t markup = 0;
    for (const QpdfPage& page : qpdf_annotations(dir_ / "out.pdf")) {
      // The fields' own widgets are annotations too, and only comments may count here.
      for (const json& dict : page.dicts) markup += is_markup(dict) ? 1 : 0;
    }
    EXPECT_EQ(markup, c.comments);
    const auto& notices = s.document().document->notices();
    ASSERT_EQ(notices.size() - notices_before, c.notices);
    if (c.notices != 0) {
      // The warnings kept are the first five, s0 to s4, so the last notice tells of s4 and the
      // other five squares go untold.
      EXPECT_EQ(notices.back(), "s4: the appearance is not base 64: invalid last symbol");
    }
  }
}

// Pasted comments land on the page under fresh names, all of one paste
// sharing the prefix; a clipboard without comments is refused.
TEST_F(PageCopyEdits, PasteComments) {
  // The square names page 0 and the text names no page. Both must land on the page that the paste
  // asks for, index 1.
  const std::string xfdf =
      "<xfdf><annots><square page=\"0\" rect=\"0 0 100 50\" name=\"a\"/>"
      "<text rect=\"0 0 10 10\" name=\"b\" inreplyto=\"a\"/></annots></xfdf>";
  OpenedSession s = open_bytes(shared(read_file(corpus + "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf")));
  auto applied = apply_batch_with_history(s.session, s.id, PasteComments{1, xfdf, {10, -5}});
  ASSERT_TRUE(applied) << applied.error().text();
  write_file(dir_ / "out.pdf", s.document().committed_bytes);
  EXPECT_EQ(run_tool("qpdf --check " + q(dir_ / "out.pdf") + " >/dev/null").status, 0);
  const std::vector<QpdfPage> pages = qpdf_annotations(dir_ / "out.pdf");
  ASSERT_EQ(pages.size(), 4u);
  ASSERT_EQ(pages[1].dicts.size(), 2u);
  const std::string first = pages[1].dicts[0]["/NM"].get<std::string>();
  const std::string second = pages[1].dicts[1]["/NM"].get<std::string>();
  // The leading "u:" is qpdf's mark for a text string and not part of the name. The name itself is
  // a UUID followed by the comment's number within the paste.
  EXPECT_TRUE(std::regex_match(first, std::regex("u:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}-1")))
      << first;
  EXPECT_EQ(second, first.substr(0, first.size() - 1) + "2");
  // The reply named its parent "a" in the clipboard. It must now point at the pasted square's
  // object, since the old name is gone.
  EXPECT_EQ(pages[1].dicts[1]["/IRT"], pages[1].elements[0]);
  // The offset of 10 and -5 moves both corners: 0 0 100 50 becomes 10 -5 110 45, and the size
  // stays the same.
  EXPECT_EQ(pages[1].dicts[0]["/Rect"], json::parse("[10, -5, 110, 45]"));
  // A link is an annotation but no comment, so a clipboard with nothing else is refused like an
  // empty one.
  for (const std::string& empty : {std::string("<xfdf/>"), std::string("<xfdf><annots><link rect=\"0 0 1 1\"/></annots></xfdf>")}) {
    auto refused = apply_batch_with_history(s.session, s.id, PasteComments{0, empty, {0, 0}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "the clipboard holds no comments");
  }
  // XML with another root is refused for its kind, before the question of comments comes up.
  auto not_xfdf = apply_batch_with_history(s.session, s.id, PasteComments{0, "<fields/>", {0, 0}});
  ASSERT_FALSE(not_xfdf);
  EXPECT_EQ(not_xfdf.error().text(), "this file isn't XFDF, FDF, XML or text form data");
}

}  // namespace
