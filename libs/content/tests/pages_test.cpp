/*
 * Builds small PDFs from object text, walks their page trees, and checks which pages are found,
 * what they inherit and the geometry that follows. Objects are numbered from 1 by their place in
 * the list given to make_pdf, and the expected ids rely on that order. list_pages gives
 * dictionaries with the inherited entries merged in, which the geometry functions then read;
 * list_page_nodes tells a page's own values from those of its ancestors. The last test bounds the
 * walk by nodes and by copied bytes.
 */
#include "content/pages.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta::content;
using varnosta::pdf::CosObject;
using varnosta::pdf_testing::make_pdf;
using varnosta::pdf_testing::open_text;

// Object numbers in list order, so a comparison checks the order of the pages as well as which
// were found.
std::vector<std::uint32_t> ids(const std::vector<PageEntry>& pages) {
  std::vector<std::uint32_t> out;
  for (const auto& p : pages) out.push_back(p.id.number);
  return out;
}

TEST(PageList, InheritsAndSurvivesCycles) {
  // 2 is the root node with the inherited box and rotation; 3 a middle node
  // whose Kids also name its parent; 4 and 5 pages, 5 with its own Rotate.
  const auto document = open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 2 /MediaBox [0 0 595 842] /Rotate 90 >>",
      "<< /Type /Pages /Kids [4 0 R 2 0 R 5 0 R] /Parent 2 0 R >>",
      "<< /Type /Page /Parent 3 0 R >>",
      "<< /Type /Page /Parent 3 0 R /Rotate 0 >>",
  }));
  const auto pages = list_pages(document);
  // The reference back to 2 adds no page and does not end the walk, which still reaches 5.
  ASSERT_EQ(ids(pages), (std::vector<std::uint32_t>{4, 5}));
  EXPECT_EQ(page_rotation(pages[0].dictionary, document), 90);
  // A Rotate of 0 on the page is a value of its own and wins over the inherited 90.
  EXPECT_EQ(page_rotation(pages[1].dictionary, document), 0);
  EXPECT_EQ(page_box(pages[1].dictionary, document), (Rect{0, 0, 595, 842}));
  // Inherited entries go behind the page's own Type and Parent, with Rotate as the last one.
  EXPECT_EQ(pages[0].dictionary.entries().back().key, "Rotate");
}

TEST(PageList, NodeClassification) {
  // A node with Kids and Type /Page is a page; so is one with neither.
  const auto document = open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Kids [3 0 R 4 0 R 5 0 R] >>",
      "<< /Type /Page /Kids [4 0 R] >>",
      "<< >>",
      "<< /Kids 6 0 R >>",
      "[7 0 R]",
      "<< /Type /Page >>",
  }));
  // The Kids of 3 are not followed, since its Type already makes it a page; 4 comes from the
  // root's own list. The Kids of 5 is a reference to an array, which is resolved to reach 7.
  EXPECT_EQ(ids(list_pages(document)), (std::vector<std::uint32_t>{3, 4, 7}));
  // The id-only walk follows the same tree.
  std::vector<std::uint32_t> only_ids;
  for (const auto& id : list_page_ids(document)) only_ids.push_back(id.number);
  EXPECT_EQ(only_ids, (std::vector<std::uint32_t>{3, 4, 7}));
}

TEST(PageList, NodesShareWhatPagesInherit) {
  // The root's Resources reach both pages from one node; page 5 has its own
  // box and keeps the root's rotation.
  const auto document = open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Resources << /Font << /F 6 0 R >> >> /Rotate 90 >>",
      "<< /Type /Pages /Kids [4 0 R 5 0 R] >>",
      "<< /Type /Page /Parent 3 0 R >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 20] /Resources << >> >>",
      "<< /Type /Font >>",
  }));
  const auto nodes = list_page_nodes(document);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].id.number, 4u);
  EXPECT_EQ(nodes[1].id.number, 5u);
  ASSERT_NE(nodes[0].inherited("Resources"), nullptr);
  EXPECT_TRUE(nodes[0].from_ancestor("Resources"));
  EXPECT_FALSE(nodes[1].from_ancestor("Resources"));
  // The page's empty Resources hides the root's fonts completely: the nearest dictionary is taken
  // whole, and the two are not merged.
  EXPECT_TRUE(nodes[1].inherited("Resources")->as_dictionary()->empty());
  // No default box is filled in at this level; the fallback of 612 by 792 comes from page_box.
  EXPECT_EQ(nodes[0].inherited("MediaBox"), nullptr);
  EXPECT_FALSE(nodes[1].from_ancestor("MediaBox"));
  EXPECT_TRUE(nodes[1].from_ancestor("Rotate"));
  // Held, not copied: both pages see the very value of node 2.
  EXPECT_EQ(nodes[0].inherited("Rotate"), nodes[1].inherited("Rotate"));
  EXPECT_EQ(nodes[0].inherited("Nothing"), nullptr);
  EXPECT_EQ(ids(list_pages(document)), (std::vector<std::uint32_t>{4, 5}));
}

TEST(PageList, TakesThePagesTheRendererDraws) {
  // 3, typed /Pages and without Kids, is drawn as a page (and edited as
  // one); the page written inside Kids has no object to list, and 4, listed
  // twice, is one object.
  const auto document = open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R << /Type /Page >> 4 0 R 4 0 R] /MediaBox [0 0 10 20] >>",
      "<< /Type /Pages /Rotate 90 >>",
      "<< /Type /Page >>",
  }));
  const auto pages = list_pages(document);
  ASSERT_EQ(ids(pages), (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(page_rotation(pages[0].dictionary, document), 90);
  EXPECT_EQ(page_box(pages[1].dictionary, document), (Rect{0, 0, 10, 20}));
  const auto nodes = list_page_nodes(document);
  ASSERT_EQ(nodes.size(), 2u);
  // Being typed /Pages does not keep 3 from inheriting the root's box, while its Rotate counts as
  // its own.
  EXPECT_TRUE(nodes[0].from_ancestor("MediaBox"));
  EXPECT_FALSE(nodes[0].from_ancestor("Rotate"));
}

TEST(PageList, DirectPagesDictionaryIsNotFollowed) {
  const auto document =
      open_text(make_pdf({"<< /Type /Catalog /Pages << /Type /Pages /Kids [2 0 R] >> >>",
                          "<< /Type /Page >>"}));
  // The root must be a reference. A dictionary written straight into the catalog gives an empty
  // list, although its Kids name a real page.
  EXPECT_TRUE(list_pages(document).empty());
}

TEST(PageGeometry, Table) {
  struct Case {
    // Text spliced into the dictionary of page 3, the only page of each document.
    std::string entries;
    // Brought into 0 to 270: -90 becomes 270, and 450 becomes 90. A value that is no quarter turn,
    // or no number, gives 0.
    int rotation;
    // Corners are put in order, and a box that is nearly without width falls back to 612 by 792.
    // The crop box is clipped to the media box, so a right edge of 250 becomes 200; one wholly
    // outside is ignored.
    Rect box;
    // Kept between 1 and 75000: 0.5 is raised to 1, and 100000 is lowered to 75000.
    double unit;
    // Box size times unit, with the sides swapped at 90 and 270: 792 * 2 = 1584 wide and 612 * 2 =
    // 1224 high in the last case.
    std::pair<double, double> size;
  };
  const std::vector<Case> cases = {
      {"/Rotate -90", 270, {0, 0, 612, 792}, 1, {792, 612}},
      {"/Rotate 450", 90, {0, 0, 612, 792}, 1, {792, 612}},
      {"/Rotate 45", 0, {0, 0, 612, 792}, 1, {612, 792}},
      {"/Rotate 90.0", 90, {0, 0, 612, 792}, 1, {792, 612}},
      {"/Rotate /R", 0, {0, 0, 612, 792}, 1, {612, 792}},
      {"/MediaBox [612 792 0 0]", 0, {0, 0, 612, 792}, 1, {612, 792}},
      {"/MediaBox [0 0 0.0001 100]", 0, {0, 0, 612, 792}, 1, {612, 792}},
      {"/MediaBox [0 0 200 300] /CropBox [500 500 600 600]", 0, {0, 0, 200, 300}, 1, {200, 300}},
      {"/MediaBox [0 0 200 300] /CropBox [10 20 250 280]", 0, {10, 20, 200, 280}, 1, {190, 260}},
      {"/UserUnit 0.5", 0, {0, 0, 612, 792}, 1, {612, 792}},
      {"/UserUnit 100000", 0, {0, 0, 612, 792}, 75000, {612 * 75000.0, 792 * 75000.0}},
      {"/Rotate 270 /UserUnit 2", 270, {0, 0, 612, 792}, 2, {1584, 1224}},
  };
  for (const auto& c : cases) {
    const auto document = open_text(make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page " + c.entries + " >>"}));
    const auto pages = list_pages(document);
    ASSERT_EQ(pages.size(), 1u) << c.entries;
    const auto& page = pages[0].dictionary;
    EXPECT_EQ(page_rotation(page, document), c.rotation) << c.entries;
    EXPECT_EQ(page_box(page, document), c.box) << c.entries;
    EXPECT_EQ(page_user_unit(page, document), c.unit) << c.entries;
    EXPECT_EQ(page_display_size(page, document), c.size) << c.entries;
  }
}

TEST(PageGeometry, MatrixTakesDisplayToUserSpace) {
  struct Case {
    std::string entries;
    // The last two numbers are where the display origin lands in user space. At Rotate 90 a
    // display point (x, y) becomes (110 - y, 20 + x), so the origin falls on the box's lower right
    // corner (110, 20). A unit of 2 doubles the display size, hence the scale of 0.5 on the way
    // back.
    Matrix m;
  };
  const std::vector<Case> cases = {
      {"/MediaBox [10 20 110 220]", {1, 0, 0, 1, 10, 20}},
      {"/MediaBox [10 20 110 220] /Rotate 90", {0, 1, -1, 0, 110, 20}},
      {"/MediaBox [10 20 110 220] /Rotate 180", {-1, 0, 0, -1, 110, 220}},
      {"/MediaBox [10 20 110 220] /Rotate 270", {0, -1, 1, 0, 10, 220}},
      {"/MediaBox [0 0 100 100] /UserUnit 2", {0.5, 0, 0, 0.5, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto document = open_text(make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page " + c.entries + " >>"}));
    // at() throws on an empty list, so a page that was not found fails the test before any read.
    EXPECT_EQ(page_matrix(list_pages(document).at(0).dictionary, document), c.m) << c.entries;
  }
}

TEST(PageGeometry, FormatNumber) {
  // At most four decimals, rounded, with trailing zeros dropped: 1.23456 gives 1.2346. Tiny values
  // give a plain 0, with neither a minus sign nor an exponent, while the zeros of 100 stay.
  for (auto [x, text] : std::vector<std::pair<double, std::string>>{
           {12.34, "12.34"}, {5, "5"}, {0.00004, "0"}, {-0.00004, "0"}, {2.5e-10, "0"},
           {100, "100"}, {1.23456, "1.2346"}, {-7.5, "-7.5"}}) {
    EXPECT_EQ(format_number(x), text) << x;
  }
}

}  // namespace

namespace {
// Three pages under a root whose Resources all three inherit.
constexpr std::string_view three_pages_root =
    "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Resources << /ProcSet [/PDF /Text] >> >>";
}  // namespace

TEST(PageList, AListCutAtItsLimitsSaysSo) {
  const auto document = open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      std::string(three_pages_root),
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
  }));
  const varnosta::pdf::SharedObject root = varnosta::pdf::get_object(document, 2, 0);
  // What one page's copy of the inherited Resources costs. It is measured here, so the budgets
  // below stay exact if the estimate changes.
  const std::uint64_t per_page = value_size_estimate(*root->as_dictionary()->get("Resources"));
  struct Row {
    const char* name;
    PageListLimits limits;
    PageListCut cut;
    std::size_t listed;
  };
  // Both limits are inclusive. A budget of three copies lists all three pages, and one less drops
  // the third. The node limit counts the root too, so 3 leaves room for two pages.
  const Row rows[] = {
      {"the default limits", {}, PageListCut::None, 3},
      {"room for exactly three copies", {page_list_node_limit, 3 * per_page}, PageListCut::None, 3},
      {"room for two copies", {page_list_node_limit, 3 * per_page - 1}, PageListCut::CopyBudget, 2},
      {"the root and two pages", {3, page_list_copy_budget}, PageListCut::Nodes, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PageListCut cut = PageListCut::None;
    const auto pages = list_pages(document, row.limits, cut);
    EXPECT_EQ(cut, row.cut);
    EXPECT_EQ(pages.size(), row.listed);
    // The cut can also be asked for without the list, and both answers must agree.
    EXPECT_EQ(page_list_cut(document, row.limits), row.cut);
    EXPECT_EQ(page_list_cut_text(cut, row.limits).empty(), row.cut == PageListCut::None);
    if (row.cut == PageListCut::None) {
      // An uncut list is the one the plain call gives, copies and all.
      const auto plain = list_pages(document);
      // Equal ids also mean equal lengths, which the indexing of both lists below relies on.
      ASSERT_EQ(ids(pages), ids(plain));
      for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].dictionary.entries().size(), plain[i].dictionary.entries().size());
      }
    }
  }
}
