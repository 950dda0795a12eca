/*
 * Checks how a document's page tree is read into a list of pages and written back as one flat
 * tree, with damaged trees among the input. Most tests build a small file from object bodies,
 * where the first body is object 1, the second object 2 and so on, and compare the object numbers
 * that come back. The rebuild tests pass the list from list_page_refs to rebuild_page_tree, then
 * look at the text of the changed objects. Two tests run outside programs as a second opinion: one
 * on which pages a file shows, one on where each object lies. The last test needs no tree walk,
 * since scan_page_objects finds pages by searching the objects.
 */
#include "organize/page_tree.hpp"

#include "organize_fixtures.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace {

using namespace organize_test;
using namespace varnosta::organize;

// Keeps the order and the repeats of the list, so a page listed twice shows up twice in a
// comparison. The generation number is dropped.
std::vector<std::uint32_t> numbers(const std::vector<PageEntry>& pages) {
  std::vector<std::uint32_t> out;
  for (const PageEntry& p : pages) out.push_back(p.id.number);
  return out;
}

// The keys come out in the order of inheritable_page_keys, whatever order the page or its
// ancestors wrote them in. A key that is absent adds nothing, while one whose value is null still
// prints, as "CropBox=null ". Each item ends in a space, so expected strings end in one too.
std::string attributes_text(const PageEntry& entry) {
  std::string out;
  for (std::string_view key : inheritable_page_keys) {
    if (const CosObject* v = entry.attributes.get(key)) out += std::string(key) + "=" + text(*v) + " ";
  }
  return out;
}

// Pins down what counts as a page and what as an inner node. Type Page wins over Kids, and Kids
// makes a node of a dictionary without Type. Type Pages without Kids depends on the place: a page
// below the root, nothing at the root. In the twice-listed case, Kids [3 4 3] with 5 under 4 reads
// depth first as 3, 5, 3.
TEST(PageList, TreeShapes) {
  struct Case {
    const char* name;
    std::vector<std::string> bodies;
    std::vector<std::uint32_t> pages;
  };
  const Case cases[] = {
      {"a root without Kids is the only page",
       {"<< /Pages 2 0 R >>", "<< /MediaBox [0 0 1 1] >>"},
       {2}},
      {"a root of Type Page is the only page", {"<< /Pages 2 0 R >>", "<< /Type /Page >>"}, {2}},
      {"Kids without Type is an inner node",
       {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R] >>", "<< /Kids [4 0 R] >>", "<< /Type /Page >>"},
       {4}},
      {"Type Page with Kids is a page",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>", "<< /Type /Page /Kids [4 0 R] >>",
        "<< /Type /Page >>"},
       {3}},
      {"a page twice is listed twice",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] >>", "<< /Type /Page >>",
        "<< /Type /Pages /Kids [5 0 R] >>", "<< /Type /Page >>"},
       {3, 5, 3}},
      {"Type Pages without Kids is a page below the root",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] >>", "<< /Type /Pages >>",
        "<< /Type /Page >>"},
       {3, 4}},
      {"a root of Type Pages without Kids holds no page",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages >>"},
       {}},
      {"missing objects and non-dictionaries are skipped",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [9 0 R 3 0 R (x) 4 0 R] >>", "(not a page)",
        "<< /Type /Page >>"},
       {4}},
      {"Kids through a reference",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 0 R >>", "[4 0 R]", "<< /Type /Page >>"},
       {4}},
  };
  for (const Case& c : cases) {
    auto pages = list_page_refs(doc(c.bodies));
    // Stops the test on an error, since the next line dereferences the result.
    ASSERT_TRUE(pages) << c.name;
    EXPECT_EQ(numbers(*pages), c.pages) << c.name;
  }
}

TEST(PageList, NoPageTree) {
  // The three ways to have no tree: no Pages entry, a Pages dictionary written directly in the
  // catalog instead of referred to, and a Pages value that is a name.
  const std::vector<std::vector<std::string>> damaged = {
      {"<< /Type /Catalog >>"},
      {"<< /Type /Catalog /Pages << /Type /Pages /Kids [] >> >>"},
      {"<< /Type /Catalog /Pages /None >>"},
  };
  for (const auto& bodies : damaged) {
    auto pages = list_page_refs(doc(bodies));
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().text(), "the document has no page tree");
    // Counting pages must fail with the same error as listing them, so that a caller cannot take a
    // missing tree for a document of zero pages.
    EXPECT_EQ(page_count(doc(bodies)).error(), OrganizeError::no_page_tree());
  }
}

// What is no node in a Kids array (a null, a number, a missing object, a
// string) is passed over and the pages after it are read on; a root Count
// that differs from the pages found is told, not followed. Judged against
// the readers: every page MuPDF or poppler shows of the file is listed, and
// the tree rebuilt from the list passes qpdf's check and counts its pages.
// An inner node met again, which qpdf refuses and MuPDF and poppler read
// differently, refuses the tree.
TEST(PageList, WhatIsNoNodeIsPassedOverAndAMiscountTold) {
  for (const char* tool : {"qpdf", "pdfinfo", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  struct Case {
    const char* kids;
    int count;  // the root's
    std::vector<std::uint32_t> pages;
    // Counts the Kids entries skipped, not the kinds of them: in the case with both 5 0 R and (x)
    // it is 2, with one note for the two.
    std::uint64_t passed_over;
    std::vector<std::string> notes;
  };
  const std::string passed_one =
      "the page tree lists 1 entry that is no page (a missing object, a null or a number): passed "
      "over";
  const Case cases[] = {
      {"[3 0 R null 4 0 R]", 2, {3, 4}, 1, {passed_one}},
      {"[3 0 R 7 4 0 R]", 2, {3, 4}, 1, {passed_one}},
      {"[3 0 R 9 0 R 4 0 R]",
       3,
       {3, 4},
       1,
       {passed_one,
        "the page tree's root counts 3 pages and its nodes hold 2: the pages found are used"}},
      {"[3 0 R 5 0 R (x) 4 0 R]",
       2,
       {3, 4},
       2,
       {"the page tree lists 2 entries that are no page (a missing object, a null or a number): "
        "passed over"}},
      {"[3 0 R 4 0 R]",
       7,
       {3, 4},
       0,
       {"the page tree's root counts 7 pages and its nodes hold 2: the pages found are used"}},
      {"[3 0 R 4 0 R]",
       1,
       {3, 4},
       0,
       {"the page tree's root counts 1 page and its nodes hold 2: the pages found are used"}},
      {"[3 0 R 4 0 R]",
       -1,
       {3, 4},
       0,
       {"the page tree's root counts -1 pages and its nodes hold 2: the pages found are used"}},
      {"[6 0 R 4 0 R]", 2, {3, 4}, 0, {}},
      {"[3 0 R 4 0 R 3 0 R]", 3, {3, 4, 3}, 0, {}},
  };
  // One directory serves all cases; each round overwrites the files of the round before.
  const base_testing::TempDir dir;
  for (const Case& c : cases) {
    // Object 3 is 200 wide and object 4 is 300 wide, so a width in a reader's output tells which
    // page it shows. Object 5 is a number, object 6 an inner node without Type that leads to page
    // 3, and object 9 does not exist.
    const std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        fmt::format("<< /Type /Pages /Kids {} /Count {} >>", c.kids, c.count),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] >>",
        "42",
        "<< /Parent 2 0 R /Kids [3 0 R] >>"};
    SCOPED_TRACE(bodies[1]);
    // Not const, because the rebuild below changes this same document after it has been read.
    CosDocument d = doc(bodies);
    auto reading = read_page_tree(d);
    ASSERT_TRUE(reading) << reading.error().text();
    EXPECT_EQ(numbers(reading->pages), c.pages);
    EXPECT_EQ(reading->passed_over, c.passed_over);
    EXPECT_EQ(page_tree_notes(*reading), c.notes);

    // Every page a reader shows of the file is listed.
    std::ofstream(dir / "tree.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(bodies);
    const std::string file = base_testing::shell_quote((dir / "tree.pdf").string());
    // Holds widths rather than page numbers, to match what the readers print. As a set it ignores
    // repeats: for pages 3, 4, 3 it holds "200" and "300".
    std::set<std::string> listed;
    for (const PageEntry& p : reading->pages) listed.insert(p.id.number == 3 ? "200" : "300");
    // Reduces both readers to bare widths: the r="200" of a box from mutool, and the fourth field
    // of a "Page 1 size: 200 x 100 pts" line from pdfinfo, which is asked for pages up to 9. The
    // braces let one redirection drop the complaints of the whole group.
    const std::string shown =
        base_testing::run_command("{ mutool pages " + file +
                                  " | grep -o 'r=\"[0-9]*\"' | tr -dc '0-9\\n'; pdfinfo -l 9 " +
                                  file + " | awk '/^Page.*size/ {print $4}'; } 2>/dev/null")
            .output;
    std::istringstream widths(shown);
    for (std::string w; widths >> w;) {
      // Other numbers are ignored, such as a default size for something that is no page here. The
      // comparison runs one way: a reader may show fewer pages than are listed.
      if (w == "200" || w == "300")
        EXPECT_TRUE(listed.contains(w)) << "a reader shows a page of width " << w;
    }
    // The tree rebuilt from the list is sound and counts what was listed.
    ASSERT_TRUE(rebuild_page_tree(d, reading->pages));
    auto saved = varnosta::pdf::save_document(d, {});
    ASSERT_TRUE(saved);
    std::ofstream(dir / "rebuilt.pdf", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->data()),
               static_cast<std::streamsize>(saved->size()));
    const std::string rebuilt = base_testing::shell_quote((dir / "rebuilt.pdf").string());
    // qpdf warns of a page listed twice (exit 3), and finds no error.
    const bool repeated =
        std::set<std::uint32_t>(c.pages.begin(), c.pages.end()).size() < c.pages.size();
    // The shell prints the exit status of qpdf, so the status is compared as text. For pages 3, 4,
    // 3 the set has 2 members against 3 in the list, which makes `repeated` true and "3" the
    // expected status.
    EXPECT_EQ(
        base_testing::run_command("qpdf --check " + rebuilt + " >/dev/null 2>&1; echo $?").output,
        repeated ? "3\n" : "0\n");
    EXPECT_EQ(base_testing::run_command("qpdf --show-npages " + rebuilt + " 2>/dev/null").output,
              fmt::format("{}\n", c.pages.size()));
    EXPECT_EQ(
        base_testing::run_command("mutool pages " + rebuilt + " 2>/dev/null | grep -c '<page '")
            .output,
        fmt::format("{}\n", c.pages.size()));
  }
}

TEST(PageList, AnInnerNodeMetAgainOrAPageInPlaceRefusesTheTree) {
  // Each tree, and what the reading as drawn gives: the pages, the nodes
  // met again and the pages written inside Kids.
  const struct {
    const char* tree;
    std::uint64_t met_again;
    std::uint64_t inline_pages;
  } trees[] = {
      // The root in its own Kids.
      {"<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 1 >>", 1, 0},
      // A node under itself.
      {"<< /Type /Pages /Kids [4 0 R] /Count 1 >>", 1, 0},
      // One node under two parents: MuPDF and poppler show its pages twice.
      {"<< /Type /Pages /Kids [5 0 R 5 0 R] /Count 2 >>", 1, 0},
      // A page written in place, which qpdf and MuPDF show.
      {"<< /Type /Pages /Kids [3 0 R << /Type /Page >>] /Count 2 >>", 0, 1},
  };
  for (const auto& t : trees) {
    SCOPED_TRACE(t.tree);
    // Object 4 lists page 3 and then itself, object 5 just page 3. In the second tree the walk
    // goes from the root to 4, takes page 3 and meets 4 again, which gives one page and one node
    // met again.
    const CosDocument d =
        doc({"<< /Type /Catalog /Pages 2 0 R >>", t.tree, "<< /Type /Page >>",
             "<< /Type /Pages /Kids [3 0 R 4 0 R] >>", "<< /Type /Pages /Kids [3 0 R] >>"});
    auto pages = list_page_refs(d);
    ASSERT_FALSE(pages);
    // The search starts past the "<<" that opens the root, so it finds a second one just in the
    // tree whose page is written in place. That picks which of the two messages is expected.
    const std::string damage = std::string(t.tree).find("<<", 2) != std::string::npos
                                   ? "the page tree is damaged: it holds a page written "
                                     "inside a Kids array, not as an object of its own"
                                   : "the page tree is damaged: it lists one of its nodes "
                                     "again, and readers do not agree on its pages";
    EXPECT_EQ(pages.error().text(), damage);
    // This reading succeeds where list_page_refs refuses, and carries the reason in `damage` with
    // the same words as the error. A change to one message has to keep the other in step.
    auto drawn = read_page_tree_as_drawn(d);
    ASSERT_TRUE(drawn);
    // Page 3 appears once even where 5 0 R stands twice in Kids: a node met again is counted and
    // not walked a second time. A page met again is different, and is listed again.
    EXPECT_EQ(numbers(drawn->pages), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(drawn->nodes_met_again, t.met_again);
    EXPECT_EQ(drawn->inline_pages, t.inline_pages);
    EXPECT_FALSE(drawn->cut_off);
    EXPECT_EQ(drawn->damage, damage);
  }
}

// A page list longer than the walk reads is refused, not cut short: a
// page operation would write the tree back without the rest.
TEST(HeavyPageList, ATreeLongerThanTheWalkReadsIsRefused) {
  std::string kids;
  kids.reserve((page_tree_node_limit + 1) * 6);
  // The bound is inclusive, so Kids gets one entry more than the limit. Repeating one page is
  // enough, because repeats count, and the document stays at three objects. Each entry is the 6
  // characters reserved for it above.
  for (std::size_t i = 0; i <= page_tree_node_limit; ++i) kids += "3 0 R ";
  const CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [" + kids + "] >>", "<< /Type /Page >>"});
  auto pages = list_page_refs(d);
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().text(),
            "the page tree lists more than 1,000,000 nodes and pages, more than the page "
            "operations read");
  // The drawn reading does not fail on the same tree; it reports through `cut_off` that its list
  // is incomplete. Code that writes the tree back must not take such a list as whole.
  auto drawn = read_page_tree_as_drawn(d);
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(drawn->cut_off);
}

TEST(PageList, InheritedAttributesAndTheirHolders) {
  // Page 3 sits right under the root, and page 5 under the inner node 4. The root gives Rotate,
  // MediaBox and a null CropBox, node 4 adds Resources, and each page overrides one value with its
  // own.
  const CosDocument d = doc({"<< /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R 4 0 R] /Rotate 90 /MediaBox [0 0 10 20] /CropBox null >>",
                             "<< /Type /Page /Rotate 0 >>",
                             "<< /Type /Pages /Kids [5 0 R] /Resources 6 0 R >>",
                             "<< /Type /Page /MediaBox [1 1 5 5] >>",
                             "<< /Font << >> >>"});
  auto pages = list_page_refs(d);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 2u);
  // Rotate 0 on the page beats the 90 of the root, so a zero counts as a value that is set. The
  // null CropBox is passed down as a null, not treated as absent.
  EXPECT_EQ(attributes_text((*pages)[0]), "MediaBox=[0 0 10 20] CropBox=null Rotate=0 ");
  // Resources stays the reference 6 0 R as node 4 wrote it; the lookup does not replace it with
  // the dictionary it points to.
  EXPECT_EQ(attributes_text((*pages)[1]), "Resources=6 0 R MediaBox=[1 1 5 5] CropBox=null Rotate=90 ");
  // The values are the holders' own, not copies.
  EXPECT_EQ((*pages)[0].attributes.holder(1).get(), (*pages)[1].attributes.holder(2).get());
}

// Indices count from zero while messages count from one: with 3 pages the last valid index is 2,
// and index 3 is reported as page 4.
TEST(PageList, CheckPageIndices) {
  const std::vector<std::uint64_t> three{3};
  const std::vector<std::uint64_t> zero{0};
  const std::vector<std::uint64_t> mixed{1, 7, 9};
  EXPECT_EQ(check_page_indices(three, 3).error().text(), "page 4 does not exist");
  // With no pages at all, the message blames the file instead of saying that page 1 does not
  // exist.
  EXPECT_EQ(check_page_indices(zero, 0).error().text(),
            "the document's page tree lists no pages: the file is damaged");
  // Of 1, 7 and 9 against 5 pages, the first index out of range is the one reported.
  EXPECT_EQ(check_page_indices(mixed, 5).error(), OrganizeError::page_not_found(7));
  // An empty request names no missing page, so it passes even for a document without pages.
  EXPECT_TRUE(check_page_indices({}, 0));
  EXPECT_TRUE(check_page_indices(mixed, 10));
}

TEST(PageTreeRebuild, FlatWithAttributesPushedDown) {
  // The root has a Parent that must go, a Rotate that page 3 overrides and page 5 inherits, and a
  // Count of 2 that becomes 3 once the repeat under node 4 is spelled out.
  CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Rotate 90 /CropBox null /Count 2 /Parent 9 0 R >>",
                       "<< /Type /Page /Parent 2 0 R /Rotate 180 >>",
                       "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 5 0 R] >>",
                       "<< /Type /Page /Parent 4 0 R >>"});
  auto pages = list_page_refs(d);
  ASSERT_TRUE(pages);
  ASSERT_TRUE(rebuild_page_tree(d, *pages));
  // The page that the inner node lists twice stays in both places.
  EXPECT_EQ(object_text(d, 2), "<</Type /Pages/Kids [3 0 R 5 0 R 5 0 R]/Count 3>>");
  // Keys the page already had keep their places and its own Rotate stays 180; what it inherited is
  // added at the end.
  EXPECT_EQ(object_text(d, 3), "<</Type /Page/Parent 2 0 R/Rotate 180/CropBox null>>");
  // Parent moves from the inner node 4 to the root. Although the page is listed twice, its
  // attributes are written once.
  EXPECT_EQ(object_text(d, 5), "<</Type /Page/Parent 2 0 R/CropBox null/Rotate 90>>");
  // The former inner node is left alone.
  EXPECT_EQ(object_text(d, 4), "<</Type /Pages/Parent 2 0 R/Kids [5 0 R 5 0 R]>>");

  // An empty list is accepted and leaves a valid root with no Kids, not an error.
  ASSERT_TRUE(rebuild_page_tree(d, {}));
  EXPECT_EQ(object_text(d, 2), "<</Type /Pages/Kids []/Count 0>>");
}

// A page typed otherwise, or holding Kids, is written as a page every
// reader takes for one: qpdf reads a /Page with Kids as a node.
TEST(PageTreeRebuild, PagesAreWrittenAsPages) {
  // The three pages differ in how they are wrong: one holds Kids and Count, one is typed Pages,
  // and one has no Type.
  CosDocument d =
      doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] >>",
           "<< /Type /Page /Kids [5 0 R] /Count 1 >>", "<< /Type /Pages >>", "<< /Mark 5 >>"});
  auto pages = list_page_refs(d);
  ASSERT_TRUE(pages);
  EXPECT_EQ(numbers(*pages), (std::vector<std::uint32_t>{3, 4, 5}));
  ASSERT_TRUE(rebuild_page_tree(d, *pages));
  EXPECT_EQ(object_text(d, 3), "<</Type /Page/Parent 2 0 R>>");
  EXPECT_EQ(object_text(d, 4), "<</Type /Page/Parent 2 0 R>>");
  // The unrelated key Mark survives; the rebuild touches the keys that make a page and leaves the
  // rest.
  EXPECT_EQ(object_text(d, 5), "<</Mark 5/Type /Page/Parent 2 0 R>>");
}

TEST(PageTreeRebuild, AValueGivenToSeveralPagesIsStoredOnce) {
  // The root's Resources reach pages 3, 4 and 6, but its MediaBox just 3 and 4, because node 5
  // gives page 6 another box.
  CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Resources << /Font << /F1 9 0 R >> >> "
                       "/MediaBox [0 0 612 792] /Rotate 90 >>",
                       "<< /Type /Page >>", "<< /Type /Page >>",
                       "<< /Type /Pages /Kids [6 0 R] /MediaBox [0 0 100 100] >>", "<< /Type /Page >>"});
  auto pages = list_page_refs(d);
  ASSERT_TRUE(pages);
  ASSERT_TRUE(rebuild_page_tree(d, *pages));
  // The shared values are stored as new objects that the pages refer to,
  // under numbers the file neither holds nor refers to (9 0 R dangles).
  const varnosta::pdf::SharedObject page = varnosta::pdf::get_object(d, 3, 0);
  ASSERT_TRUE(page && page->as_dictionary());
  const varnosta::pdf::CosObject* resources_value = page->as_dictionary()->get("Resources");
  const varnosta::pdf::CosObject* media_value = page->as_dictionary()->get("MediaBox");
  ASSERT_TRUE(resources_value && resources_value->as_reference() && media_value && media_value->as_reference());
  const std::uint32_t resources_number = resources_value->as_reference()->number;
  const std::uint32_t media_number = media_value->as_reference()->number;
  // The file ends at object 6. Number 9 must stay free too: a new object stored there would become
  // the target of the dangling font reference 9 0 R.
  EXPECT_GT(resources_number, 6u);
  EXPECT_GT(media_number, 6u);
  EXPECT_NE(resources_number, 9u);
  EXPECT_NE(media_number, 9u);
  EXPECT_NE(resources_number, media_number);
  const std::string resources = std::to_string(resources_number) + " 0 R";
  const std::string media = std::to_string(media_number) + " 0 R";
  // Rotate is written into the page itself although all three pages share it; the array and the
  // dictionary are what become references.
  EXPECT_EQ(object_text(d, 3), "<</Type /Page/Resources " + resources + "/MediaBox " + media +
                                   "/Rotate 90/Parent 2 0 R>>");
  // Equal text means equal references, so the second page uses the same two objects and gets no
  // copies.
  EXPECT_EQ(object_text(d, 4), object_text(d, 3));
  // The one page that takes the inner node's box gets a copy of its own.
  EXPECT_EQ(object_text(d, 6), "<</Type /Page/Resources " + resources +
                                   "/MediaBox [0 0 100 100]/Rotate 90/Parent 2 0 R>>");
  EXPECT_EQ(object_text(d, resources_number), "<</Font <</F1 9 0 R>>>>");
  EXPECT_EQ(object_text(d, media_number), "[0 0 612 792]");
}

TEST(PageTreeRebuild, APageThatIsNoDictionaryFails) {
  CosDocument d = doc(flat_pages(2));
  auto pages = list_page_refs(d);
  ASSERT_TRUE(pages);
  std::vector<PageEntry> entries = *pages;
  // Goes after two good entries, and names an object the tree never listed. The error gives the
  // object number, so a caller can tell which entry was refused.
  entries.push_back(PageEntry{{9, 0}, {}});
  EXPECT_EQ(rebuild_page_tree(d, entries).error().text(), "object 9 0 R is not a dictionary");
}

TEST(ScanPageObjects, PlacesOfPagesAsTheCrossReferenceGivesThem) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  // Two pages go into an object stream; a page that is a stream stays by
  // itself.
  const base_testing::TempDir dir;
  // Object 5, the page that is a stream, is not in Kids. The extra reference to it keeps it
  // reachable, since qpdf leaves out objects that nothing refers to.
  std::vector<std::string> bodies = flat_pages(0, "/Extra 5 0 R");
  bodies[1] = "<< /Type /Pages /Kids [6 0 R 4 0 R] /Count 2 >>";
  bodies.push_back("<< /Type /Font >>");
  bodies.push_back("<< /Type /Page /Parent 2 0 R >>");
  bodies.push_back("<< /Type /Page /Length 0 >>\nstream\n\nendstream");
  bodies.push_back("<< /Type /Page /Parent 2 0 R >>");
  std::ofstream(dir / "in.pdf") << varnosta::pdf_testing::make_pdf(bodies);
  const std::string out = base_testing::shell_quote((dir / "out.pdf").string());
  const auto made = base_testing::run_command("qpdf --object-streams=generate " +
                                              base_testing::shell_quote((dir / "in.pdf").string()) + " " + out);
  // Status 3 means that qpdf warned but still wrote the file.
  ASSERT_TRUE(made.status == 0 || made.status == 3) << made.output;
  std::ifstream in(dir / "out.pdf", std::ios::binary);
  const CosDocument d =
      varnosta::pdf_testing::open_text(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  // qpdf's own account of where each object is.
  std::map<std::uint32_t, std::pair<std::uint64_t, std::uint32_t>> expected;
  std::map<std::uint32_t, std::uint64_t> offsets;
  std::istringstream xref(base_testing::run_command("qpdf --show-xref " + out).output);
  std::string line;
  std::vector<std::pair<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>> compressed;
  while (std::getline(xref, line)) {
    // The count that sscanf returns tells the two kinds of line apart: 3 for an object at an
    // offset, 4 for one inside an object stream. Other lines match neither and are skipped.
    unsigned n = 0, g = 0, a = 0, b = 0;
    unsigned long long offset = 0;
    if (std::sscanf(line.c_str(), "%u/%u: uncompressed; offset = %llu", &n, &g, &offset) == 3) {
      offsets[n] = offset;
    } else if (std::sscanf(line.c_str(), "%u/%u: compressed; stream = %u, index = %u", &n, &g, &a, &b) == 4) {
      // Kept aside until the whole table is read, because the offset of the containing stream may
      // come on a later line.
      compressed.push_back({n, {a, b}});
    }
  }
  for (const auto& [n, place] : offsets) expected[n] = {place, 0};
  // A compressed object is placed by the offset of its object stream and its index there. If
  // stream 2 lies at 300, the object at index 1 in it is expected at {300, 1}.
  for (const auto& [n, place] : compressed) expected[n] = {offsets[place.first], place.second};
  const std::vector<PageLocation> found = scan_page_objects(d);
  // Three, though Kids lists two: the page outside the tree is found as well.
  ASSERT_EQ(found.size(), 3u);
  std::size_t in_object_streams = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i > 0) {
      // Strictly rising numbers also mean that no object is reported twice.
      EXPECT_LT(found[i - 1].number, found[i].number);
    }
    // Checked first, because operator[] on the map would insert an empty entry for an unknown
    // number.
    ASSERT_TRUE(expected.contains(found[i].number));
    EXPECT_EQ(found[i].offset, expected[found[i].number].first) << found[i].number;
    EXPECT_EQ(found[i].index, expected[found[i].number].second) << found[i].number;
    // Index 0 is ambiguous: it stands for an uncompressed object and for the first one in an
    // object stream. The search through `compressed` settles it.
    if (expected[found[i].number].second > 0 ||
        std::any_of(compressed.begin(), compressed.end(), [&](const auto& c) { return c.first == found[i].number; })) {
      ++in_object_streams;
    }
  }
  EXPECT_EQ(in_object_streams, 2u);
}

}  // namespace
