#include "tovrin-syntax/page.hpp"

#include "syntax_test_support.hpp"
#include "tovrin-syntax/typed_access.hpp"

namespace tovrin::syntax {
namespace {

using testing::PdfBuilder;

// A root (object 2) with the given entries over one page (object 3).
SyntaxDocument one_page(const std::string& root_entries, const std::string& page_entries) {
  PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + root_entries + " >>");
  b.add(3, "<< /Type /Page " + page_entries + " >>");
  return testing::open_text(b.finish_table());
}

TEST(SyntaxPages, GeometryRules) {
  struct Case {
    std::string_view name;
    std::string root;
    std::string page;
    SyntaxRect media;
    SyntaxRect crop;
    std::uint8_t rotation;
    float user_unit;
    std::pair<float, float> render;
  };
  const SyntaxRect letter{0, 0, 612, 792};
  const Case cases[] = {
      {"defaults", "", "", letter, letter, 0, 1, {612, 792}},
      {"Rotate -90", "", "/Rotate -90", letter, letter, 3, 1, {792, 612}},
      {"Rotate 450", "", "/Rotate 450", letter, letter, 1, 1, {792, 612}},
      {"Rotate 45", "", "/Rotate 45", letter, letter, 0, 1, {612, 792}},
      {"inherited Rotate", "/Rotate 90", "", letter, letter, 1, 1, {792, 612}},
      {"Rotate 90.7", "", "/Rotate 90.7", letter, letter, 1, 1, {792, 612}},
      {"UserUnit 0.5", "", "/UserUnit 0.5", letter, letter, 0, 1, {612, 792}},
      {"UserUnit 100000", "", "/UserUnit 100000 /MediaBox [0 0 1 1]", {0, 0, 1, 1}, {0, 0, 1, 1}, 0, 75000,
       {75000, 75000}},
      {"UserUnit on a node", "/UserUnit 3", "", letter, letter, 0, 1, {612, 792}},
      {"crop larger than media", "", "/MediaBox [0 0 100 100] /CropBox [-10 -10 200 200]", {0, 0, 100, 100},
       {-10, -10, 200, 200}, 0, 1, {100, 100}},
      {"crop disjoint, inherited used", "/CropBox [10 10 50 50]", "/MediaBox [0 0 100 100] /CropBox [200 200 300 300]",
       {0, 0, 100, 100}, {10, 10, 50, 50}, 0, 1, {40, 40}},
      {"crop disjoint, media used", "", "/MediaBox [0 0 100 100] /CropBox [200 200 300 300]", {0, 0, 100, 100},
       {0, 0, 100, 100}, 0, 1, {100, 100}},
      {"empty media, inherited used", "/MediaBox [0 0 300 400]", "/MediaBox [0 0 0 0]", {0, 0, 300, 400},
       {0, 0, 300, 400}, 0, 1, {300, 400}},
      {"tiny crop", "", "/MediaBox [0 0 100 100] /CropBox [0 0 0.0001 100]", {0, 0, 100, 100}, {0, 0, 100, 100}, 0, 1,
       {100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const SyntaxDocument doc = one_page(c.root, c.page);
    ASSERT_EQ(doc.pages.size(), 1u);
    const SyntaxPage& p = doc.pages[0];
    EXPECT_EQ(p.media_box, c.media);
    EXPECT_EQ(p.crop_box, c.crop);
    EXPECT_EQ(p.rotation, c.rotation);
    EXPECT_EQ(p.user_unit, c.user_unit);
    EXPECT_EQ(page_render_size(p), c.render);
  }
}

TEST(SyntaxPages, NodeWithEmptyMediaBox) {
  PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [4 0 R] /MediaBox [0 0 300 400] >>");
  b.add(4, "<< /Type /Pages /Kids [3 0 R] /MediaBox [0 0 0 0] >>");
  b.add(3, "<< /Type /Page >>");
  const SyntaxDocument doc = testing::open_text(b.finish_table());
  ASSERT_EQ(doc.pages.size(), 1u);
  EXPECT_EQ(page_render_size(doc.pages[0]), (std::pair<float, float>{612, 792}));
}

TEST(SyntaxPages, InitialTransform) {
  const SyntaxDocument doc = one_page("", "/MediaBox [0 0 200 100] /Rotate 90");
  const SyntaxPage& p = doc.pages.at(0);
  EXPECT_EQ(page_render_size(p), (std::pair<float, float>{100, 200}));
  const auto m = page_initial_transform(p);
  auto apply = [&](double x, double y) { return std::pair(m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]); };
  EXPECT_EQ(apply(0, 0), (std::pair<double, double>{0, 0}));
  EXPECT_EQ(apply(200, 0), (std::pair<double, double>{0, 200}));
  struct Case {
    int rotate;
    std::pair<double, double> origin;  // where the page's (x0, y0) lands
  };
  for (const Case& c : {Case{0, {0, 100}}, Case{180, {200, 0}}, Case{270, {100, 200}}}) {
    const SyntaxDocument d = one_page("", "/MediaBox [10 20 210 120] /Rotate " + std::to_string(c.rotate));
    const auto t = page_initial_transform(d.pages.at(0));
    EXPECT_EQ(std::pair(t[0] * 10 + t[2] * 20 + t[4], t[1] * 10 + t[3] * 20 + t[5]), c.origin) << c.rotate;
  }
}

TEST(SyntaxPages, TreeWalk) {
  PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // The fifth kid of the root is null and is passed over; object 6 lists
  // itself; object 7 has no Type but Kids and is a node; object 3 is listed
  // three times.
  b.add(2, "<< /Type /Pages /Kids [5 0 R 6 0 R 7 0 R 3 0 R null 8 0 R] >>");
  b.add(5, "<< /Type /Pages /Kids [3 0 R] >>");
  b.add(6, "<< /Type /Pages /Kids [6 0 R 5 0 R] >>");
  b.add(7, "<< /Kids [3 0 R] /Mark 7 >>");
  b.add(3, "<< /Type /Page /Mark 3 >>");
  b.add(8, "<< /Type /Page /Mark 8 >>");
  const SyntaxDocument doc = testing::open_text(b.finish_table());
  std::vector<std::int64_t> marks;
  for (const SyntaxPage& p : doc.pages) marks.push_back(syntax_dict_get_typed<std::int64_t>(p.dict, "Mark").value_or(-1));
  // 5 gives 3; 6 gives nothing new (itself refused, 5 already visited); 7
  // gives 3 again, as does 3 itself; the null is passed and 8 read.
  EXPECT_EQ(marks, (std::vector<std::int64_t>{3, 3, 3, 8}));
  // Three nodes share one Kids array by reference, the third walking what
  // the second kept of it: each lists the pages again under its own
  // resources, the node below (32) only once, and the null is passed over
  // every time.
  PdfBuilder shared;
  shared.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  shared.add(2, "<< /Type /Pages /Kids [20 0 R 21 0 R 22 0 R 23 0 R] >>");
  for (int node : {20, 21, 22}) shared.add(node, "<< /Type /Pages /Kids 30 0 R >>");
  shared.add(30, "[31 0 R 32 0 R\n  31 0 R % again\n null 33 0 R]");
  shared.add(32, "<< /Type /Pages /Kids [34 0 R] >>");
  for (int page : {23, 31, 33, 34}) shared.add(page, "<< /Type /Page /Mark " + std::to_string(page) + " >>");
  marks.clear();
  for (const SyntaxPage& p : testing::open_text(shared.finish_table()).pages) {
    marks.push_back(syntax_dict_get_typed<std::int64_t>(p.dict, "Mark").value_or(-1));
  }
  EXPECT_EQ(marks, (std::vector<std::int64_t>{31, 34, 31, 33, 31, 31, 33, 31, 31, 33, 23}));
  // A chain 300 levels deep with a page at every level lists 257 pages.
  PdfBuilder deep;
  deep.add(1, "<< /Type /Catalog /Pages 10 0 R >>");
  for (int k = 0; k < 300; ++k) {
    const int node = 10 + k;
    const std::string next = k + 1 < 300 ? std::to_string(node + 1) + " 0 R " : "";
    deep.add(node, "<< /Type /Pages /Kids [" + next + std::to_string(1000 + k) + " 0 R] >>");
    deep.add(1000 + k, "<< /Type /Page >>");
  }
  EXPECT_EQ(testing::open_text(deep.finish_table()).pages.size(), 257u);
  // A root without Kids: the open falls back on the recovery, which finds
  // no page with Contents here.
  PdfBuilder no_kids;
  no_kids.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  no_kids.add(2, "<< /Type /Pages >>");
  EXPECT_FALSE(syntax_pdf_open(testing::data_of(no_kids.finish_table()), {}));
}

TEST(SyntaxPages, ResourceChains) {
  PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Resources << /Font << /R 9 0 R >> >> >>");
  b.add(3, "<< /Type /Page /Resources << /Font << /F1 10 0 R >> /ExtGState << /G << /LW 2 >> >> "
           "/Properties << /P1 << /K 1 >> >> >> >>");
  b.add(9, "<< /Type /Font /Mark /Root >>");
  b.add(10, "<< /Type /Font /Mark /Page >>");
  const SyntaxDocument doc = testing::open_text(b.finish_table());
  ASSERT_EQ(doc.pages.size(), 1u);
  const SyntaxResources& page = doc.pages[0].resources;
  auto name = [](std::string_view n) { return SyntaxName{SyntaxBytes::owned(as_bytes(n))}; };
  auto mark = [](const std::optional<SyntaxDict>& d) {
    return d ? std::string(syntax_dict_get_typed<SyntaxName>(*d, "Mark")->text()) : std::string("<none>");
  };
  EXPECT_EQ(mark(resources_find_in_chain_b(page, name("F1"))), "Page");
  EXPECT_EQ(mark(resources_find_in_chain_b(page, name("R"))), "Root");
  // A nested level without Resources finds the page's font; one with its
  // own entry of the same name wins; a number at the nested level is passed.
  const std::string nested_text = "<< /Font << /F1 << /Mark /Nested >> >> /ExtGState << /G 5 >> >>";
  SyntaxReader r(testing::view(nested_text));
  auto nested_dict = syntax_read_dict(r, doc.pages[0].context);
  ASSERT_TRUE(nested_dict);
  const SyntaxResources empty = resources_lookup_properties(false, std::nullopt, page);
  EXPECT_EQ(mark(resources_find_in_chain_b(empty, name("F1"))), "Page");
  const SyntaxResources own = resources_lookup_properties(true, nested_dict, page);
  EXPECT_EQ(mark(resources_find_in_chain_b(own, name("F1"))), "Nested");
  auto gs = resources_find_in_chain_a(own, name("G"));
  ASSERT_TRUE(gs);
  EXPECT_EQ(syntax_dict_get_typed<std::int64_t>(*gs, "LW"), 2);
  // Properties: the page's own; a nested level without Resources sees the
  // inherited ones.
  EXPECT_TRUE(syntax_dict_contains(page.level()->properties, "P1"));
  EXPECT_TRUE(syntax_dict_contains(empty.level()->properties, "P1"));
  EXPECT_FALSE(syntax_dict_contains(own.level()->properties, "P1"));
  EXPECT_EQ(own.depth(), 4u);
}

}  // namespace
}  // namespace tovrin::syntax
