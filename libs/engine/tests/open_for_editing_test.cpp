/*
 * Opens small built PDFs, and a few locked by qpdf, and checks what the session then holds: the
 * bytes, the report, the notices and the repaired page tree. The rule running through the tests is
 * that the committed bytes stay the very buffer that was passed in unless the opening had to write
 * something, such as a rebuilt page tree or a laid-out XFA form. Object numbers in the built files
 * follow the order of the add calls, and the references in the texts depend on that. Notices on
 * the document tell of repairs to the file, while the report's notices are searched for what
 * happened to XFA forms. The last tests call the helpers for notes and rewriting directly and run
 * edits on a password-protected file.
 */
#include "engine/open_for_editing.hpp"
#include "engine/signed_document.hpp"

#include "engine_fixtures.hpp"
#include "organize/page_tree.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

using namespace engine_test;
using namespace varnosta::engine;

TEST(OpenForEditing, SoundFileIsNotWritten) {
  const auto bytes = shared(simple_document(3).build());
  OpenedSession s = open_bytes(bytes);
  SessionDocument& d = s.document();
  // These compare shared pointers, so a copy with equal contents would fail: a sound file must be
  // neither rewritten nor duplicated.
  EXPECT_EQ(d.committed_bytes, bytes);
  EXPECT_EQ(d.display_copy, bytes);
  EXPECT_EQ(d.source, bytes);
  EXPECT_EQ(d.committed_size, bytes->size());
  ASSERT_TRUE(d.document);
  EXPECT_EQ(d.report.pages.size(), 3u);
  EXPECT_EQ(d.report.title, "Sample");
  EXPECT_EQ(d.report.producer, "Tests");
  EXPECT_FALSE(d.xfa_kind);
  // An inline pool, which starts nothing before its first job.
  ASSERT_TRUE(d.extraction_pool);
  EXPECT_EQ(d.extraction_pool->worker_count(), 0u);
  EXPECT_FALSE(d.extraction_pool->has_inline_session());
  EXPECT_FALSE(d.opened_encrypted);
  EXPECT_FALSE(d.signed_file);
  EXPECT_TRUE(d.history.empty());
  EXPECT_TRUE(d.signatures->empty());
  // The document shares the session's labels and has no set of its own.
  EXPECT_EQ(d.validity_labels, s.session.validity_labels);
  EXPECT_EQ(d.name, "test.pdf");
}

// Three pages whose catalog names a page tree the file lacks; in the file
// the pages come in the order 6, 4, 5.
std::string file_without_page_tree() {
  // Six objects are added, so 9 names nothing. The pages differ in size, and one is turned, so
  // that the report shows which page ended up where.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 9 0 R >>");
  b.add("<< /Producer (Tests) >>");
  b.add(stream_body("", "0 0 m 1 1 l S"));
  b.add("<< /Type /Page /MediaBox [0 0 100 200] /Contents 3 0 R >>");
  b.add("<< /Type /Page /MediaBox [0 0 300 400] /Rotate 90 /Contents 3 0 R >>");
  b.add("<< /Type /Page /MediaBox [0 0 500 600] /Contents 3 0 R >>");
  // Changes only where the objects stand in the file; their numbers stay as added.
  b.set_write_order({1, 2, 3, 6, 4, 5});
  return b.build();
}

TEST(OpenForEditing, RepairsAMissingPageTree) {
  OpenedSession s = open_bytes(shared(file_without_page_tree()));
  SessionDocument& d = s.document();
  ASSERT_TRUE(d.document);
  EXPECT_EQ(d.report.pages.size(), 3u);
  auto pages = varnosta::organize::list_page_refs(*d.document);
  ASSERT_TRUE(pages);
  std::vector<varnosta::pdf::CosObjectId> ids;
  for (const auto& entry : *pages) ids.push_back(entry.id);
  // The scan takes the pages by their place in the file. Sorting by object number would give 4, 5,
  // 6.
  EXPECT_EQ(ids, (std::vector<varnosta::pdf::CosObjectId>{{6, 0}, {4, 0}, {5, 0}}));
  // The repair has to be written, so the committed bytes part from the source, which stays as it
  // was opened.
  EXPECT_NE(d.committed_bytes, d.source);
  const auto& notices = d.document->notices();
  EXPECT_NE(std::find(notices.begin(), notices.end(),
                      "the page tree is missing; its 3 pages were found by scanning the file"),
            notices.end());
  ASSERT_EQ(d.report.pages.size(), 3u);
  // 500 is the width of object 6, so the report follows the rebuilt order too.
  EXPECT_EQ(d.report.pages[0].width, 500);
  EXPECT_EQ(d.report.pages[2].rotation, 90);
  // Object 5 is 300 x 400 and turned by 90 degrees, so its reported width is its height, 400.
  EXPECT_EQ(d.report.pages[2].width, 400);
}

// A tree that lists one of its nodes again (a cycle, or a node under two
// parents) is not missing: it is rebuilt with the pages it shows here, in
// its order and with what they inherit, and the note says what was wrong.
// The file stores page 4 before page 3, and the node 5 that lists them
// holds their MediaBox.
TEST(OpenForEditing, ATreeThatListsANodeAgainIsRebuiltAsShown) {
  // In the first case node 5 lists its own ancestor 2, a cycle. In the second the root lists node
  // 5 twice, and in the third node 5 hangs under both the root and node 6.
  const struct {
    const char* root_kids;
    const char* node_kids;
  } cases[] = {
      {"[5 0 R]", "[3 0 R 2 0 R 4 0 R]"},
      {"[5 0 R 5 0 R]", "[3 0 R 4 0 R]"},
      {"[5 0 R 6 0 R]", "[3 0 R 4 0 R]"},
  };
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root_kids);
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add(std::string("<< /Type /Pages /Kids ") + c.root_kids + " /Count 2 >>");
    // Neither page has a MediaBox of its own. The rebuilt tree must carry over the one from node
    // 5, or the width of 300 checked below would be lost.
    b.add("<< /Type /Page /Parent 5 0 R /Contents 7 0 R >>");
    b.add("<< /Type /Page /Parent 5 0 R /Contents 7 0 R /Rotate 90 >>");
    b.add(std::string("<< /Type /Pages /Parent 2 0 R /MediaBox [0 0 300 500] /Kids ") +
          c.node_kids + " /Count 2 >>");
    // Only the third case reaches this node. It is added in all three so that the content stream
    // is object 7 each time.
    b.add("<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 2 >>");
    b.add(stream_body("", "0 0 m 1 1 l S"));
    b.set_write_order({1, 2, 4, 3, 5, 6, 7});
    OpenedSession s = open_bytes(shared(b.build()));
    SessionDocument& d = s.document();
    ASSERT_TRUE(d.document);
    const auto& notices = d.document->notices();
    EXPECT_NE(std::find(notices.begin(), notices.end(),
                        "the page tree is damaged: it lists one of its nodes again, and readers do "
                        "not agree on its pages; it was rebuilt with the 2 pages shown here, each "
                        "node's pages once"),
              notices.end());
    auto pages = varnosta::organize::list_page_refs(*d.document);
    ASSERT_TRUE(pages) << pages.error().text();
    std::vector<varnosta::pdf::CosObjectId> ids;
    for (const auto& entry : *pages) ids.push_back(entry.id);
    // The order of the tree, although the file stores 4 first: a plain scan would have given 4, 3.
    EXPECT_EQ(ids, (std::vector<varnosta::pdf::CosObjectId>{{3, 0}, {4, 0}}));
    ASSERT_EQ(d.report.pages.size(), 2u);
    EXPECT_EQ(d.report.pages[0].width, 300);
    EXPECT_EQ(d.report.pages[1].rotation, 90);
    TempDir dir;
    write_file(dir / "repaired.pdf", d.committed_bytes);
    // A second reader has to accept the repaired file, not only the library that wrote it.
    EXPECT_EQ(run_tool("qpdf --check " +
                       base_testing::shell_quote((dir / "repaired.pdf").string()) + " >/dev/null")
                  .status,
              0);
    // The count must be 2 for other readers as well, even where a node was listed twice.
    EXPECT_EQ(
        run_tool("qpdf --show-npages " + base_testing::shell_quote((dir / "repaired.pdf").string()))
            .output,
        "2\n");
  }
}

// A form's usage rights do not grant a rebuilt page tree: the update that
// writes it takes them out, says so, and leaves the bytes first opened
// before it.
TEST(OpenForEditing, RepairOfAMissingPageTreeTakesTheUsageRightsOut) {
  // Object 3 is reached through the catalog's Perms, which makes it a usage rights signature.
  // Object 9 does not exist, so the page tree is missing.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 9 0 R /Perms << /UR3 3 0 R >> >>");
  b.add("<< /Type /Page /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  b.add("<< /Type /Sig /ByteRange [0 1 2 3] /Reference [<< /TransformMethod /UR3 >>] >>");
  b.add(stream_body("", "0 0 m 1 1 l S"));
  const auto bytes = shared(b.build());
  OpenedSession s = open_bytes(bytes);
  SessionDocument& d = s.document();
  ASSERT_TRUE(d.document);
  // Usage rights alone must not make the file count as signed, since a signed file is left without
  // a repair.
  EXPECT_FALSE(d.signed_file);
  const auto& notices = d.document->notices();
  EXPECT_NE(
      std::find(notices.begin(), notices.end(),
                "the form's usage rights, which rebuilding the page tree voids, were taken out"),
      notices.end());
  ASSERT_NE(d.committed_bytes, bytes);
  // Must hold before the comparison below, which reads as many committed bytes as the original has
  // and would run past the end of a shorter buffer.
  ASSERT_GT(d.committed_bytes->size(), bytes->size());
  // The repair is appended: the original bytes are an unchanged prefix of the new ones.
  EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), d.committed_bytes->begin()));
  EXPECT_TRUE(varnosta::engine::usage_rights_signatures(*d.document).empty());
  const varnosta::pdf::SharedObject catalog =
      varnosta::pdf::resolve_object(*d.document, *d.document->trailer().get("Root"));
  ASSERT_TRUE(catalog && catalog->as_dictionary());
  // UR3 was the only entry in Perms, and the whole key is gone from the catalog.
  EXPECT_EQ(catalog->as_dictionary()->get("Perms"), nullptr);
  const auto refs = varnosta::organize::list_page_refs(*d.document);
  ASSERT_TRUE(refs);
  EXPECT_EQ(refs->size(), 1u);
}

// A scan of a file without a page tree takes every dictionary with a
// Contents key for a page: usage rights whose signature has its value, a
// comment with its text or another signature object do not keep the tree
// from being rebuilt with the one page there is. A dictionary that may be a
// page (no Type, a content stream) still stops it: the rebuilt tree would
// show fewer pages than the scan did.
TEST(OpenForEditing, RepairOfAMissingPageTreePassesOverDictionariesThatAreNoPages) {
  struct Case {
    const char* extra;
    bool repaired;
  };
  // The third entry has a content stream just as a page would, and its Type alone rules it out.
  // The last has neither a Type nor anything else that tells it from a page.
  const Case cases[] = {
      {"<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (a note) >>", true},
      {"<< /Subtype /Text /Rect [0 0 9 9] /Contents (a note without a type) >>", true},
      {"<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /Contents 4 0 R >>", true},
      {"<< /MediaBox [0 0 50 50] /Contents 4 0 R >>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 9 0 R /Perms << /UR3 3 0 R >> >>");
    b.add("<< /Type /Page /MediaBox [0 0 100 100] /Contents 4 0 R >>");
    // Unlike the signature in the test before, this one has a Contents value, so the scan comes
    // across it as well.
    b.add(
        "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <3082010000> "
        "/Reference [<< /TransformMethod /UR3 /TransformParams << /Form [/FillIn] >> >>] >>");
    b.add(stream_body("", "0 0 m 1 1 l S"));
    // Becomes object 5, which nothing refers to: only a scan of the whole file finds it.
    b.add(c.extra);
    const auto bytes = shared(b.build());
    OpenedSession s = open_bytes(bytes);
    SessionDocument& d = s.document();
    ASSERT_TRUE(d.document);
    EXPECT_FALSE(d.signed_file);
    const auto& notices = d.document->notices();
    const auto noticed = [&](const std::string& text) {
      return std::find(notices.begin(), notices.end(), text) != notices.end();
    };
    EXPECT_EQ(noticed("the page tree is missing; its 1 pages were found by scanning the file"),
              c.repaired);
    // The rights go only together with the rebuilding. Where the repair is stopped nothing voids
    // them, so they stay in the file and no notice mentions them.
    EXPECT_EQ(
        noticed("the form's usage rights, which rebuilding the page tree voids, were taken out"),
        c.repaired);
    EXPECT_EQ(varnosta::engine::usage_rights_signatures(*d.document).empty(), c.repaired);
    const auto refs = varnosta::organize::list_page_refs(*d.document);
    // A listing that fails counts as no pages, so the case without a repair may end in an error or
    // in an empty list.
    EXPECT_EQ(refs ? refs->size() : 0u, c.repaired ? 1u : 0u);
    if (c.repaired) {
      ASSERT_EQ(d.report.pages.size(), 1u);
      EXPECT_EQ(d.report.pages[0].width, 100);
    }
  }
}

TEST(OpenForEditing, NoRepairOfASignedFile) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 9 0 R >>");
  b.add("<< /Type /Page /MediaBox [0 0 100 100] /Contents 3 0 R >>");
  // Nothing refers to this signature object, and it has no usage rights reference, yet it is
  // enough for the file to count as signed.
  b.add("<< /Type /Sig /ByteRange [0 1 2 3] /Contents <01> >>");
  const auto bytes = shared(b.build());
  OpenedSession s = open_bytes(bytes);
  SessionDocument& d = s.document();
  // The same buffer as passed in: the missing page tree does not lead to a write here.
  EXPECT_EQ(d.committed_bytes, bytes);
  EXPECT_TRUE(d.signed_file);
  const auto refs = varnosta::organize::list_page_refs(*d.document);
  // How the listing comes out empty is left open; what matters is that no page tree was rebuilt.
  EXPECT_TRUE(!refs || refs->empty());
}

TEST(OpenForEditing, FieldsMissingFromTheFieldsList) {
  struct Case {
    int omitted;
    const char* notice;
  };
  // One and two omitted fields, because the notice changes its wording between singular and
  // plural.
  for (const Case c : {Case{1, "the form's /Fields list omits 1 field; it was read from the page annotations"},
                       Case{2, "the form's /Fields list omits 2 fields; they were read from the page annotations"}}) {
    PdfBuilder b = simple_document(1, "/AcroForm << /Fields [] >>");
    std::string annots;
    for (int i = 0; i < c.omitted; ++i) {
      // The call returns the number of the new object, which is needed for the page's annotation
      // list.
      const int n = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (F" + std::to_string(i) +
                          ") /Rect [0 0 10 10] >>");
      annots += std::to_string(n) + " 0 R ";
    }
    // Replaces the page, object 5, once the numbers of the widgets are known. The widgets are then
    // reachable from the page while the form's Fields list stays empty.
    b.set(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [" +
                 annots + "] >>");
    OpenedSession s = open_bytes(shared(b.build()));
    SessionDocument& d = s.document();
    // All the omitted fields must be in the session, although the form itself names none.
    EXPECT_EQ(d.form_fields->size(), static_cast<std::size_t>(c.omitted));
    const auto& notices = d.document->notices();
    EXPECT_NE(std::find(notices.begin(), notices.end(), c.notice), notices.end()) << c.omitted;
  }
}

TEST(OpenForEditing, XfaFormsNoteWhatCouldNotBeDone) {
  struct Case {
    const char* packet;
    const char* note;
  };
  // The second packet does hold an element named template, but in no namespace, and the note still
  // says that there is none.
  for (const Case c :
       {Case{"<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'/>",
             "This dynamic XFA form could not be laid out: the XFA packets hold no template"},
        Case{"<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><template/></xdp:xdp>",
             "This dynamic XFA form could not be laid out: the XFA template could not be read: no <template> "
             "element"}}) {
    // The one-page document ends at object 5, so the XFA entry names the stream that the next line
    // adds. NeedsRendering is what makes the form dynamic here; the static form further down goes
    // without it.
    PdfBuilder b = simple_document(1, "/AcroForm << /Fields [] /XFA 6 0 R >> /NeedsRendering true");
    b.add(stream_body("", c.packet));
    OpenedSession dynamic = open_bytes(shared(b.build()));
    SessionDocument& d = dynamic.document();
    ASSERT_TRUE(d.xfa_kind);
    EXPECT_TRUE(d.xfa_kind->needs_rendering);
    EXPECT_NE(std::find(d.report.notices.begin(), d.report.notices.end(), c.note), d.report.notices.end())
        << c.note;
    // A form that could not be laid out gets no script runtime.
    EXPECT_FALSE(d.script_runtime);
  }

  // A static form's data is read; without values to take there is no note.
  PdfBuilder s = simple_document(1, "/AcroForm << /Fields [] /XFA 6 0 R >>");
  s.add(stream_body("", "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'/>"));
  OpenedSession stat = open_bytes(shared(s.build()));
  // Checks the start of each note, so that the test holds whatever reason might follow it.
  for (const std::string& note : stat.document().report.notices) {
    EXPECT_FALSE(note.starts_with("The values in this form's XFA data could not be applied")) << note;
  }
}

TEST(OpenForEditing, DynamicXfaFormsAreLaidOutOnce) {
  struct Case {
    int rows;
    double row_height;
    std::optional<std::string> note;
    std::uint64_t pages;
  };
  // On a content height of 720pt, for example, 33 rows of 21.6pt fill 712.8pt, so 100 rows take
  // four pages. Two rows of 361pt would need 722pt, so each takes a page of its own and 1000 rows
  // go past the limit of 500.
  for (const Case& c : {Case{100, 21.6, std::nullopt, 4},
                        Case{1000, 361, "This dynamic XFA form could not be laid out: the form lays out to more "
                                        "than 500 pages",
                             0}}) {
    // The lowest and the initial count are both set to the wanted number, so the form starts with
    // exactly that many rows, and -1 leaves the highest count open.
    const std::string packet =
        "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'>"
        "<subform name='form1' layout='tb'><subform name='row' layout='tb' h='" + std::to_string(c.row_height) +
        "pt'><occur min='" + std::to_string(c.rows) + "' max='-1' initial='" + std::to_string(c.rows) +
        "'/><field name='item' w='200pt' h='20pt'/></subform></subform></template></xdp:xdp>";
    PdfBuilder b = simple_document(1, "/AcroForm << /Fields [] /XFA 6 0 R >> /NeedsRendering true");
    b.add(stream_body("", packet));
    const auto bytes = shared(b.build());
    OpenedSession s = open_bytes(bytes);
    SessionDocument& d = s.document();
    const auto& notes = d.report.notices;
    // Looks for the start of the note only, so a failure for any reason shows up in the case that
    // should succeed.
    const bool noted = std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
      return n.starts_with("This dynamic XFA form could not be laid out");
    });
    if (c.note) {
      EXPECT_NE(std::find(notes.begin(), notes.end(), *c.note), notes.end()) << c.rows;
      // A layout given up midway must leave nothing behind: the buffer is the one passed in and
      // there is no record. The checks after this branch apply only to a form that was laid out.
      EXPECT_EQ(d.committed_bytes, bytes);
      EXPECT_FALSE(d.layout_record);
      continue;
    }
    EXPECT_FALSE(noted);
    ASSERT_TRUE(d.layout_record);
    EXPECT_EQ(d.layout_record->page_count, c.pages);
    // Each row holds one field, so 100 rows give 100 fields.
    EXPECT_EQ(d.layout_record->field_count, 100u);
    EXPECT_EQ(d.report.pages.size(), c.pages);
    EXPECT_NE(d.committed_bytes, bytes);
    // Reopened, the laid-out form is not laid out again.
    OpenedSession again = open_bytes(d.committed_bytes);
    // The same buffer again means that the second opening wrote nothing. A second layout would
    // have replaced it.
    EXPECT_EQ(again.document().committed_bytes, d.committed_bytes);
    EXPECT_EQ(again.document().report.pages.size(), c.pages);
  }
}

// The layout's two other limits, reached by real forms as the opening meets
// them: 1,000 rows of 400 one-point text draws and one more draw make
// 400,001 page items; 1,000 rows of 1,000 invisible draws below each other
// spend more than
// the 2,000,000 work units (999 draws a row stay within them). Either way the
// form opens unchanged with the note.
TEST(HeavyOpenForEditing, DynamicXfaFormsPastTheLayoutLimitsKeepTheirBytes) {
  // Builds the packet with 1000 rows, each holding the draw as often as asked, and puts the tail
  // once after the last row. The page area is spelled out, so the room on a page, 540pt x 720pt,
  // is known.
  const auto rows = [](const char* layout, int draws_per_row, const std::string& draw, const std::string& tail) {
    std::string row;
    for (int i = 0; i < draws_per_row; ++i) row += draw;
    return "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'>"
           "<subform name='form1' layout='tb'><pageSet><pageArea name='P'>"
           "<contentArea x='36pt' y='36pt' w='540pt' h='720pt'/><medium short='612pt' long='792pt'/></pageArea></pageSet>"
           "<subform name='row' layout='" + std::string(layout) + "' w='540pt'><occur min='1000' max='-1' initial='1000'/>" +
           row + "</subform>" + tail + "</subform></template></xdp:xdp>";
  };
  // 400 draws of 1pt fit side by side in the 540pt of a row, so each row is about one line high
  // and 1000 rows stay far below the page limit. The limit on objects is therefore the one that
  // stops the layout.
  const std::string text_draw = "<draw w='1pt' h='1pt'><value><text>x</text></value></draw>";
  // With no height the stacked draws take up no room, so the form does not run into the page limit
  // however many there are.
  const std::string hidden_draw = "<draw presence='invisible' w='1pt' h='0pt'/>";
  struct Case {
    std::string packet;
    const char* note;
  };
  // The extra draw in the first case brings 1000 x 400 = 400,000 items to 400,001. The second case
  // uses up the work units, which is reported with the note about nesting.
  for (const Case& c :
       {Case{rows("lr-tb", 400, text_draw, text_draw),
             "This dynamic XFA form could not be laid out: the form has too many objects to lay out"},
        Case{rows("tb", 1000, hidden_draw, ""), "This dynamic XFA form could not be laid out: the form is nested too deeply to lay out"}}) {
    PdfBuilder b = simple_document(1, "/AcroForm << /Fields [] /XFA 6 0 R >> /NeedsRendering true");
    b.add(stream_body("", c.packet));
    const auto bytes = shared(b.build());
    OpenedSession s = open_bytes(bytes);
    SessionDocument& d = s.document();
    const auto& notes = d.report.notices;
    EXPECT_NE(std::find(notes.begin(), notes.end(), std::string(c.note)), notes.end()) << c.note;
    // The same buffer as passed in, so nothing of the unfinished layout was written.
    EXPECT_EQ(d.committed_bytes, bytes);
    EXPECT_FALSE(d.layout_record);
  }
}

TEST(OpenForEditing, XfaValuesNote) {
  const std::vector<std::string> seven = {"a", "b", "c", "d", "e", "f", "g"};
  // The first five names are listed and the others counted, 7 - 5 = 2. With a single name the "and
  // more" part falls away.
  EXPECT_EQ(xfa_values_note(seven),
            "7 form field values were taken from this form's XFA data (filled in by another "
            "viewer): a, b, c, d, e and 2 more");
  const std::vector<std::string> one = {"Name"};
  EXPECT_EQ(xfa_values_note(one),
            "1 form field value were taken from this form's XFA data (filled in by another "
            "viewer): Name");
}

TEST(OpenForEditing, WriteAndReopenCarriesNotices) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  // A copy, so the notice added next does not touch the session's own document.
  varnosta::pdf::CosDocument copy = *s.document().document;
  varnosta::pdf::add_document_notice(copy, "carried over");
  auto reopened = write_and_reopen(engine_save_options(std::nullopt), copy);
  ASSERT_TRUE(reopened) << reopened.error();
  const auto& notices = reopened->document.notices();
  // Exactly one: the notice must survive the rewriting, and carrying it over must not repeat it.
  EXPECT_EQ(std::count(notices.begin(), notices.end(), "carried over"), 1);
  EXPECT_EQ(reopened->report.pages.size(), 1u);
}

// A file that qpdf protected with an open password, opened with each of
// its passwords: only the owner's may change its security when the owner
// allowed nothing, and the file read again after the batch is the clear one.
TEST(OpenForEditing, WithAPasswordOnlyTheOwnersChangesSecurity) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TempDir dir;
  write_file(dir.file("in.pdf"), simple_document(2).build());
  // qpdf takes the password for opening first and the owner's second. The options after the key
  // length forbid changes and extraction to whoever opens the file with the first.
  ASSERT_EQ(run_tool("qpdf --encrypt leitor dono 256 --modify=none --extract=n -- " + dir.file("in.pdf").string() +
                     " " + dir.file("locked.pdf").string())
                .status,
            0);
  const auto locked = shared(read_file(dir.file("locked.pdf")));

  EngineSession none = session_new();
  // Without a password the error asks for one, and a wrong password is a different kind, so a
  // caller can tell a first prompt from a repeated one.
  auto refused = open_for_editing(none, "a.pdf", locked);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, brenvik::OpenErrorKind::PasswordRequired);
  auto wrong = open_for_editing_with_password(none, "a.pdf", locked, std::string("outra"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, brenvik::OpenErrorKind::WrongPassword);

  EngineSession reader = session_new();
  auto as_reader = open_for_editing_with_password(reader, "a.pdf", locked, std::string("leitor"));
  ASSERT_TRUE(as_reader);
  // The password for opening is enough to read the file, but not to take the protection off.
  auto kept = apply_batch_with_history(reader, *as_reader, RemoveSecurity{});
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().text(),
            "the document's security settings don't allow changing security; open it with the owner password to make "
            "this change");

  EngineSession owner = session_new();
  auto as_owner = open_for_editing_with_password(owner, "a.pdf", locked, std::string("dono"));
  ASSERT_TRUE(as_owner);
  // A reference into the session, so after the batches below it shows the newest committed bytes
  // without another lookup.
  SessionDocument& d = *find_document(owner, *as_owner).value();
  EXPECT_TRUE(d.opened_encrypted);
  EXPECT_EQ(d.report.pages.size(), 2u);
  // A batch that keeps the protection reads the file again with the password.
  ASSERT_TRUE(apply_batch_with_history(owner, *as_owner, RotatePages{{0}, 90}));
  // The rotation kept the protection, so there is still something to remove here.
  ASSERT_TRUE(apply_batch_with_history(owner, *as_owner, RemoveSecurity{}));
  write_file(dir.file("clear.pdf"), d.committed_bytes);
  const auto shown = run_tool("qpdf --show-encryption " + dir.file("clear.pdf").string());
  // qpdf is run without any password, so the file has to be readable as it stands.
  EXPECT_NE(shown.output.find("File is not encrypted"), std::string::npos) << shown.output;
  EXPECT_EQ(run_tool("qpdf --check " + dir.file("clear.pdf").string()).status, 0);
}

}  // namespace
