/*
 * Checks the walk over a PDF structure tree and the small readers that go with it: roles through a
 * role map, marked-content numbers, nested kids and attribute entries. Tests open short PDFs built
 * from text, and the walk's records are reduced to plain rows of object numbers so that a whole
 * result compares at once. Body strings are numbered by position, so the numbers expected in a
 * test depend on the order of its list, and a body inserted in the middle shifts the references
 * after it.
 */
#include "a11y/structure_tree.hpp"

#include "a11y_fixtures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnosta;
using namespace varnosta::a11y;
using pdf::CosObjectId;
using pdf_testing::make_pdf;
using pdf_testing::open_text;

// Object 1 the catalog with StructTreeRoot 2 0 R; the rest as given from 3.
pdf::CosDocument tree_document(const std::string& root, const std::vector<std::string>& rest) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /StructTreeRoot 2 0 R >>", root};
  bodies.insert(bodies.end(), rest.begin(), rest.end());
  return open_text(make_pdf(bodies));
}

// One walk record cut down to object numbers, without generations. The defaulted equality lets two
// vectors of rows be compared in one expectation, so order, depth, page and parent are all checked
// together.
struct Row {
  std::uint32_t id;
  std::uint64_t depth;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> parent;
  friend bool operator==(const Row&, const Row&) = default;
};

// Keeps the order in which the walk returned its records, because the tests treat that order as
// part of the result.
std::vector<Row> rows(const pdf::CosDocument& document) {
  std::vector<Row> out;
  for (const StructElementRecord& r : collect_structure_elements(document)) {
    out.push_back({r.id.number, r.depth, r.page ? std::optional(r.page->number) : std::nullopt,
                   r.parent ? std::optional(r.parent->number) : std::nullopt});
  }
  return out;
}

// A missing root, a root without K and a root of the wrong type are ordinary input here: the
// answer is empty, not an error.
TEST(StructureTree, NoRootOrNoKidsGiveNothing) {
  EXPECT_TRUE(collect_structure_elements(open_text(make_pdf({"<< /Type /Catalog >>"}))).empty());
  EXPECT_TRUE(collect_structure_elements(tree_document("<< /Type /StructTreeRoot >>", {})).empty());
  EXPECT_FALSE(find_struct_tree_root(open_text(make_pdf({"<< /Type /Catalog >>"}))));
  // A root that is not a dictionary.
  EXPECT_FALSE(find_struct_tree_root(tree_document("[1 2]", {})));
}

TEST(StructureTree, WalkOrderDepthsPagesAndParents) {
  // 3: Document (page 9) with kids 4 and an inline Sect holding 5; 4 lists
  // itself twice and its ancestor 3; 5 has a Pg that is not a reference;
  // 6 is reached through a referenced array (7) from 4's K.
  auto document = tree_document(
      "<< /Type /StructTreeRoot /K [3 0 R 3 0 R] >>",
      {"<< /S /Document /Pg 9 0 R /K [4 0 R << /S /Sect /K 5 0 R >>] >>",
       "<< /S /P /K [0 4 0 R 3 0 R 7 0 R] /Pg 10 0 R >>",
       "<< /S /Span /Pg 12 /K 1 >>",
       "<< /S /Span /K 2 >>",
       "[6 0 R]",
       "<< >>", "<< /Type /Page >>", "<< /Type /Page >>"});
  // Object 3 is listed twice by the root and again by its kid 4, yet gives one row. 6 has no Pg
  // and takes page 10 from 4, even though 4 writes its Pg after its K. 5 passes over its unusable
  // Pg and the inline Sect to page 9 of object 3. The Sect has no object number, so it gives no
  // row, adds no depth and is not named as a parent: 5 stands at depth 1 under 3.
  const std::vector<Row> expected = {
      {3, 0, 9, std::nullopt}, {4, 1, 10, 3}, {6, 2, 10, 4}, {5, 1, 9, 3}};
  EXPECT_EQ(rows(document), expected);
}

TEST(StructureTree, DirectElementAtTopCountsNoDepth) {
  auto document = tree_document("<< /K << /S /Document /Pg 5 0 R /K [3 0 R] >> >>",
                                {"<< /S /P /K 0 >>", "<< >>", "<< /Type /Page >>"});
  // The inline Document passes its page 5 down, but 3 still stands at depth 0 with no parent,
  // since only indirect elements count for either.
  const std::vector<Row> expected = {{3, 0, 5, std::nullopt}};
  EXPECT_EQ(rows(document), expected);
}

TEST(StructureTree, Roles) {
  auto document = tree_document("<< /K 3 0 R >>", {"<< /S /P >>", "/Heading"});
  pdf::CosDictionary map;
  pdf::dict_set(map, "H1", pdf::new_name_object("P"));
  pdf::dict_set(map, "X", pdf::new_name_object("Y"));
  pdf::dict_set(map, "Y", pdf::new_name_object("X"));
  pdf::dict_set(map, "Title2", pdf::CosObject::reference(4, 0));
  pdf::dict_set(map, "Heading", pdf::new_name_object("H2"));
  pdf::dict_set(map, "Str", pdf::CosObject::string("P"));
  pdf::dict_set(map, "Self", pdf::new_name_object("Self"));
  // H1 is in the map, pointing to P, and still comes back as H1: a standard type is not remapped.
  EXPECT_EQ(resolve_role(document, map, "H1"), "H1");
  // X and Y point at each other. The lookup has to end, and it gives back the name it was asked
  // about.
  EXPECT_EQ(resolve_role(document, map, "X"), "X");
  // Takes two steps, the first through an indirect value: Title2 leads to object 4, which is the
  // name Heading, and Heading leads to H2.
  EXPECT_EQ(resolve_role(document, map, "Title2"), "H2");
  // The mapped value is a string, not a name, so the entry counts as absent.
  EXPECT_EQ(resolve_role(document, map, "Str"), "Str");
  EXPECT_EQ(resolve_role(document, map, "Self"), "Self");
  EXPECT_EQ(resolve_role(document, map, "Unknown"), "Unknown");
  pdf::CosDictionary element;
  // An element without S, or with an S that is not a name, has no role at all, which differs from
  // an unknown role that is returned as it stands.
  EXPECT_FALSE(element_role(document, map, element));
  pdf::dict_set(element, "S", pdf::CosObject::string("P"));
  EXPECT_FALSE(element_role(document, map, element));
  pdf::dict_set(element, "S", pdf::new_name_object("Heading"));
  EXPECT_EQ(element_role(document, map, element), "H2");
}

TEST(StructureTree, DirectMcids) {
  auto document = tree_document(
      "<< /K 3 0 R >>",
      {"<< /S /P /K [3 << /Type /MCR /MCID 5 >> 4 0 R << /MCID 6 >> << /Type /MCR /MCID 7.0 >> "
       "<< /Type /MCR /MCID (x) >> [8] -2 5 0 R] >>",
       "<< /S /Span /K 9 >>", "11", "[12]"});
  auto element = [&](std::uint32_t n) {
    return *pdf::get_object(document, n, 0)->as_dictionary();
  };
  // Plain integers count, negative ones too, and so does 5 0 R, which resolves to 11. An MCR
  // dictionary counts when its MCID is a number, so 7.0 gives 7 while the string gives nothing.
  // Left out are the dictionary without a Type, the nested array with 8, and the 9 that belongs to
  // the child element 4.
  EXPECT_EQ(direct_mcids(document, element(3)), (std::vector<std::int64_t>{3, 5, 7, -2, 11}));
  EXPECT_EQ(direct_mcids(document, element(4)), (std::vector<std::int64_t>{9}));
  // References are resolved for entries within K, but a K that is itself a reference to an array
  // yields nothing, so 12 is not found.
  pdf::CosDictionary by_reference;
  pdf::dict_set(by_reference, "K", pdf::CosObject::reference(6, 0));
  EXPECT_TRUE(direct_mcids(document, by_reference).empty());
}

TEST(StructureTree, StructureKids) {
  auto document = tree_document("<< >>", {"<< /S /P >>", "[0 1 3 0 R]", "[0 1]"});
  using pdf::CosObject;
  EXPECT_TRUE(has_structure_kids(document, CosObject::reference(3, 0)));
  EXPECT_TRUE(has_structure_kids(document, CosObject::reference(4, 0)));
  EXPECT_FALSE(has_structure_kids(document, CosObject::reference(5, 0)));
  // The integer 3 is a marked-content number, not a reference to object 3.
  EXPECT_FALSE(has_structure_kids(document, CosObject::integer(3)));
  // Nested 300 arrays deep around an element: past the depth limit.
  CosObject deep = CosObject::reference(3, 0);
  for (int i = 0; i < 300; ++i) deep = CosObject::array({std::move(deep)});
  EXPECT_FALSE(has_structure_kids(document, deep));
  // Together with the 300 arrays above, this places the depth limit between the two: 200 levels
  // must still be searched through.
  CosObject shallow = CosObject::reference(3, 0);
  for (int i = 0; i < 200; ++i) shallow = CosObject::array({std::move(shallow)});
  EXPECT_TRUE(has_structure_kids(document, shallow));
}

TEST(StructureTree, AttributeEntriesRoundTrip) {
  auto document = tree_document(
      "<< >>", {"<< /S /TD /A [<< /O /Table /Scope /Row >> 2 4 0 R << /O /List >> 1] >>",
                "<< /O /Table >>", "<< /S /P /A [3 << /O /Layout >> 1 2] >>",
                "<< /S /P /A << /O /Table >> >>"});
  const pdf::CosDictionary td = *pdf::get_object(document, 3, 0)->as_dictionary();
  auto [entries, was_array] = read_attribute_entries(document, td);
  EXPECT_TRUE(was_array);
  ASSERT_EQ(entries.size(), 3u);
  // An integer directly after an attribute object is its revision. 2 belongs to the inline Table
  // dictionary, 4 0 R is followed by a dictionary and so has none, and 1 belongs to the List
  // dictionary.
  EXPECT_EQ(entries[0].revision, pdf::CosObject::integer(2));
  EXPECT_FALSE(entries[1].revision);
  EXPECT_EQ(entries[1].attribute, pdf::CosObject::reference(4, 0));
  EXPECT_EQ(entries[2].revision, pdf::CosObject::integer(1));
  // Flattening must restore the array exactly, with the reference kept as a reference and no
  // revision invented for the entry that had none.
  EXPECT_EQ(pdf::CosObject::array(flatten_attribute_entries(entries)), *td.get("A"));
  // The second part of a pair is filled only for Table-owned attributes. The entry 4 0 R qualifies
  // because its owner is read through the reference.
  const auto tables = table_attribute_dicts(document, entries);
  EXPECT_TRUE(tables[0].second);
  EXPECT_TRUE(tables[1].second);
  EXPECT_FALSE(tables[2].second);
  EXPECT_TRUE(is_table_attribute(document, entries[1].attribute));
  EXPECT_FALSE(is_table_attribute(document, entries[2].attribute));

  // A leading integer and a second integer in a row are attribute objects.
  auto [odd, odd_array] = read_attribute_entries(document, *pdf::get_object(document, 5, 0)->as_dictionary());
  // From [3, Layout, 1, 2] the 3 has nothing before it to revise and the 2 follows a revision
  // already taken, so both are kept as entries and are not lost.
  ASSERT_EQ(odd.size(), 3u);
  EXPECT_EQ(odd[0].attribute, pdf::CosObject::integer(3));
  EXPECT_EQ(odd[1].revision, pdf::CosObject::integer(1));
  EXPECT_EQ(odd[2].attribute, pdf::CosObject::integer(2));

  auto [single, single_array] =
      read_attribute_entries(document, *pdf::get_object(document, 6, 0)->as_dictionary());
  // A bare dictionary gives one entry, and the flag tells it apart from an array holding one
  // entry.
  EXPECT_FALSE(single_array);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_TRUE(is_table_attribute(document, single[0].attribute));
}

}  // namespace
