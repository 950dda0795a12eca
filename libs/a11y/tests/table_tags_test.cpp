/*
 * Checks the dissolving of a table: the Table and its rows become Div, its cells become P, and the
 * content below stays. Each test opens a small tagged PDF, calls dissolve_table on one object and
 * compares the rewritten objects as text, along with the number of tags retyped. Refusals are
 * checked by their message and, for the limits, by the document having no changed objects.
 */
#include "a11y/table_tags.hpp"

#include "a11y_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using namespace varnosta::a11y;
using a11y_fixtures::object_text;
using a11y_fixtures::text_of;

// 1 catalog, 2 root (K 3 0 R, the role map given), then the objects from 3.
pdf::CosDocument tree(const std::vector<std::string>& objects, const std::string& role_map = "") {
  // The root lists only object 3, so a table under test goes first, and other objects are
  // reachable just through it.
  std::vector<std::string> bodies = {"<< /Type /Catalog /StructTreeRoot 2 0 R >>",
                                     "<< /K 3 0 R " + role_map + " >>"};
  bodies.insert(bodies.end(), objects.begin(), objects.end());
  return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
}

TEST(TableTags, InlineRowsAndCells) {
  auto document = tree({"<< /S /Table /K [<< /S /TR /K [<< /S /TD /K 0 >> << /S /TH /K [1 2] >>] >> "
                        "<< /S /TR /K << /S /TD /K 3 >> >>] >>"});
  auto retyped = dissolve_table(document, {3, 0});
  ASSERT_TRUE(retyped);
  // One Table, two TR, two TD and one TH. The inline parts are rewritten within object 3, and a K
  // that was a single value or an array stays so.
  EXPECT_EQ(*retyped, 6u);
  EXPECT_EQ(object_text(document, 3),
            "<</S /Div/K [<</S /Div/K [<</S /P/K 0>> <</S /P/K [1 2]>>]>> <</S /Div/K <</S /P/K 3>>>>]>>");
}

TEST(TableTags, IndirectPartsQueuedAndOtherTypesKept) {
  // 3 Table; 4 TR; 5 TD holding the indirect P 6; 7 a nested Table in a
  // cell; 8 its TD; an indirect kids array 9 listing 4.
  auto document = tree({"<< /S /Table /K 9 0 R >>", "<< /S /TR /K [5 0 R 10 0 R] >>",
                        "<< /S /TD /K [6 0 R] >>", "<< /S /P /K 0 >>", "<< /S /Table /K [8 0 R] >>",
                        "<< /S /TD /K 1 >>", "[4 0 R]", "<< /S /TD /K [7 0 R] >>"});
  auto retyped = dissolve_table(document, {3, 0});
  ASSERT_TRUE(retyped) << table_tag_error_text(retyped.error());
  // Counts 3, 4, 5 and 10. The walk stops at the first element that is not part of this table, so
  // the P in 6 and the nested Table in 7, with its cell 8, stay as they were.
  EXPECT_EQ(*retyped, 4u);  // the table, its row and its two cells
  EXPECT_EQ(object_text(document, 3), "<</S /Div/K 9 0 R>>");
  EXPECT_EQ(object_text(document, 4), "<</S /Div/K [5 0 R 10 0 R]>>");
  EXPECT_EQ(object_text(document, 5), "<</S /Div/K [6 0 R]>>");
  EXPECT_EQ(object_text(document, 6), "<</S /P/K 0>>");
  EXPECT_EQ(object_text(document, 7), "<</S /Table/K [8 0 R]>>");
  EXPECT_EQ(object_text(document, 8), "<</S /TD/K 1>>");
}

TEST(TableTags, RoleMapAttributesAndRefusals) {
  auto document = tree({"<< /S /Tab /K [4 0 R 5 0 R] /A [<< /O /Table /Summary (s) >> 3 << /O /List >>] >>",
                        "<< /S /Cell /K 0 /A << /O /Table /Scope /Row >> >>", "<< /S /TR /K [] >>"},
                       "/RoleMap << /Tab /Table /Cell /TD >>");
  auto retyped = dissolve_table(document, {3, 0});
  ASSERT_TRUE(retyped) << table_tag_error_text(retyped.error());
  // The Table attribute goes together with its revision 3; leaving the number behind would make it
  // read as part of another entry. The List attribute stays, still in an array.
  EXPECT_EQ(object_text(document, 3), "<</S /Div/K [4 0 R 5 0 R]/A [<</O /List>>]>>");
  // Its only attribute was Table-owned, so the A key goes too instead of staying empty. The type
  // is found through the role map, Cell to TD.
  EXPECT_EQ(object_text(document, 4), "<</S /P/K 0>>");
  auto tr = dissolve_table(document, {5, 0});
  ASSERT_FALSE(tr);
  EXPECT_EQ(table_tag_error_text(tr.error()), "the tag is not a table");
  // The file has objects 1 to 5 only, so 7 cannot be reached from the root.
  auto missing = dissolve_table(document, {7, 0});
  ASSERT_FALSE(missing);
  EXPECT_EQ(table_tag_error_text(missing.error()), "object 7 0 R is not a reachable indirect structure tag");
}

TEST(TableTags, DeepKidsAreRefused) {
  // A cell whose kids run through 300 referenced arrays, objects 4 on.
  std::vector<std::string> objects = {"<< /S /Table /K [<< /S /TD /K 4 0 R >>] >>"};
  // Object 4 points to 5 and so on up to 303, which points to 304, the array [0]. The depth comes
  // from references alone, with no nested elements.
  for (int i = 0; i < 300; ++i) objects.push_back("[" + std::to_string(5 + i) + " 0 R]");
  objects.push_back("[0]");
  auto document = tree(objects);
  auto refused = dissolve_table(document, {3, 0});
  ASSERT_FALSE(refused);
  EXPECT_EQ(table_tag_error_text(refused.error()), "the table has too many tags, or tags nested too deeply");
  // The refusal must come before the first edit, so that a table is never left half dissolved.
  EXPECT_TRUE(document.objects().empty());
}

TEST(TableTags, AHundredThousandAndOnePartsAreRefused) {
  // The Table 3 lists 100,001 indirect cells, objects 4 on.
  std::string kids;
  // Holds the place of the Table, which has to be object 3 but can be written only once the list
  // of its kids is complete.
  std::vector<std::string> objects = {""};
  // Cell i is object 4 + i, so the last one is 100,004. They all sit one level down, so the count
  // is what is refused here, not the depth.
  for (int i = 0; i < 100001; ++i) {
    kids += std::to_string(4 + i) + " 0 R ";
    objects.push_back("<< /S /TD /K 0 >>");
  }
  objects[0] = "<< /S /Table /K [" + kids + "] >>";
  auto document = tree(objects);
  auto refused = dissolve_table(document, {3, 0});
  ASSERT_FALSE(refused);
  EXPECT_EQ(table_tag_error_text(refused.error()), "the table has too many tags, or tags nested too deeply");
  EXPECT_TRUE(document.objects().empty());
}

}  // namespace
