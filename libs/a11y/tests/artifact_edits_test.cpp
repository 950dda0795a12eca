// Rewriting marked content as artifact content, "Mark figure as
// decorative" and "Mark content as artifact", on short files written here.
#include "a11y/artifact_rewrite.hpp"
#include "a11y/content_artifact.hpp"
#include "a11y/figure_tags.hpp"

#include "a11y_fixtures.hpp"
#include "content/pages.hpp"
#include "pdf/filters.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace varnosta;
using namespace varnosta::a11y;
using a11y_fixtures::object_text;
using a11y_fixtures::stream_body;

// 1 catalog, 2 pages, 3 the page with /Contents [4 0 R ...], the streams
// from 4.
pdf::CosDocument streams_page(const std::vector<std::string>& streams, const std::string& resources = "") {
  // Streams are numbered from 4 in the order given, so two of them make the Contents array "4 0 R
  // 5 0 R ". The tests count on these numbers when they look objects up.
  std::string refs;
  for (std::size_t i = 0; i < streams.size(); ++i) refs += std::to_string(4 + i) + " 0 R ";
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + resources +
                                         " >> /Contents [" + refs + "] >>"};
  // An entry that begins with "<<" is already a whole stream body with its own filter, as
  // truncated_flate returns, and goes in unchanged. Anything else is plain content and gets a
  // dictionary with its Length. Plain content passed here must therefore not begin with "<<".
  for (const std::string& s : streams) bodies.push_back(s.starts_with("<<") ? s : stream_body(s));
  return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
}

std::string bytes_text(const pdf::ByteBuffer& b) { return std::string(b.begin(), b.end()); }

// Each content part of the page's current Contents, decoded.
std::vector<std::string> page_streams(const pdf::CosDocument& document, std::size_t index = 0) {
  // The page list and its parts are loaded anew on each call, so a call made after an edit follows
  // the page's new Contents. An index past the last page throws from at().
  const auto pages = content::list_pages(document);
  std::vector<std::string> out;
  const auto parts = load_page_content_parts(document, pages.at(index));
  for (const ContentPart& part : *parts) {
    out.push_back(bytes_text(part.decoded));
  }
  return out;
}

// A FlateDecode stream body whose data is cut short.
std::string truncated_flate(const std::string& data) {
  // The data is compressed whole and then cut to half its bytes. stream_body counts the cut bytes,
  // so Length agrees with what is in the file and only the Flate data ends too early.
  const pdf::CosStream full = pdf::new_flate_stream({}, pdf::ByteBuffer(data.begin(), data.end()));
  const auto& bytes = full.data.bytes();
  const std::string cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
  return stream_body(cut, " /Filter /FlateDecode");
}

// Each case runs the rewrite on a fresh one-page file and checks three things: the outcome, the
// page's streams afterwards, and that the original stream objects are untouched.
TEST(ArtifactRewrite, Cases) {
  const std::string figure = "/Figure <</MCID 3>> BDC 0 0 1 1 re f EMC";
  const std::string text(2000, 'x');
  // This content holds no marked content, so a damaged stream made from it can affect the outcome
  // only by its place before or after the figure.
  const std::string long_text = "BT /F1 1 Tf (" + text + ") Tj ET " + text;
  struct Case {
    std::string name;
    std::vector<std::string> streams;
    // The MCIDs asked for; they need not all be on the page.
    std::set<std::int64_t> mcids;
    // When true, one missing MCID stops the whole edit: {3, 4} on a page with only 3 gives
    // NothingMarked. When false, the same input rewrites 3 and gives Changed.
    bool require_all;
    ArtifactRewriteOutcome outcome;
    // Left empty, the streams are not compared, as in the cases whose page has a part that does
    // not decode fully.
    std::vector<std::string> after;  // the page's streams afterwards
    std::string resources;
  };
  // In the split case the operands end one stream and BDC opens the next: "/Artifact BMC" replaces
  // the operands in the first, and the second loses only its "BDC", keeping the space after it.
  // The last four cases turn on position. A damaged stream before the figure gives Damaged
  // although MCID 3 is there, while one after it does no harm. An unreadable stream before the
  // figure is passed over when every MCID is found, but gives Damaged when one is missing, since
  // the missing one cannot be ruled out.
  const std::vector<Case> cases = {
      {"one stream", {figure}, {3}, false, ArtifactRewriteOutcome::Changed, {"/Artifact BMC 0 0 1 1 re f EMC"}},
      {"a named property list",
       {"/Figure /P0 BDC 0 0 1 1 re f EMC"}, {3}, false, ArtifactRewriteOutcome::Changed,
       {"/Artifact BMC 0 0 1 1 re f EMC"}, "/Properties << /P0 << /MCID 3 >> >>"},
      {"split over two streams",
       {"q /Figure <</MCID 3>>", "BDC 0 0 1 1 re f EMC Q"}, {3}, false, ArtifactRewriteOutcome::Changed,
       {"q /Artifact BMC", " 0 0 1 1 re f EMC Q"}},
      {"the same MCID twice", {figure + " " + figure}, {3}, false, ArtifactRewriteOutcome::Changed,
       {"/Artifact BMC 0 0 1 1 re f EMC /Artifact BMC 0 0 1 1 re f EMC"}},
      {"a second stream unchanged", {figure, "0 g"}, {3}, false, ArtifactRewriteOutcome::Changed,
       {"/Artifact BMC 0 0 1 1 re f EMC", "0 g"}},
      {"one of two found", {figure}, {3, 4}, false, ArtifactRewriteOutcome::Changed,
       {"/Artifact BMC 0 0 1 1 re f EMC"}},
      {"one of two found, all required", {figure}, {3, 4}, true, ArtifactRewriteOutcome::NothingMarked, {figure}},
      {"not on the page", {figure}, {9}, false, ArtifactRewriteOutcome::NothingMarked, {figure}},
      {"damaged before", {truncated_flate(long_text), figure}, {3}, false, ArtifactRewriteOutcome::Damaged, {}},
      {"damaged after", {figure, truncated_flate(long_text)}, {3}, false, ArtifactRewriteOutcome::Changed, {}},
      {"unreadable before, all found",
       {stream_body("x", " /Filter /NoSuchFilter"), figure}, {3}, false, ArtifactRewriteOutcome::Changed, {}},
      {"unreadable before, one missing",
       {stream_body("x", " /Filter /NoSuchFilter"), figure}, {3, 4}, false, ArtifactRewriteOutcome::Damaged, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = streams_page(c.streams, c.resources);
    const auto pages = content::list_pages(document);
    const auto parts = load_page_content_parts(document, pages.at(0));
    ASSERT_TRUE(parts);
    // Object 3 is the page, so its text shows which streams Contents refers to. An edit that stops
    // must leave that list alone.
    const std::string contents_before = object_text(document, 3);
    auto outcome = rewrite_marked_content_as_artifact(document, pages[0], *parts, c.mcids, c.require_all);
    // NothingMarked and Damaged come back as values of a successful result, not as errors, so this
    // must hold in every case.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, c.outcome);
    // Without a change the page dictionary must be identical, which also rules out new streams
    // being attached to it.
    if (c.outcome != ArtifactRewriteOutcome::Changed) {
      EXPECT_EQ(object_text(document, 3), contents_before);
    }
    if (!c.after.empty()) {
      EXPECT_EQ(page_streams(document), c.after);
    }
    // The old streams stay as they were.
    for (std::size_t i = 0; i < c.streams.size(); ++i) {
      // A second file built from the same input supplies the expected text. A rewrite adds new
      // stream objects and points the page at them; objects 4 and up keep their bytes.
      EXPECT_EQ(object_text(streams_page(c.streams, c.resources), 4 + i), object_text(document, 4 + i));
    }
  }
}

// The file has six objects, 1 to 3 for the structure and 4 to 6 for the streams, so the first
// object the edit adds is 7.
TEST(ArtifactRewrite, OnlyChangedStreamsAreNew) {
  auto document = streams_page({"/Figure <</MCID 3>> BDC 0 0 1 1 re f EMC", "0 g", truncated_flate("0 0 1 1 re f")});
  const auto pages = content::list_pages(document);
  const auto parts = load_page_content_parts(document, pages.at(0));
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 3u);
  // The third stream must really load as Damaged, or the test would not show that a damaged part
  // after the figure is carried along.
  EXPECT_EQ((*parts)[2].state, ContentDecodeState::Damaged);
  ASSERT_EQ(*rewrite_marked_content_as_artifact(document, pages[0], *parts, {3}, true),
            ArtifactRewriteOutcome::Changed);
  const std::string page = object_text(document, 3);
  // Only the first reference moves, from 4 to 7. The plain stream 5 and the damaged stream 6 keep
  // their objects and their order, so content that cannot be decoded is not written again.
  EXPECT_NE(page.find("/Contents [7 0 R 5 0 R 6 0 R]"), std::string::npos) << page;
  EXPECT_NE(object_text(document, 7).find("/Filter /FlateDecode"), std::string::npos);
}

// One page (5, content 6) with a P (9, MCID 0) and a Figure (10, MCID 1)
// under the Document element 8; 7 the root, 11 the flat parent tree.
a11y_fixtures::PagesPdf figure_page(const std::string& figure = "<< /S /Figure /P 8 0 R /Pg 5 0 R /K 1 >>",
                                    const std::string& document_kids = "[9 0 R 10 0 R]") {
  a11y_fixtures::PagesPdf pdf;
  // The two literals join into one stream holding both marked sequences. A test that edits one of
  // them can thus check that the other survives in the same stream.
  pdf.contents = {"/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Words) Tj ET EMC "
                  "/Figure <</MCID 1>> BDC 0 0 10 10 re f EMC"};
  pdf.catalog_extra = "/StructTreeRoot 7 0 R";
  // This is the page's key in the parent tree. Under key 0 the array is indexed by MCID: slot 0 is
  // the P, slot 1 the Figure.
  pdf.page_extra = "/StructParents 0";
  // With one page these start at object 7, so index i here is object 7 + i; the figure argument
  // lands on 10. The last is 11, and the first object an edit adds is 12.
  pdf.more_objects = {"<< /Type /StructTreeRoot /K 8 0 R /ParentTree 11 0 R /ParentTreeNextKey 1 >>",
                      "<< /S /Document /P 7 0 R /K " + document_kids + " >>",
                      "<< /S /P /P 8 0 R /Pg 5 0 R /K 0 >>", figure,
                      "<< /Nums [0 [9 0 R 10 0 R]] >>"};
  return pdf;
}

// A successful edit touches three places: the page content, the parent tree and the K of the
// parent element. The figure's own object is left as it was.
TEST(DecorativeFigure, ContentParentTreeAndParent) {
  auto document = a11y_fixtures::open_pages(figure_page());
  const std::string old_stream = object_text(document, 6);
  ASSERT_TRUE(mark_figure_decorative(document, {10, 0}));
  EXPECT_EQ(page_streams(document),
            std::vector<std::string>{"/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Words) Tj ET EMC "
                                     "/Artifact BMC 0 0 10 10 re f EMC"});
  EXPECT_EQ(object_text(document, 6), old_stream);
  // The new stream takes number 12, the first after the file's eleven objects. The page had a
  // single reference in Contents and still has one, not an array.
  EXPECT_NE(object_text(document, 5).find("/Contents 12 0 R"), std::string::npos);
  // The slot becomes null and is not removed, because positions in this array are MCIDs; closing a
  // gap would give later content the wrong tag.
  EXPECT_EQ(object_text(document, 11), "<</Nums [0 [9 0 R null]]>>");
  EXPECT_EQ(object_text(document, 8), "<</S /Document/P 7 0 R/K [9 0 R]>>");
  // The figure still names 8 as its parent, although 8 no longer lists it. mark_content_artifact
  // differs here: it drops P from the tag it takes out.
  EXPECT_EQ(object_text(document, 10), "<</S /Figure/P 8 0 R/Pg 5 0 R/K 1>>");
}

TEST(DecorativeFigure, Cases) {
  struct Case {
    std::string name;
    std::string figure;
    std::string kids;
    // When this is set, parent and content_changed are not looked at.
    std::string refusal;     // empty: success
    std::string parent;      // the Document element afterwards
    // Tells whether the page must hold an artifact mark afterwards. A figure can leave the tree
    // with no content rewritten, so success alone does not imply true.
    bool content_changed = false;
  };
  // An MCID that is not on the page (K 7) or a figure with no page does not refuse the edit; the
  // figure just leaves the tree. A K that was the single reference 10 0 R becomes an empty array.
  // In the last case the figure lists MCID 0, which the P lists as well, so rewriting it would
  // take the P's words.
  const std::vector<Case> cases = {
      {"not on the page", "<< /S /Figure /P 8 0 R /Pg 5 0 R /K 7 >>", "[9 0 R 10 0 R]", "",
       "<</S /Document/P 7 0 R/K [9 0 R]>>"},
      {"no page at all", "<< /S /Figure /P 8 0 R /K 1 >>", "[9 0 R 10 0 R]", "",
       "<</S /Document/P 7 0 R/K [9 0 R]>>", false},
      {"a single kid", "<< /S /Figure /P 8 0 R /Pg 5 0 R /K 1 >>", "10 0 R", "", "<</S /Document/P 7 0 R/K []>>",
       true},
      {"a Span", "<< /S /Span /P 8 0 R /Pg 5 0 R /K 1 >>", "[9 0 R 10 0 R]", "object 10 is not a figure", ""},
      {"a figure holding a tag", "<< /S /Figure /P 8 0 R /Pg 5 0 R /K [1 9 0 R] >>", "[10 0 R]",
       "the figure holds other tags or an annotation, which would leave the tree with it", ""},
      {"a figure holding a link", "<< /S /Figure /P 8 0 R /Pg 5 0 R /K [1 << /Type /OBJR /Obj 6 0 R >>] >>",
       "[9 0 R 10 0 R]", "the figure holds other tags or an annotation, which would leave the tree with it", ""},
      {"content another tag lists", "<< /S /Figure /P 8 0 R /Pg 5 0 R /K 0 >>", "[9 0 R 10 0 R]",
       "another tag lists the figure's content too; it would lose that content", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = a11y_fixtures::open_pages(figure_page(c.figure, c.kids));
    auto marked = mark_figure_decorative(document, {10, 0});
    if (!c.refusal.empty()) {
      ASSERT_FALSE(marked);
      EXPECT_EQ(tag_refusal_message(marked.error()), c.refusal);
      continue;
    }
    ASSERT_TRUE(marked) << tag_refusal_message(marked.error());
    EXPECT_EQ(object_text(document, 8), c.parent);
    // The comparison works both ways: it fails if an expected mark is missing and also if content
    // was rewritten when it should not be.
    EXPECT_EQ(page_streams(document)[0].find("/Artifact BMC") != std::string::npos, c.content_changed);
  }
  // The fields are set by position: contents, catalog_extra, page_extra, resources_extra, fonts,
  // more_objects. A new field put between them would shift these values. With no StructTreeRoot
  // the edit is refused whatever object is named, here the page, 5.
  auto untagged = pdf_testing::open_text(a11y_fixtures::PagesPdf{{"0 g"}, "", "", "", "/F1 3 0 R", {}}.build());
  EXPECT_EQ(tag_refusal_message(mark_figure_decorative(untagged, {5, 0}).error()), "the document has no tags");
}

TEST(ContentArtifact, TheParagraphLeavesTheTree) {
  auto document = a11y_fixtures::open_pages(figure_page());
  ASSERT_TRUE(mark_content_artifact(document, {9, 0}));
  EXPECT_EQ(page_streams(document),
            std::vector<std::string>{"/Artifact BMC BT /F1 12 Tf 72 700 Td (Words) Tj ET EMC "
                                     "/Figure <</MCID 1>> BDC 0 0 10 10 re f EMC"});
  // Only slot 0 is emptied; the figure stays at index 1, which is its MCID.
  EXPECT_EQ(object_text(document, 11), "<</Nums [0 [null 10 0 R]]>>");
  EXPECT_EQ(object_text(document, 8), "<</S /Document/P 7 0 R/K [10 0 R]>>");
  EXPECT_EQ(object_text(document, 9), "<</S /P/Pg 5 0 R/K 0>>");
}

// Each case changes the figure, its parent's K or both, and expects a given message and an
// unchanged page. This edit is stricter than the decorative one, which accepts a missing page or
// an absent MCID.
TEST(ContentArtifact, Refusals) {
  struct Case {
    std::string name;
    std::string figure;  // object 10
    std::string kids;    // the Document element's K
    std::uint32_t tag;
    std::string text;
  };
  // Cases with 12 0 R or 13 0 R lean on the extra objects added in the loop. Object 13 is a parent
  // whose K refers to the array 14: it does list the figure, but only through a reference, which
  // is refused. With K [1 4] the page has MCID 1 but not 4, so nothing is rewritten. In "not
  // reachable" the figure names its parent, but no K leads to it.
  const std::vector<Case> cases = {
      {"child elements", "<< /S /Figure /P 8 0 R /Pg 5 0 R /K [1 9 0 R] >>", "[10 0 R]", 10,
       "the tag has child structure elements; mark a leaf tag instead"},
      {"K a reference to an array", "<< /S /Figure /P 8 0 R /Pg 5 0 R /K 12 0 R >>", "[9 0 R 10 0 R]", 10,
       "the tag has no direct marked content"},
      {"listed twice", "<< /S /Figure /P 8 0 R /Pg 5 0 R /K 1 >>", "[9 0 R 10 0 R 10 0 R]", 10,
       "the parent must list the tag exactly once"},
      {"no P", "<< /S /Figure /Pg 5 0 R /K 1 >>", "[9 0 R 10 0 R]", 10,
       "the tag has no removable structure-tree parent"},
      {"parent K a reference to an array", "<< /S /Figure /P 13 0 R /Pg 5 0 R /K 1 >>", "[9 0 R 10 0 R]", 10,
       "the tag has no removable structure-tree parent"},
      {"one MCID of two", "<< /S /Figure /P 8 0 R /Pg 5 0 R /K [1 4] >>", "[9 0 R 10 0 R]", 10,
       "the tag's marked content was not found on its page"},
      {"not reachable", "<< /S /Figure /P 8 0 R /Pg 5 0 R /K 1 >>", "[9 0 R]", 10,
       "object 10 is not a reachable indirect structure tag"},
      {"no page", "<< /S /Figure /P 8 0 R /K 1 >>", "[9 0 R 10 0 R]", 10, "the tag has no page"},
      {"content another tag lists", "<< /S /Figure /P 8 0 R /Pg 5 0 R /K 0 >>", "[9 0 R 10 0 R]", 10,
       "another tag lists the same content; it would lose that content"},
      {"a link's annotation", "<< /S /Link /P 8 0 R /Pg 5 0 R /K [1 << /Type /OBJR /Obj 12 0 R >>] >>",
       "[9 0 R 10 0 R]", 10, "the tag also holds an annotation or other object, which would be left without a tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = figure_page(c.figure, c.kids);
    // figure_page ends at object 11, so the order of these three calls fixes their numbers.
    pdf.more_objects.push_back("[1 2]");                     // 12
    pdf.more_objects.push_back("<< /S /Div /K 14 0 R >>");  // 13
    pdf.more_objects.push_back("[10 0 R]");                  // 14
    auto document = a11y_fixtures::open_pages(pdf);
    const std::string page = object_text(document, 5);
    auto marked = mark_content_artifact(document, {c.tag, 0});
    ASSERT_FALSE(marked);
    EXPECT_EQ(artifact_error_text(marked.error()), c.text);
    // The page's text includes its Contents reference, so a stream swapped in before the refusal
    // would show here.
    EXPECT_EQ(object_text(document, 5), page);
  }
}

TEST(ContentArtifact, InheritedPageAndTheRootAsParent) {
  // The P has no Pg; its parent, the root's own kid, has.
  auto pdf = figure_page();
  // Indexes 0 to 3 are objects 7 to 10. The root now lists the figure directly beside the Document
  // element, and the Document carries the Pg that the P lacks.
  pdf.more_objects[0] = "<< /Type /StructTreeRoot /K [8 0 R 10 0 R] /ParentTree 11 0 R >>";
  pdf.more_objects[1] = "<< /S /Document /P 7 0 R /Pg 5 0 R /K [9 0 R] >>";
  pdf.more_objects[2] = "<< /S /P /P 8 0 R /K 0 >>";
  pdf.more_objects[3] = "<< /S /Figure /P 7 0 R /Pg 5 0 R /K 1 >>";
  auto document = a11y_fixtures::open_pages(pdf);
  ASSERT_TRUE(mark_content_artifact(document, {9, 0}));
  // The second edit works on the document as the first left it, so it must follow the new content
  // stream and the parent tree with slot 0 already null.
  ASSERT_TRUE(mark_content_artifact(document, {10, 0}));
  // The root's K stays an array when one kid is left, and no ParentTreeNextKey is added where
  // there was none.
  EXPECT_EQ(object_text(document, 7), "<</Type /StructTreeRoot/K [8 0 R]/ParentTree 11 0 R>>");
  EXPECT_EQ(object_text(document, 11), "<</Nums [0 [null null]]>>");
}

// MCIDs are numbered per page: a figure whose marked-content reference
// names MCID 0 of page 2 must not take MCID 0 of page 1, which is a P's.
TEST(OtherPagesMcids, NeitherEditTakesAnotherPagesContent) {
  a11y_fixtures::PagesPdf pdf;
  pdf.contents = {"/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Words) Tj ET EMC",
                  "/Figure <</MCID 0>> BDC 0 0 10 10 re f EMC"};
  // Two pages take objects 5 to 8, so the tree starts at 9, with the figure at 12 and the parent
  // tree at 13. The figure's own Pg says page 1 (5), while its marked-content reference says page
  // 2 (7); the reference must win.
  pdf.catalog_extra = "/StructTreeRoot 9 0 R";
  pdf.more_objects = {"<< /Type /StructTreeRoot /K 10 0 R /ParentTree 13 0 R >>",
                      "<< /S /Document /P 9 0 R /K [11 0 R 12 0 R] >>",
                      "<< /S /P /P 10 0 R /Pg 5 0 R /K 0 >>",
                      "<< /S /Figure /P 10 0 R /Pg 5 0 R /K << /Type /MCR /Pg 7 0 R /MCID 0 >> >>",
                      "<< /Nums [0 [11 0 R] 1 [12 0 R]] >>"};
  auto document = a11y_fixtures::open_pages(pdf);
  const std::string first_page = object_text(document, 5);
  auto artifact = mark_content_artifact(document, {12, 0});
  ASSERT_FALSE(artifact);
  EXPECT_EQ(artifact_error_text(artifact.error()), "the tag's marked content was not found on its page");
  // This runs on the same document, since the refused edit before it left page 1 alone.
  ASSERT_TRUE(mark_figure_decorative(document, {12, 0}));
  // The P's content stays tagged; the figure only leaves its parent.
  EXPECT_EQ(object_text(document, 5), first_page);
  EXPECT_EQ(page_streams(document, 0)[0], "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Words) Tj ET EMC");
  EXPECT_EQ(object_text(document, 10), "<</S /Document/P 9 0 R/K [11 0 R]>>");
  // The parent tree must come out as built: the P keeps its entry under key 0, and the figure's
  // entry under key 1 stays too.
  EXPECT_EQ(object_text(document, 13), "<</Nums [0 [11 0 R] 1 [12 0 R]]>>");
}

}  // namespace
