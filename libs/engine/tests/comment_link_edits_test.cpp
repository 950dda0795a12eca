// The link edits and the change of a comment's author, subject and icon
// through the batch flow; the written files read back by pikepdf.
#include "engine_fixtures.hpp"
#include "render/inspect/inspect_document.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>

#include <gtest/gtest.h>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace annot = varnosta::annot;

// Two pages; the first lists a link and a sticky note, the second a locked
// note.
std::string commented_document() {
  // Objects are numbered in the order they are added, so the link is position 0 and the note
  // position 1 on the first page, and the locked note is position 0 on the second. The link's Dest
  // names object 4, the second page.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R] >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [7 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /Dest [4 0 R /Fit] >>");
  b.add("<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Name /Note /Contents (hi) >>");
  // The flags 132 are Print (4) plus Locked (128); the second bit is what makes edits of this note
  // fail.
  b.add("<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /F 132 >>");
  return b.build();
}

// Gives "" for success, so a failed comparison shows the refusal's own words.
std::string error_text(const std::expected<std::optional<GroupedText>, EngineError>& result) {
  return result ? "" : result.error().text();
}

// A Python expression over the committed file opened as `pdf` by pikepdf.
std::string pikepdf_read(const pdf::SharedBuffer& bytes, const std::string& expression) {
  // The expression is pasted into a print call in a script file, so its quotes need no shell
  // escaping. Several values parted by commas come out with a space between them, and print ends
  // the line, which is why the expected strings end in a newline.
  TempDir dir;
  const auto file = dir.file("out.pdf");
  write_file(file, bytes);
  const std::string script = "import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\nprint(" +
                             expression + ")\n";
  const auto script_file = dir.file("read.py");
  write_file(script_file, script);
  return run_tool("/usr/bin/python3 " + script_file.string() + " " + file.string()).output;
}

TEST(LinkEdits, AddChangeDeleteThroughTheBatch) {
  OpenedSession s = open_bytes(shared(commented_document()));
  annot::LinkStyle style;
  style.border_visible = true;
  // The width 20 is more than a link border may have: it is read back below as 12.
  style.width = 20;
  ASSERT_EQ(error_text(apply_batch_with_history(
                s.session, s.id,
                AddLink{1, {50, 150, 100, 200}, annot::LinkWebTarget{" https://example.org/a b é "}, style})),
            "");
  EXPECT_EQ(s.document().history.back().label.text, "Add link");
  // The link on the first page went to a page with Fit; now it gets a zoom of 150 percent, which
  // the file stores as the factor 1.5.
  ASSERT_EQ(error_text(apply_batch_with_history(
                s.session, s.id,
                ChangeLinkProperties{0, 0, std::nullopt, annot::LinkPageTarget{1, annot::LinkFit::Zoom, 150},
                                     std::nullopt})),
            "");
  EXPECT_EQ(s.document().history.back().label.text, "Change link properties");
  // Position 1 on the first page is the sticky note. Links and comments share the positions of one
  // Annots array, so the kind has to be checked before anything is deleted.
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, DeleteLink{0, 1})),
            "that annotation isn't a link");

  // The checks above need no Python and so come before this requirement.
  TOLVANESK_REQUIRE_PROGRAM("python3");
  const pdf::SharedBuffer bytes = s.document().committed_bytes;
  // The address loses its outer spaces, the inner one becomes %20, and é becomes its two UTF-8
  // bytes, %C3%A9. The new link is at position 1, after the locked note.
  EXPECT_EQ(pikepdf_read(bytes, "str(pdf.pages[1].Annots[1].A.URI), [float(x) for x in pdf.pages[1].Annots[1].Rect], "
                                "float(pdf.pages[1].Annots[1].BS.W)"),
            "https://example.org/a%20b%20%C3%A9 [50.0, 150.0, 100.0, 200.0] 12.0\n");
  // Page objects are compared by number and generation, which shows that the destination refers to
  // the page itself. The two None values are the null left and top of XYZ.
  EXPECT_EQ(pikepdf_read(bytes, "pdf.pages[0].Annots[0].Dest[0].objgen == pdf.pages[1].objgen, "
                                "[str(x) for x in list(pdf.pages[0].Annots[0].Dest)[1:]]"),
            "True ['/XYZ', 'None', 'None', '1.5']\n");

  // The note is what remains on the first page.
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, DeleteLink{0, 0})), "");
  EXPECT_EQ(pikepdf_read(s.document().committed_bytes, "len(pdf.pages[0].Annots)"), "1\n");
}

TEST(LinkEdits, CountsOfNothingRefuseTheBatch) {
  OpenedSession s = open_bytes(shared(commented_document()));
  // Without a page list the removal covers the whole document. Its one link goes here, so the same
  // call below has nothing to do and must be refused instead of adding an empty step to the
  // history.
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, RemoveAllLinks{})), "");
  EXPECT_EQ(s.document().history.back().label.text, "Remove all links");
  const pdf::SharedBuffer after = s.document().committed_bytes;
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, RemoveAllLinks{})),
            "there are no links to remove");
  // The pointers are followed, so this compares the bytes of the two files.
  EXPECT_EQ(*s.document().committed_bytes, *after);
  // An address without any rectangle gives no link area, so it counts as nothing found.
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, CreateWebLinks{{{{}, 0, "a.org"}}, {}})),
            "no web addresses were found");
  // The first address has two rectangles on page 0, the second has one on page 1; both go into one
  // history step.
  ASSERT_EQ(error_text(apply_batch_with_history(
                s.session, s.id,
                CreateWebLinks{{{{{0, 0, 10, 10}, {20, 0, 30, 10}}, 0, "one.org"}, {{{40, 0, 50, 10}}, 1, "two.org"}},
                               {}})),
            "");
  EXPECT_EQ(s.document().history.back().label.text, "Create links");
  // The first rectangle has a size accepted just above; the second is 1 point high, and that one
  // bad area refuses the request.
  EXPECT_EQ(error_text(apply_batch_with_history(
                s.session, s.id, CreateWebLinks{{{{{0, 0, 10, 10}, {0, 0, 10, 1}}, 0, "a.org"}}, {}})),
            "the link area is too small or too large");
}

TEST(CommentPropertiesEdit, AuthorIconAndLock) {
  OpenedSession s = open_bytes(shared(commented_document()));
  const pdf::SharedBuffer before = s.document().committed_bytes;
  // The lock is what refuses this edit: the same kind of edit goes through below on the unlocked
  // note.
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, SetNoteIcon{1, 0, std::string("x"), {}, 14})),
            "the comment is locked");
  // Position 0 is the link, which doesn't count as a comment here, although it still takes up a
  // position: the note is addressed as 1.
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id,
                                                SetNoteIcon{0, 0, std::string("x"), {}, 14})),
            "there is no comment 1 on page 1");
  EXPECT_EQ(*s.document().committed_bytes, *before);
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, SetNoteIcon{0, 1, std::string("Zoë"), {}, 13})), "");
  EXPECT_EQ(s.document().history.back().label.text, "Change comment properties");
  TOLVANESK_REQUIRE_PROGRAM("python3");
  // The author is stored as UTF-16 with the byte-order mark FE FF first. The note had no
  // appearance before, so N under AP shows that one was drawn along with the icon change.
  EXPECT_EQ(pikepdf_read(s.document().committed_bytes,
                         "bytes(pdf.pages[0].Annots[1].T)[:2].hex(), str(pdf.pages[0].Annots[1].T), "
                         "str(pdf.pages[0].Annots[1].Name), '/N' in pdf.pages[0].Annots[1].AP"),
            "feff Zoë /UpArrow True\n");
}

// The path is relative to the corpus folder, so a test calls this after it has required the
// corpus.
pdf::SharedBuffer corpus_bytes(const char* path) {
  return std::make_shared<const pdf::ByteBuffer>(base_testing::read_file_bytes(base_testing::corpus_dir() / path));
}

// Pages 3 and 4 of this file list one Annots array object.
TEST(LinkEdits, RemovingPageThreesLinksKeepsPageFours) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("python3");
  OpenedSession s = open_bytes(corpus_bytes("qpdf/qpdf/qtest/qpdf/rotated-shared-annotations-1.pdf"));
  // Page indexes count from 0, so 2 is the third page. Its list drops from 11 entries to 10 while
  // the fourth keeps 11 and its link. Editing the shared array in place would have taken the link
  // from both pages.
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, RemoveAllLinks{PageList{2}})), "");
  EXPECT_EQ(pikepdf_read(s.document().committed_bytes,
                         "[sum(1 for a in pdf.pages[i].Annots if a.Subtype == '/Link') for i in range(4)], "
                         "len(pdf.pages[2].Annots), len(pdf.pages[3].Annots)"),
            "[1, 1, 0, 1] 10 11\n");
}

TEST(HeavyLinkEdits, RemoveAllLinksOfALargeFile) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("python3");
  OpenedSession s = open_bytes(corpus_bytes("pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf"));
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, RemoveAllLinks{})), "");
  TempDir dir;
  write_file(dir.file("out.pdf"), s.document().committed_bytes);
  // A second PDF library counts the links, so the result doesn't rest on the engine's own reading.
  // The script stands inside double quotes for the shell and can't hold any itself.
  const auto links = run_tool("/usr/bin/python3 -c \"import fitz,sys; d=fitz.open(sys.argv[1]); "
                              "print(sum(len(p.get_links()) for p in d))\" " + dir.file("out.pdf").string());
  EXPECT_EQ(links.output, "0\n");
  // The engine's own search must agree that nothing is left.
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, RemoveAllLinks{})),
            "there are no links to remove");
}

// After a comment edit the session reads its list from the edited document;
// for every comment the edit left alone it equals what the structure
// inspection reads from the written file.
TEST(CommentSummary, EqualsTheInspectionAfterACommentEdit) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* relative : {"qpdf/qpdf/qtest/qpdf/fields-two-pages.pdf", "pypdf/024-annotations/annotated_pdf.pdf",
                               "qpdf/qpdf/qtest/qpdf/appearances-1.pdf"}) {
    const auto bytes = base_testing::read_file_bytes(base_testing::corpus_dir() / relative);
    OpenedSession s = open_bytes(std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end()));
    const std::vector<varnosta::render::AnnotationInfo> opened = s.document().report.annotations;
    ASSERT_FALSE(opened.empty()) << relative;
    // The key is taken before the edit and still fits afterwards, since changing the author and
    // icon neither adds nor removes an annotation.
    const varnosta::render::AnnotationKey edited{opened[0].page_index, opened[0].annot_index};
    ASSERT_EQ(error_text(apply_batch_with_history(
                  s.session, s.id, SetNoteIcon{edited.first, edited.second, std::string("Zoë"), std::nullopt, 14})),
              "")
        << relative;
    // Taken after the edit, so it refers to the list the session made from the edited document.
    const auto& summary = s.document().report.annotations;
    const auto inspected = varnosta::render::inspect_document(s.document().committed_bytes, std::nullopt);
    ASSERT_TRUE(inspected) << relative;
    // Equal sizes are required first because the loop pairs the two lists by index.
    ASSERT_EQ(summary.size(), inspected->annotations.size()) << relative;
    for (std::size_t i = 0; i < summary.size(); ++i) {
      // The edited comment is checked for its new author alone; the others are compared as whole
      // entries.
      if (summary[i].page_index == edited.first && summary[i].annot_index == edited.second) {
        EXPECT_EQ(summary[i].author, "Zoë") << relative;
        continue;
      }
      EXPECT_EQ(summary[i], inspected->annotations[i]) << relative << " " << i;
    }
  }
}

}  // namespace
