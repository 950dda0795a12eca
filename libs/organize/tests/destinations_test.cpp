#include "organize/destinations.hpp"

#include "organize_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace organize_test;
using namespace varnosta::organize;

std::string found_text(const std::optional<CosObject>& value) { return value ? text(*value) : "none"; }

// A catalog with the given Dests and Names entries over three pages
// (objects 3, 4, 5), then further bodies from object 6 on.
CosDocument dests_document(const std::string& catalog, const std::vector<std::string>& more = {}) {
  std::vector<std::string> bodies = flat_pages(3, catalog);
  bodies.insert(bodies.end(), more.begin(), more.end());
  return doc(bodies);
}

TEST(NamedDestinations, TheTwoSearchesAndTheirOrders) {
  // Node 6 is the root: its own pair for (dup), then kids 7 and 8; 8 holds
  // a Name key and (dup) again; 7 links back to the root.
  const CosDocument d = dests_document(
      "/Dests << /both [3 0 R /Fit] >> /Names << /Dests 6 0 R >>",
      {"<< /Names [(both) [4 0 R /Fit]] /Kids [7 0 R 8 0 R] >>",
       "<< /Names [(dup) [3 0 R /XYZ] (odd)] /Kids [6 0 R] >>",
       "<< /Names [/named [5 0 R /Fit] (dup) [4 0 R /XYZ]] >>"});
  DestinationLookup lookup;
  EXPECT_EQ(found_text(lookup_named_destination(lookup, d, "both")), "[4 0 R /Fit]");
  EXPECT_EQ(found_text(find_named_destination(d, "both")), "[3 0 R /Fit]");
  EXPECT_EQ(found_text(lookup_named_destination(lookup, d, "named")), "[5 0 R /Fit]");
  EXPECT_EQ(found_text(find_named_destination(d, "named")), "none");
  // The lookup visits kids last to first, the search first to last.
  EXPECT_EQ(found_text(lookup_named_destination(lookup, d, "dup")), "[4 0 R /XYZ]");
  EXPECT_EQ(found_text(find_named_destination(d, "dup")), "[3 0 R /XYZ]");
  EXPECT_EQ(found_text(lookup_named_destination(lookup, d, "odd")), "none");
  EXPECT_EQ(found_text(find_named_destination(d, "missing")), "none");
}

TEST(NamedDestinations, DepthLimit) {
  // A chain of nodes 6, 7, ... each the only kid of the one before; node
  // 6 + k is at depth k and holds the name nK.
  std::vector<std::string> chain;
  for (int k = 0; k <= 34; ++k) {
    chain.push_back("<< /Names [(n" + std::to_string(k) + ") [3 0 R /Fit]] /Kids [" + std::to_string(7 + k) +
                    " 0 R] >>");
  }
  const CosDocument d = dests_document("/Names << /Dests 6 0 R >>", chain);
  DestinationLookup lookup;
  for (const auto& [name, found] : {std::pair{"n32", true}, {"n33", false}, {"n0", true}}) {
    EXPECT_EQ(find_named_destination(d, name).has_value(), found) << name;
    EXPECT_EQ(lookup_named_destination(lookup, d, name).has_value(), found) << name;
  }
}

// The index answers every name as the search does, over trees that mix
// the cases above: repeated names, Name keys, cycles, references to
// values, direct kids and depth.
TEST(NamedDestinations, TheIndexAnswersAsTheSearch) {
  const std::vector<CosDocument> documents = [] {
    std::vector<CosDocument> out;
    out.push_back(dests_document("/Dests << /a 9 0 R /b [3 0 R] >> /Names << /Dests 6 0 R >>",
                                 {"<< /Kids [7 0 R << /Names [(c) [4 0 R]] >> 8 0 R 7 0 R] /Names [(a) [5 0 R]] >>",
                                  "<< /Names [(d) 9 0 R (e) [3 0 R] /f [4 0 R] 10 0 R [5 0 R]] /Kids [6 0 R] >>",
                                  "<< /Names 11 0 R >>", "[4 0 R /Fit]", "(e)", "[(d) [5 0 R] (g) [3 0 R] (h)]"}));
    out.push_back(dests_document("/Names 6 0 R", {"<< /Dests << /Names [(x) [3 0 R] (x) [4 0 R]] >> >>"}));
    out.push_back(dests_document("/Dests 6 0 R", {"<< /x [5 0 R] >>"}));
    return out;
  }();
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "x", "zz"};
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const NamedDestinations index(documents[i]);
    for (const char* name : names) {
      EXPECT_EQ(found_text(index.find(name)), found_text(find_named_destination(documents[i], name)))
          << "document " << i << " name " << name;
    }
  }
}

TEST(DestinationArrays, ChainsAndPageIndices) {
  std::vector<std::string> more = {"<< /D (step) >>", "8 0 R", "[5 0 R /Fit]"};
  // Ten dictionaries, each holding the next in D.
  for (int k = 0; k < 10; ++k) more.push_back("<< /D " + std::to_string(10 + k) + " 0 R >>");
  more.push_back("[4 0 R /Fit]");
  const CosDocument d = dests_document("/Dests << /step 7 0 R >>", more);
  DestinationLookup lookup = destination_lookup_with_pages(d);
  // A dictionary whose D is a string naming a reference to an array.
  auto three_steps = resolve_destination_array(lookup, d, CosObject::reference(6, 0));
  ASSERT_TRUE(three_steps);
  EXPECT_EQ(text(CosObject::array(*three_steps)), "[5 0 R /Fit]");
  EXPECT_EQ(destination_page_index(lookup, *three_steps), 2u);
  EXPECT_FALSE(resolve_destination_array(lookup, d, CosObject::reference(9, 0)));
  EXPECT_TRUE(resolve_destination_array(lookup, d, CosObject::reference(12, 0)));

  const std::pair<CosObject, std::optional<std::uint64_t>> cases[] = {
      {CosObject::array({CosObject::integer(5), CosObject::name("Fit")}), std::nullopt},
      {CosObject::array({CosObject::integer(2), CosObject::name("Fit")}), 2},
      {CosObject::array({CosObject::integer(-1), CosObject::name("Fit")}), std::nullopt},
      {CosObject::array({CosObject::reference(4, 0)}), 1},
      {CosObject::array({CosObject::reference(6, 0)}), std::nullopt},
      {CosObject::array({}), std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(destination_page_index(lookup, *value.as_array()), expected) << text(value);
  }
}

}  // namespace
