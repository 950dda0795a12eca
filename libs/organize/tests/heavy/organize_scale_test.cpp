// Page organisation at scale: copies that look up many names, and the
// largest label lists.
#include "organize/object_remap.hpp"
#include "organize/page_labels.hpp"

#include "../organize_fixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace organize_test;
using namespace varnosta::organize;
namespace pdf = varnosta::pdf;

// Ten thousand links each name their destination by a string, and the million names sit in 1000
// leaves of a two-level tree. The leaves carry no Limits, so nothing in the tree says which leaf
// holds a name, and finding one can mean walking all of them.
TEST(OrganizeScale, TenThousandNamedLinksIntoAMillionNames) {
  constexpr int leaves = 1000;
  constexpr int per_leaf = 1000;
  CosDocument source = pdf::new_document();
  // An empty dictionary outside the page tree will do for the page, as the test uses only its id.
  // The destination array built next is the value of all the names.
  const CosObjectId page = pdf::add_new_object(source, CosObject::dictionary({}));
  const CosObjectId dest = pdf::add_new_object(
      source, CosObject::array({CosObject::reference(page.number, 0), CosObject::name("Fit")}));
  pdf::CosArray kids;
  for (int l = 0; l < leaves; ++l) {
    pdf::CosArray names;
    names.reserve(2 * per_leaf);
    for (int i = 0; i < per_leaf; ++i) {
      names.push_back(CosObject::string("n" + std::to_string(l * per_leaf + i)));
      names.push_back(CosObject::reference(dest.number, 0));
    }
    pdf::CosDictionary leaf;
    pdf::dict_set(leaf, "Names", CosObject::array(std::move(names)));
    const CosObjectId id = pdf::add_new_object(source, CosObject::dictionary(std::move(leaf)));
    kids.push_back(CosObject::reference(id.number, 0));
  }
  pdf::CosDictionary tree;
  pdf::dict_set(tree, "Kids", CosObject::array(std::move(kids)));
  pdf::CosDictionary names;
  pdf::dict_set(names, "Dests", CosObject::dictionary(std::move(tree)));
  const CosObjectId root = *pdf::dict_get_reference(source.trailer(), "Root");
  CosObject catalog = *pdf::get_object(source, root.number, 0);
  pdf::dict_set(*catalog.as_dictionary(), "Names", CosObject::dictionary(std::move(names)));
  pdf::set_object(source, root.number, 0, std::move(catalog));

  std::vector<CosObjectId> links;
  for (int k = 0; k < 10000; ++k) {
    pdf::CosDictionary link;
    pdf::dict_set(link, "Subtype", CosObject::name("Link"));
    pdf::dict_set(link, "Rect", CosObject::array({CosObject::integer(0), CosObject::integer(0), CosObject::integer(1),
                                                  CosObject::integer(1)}));
    // The stride 7919 shares no factor with 1000000, so the 10000 names all differ and spread over
    // the leaves: k = 1 asks for n7919 and k = 127 for n5713 (1005713 less a million). The largest
    // product is about 79 million and fits an int.
    pdf::dict_set(link, "Dest", CosObject::string("n" + std::to_string((k * 7919) % (leaves * per_leaf))));
    links.push_back(pdf::add_new_object(source, CosObject::dictionary(std::move(link))));
  }
  // Started once the source is built, so the time covers only the copying and the fix.
  const auto started = std::chrono::steady_clock::now();
  CosDocument target = pdf::new_document();
  // Mapping the page beforehand gives the links a known aim without copying the page: each Dest
  // must end as [900000 0 R /Fit].
  ObjectRemap remap(source, ObjectIdMap{{page, {900000, 0}}});
  for (const CosObjectId& link : links) ASSERT_TRUE(copy_referenced_object(remap, target, link));
  ASSERT_TRUE(fix_copied_annotations(remap, target, {}));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::size_t aimed = 0;
  for (const CosObjectId& link : links) {
    const CosObjectId copy = remap.object_map.at(link);
    const CosObject* d = pdf::get_object(target, copy.number, 0)->as_dictionary()->get("Dest");
    if (d != nullptr && text(*d) == "[900000 0 R /Fit]") ++aimed;
  }
  EXPECT_EQ(aimed, links.size());
  // One pass over the tree, not one per link: a walk per link would take
  // hours.
  EXPECT_LT(seconds, 120.0);
  std::printf("10000 named links copied in %.2f s\n", seconds);
}

// The limit lies between 199999 entries, which are written and read back, and 200000, which are
// refused. The document has one page, so the page count doesn't bound the list.
TEST(OrganizeScale, TheLargestLabelLists) {
  CosDocument d = doc(flat_pages(1));
  std::vector<PageLabelRange> ranges;
  for (std::uint64_t i = 0; i < 199999; ++i) ranges.push_back(PageLabelRange{"", i, 1, PageLabelStyle::Decimal});
  ASSERT_TRUE(write_page_labels(d, ranges));
  auto read = read_page_labels(d);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 199999u);
  ranges.push_back(PageLabelRange{"", 199999, 1, PageLabelStyle::Decimal});
  EXPECT_EQ(write_page_labels(d, ranges).error().text(),
            "Page labels could not be processed: the number tree has too many entries");
}

}  // namespace
