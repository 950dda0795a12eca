/*
 * Covers the parent tree of a tagged PDF: reading its Nums array of alternating keys and values,
 * choosing the next free key, taking an element out and writing the array back. Tests build a
 * document with the root as object 2 and the tree as object 3, run the helpers on it and compare
 * the objects as written text. Reading comes before choosing a key, because the key depends on
 * both the Nums entries and the root's ParentTreeNextKey. The reading helpers report failure as
 * plain message strings, which the tests compare in full.
 */
#include "a11y/parent_tree.hpp"

#include "a11y_fixtures.hpp"
#include "pdf/object_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using namespace varnosta::a11y;
using pdf::CosObject;
using pdf_testing::make_pdf;
using pdf_testing::open_text;

// 1 catalog, 2 the root, 3 the parent tree, then `rest`.
pdf::CosDocument tree_document(const std::string& root, const std::string& parent_tree,
                               const std::vector<std::string>& rest = {}) {
  // The first body of `rest` is object 4.
  std::vector<std::string> bodies = {"<< /Type /Catalog /StructTreeRoot 2 0 R >>", root,
                                     parent_tree};
  bodies.insert(bodies.end(), rest.begin(), rest.end());
  return open_text(make_pdf(bodies));
}

std::string text_of(const CosObject& object) {
  pdf::ByteBuffer bytes;
  pdf::write_object(object, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Reads Nums from object 3, then works out the next key with the root. An error from either step
// comes back unchanged, so the table can expect both kinds.
std::expected<std::int64_t, std::string> next_key(const std::string& nums,
                                                  const std::string& root_extra = "") {
  auto document = tree_document("<< /ParentTree 3 0 R " + root_extra + " >>", "<< /Nums " + nums + " >>");
  auto read = read_parent_tree_nums(document, {3, 0});
  if (!read) return std::unexpected(read.error());
  const auto root = pdf::get_object(document, 2, 0)->as_dictionary();
  return next_parent_tree_key(document, *read, *root);
}

TEST(ParentTree, NextKeys) {
  struct Case {
    std::string nums;
    std::string root_extra;
    std::expected<std::int64_t, std::string> expected;
  };
  // The result is the larger of the highest key plus one and ParentTreeNextKey. Keys 3 and 7 give
  // 8; a stored 20 wins over it, a stored 2 does not, and null counts as absent. The key 1.0 is
  // taken as the integer 1 and gives 2. The largest 64-bit integer has no successor, so it is an
  // error and must not wrap around.
  const std::vector<Case> cases = {
      {"[]", "", 0},
      {"[3 (x) 7 (y)]", "", 8},
      {"[3 (x) 7 (y)]", "/ParentTreeNextKey 20", 20},
      {"[3 (x) 7 (y)]", "/ParentTreeNextKey 2", 8},
      {"[3 (x) 7 (y)]", "/ParentTreeNextKey null", 8},
      {"[1.0 (x)]", "", 2},
      {"[1 (x) 2]", "", std::unexpected("the structure parent tree has an odd number of entries")},
      {"[(a) (x)]", "", std::unexpected("the structure parent tree has a non-integer key")},
      {"[-1 (x)]", "", std::unexpected("the structure parent tree has a negative key")},
      {"[9223372036854775807 (x)]", "",
       std::unexpected("the structure parent tree has no available key")},
      {"[]", "/ParentTreeNextKey /N", std::unexpected("the structure parent tree next key is invalid")},
      {"[]", "/ParentTreeNextKey -3", std::unexpected("the structure parent tree next key is negative")},
  };
  for (const Case& c : cases) EXPECT_EQ(next_key(c.nums, c.root_extra), c.expected) << c.nums << c.root_extra;
  // Three keys from 8 on are 8, 9 and 10, so the next free one is 11.
  EXPECT_EQ(keys_after(8, 3), 11);
  // The sum would be one above the largest 64-bit integer, 9223372036854775807.
  EXPECT_EQ(keys_after(9223372036854775806, 2),
            std::unexpected(std::string("the structure parent tree has no available next key")));
}

TEST(ParentTree, ReadingTheTree) {
  // A tree split into Kids is refused, even though the child here is empty.
  auto kids = tree_document("<< /ParentTree 3 0 R >>", "<< /Kids [4 0 R] >>", {"<< /Nums [] >>"});
  EXPECT_EQ(read_parent_tree_nums(kids, {3, 0}),
            std::unexpected(std::string("the structure parent tree must use a direct Nums array")));
  // Nums may be a reference to an array, despite the word "direct" in the message above.
  auto indirect = tree_document("<< /ParentTree 3 0 R >>", "<< /Nums 4 0 R >>", {"[0 5 0 R]", "<< >>"});
  auto nums = read_parent_tree_nums(indirect, {3, 0});
  ASSERT_TRUE(nums);
  // Counts array elements, not pairs: the key 0 and its reference make 2.
  EXPECT_EQ(nums->size(), 2u);
  auto not_dict = tree_document("<< /ParentTree 3 0 R >>", "[0 1]");
  EXPECT_EQ(read_parent_tree_nums(not_dict, {3, 0}),
            std::unexpected(std::string("the structure parent tree is invalid")));
}

TEST(ParentTree, RootElementAndReferences) {
  auto document = tree_document("<< >>", "<< >>", {"<< /S /Document >>", "<< /S /P >>"});
  const CosObject one = CosObject::reference(4, 0);
  EXPECT_EQ(root_element_reference(document, &one), pdf::CosObjectId(4, 0));
  // K may be an array as long as it holds a single reference, which is then returned.
  const CosObject array_of_one = CosObject::array({CosObject::reference(5, 0)});
  EXPECT_EQ(root_element_reference(document, &array_of_one), pdf::CosObjectId(5, 0));
  // Two elements leave no single root element to return, so the message is the same as for a
  // missing K.
  const CosObject two = CosObject::array({CosObject::reference(4, 0), CosObject::reference(5, 0)});
  const std::string refused = "the structure tree root K must be an indirect reference";
  EXPECT_EQ(root_element_reference(document, &two), std::unexpected(refused));
  EXPECT_EQ(root_element_reference(document, nullptr), std::unexpected(refused));
  const CosObject to_array = CosObject::reference(3, 0);  // a dictionary without S still counts
  EXPECT_TRUE(root_element_reference(document, &to_array));
  // The second argument names the value in the message, so the wording tells the caller which
  // reference was wrong.
  EXPECT_EQ(expect_indirect_reference(nullptr, "structure parent tree"),
            std::unexpected(std::string("the structure parent tree must be an indirect reference")));
  const CosObject name = pdf::new_name_object("X");
  EXPECT_EQ(expect_indirect_reference(&name, "structure tree root"),
            std::unexpected(std::string("the structure tree root must be an indirect reference")));
  EXPECT_EQ(expect_indirect_reference(&one, "structure tree root"), pdf::CosObjectId(4, 0));
}

TEST(ParentTree, RemovingAnElement) {
  // Key 4 stands twice, and its first array holds 12 0 twice, next to 12 1, which has the same
  // number but another generation.
  auto document = tree_document("<< /ParentTree 3 0 R >>",
                                "<< /Type /Foo /Nums [4 [10 0 R 12 0 R 12 0 R 13 0 R 12 1 R] 5 4 0 R "
                                "4 [12 0 R]] /Other 1 >>",
                                {"[12 0 R 9 0 R]"});
  ASSERT_TRUE(remove_from_parent_tree(document, 4, {12, 0}));
  const auto tree = pdf::get_object(document, 3, 0);
  // Matches become null and are not erased, because a position in a page's array is the MCID;
  // erasing would shift 13 0 from index 3 to index 1. Both arrays under key 4 are cleaned, and 12
  // 1 stays since the generation has to match as well.
  EXPECT_EQ(text_of(*tree),
            "<</Type /Foo/Nums [4 [10 0 R null null 13 0 R 12 1 R] 5 4 0 R 4 [null]]/Other 1>>");
  // Under key 5 the page's array is an object of its own: it is rewritten,
  // and Nums keeps the reference.
  ASSERT_TRUE(remove_from_parent_tree(document, 5, {12, 0}));
  // Object 4 is the array behind key 5. Its first entry is nulled and 9 0 keeps index 1.
  EXPECT_EQ(text_of(*pdf::get_object(document, 4, 0)), "[null 9 0 R]");
  EXPECT_EQ(text_of(*pdf::get_object(document, 3, 0)),
            "<</Type /Foo/Nums [4 [10 0 R null null 13 0 R 12 1 R] 5 4 0 R 4 [null]]/Other 1>>");
  // A key not in Nums rewrites the same Nums.
  ASSERT_TRUE(remove_from_parent_tree(document, 99, {12, 0}));
  EXPECT_TRUE(pdf::get_object(document, 3, 0)->as_dictionary() != nullptr);
}

TEST(ParentTree, RemovalLeavesOtherFormsAlone) {
  auto kids = tree_document("<< /ParentTree 3 0 R >>", "<< /Kids [4 0 R] >>", {"<< /Nums [0 [5 0 R]] >>"});
  // Here the element does stand under key 0, but in a child node. The call succeeds without
  // following Kids.
  ASSERT_TRUE(remove_from_parent_tree(kids, 0, {5, 0}));
  // An empty object list shows that nothing was written to the document.
  EXPECT_TRUE(kids.objects().empty());
  // The tree is written inside the root, so object 3 is just a filler that keeps the numbering.
  auto direct_tree = tree_document("<< /ParentTree << /Nums [0 [5 0 R]] >> >>", "<< >>");
  ASSERT_TRUE(remove_from_parent_tree(direct_tree, 0, {5, 0}));
  EXPECT_TRUE(direct_tree.objects().empty());
  // An indirect Nums is followed and written back as a direct array.
  auto indirect = tree_document("<< /ParentTree 3 0 R >>", "<< /Nums 4 0 R >>", {"[0 [5 0 R 6 0 R]]"});
  ASSERT_TRUE(remove_from_parent_tree(indirect, 0, {5, 0}));
  // Object 3 now holds the array itself in place of the reference to object 4.
  EXPECT_EQ(text_of(*pdf::get_object(indirect, 3, 0)), "<</Nums [0 [null 6 0 R]]>>");
}

TEST(ParentTree, WritersCopyAndReplace) {
  auto document = tree_document("<< /K 9 0 R /ParentTreeNextKey 1 /ParentTree 3 0 R >>", "<< /Nums [] >>");
  std::vector<CosObject> nums;
  // Adds the key and its value as two neighbouring elements, the layout Nums needs.
  append_parent_tree_pair(nums, 0, CosObject::reference(7, 0));
  ASSERT_TRUE(write_parent_tree_nums(document, {3, 0}, std::move(nums)));
  ASSERT_TRUE(set_parent_tree_next_key(document, {2, 0}, 5));
  EXPECT_EQ(text_of(*pdf::get_object(document, 3, 0)), "<</Nums [0 7 0 R]>>");
  // The next key is replaced where it stood, and the entries around it keep their order.
  EXPECT_EQ(text_of(*pdf::get_object(document, 2, 0)), "<</K 9 0 R/ParentTreeNextKey 5/ParentTree 3 0 R>>");
  // Object 1 is the catalog, which is a dictionary, so the call succeeds: the writer does not
  // check that it was given a structure tree root.
  auto not_dict = set_parent_tree_next_key(document, {1, 0}, 1);
  EXPECT_TRUE(not_dict);
  // Object 40 does not exist. The writer reports it by number and does not create it.
  auto missing = write_parent_tree_nums(document, {40, 0}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "object 40 0 R is not a dictionary");
}

}  // namespace
