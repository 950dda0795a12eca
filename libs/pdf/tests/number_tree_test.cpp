/*
 * Builds small PDF files from object bodies, reads the number tree rooted at object 2 and compares
 * the keys, their order and the two result flags with what is expected. The cases cover odd and
 * damaged nodes, and a generated chain probes the depth limit from both sides.
 */
#include "pdf/structure_tree.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;

// The keys and whole/stopped flags of the number tree under object 2, with
// the rest of the objects from 3 on.
struct Read {
  std::vector<std::int64_t> keys;
  bool whole;
  bool stopped;
  bool operator==(const Read&) const = default;
};

// The catalog goes in front as object 1, so the first body is object 2, the root of the tree, and
// "3 0 R" inside a body means the second one. Values are dropped; only keys reach the comparison.
Read read(const std::vector<std::string>& bodies) {
  std::vector<std::string> all = {"<< /Type /Catalog >>"};
  all.insert(all.end(), bodies.begin(), bodies.end());
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(all));
  const pdf::NumberTreePairs pairs =
      pdf::read_number_tree_pairs(document, pdf::CosObject::reference(2, 0));
  Read out{{}, pairs.whole, pairs.stopped};
  for (const auto& pair : pairs.pairs) out.keys.push_back(pair.first);
  return out;
}

TEST(NumberTree, PairsInTheOrderOfTheTree) {
  struct Case {
    const char* name;
    std::vector<std::string> bodies;
    Read expected;
  };
  // In the first case the root gives 9, object 3 leads through 4 to the array in 5 with 1 and 2,
  // and the inline kid gives 5 although its Limits exclude it. Unreadable parts clear whole, while
  // meeting a node again sets stopped and adds no second pair.
  const Case cases[] = {
      {"Nums then Kids, depth first, Limits not looked at",
       {"<< /Nums [9 (a)] /Kids [3 0 R << /Limits [0 0] /Nums [5 (b)] >>] >>",
        "<< /Kids [4 0 R] >>", "<< /Nums 5 0 R >>", "[1 (c) 2 (d)]"},
       {{9, 1, 2, 5}, true, false}},
      {"a key through a reference", {"<< /Nums [3 0 R (a)] >>", "7"}, {{7}, true, false}},
      {"what cannot be read is passed over",
       {"<< /Kids [3 0 R 4 0 R (x)] /Nums [(k) (v) 1 (a) 2] >>", "[0 (b)]", "<< /Kids 5 >>"},
       {{1}, false, false}},
      {"a node listing itself", {"<< /Nums [1 (a)] /Kids [2 0 R] >>"}, {{1}, true, true}},
      {"a node two nodes list",
       {"<< /Kids [3 0 R 4 0 R] >>", "<< /Kids [5 0 R] >>", "<< /Kids [5 0 R] >>",
        "<< /Nums [1 (a)] >>"},
       {{1}, true, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.bodies), c.expected) << c.name;
}

TEST(NumberTree, DepthIsBounded) {
  // A chain of nodes with a pair at its end, as deep as the walk goes and
  // one deeper.
  for (const int depth : {pdf::number_tree_depth_limit, pdf::number_tree_depth_limit + 1}) {
    // Object i + 2 points to object i + 3, so a depth of 2 makes objects 2 and 3 plain links and
    // puts the pair in object 4.
    std::vector<std::string> bodies;
    for (int i = 0; i < depth; ++i)
      bodies.push_back("<< /Kids [" + std::to_string(i + 3) + " 0 R] >>");
    bodies.push_back("<< /Nums [4 (a)] >>");
    const Read got = read(bodies);
    EXPECT_EQ(got.stopped, depth > pdf::number_tree_depth_limit) << depth;
    EXPECT_EQ(got.keys.size(), depth > pdf::number_tree_depth_limit ? 0u : 1u) << depth;
  }
}

}  // namespace
