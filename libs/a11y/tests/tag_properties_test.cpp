/*
 * Checks the setters for tag properties: alternate text on figures, and the general setter that
 * takes a property code for text, type, table summary and header scope. Tests open a small tagged
 * PDF, set or remove a value, and compare the object's text, which also fixes the key order and
 * the string form. Refusals are checked by error kind. Several tests call the setters repeatedly
 * on one document, so the later expectations build on the earlier edits.
 */
#include "a11y/tag_properties.hpp"

#include "a11y_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using namespace varnosta::a11y;
using a11y_fixtures::object_text;
using a11y_fixtures::text_of;

// 1 catalog, 2 root (K the given kids, the role map given), then the
// objects from 3.
pdf::CosDocument tree(const std::vector<std::string>& objects, const std::string& kids = "3 0 R",
                      const std::string& role_map = "") {
  std::vector<std::string> bodies = {"<< /Type /Catalog /StructTreeRoot 2 0 R >>",
                                     "<< /K " + kids + " " + role_map + " >>"};
  bodies.insert(bodies.end(), objects.begin(), objects.end());
  return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
}

// The general setter takes the property as a raw byte, not as the enum, so each call converts it.
constexpr auto code = [](TagProperty p) { return static_cast<std::uint8_t>(p); };

TEST(AlternateText, TrimmedStoredAndSpacesRemove) {
  auto document = tree({"<< /S /Figure /Alt (old) /K 0 >>"});
  ASSERT_TRUE(set_alternate_text(document, {3, 0}, std::string(" A chart \t")));
  EXPECT_EQ(object_text(document, 3), "<</S /Figure/Alt (A chart)/K 0>>");
  // Text that is empty after trimming removes Alt, just as no value does. The call after it finds
  // no Alt left and still succeeds without a change.
  ASSERT_TRUE(set_alternate_text(document, {3, 0}, std::string("   ")));
  EXPECT_EQ(object_text(document, 3), "<</S /Figure/K 0>>");
  ASSERT_TRUE(set_alternate_text(document, {3, 0}, std::nullopt));
  EXPECT_EQ(object_text(document, 3), "<</S /Figure/K 0>>");
}

TEST(AlternateText, RoleMappedFigureAcceptedParagraphRefused) {
  auto document = tree({"<< /S /Chart /K 0 >>", "<< /S /P /K 1 >>"}, "[3 0 R 4 0 R]",
                       "/RoleMap << /Chart /Figure >>");
  // The check uses the mapped role, so a Chart counts as a Figure while its own S stays Chart.
  EXPECT_TRUE(set_alternate_text(document, {3, 0}, std::string("x")));
  auto refused = set_alternate_text(document, {4, 0}, std::string("x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FigureTagErrorKind::NotAFigure);
  EXPECT_EQ(object_text(document, 4), "<</S /P/K 1>>");
}

// Object 2 is a Figure, but the catalog has no structure tree. The missing tree is reported, not
// the state of the object.
TEST(AlternateText, NoTreeIsNoTags) {
  auto document = pdf_testing::open_text(pdf_testing::make_pdf({"<< /Type /Catalog >>", "<< /S /Figure >>"}));
  auto refused = set_alternate_text(document, {2, 0}, std::string("x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FigureTagErrorKind::NoTags);
}

TEST(TagProperties, PlainPropertiesAnyReachableTag) {
  auto document = tree({"<< /S /P /K 0 >>"});
  // Unlike set_alternate_text, this setter accepts a P and keeps the outer spaces.
  ASSERT_TRUE(set_table_summary_scope(document, {3, 0}, code(TagProperty::AlternateText), std::string(" a ")));
  ASSERT_TRUE(set_table_summary_scope(document, {3, 0}, code(TagProperty::Title), std::string("T\xC3\xA9")));
  ASSERT_TRUE(set_table_summary_scope(document, {3, 0}, code(TagProperty::Type), std::string("H1")));
  // The bytes C3 A9 are one character, U+00E9, so the title is written as UTF-16 with a byte order
  // mark: FEFF, 0054 for T, 00E9. Plain ASCII stays a literal string. S is replaced where it
  // stood, and new keys go to the end.
  EXPECT_EQ(object_text(document, 3), "<</S /H1/K 0/Alt ( a )/T <FEFF005400E9>>>");
  ASSERT_TRUE(set_table_summary_scope(document, {3, 0}, code(TagProperty::Title), std::string()));
  EXPECT_EQ(object_text(document, 3), "<</S /H1/K 0/Alt ( a )>>");
}

TEST(TagProperties, Limits) {
  auto document = tree({"<< /S /P >>"});
  // The limit is inclusive: 65,536 bytes pass and one more is refused.
  EXPECT_TRUE(set_table_summary_scope(document, {3, 0}, code(TagProperty::ActualText), std::string(65536, 'a')));
  auto long_text = set_table_summary_scope(document, {3, 0}, code(TagProperty::ActualText), std::string(65537, 'a'));
  ASSERT_FALSE(long_text);
  EXPECT_EQ(long_text.error().kind, TaggingErrorKind::TextTooLong);
  // A space, a character outside ASCII, 128 letters and an empty string. For Type, empty is an
  // error, not a removal as it is for Title, since a tag must keep its type. 127 letters are the
  // longest accepted.
  for (const std::string& type : {std::string("H 1"), std::string("H\xC3\xA9"), std::string(128, 'A'), std::string()}) {
    auto refused = set_table_summary_scope(document, {3, 0}, code(TagProperty::Type), type);
    ASSERT_FALSE(refused) << type;
    EXPECT_EQ(refused.error().kind, TaggingErrorKind::InvalidTagType);
  }
  EXPECT_TRUE(set_table_summary_scope(document, {3, 0}, code(TagProperty::Type), std::string(127, 'A')));
  auto unknown = set_table_summary_scope(document, {9, 0}, code(TagProperty::Title), std::string("x"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, TaggingErrorKind::NotReachableTag);
}

TEST(TagProperties, SummaryOnMappedTableAndRepeated) {
  auto document = tree({"<< /S /Grid >>"}, "3 0 R", "/RoleMap << /Grid /Table >>");
  ASSERT_TRUE(set_table_summary_scope(document, {3, 0}, code(TagProperty::Summary), std::string("Sales")));
  EXPECT_EQ(object_text(document, 3), "<</S /Grid/A <</O /Table/Summary (Sales)>>>>");
  // The second call finds the Table attribute made by the first and replaces its Summary; a second
  // attribute dictionary would leave two summaries on one tag.
  ASSERT_TRUE(set_table_summary_scope(document, {3, 0}, code(TagProperty::Summary), std::string("Costs")));
  EXPECT_EQ(object_text(document, 3), "<</S /Grid/A <</O /Table/Summary (Costs)>>>>");
  // Scope belongs to TH, so even a real table refuses it.
  auto scope = set_table_summary_scope(document, {3, 0}, code(TagProperty::Scope), std::string("Row"));
  ASSERT_FALSE(scope);
  EXPECT_EQ(scope.error().kind, TaggingErrorKind::NotApplicable);
}

TEST(TagProperties, ScopeReplacesSharedReferenceByCopy) {
  // 3 and 4 TH elements sharing the Table attribute object 6; 5 a layout one.
  auto document = tree({"<< /S /TH /A [5 0 R 6 0 R] >>", "<< /S /TH /A 6 0 R >>",
                        "<< /O /Layout /Placement /Block >>", "<< /O /Table /Scope /Column >>"},
                       "[3 0 R 4 0 R]");
  ASSERT_TRUE(set_table_summary_scope(document, {3, 0}, code(TagProperty::Scope), std::string("Row")));
  // Object 6 is shared with element 4, so it is not edited in place. Element 3 gets its own inline
  // copy with the new scope, at the same position in the array, and 4 keeps Column.
  EXPECT_EQ(object_text(document, 3), "<</S /TH/A [5 0 R <</O /Table/Scope /Row>>]>>");
  EXPECT_EQ(object_text(document, 4), "<</S /TH/A 6 0 R>>");
  EXPECT_EQ(object_text(document, 6), "<</O /Table/Scope /Column>>");
  // Scope values are matched with their case, so row is not taken for Row.
  auto lower = set_table_summary_scope(document, {3, 0}, code(TagProperty::Scope), std::string("row"));
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error().kind, TaggingErrorKind::InvalidScope);
  ASSERT_TRUE(set_table_summary_scope(document, {3, 0}, code(TagProperty::Scope), std::nullopt));
  // Without Scope the copy holds only its owner and is dropped. The array stays an array, though
  // one entry is left.
  EXPECT_EQ(object_text(document, 3), "<</S /TH/A [5 0 R]>>");
}

TEST(TagProperties, RemovingTheOnlyScopeRemovesA) {
  auto document = tree({"<< /S /TH /A << /O /Table /Scope /Both >> >>", "<< /S /Table >>"}, "[3 0 R 4 0 R]");
  // Removal goes in steps: without Scope only O is left, the dictionary is dropped, and with no
  // entries left A goes as well.
  ASSERT_TRUE(set_table_summary_scope(document, {3, 0}, code(TagProperty::Scope), std::string()));
  EXPECT_EQ(object_text(document, 3), "<</S /TH>>");
  // Removing a summary from a table that has no attributes succeeds and must not create an A.
  ASSERT_TRUE(set_table_summary_scope(document, {4, 0}, code(TagProperty::Summary), std::nullopt));
  EXPECT_EQ(object_text(document, 4), "<</S /Table>>");
}

TEST(TagProperties, OwnerOnlyAttributesDropped) {
  pdf::CosDictionary owner_only;
  pdf::dict_set(owner_only, "O", pdf::new_name_object("Table"));
  TableAttributeEntries entries;
  entries.push_back({AttributeEntry{pdf::CosObject::dictionary(owner_only), std::nullopt}, owner_only});
  // This entry and the next hold equal attribute objects and differ only in the second part. No
  // value there means the attribute is not Table-owned, so it is kept; an empty dictionary means a
  // table attribute with nothing to say, so it is dropped like the one with only O.
  entries.push_back({AttributeEntry{pdf::CosObject::dictionary(pdf::CosDictionary{}), std::nullopt}, std::nullopt});
  entries.push_back({AttributeEntry{pdf::CosObject::dictionary(pdf::CosDictionary{}), std::nullopt},
                     pdf::CosDictionary{}});
  const auto kept = drop_owner_only_attributes(std::move(entries));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept[0].second);
}

}  // namespace
