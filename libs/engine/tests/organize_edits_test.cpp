// The page organisation and bookmark kinds run through the batch flow, the
// written files read by qpdf, pdfinfo, pdftotext and mutool.
#include "engine_fixtures.hpp"

#include "organize/page_tree.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace organize = varnosta::organize;
using nlohmann::json;

const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";

std::string q(const std::filesystem::path& p) { return base_testing::shell_quote(p.string()); }

// Only stdout is parsed, since stderr is dropped. The exit status isn't checked, but json::parse
// throws on empty or broken output, so a failed qpdf run still fails the test.
json qpdf_json(const std::filesystem::path& file, const std::string& key) {
  return json::parse(run_tool("qpdf --json --json-key=" + key + " " + q(file) + " 2>/dev/null").output);
}

std::string corpus_file(const std::string& relative) { return read_file(corpus + relative); }

// Page positions (from 1) of the outline items, in outline order; 0 where
// an item has no destination page.
void outline_pages(const json& items, std::vector<long long>& out) {
  // An item is pushed before its kids, so the list is in reading order and the same index names
  // the same bookmark before and after an edit, as long as the outline keeps its shape.
  for (const json& item : items) {
    out.push_back(item.contains("destpageposfrom1") && !item["destpageposfrom1"].is_null()
                      ? item["destpageposfrom1"].get<long long>()
                      : 0);
    outline_pages(item["kids"], out);
  }
}

TEST(OrganizeEdits, DeletingPagesShiftsLabelsAndEmptiesDeadBookmarks) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_CORPUS();
  const std::string bytes = corpus_file("qpdf/qpdf/qtest/qpdf/page-labels-and-outlines.pdf");
  ASSERT_FALSE(bytes.empty());
  TempDir dir;
  write_file(dir / "in.pdf", bytes);
  OpenedSession s = open_bytes(shared(bytes));
  // Page positions from 0, so these are pages 2, 13 and 20 as qpdf counts them. Three pages fewer
  // leave the 27 checked below.
  const std::vector<std::uint64_t> deleted = {1, 12, 19};
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, DeletePages{deleted}));
  write_file(dir / "out.pdf", s.document().committed_bytes);
  EXPECT_EQ(run_tool("qpdf --check " + q(dir / "out.pdf") + " >/dev/null").status, 0);
  EXPECT_EQ(run_tool("qpdf --show-npages " + q(dir / "out.pdf")).output, "27\n");

  // Each range start moves down by the deleted pages before it; a range
  // that lands on the start of the one before replaces it.
  json expected = json::array();
  const json original = qpdf_json(dir / "in.pdf", "pagelabels");
  for (const json& range : original["pagelabels"]) {
    long long start = range["index"].get<long long>();
    // Label indexes count from 0, as the deleted positions do, so they compare directly. A range
    // starting at 13 has 1 and 12 below it and moves to 11; one starting at 12 has only 1 below it
    // and also lands on 11.
    start -= std::count_if(deleted.begin(), deleted.end(), [&](std::uint64_t d) { return static_cast<long long>(d) < start; });
    // An empty prefix is written as no /P.
    json label = range["label"];
    // qpdf's JSON puts u: in front of a text string, so a bare u: is an empty prefix. It is
    // dropped here so that both sides compare equal.
    if (label.contains("/P") && label["/P"] == "u:") label.erase("/P");
    json moved = {{"index", start}, {"label", label}};
    // Two ranges meet when every page of the earlier one was deleted. The later one wins, because
    // its label belongs to the page now at that position, and an index may appear only once.
    if (!expected.empty() && expected.back()["index"] == start) {
      expected.back() = moved;
    } else {
      expected.push_back(moved);
    }
  }
  EXPECT_EQ(qpdf_json(dir / "out.pdf", "pagelabels")["pagelabels"], expected);

  std::vector<long long> before, after;
  outline_pages(qpdf_json(dir / "in.pdf", "outlines")["outlines"], before);
  outline_pages(qpdf_json(dir / "out.pdf", "outlines")["outlines"], after);
  // A bookmark whose page was deleted stays in the outline without a destination, so the counts
  // must match. The loop below also needs this to index both lists with i.
  ASSERT_EQ(before.size(), after.size());
  std::size_t dead = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    // Outline pages count from 1 and deleted positions from 0, hence the page - 1. Callers rule
    // out 0 first, as it means there is no destination.
    const auto gone = [&](long long page) {
      return std::find(deleted.begin(), deleted.end(), static_cast<std::uint64_t>(page - 1)) != deleted.end();
    };
    long long shifted = before[i];
    if (before[i] != 0 && gone(before[i])) {
      shifted = 0;
      ++dead;
    } else if (before[i] != 0) {
      // Page 15 is position 14, with 1 and 12 deleted below it, so the bookmark should now open
      // page 13.
      shifted -= std::count_if(deleted.begin(), deleted.end(), [&](std::uint64_t d) { return static_cast<long long>(d) < before[i] - 1; });
    }
    EXPECT_EQ(after[i], shifted) << "bookmark " << i;
  }
  // The fixed count proves that the input really has bookmarks on deleted pages. Without it the
  // loop could pass and never reach that branch.
  EXPECT_EQ(dead, 4u);
}

// Pages A to D, told apart by their widths (100 to 400).
PdfBuilder pages_by_width() {
  // The references are written by hand, so the order of the add calls matters: the catalog is
  // object 1, the page tree 2 and the pages 3 to 6.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>");
  for (int w = 100; w <= 400; w += 100) b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " 792] >>");
  return b;
}

TEST(OrganizeEdits, EveryKindShowsInTheWrittenFile) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  OpenedSession s = open_bytes(shared(pages_by_width().build()));
  // Only the style and the display time are set. The direction keeps its default, which the file
  // is expected to show as /Di /None.
  organize::PageTransition fly;
  fly.style = "Fly";
  fly.display_time = 2.5f;
  organize::InitialView view;
  view.page_layout = organize::PageLayout::TwoColumnLeft;
  view.fit_window = true;
  view.open_page = 1;
  view.open_view = {organize::OpenView::Kind::FitPage, 0};
  std::vector<EditAction> actions;
  // Each action sees the page order left by the ones before it. A is turned here while it is at
  // position 0, and the turn must travel with it to the third page.
  actions.push_back(RotatePages{{0}, 90});
  actions.push_back(MovePages{{3}, 0});                   // D A B C
  actions.push_back(ReversePages{{1, 2}});                // D B A C
  actions.push_back(DeletePages{{3}});                    // D B A
  // Position 1 is B by now, 200 by 792. The margins come off left, bottom, right and top, which
  // gives a crop box of 10, 20, 200 - 30 = 170 and 792 - 40 = 752.
  actions.push_back(SetPageBoxes{{1}, organize::PageBoxKind::CropBox, {organize::BoxChange::Kind::Margins, {10, 20, 30, 40}}});
  actions.push_back(SetPageTransitions{{0}, fly});
  // Positions 1 to 2 get the prefix and count from 3, so they read A-III and A-IV. The page before
  // them is expected to get a plain decimal range starting at 1.
  actions.push_back(NumberPages{"A-", 1, 2, 3, organize::PageLabelStyle::UpperRoman});
  actions.push_back(AddBookmark{{}, 0, "First", 2, std::nullopt, 700.0});
  // The first list is the path to the parent bookmark: empty for the top level, {0} for inside the
  // first one. The steps below use the same kind of path, so {0, 0} is "Inner".
  actions.push_back(AddBookmark{{0}, 0, "Inner", 0, std::nullopt, std::nullopt});
  actions.push_back(RenameBookmark{{0}, "Renamed"});
  actions.push_back(SetBookmarkStyle{{0}, organize::StyleChange::On, organize::StyleChange::Unchanged});
  actions.push_back(SetBookmarkColour{{0}, organize::BookmarkColour{1, 0, 0}});
  // "Inner" was added with position 0 as its target, so finding page 2 in the written outline
  // proves that this step took effect.
  actions.push_back(SetBookmarkDestination{{0, 0}, 1});
  actions.push_back(SetInitialView{view});
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RunBatch{"all", std::move(actions)}));
  TempDir dir;
  const auto out = dir / "out.pdf";
  write_file(out, s.document().committed_bytes);
  EXPECT_EQ(run_tool("qpdf --check " + q(out) + " >/dev/null").status, 0);
  // D B A: A (100 wide) turned, B (200) cropped.
  const std::string info = run_tool("pdfinfo -box -f 1 -l 3 " + q(out)).output;
  // pdfinfo gives the size before rotation, so the turned page is still 100 x 792 and its turn
  // shows only in the rot line.
  for (const char* line : {"Page    1 size:  400 x 792 pts", "Page    2 MediaBox:      0.00     0.00   200.00   792.00", "Page    3 size:  100 x 792 pts",
                           "Page    3 rot:   90", "Page    2 CropBox:      10.00    20.00   170.00   752.00"}) {
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  }
  const json labels = qpdf_json(out, "pagelabels")["pagelabels"];
  // Comparing the dumped text works because nlohmann's json keeps object keys sorted, so the order
  // in which qpdf wrote them doesn't matter.
  EXPECT_EQ(labels.dump(),
            R"([{"index":0,"label":{"/S":"/D","/St":1}},{"index":1,"label":{"/P":"u:A-","/S":"/R","/St":3}}])");
  const json outline = qpdf_json(out, "outlines")["outlines"];
  ASSERT_EQ(outline.size(), 1u);
  EXPECT_EQ(outline[0]["title"], "Renamed");
  EXPECT_EQ(outline[0]["destpageposfrom1"], 3);
  EXPECT_EQ(outline[0]["kids"][0]["title"], "Inner");
  EXPECT_EQ(outline[0]["kids"][0]["destpageposfrom1"], 2);
  EXPECT_TRUE(outline[0]["open"].get<bool>());
  const std::string bookmark = run_tool("mutool show " + q(out) + " trailer/Root/Outlines/First").output;
  // Bit value 2 in /F is bold and 1 is italic. Exactly 2 shows that the first style change was
  // applied and the Unchanged one set nothing.
  EXPECT_NE(bookmark.find("/F 2"), std::string::npos) << bookmark;
  EXPECT_NE(bookmark.find("/C [ 1 0 0 ]"), std::string::npos) << bookmark;
  const std::string root = run_tool("mutool show " + q(out) + " trailer/Root").output;
  EXPECT_NE(root.find("/PageLayout /TwoColumnLeft"), std::string::npos) << root;
  EXPECT_NE(root.find("/FitWindow true"), std::string::npos) << root;
  EXPECT_NE(root.find("/OpenAction [ "), std::string::npos) << root;
  // mutool counts array entries from 1, so Kids/1 is the first page, the one at position 0 that
  // was given the transition.
  const std::string page = run_tool("mutool show " + q(out) + " trailer/Root/Pages/Kids/1").output;
  EXPECT_NE(page.find("/Trans <<"), std::string::npos) << page;
  EXPECT_NE(page.find("/Di /None"), std::string::npos) << page;
  EXPECT_NE(page.find("/Dur 2.5"), std::string::npos) << page;
}

TEST(OrganizeEdits, RefusedBatchesLeaveTheBytes) {
  OpenedSession s = open_bytes(shared(simple_document(2).build()));
  SessionDocument& d = s.document();
  const auto committed = d.committed_bytes;
  // In the first entry the rotation is valid and only the blank title fails, so the batch must
  // also drop the work already done. Messages count pages from 1, so position 2 reads as page 3,
  // while bookmark paths are shown from 0.
  const std::pair<EditAction, const char*> refused[] = {
      {RunBatch{"two", {RotatePages{{0}, 90}, AddBookmark{{}, 0, " ", 0, std::nullopt, std::nullopt}}},
       "the title must not be empty"},
      {DeletePages{{0, 1}}, "a document must keep at least one page"},
      {MovePages{{2}, 0}, "page 3 does not exist"},
      {SetPageBoxes{{0}, organize::PageBoxKind::MediaBox, {}}, "the media box can't be removed"},
      {NumberPages{"", 1, 0, 1, organize::PageLabelStyle::Decimal}, "page 2 does not exist"},
      {DeleteBookmark{{0}}, "there is no bookmark at [0]"},
      {ImportBookmarks{{}, {}, 0, true}, "there are no bookmarks to add"},
  };
  // All cases share one session, so a refusal that left something behind would also show up in the
  // cases after it.
  for (const auto& [action, text] : refused) {
    auto result = apply_batch_with_history(s.session, s.id, action);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().text(), text);
    EXPECT_EQ(d.committed_bytes, committed);
    EXPECT_TRUE(d.history.empty());
  }
}

// A corpus file whose page tree root has lost its Kids, and the same file
// with a signature.
TEST(OrganizeEdits, APageTreeWithoutKidsIsRepairedAtOpen) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string relative = "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const std::string bytes = corpus_file(relative);
  ASSERT_FALSE(bytes.empty());
  // Builds the damaged file by removing Kids from the page tree root and saving incrementally. The
  // checks inside are EXPECT, because gtest's ASSERT macros return without a value and can't be
  // used in a lambda that returns one.
  const auto damaged = [&](bool signed_file) {
    auto document = varnosta::pdf::open_document(shared(bytes), varnosta::pdf::SecurityCredentials::none());
    EXPECT_TRUE(document);
    const varnosta::pdf::CosObjectId root = *organize::page_tree_root(*document);
    varnosta::pdf::CosObject tree = *varnosta::pdf::get_object(*document, root.number, root.generation);
    varnosta::pdf::dict_remove(*tree.as_dictionary(), "Kids");
    EXPECT_TRUE(varnosta::pdf::replace_object(*document, root.number, root.generation, std::move(tree)));
    if (signed_file) {
      // A bare dictionary of type Sig with a placeholder ByteRange and Contents. Nothing here
      // links it to a form field; its presence is the only difference between the two files.
      varnosta::pdf::CosDictionary sig;
      varnosta::pdf::dict_set(sig, "Type", varnosta::pdf::CosObject::name("Sig"));
      varnosta::pdf::dict_set(sig, "ByteRange", varnosta::pdf::CosObject::array({varnosta::pdf::CosObject::integer(0)}));
      varnosta::pdf::dict_set(sig, "Contents", varnosta::pdf::CosObject::string("x", true));
      varnosta::pdf::add_new_object(*document, varnosta::pdf::CosObject::dictionary(std::move(sig)));
    }
    auto saved = varnosta::pdf::save_incremental(*document, {});
    EXPECT_TRUE(saved);
    return std::make_shared<const varnosta::pdf::ByteBuffer>(std::move(*saved));
  };
  OpenedSession s = open_bytes(damaged(false));
  SessionDocument& d = s.document();
  ASSERT_TRUE(d.document);
  const auto& notices = d.document->notices();
  EXPECT_NE(std::find(notices.begin(), notices.end(), "the page tree is missing; its 4 pages were found by scanning the file"),
            notices.end());
  TempDir dir;
  // No edit is applied in this session, so the bytes written here show that opening alone put the
  // repaired page tree into the committed file.
  write_file(dir / "repaired.pdf", d.committed_bytes);
  EXPECT_EQ(run_tool("qpdf --check " + q(dir / "repaired.pdf") + " >/dev/null").status, 0);
  EXPECT_EQ(run_tool("qpdf --show-npages " + q(dir / "repaired.pdf")).output, "4\n");

  OpenedSession signed_session = open_bytes(damaged(true));
  SessionDocument& sd = signed_session.document();
  ASSERT_TRUE(sd.document);
  // With a signature dictionary present, opening must not rewrite the file: the committed bytes
  // stay equal to the source and the page tree still counts no pages.
  EXPECT_EQ(sd.committed_bytes, sd.source);
  EXPECT_EQ(*organize::page_count(*sd.document), 0u);
}

}  // namespace
