#include "organize/page_tree.hpp"

#include "organize_fixtures.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace {

using namespace organize_test;
using namespace varnosta::organize;

std::vector<std::uint32_t> numbers(const std::vector<PageEntry>& pages) {
  std::vector<std::uint32_t> out;
  for (const PageEntry& p : pages) out.push_back(p.id.number);
  return out;
}

std::string attributes_text(const PageEntry& entry) {
  std::string out;
  for (std::string_view key : inheritable_page_keys) {
    if (const CosObject* v = entry.attributes.get(key)) out += std::string(key) + "=" + text(*v) + " ";
  }
  return out;
}

TEST(PageList, TreeShapes) {
  struct Case {
    const char* name;
    std::vector<std::string> bodies;
    std::vector<std::uint32_t> pages;
  };
  const Case cases[] = {
      {"a root without Kids is the only page", {"<< /Pages 2 0 R >>", "<< /MediaBox [0 0 1 1] >>"}, {2}},
      {"a root of Type Page is the only page", {"<< /Pages 2 0 R >>", "<< /Type /Page >>"}, {2}},
      {"Kids without Type is an inner node",
       {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R] >>", "<< /Kids [4 0 R] >>", "<< /Type /Page >>"},
       {4}},
      {"Type Page with Kids is a page",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>", "<< /Type /Page /Kids [4 0 R] >>",
        "<< /Type /Page >>"},
       {3}},
      {"a page twice is listed twice, and a cycle is cut",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] >>", "<< /Type /Page >>",
        "<< /Type /Pages /Kids [2 0 R 5 0 R] >>", "<< /Type /Page >>"},
       {3, 5, 3}},
      {"direct dictionaries, missing objects and non-dictionaries are skipped",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [<< /Type /Page >> 9 0 R 3 0 R (x) 4 0 R] >>",
        "(not a page)", "<< /Type /Page >>"},
       {4}},
      {"Kids through a reference", {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 0 R >>", "[4 0 R]", "<< /Type /Page >>"}, {4}},
  };
  for (const Case& c : cases) {
    auto pages = list_page_refs(doc(c.bodies));
    ASSERT_TRUE(pages) << c.name;
    EXPECT_EQ(numbers(*pages), c.pages) << c.name;
  }
}

TEST(PageList, NoPageTree) {
  const std::vector<std::vector<std::string>> damaged = {
      {"<< /Type /Catalog >>"},
      {"<< /Type /Catalog /Pages << /Type /Pages /Kids [] >> >>"},
      {"<< /Type /Catalog /Pages /None >>"},
  };
  for (const auto& bodies : damaged) {
    auto pages = list_page_refs(doc(bodies));
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().text(), "the document has no page tree");
    EXPECT_EQ(page_count(doc(bodies)).error(), OrganizeError::no_page_tree());
  }
}

// A tree with what is no node in its Kids (a null, a number) or a node that
// lists itself holds pages only as far as its root's count agrees: poppler,
// MuPDF and qpdf give that count, and show none of a page beyond it. Where
// they differ from what the walk found the tree is refused; where they
// agree, its pages are what those readers count.
TEST(PageList, ADamagedTreeIsTakenOnlyAsFarAsItsCountAgrees) {
  for (const char* tool : {"qpdf", "pdfinfo", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  struct Case {
    const char* kids;
    std::size_t count;  // the root's
    std::size_t held;   // the pages the walk finds
    bool refused;
  };
  const Case cases[] = {
      {"[null 5 2 0 R 3 0 R]", 0, 1, true}, {"[null 5 3 0 R]", 1, 1, false},
      {"[2 0 R 3 0 R]", 1, 1, false},       {"[2 0 R 3 0 R]", 0, 1, true},
      {"[2 0 R 3 0 R]", 2, 1, true},        {"[null 5 2 0 R]", 0, 0, false},
      {"[null 5 2 0 R]", 1, 0, true},
  };
  const base_testing::TempDir dir;
  for (const Case& c : cases) {
    const std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        fmt::format("<< /Type /Pages /Kids {} /Count {} >>", c.kids, c.count),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
    SCOPED_TRACE(bodies[1]);
    std::ofstream(dir / "tree.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(bodies);
    const std::string file = base_testing::shell_quote((dir / "tree.pdf").string());
    auto pages = list_page_refs(doc(bodies));
    if (c.refused) {
      // The readers count other pages than the walk holds.
      EXPECT_EQ(base_testing::run_command("qpdf --show-npages " + file + " 2>/dev/null").output,
                fmt::format("{}\n", c.count));
      ASSERT_FALSE(pages);
      EXPECT_EQ(pages.error().text(),
                fmt::format("the page tree is damaged: its root counts {} page{} and its "
                            "nodes hold {}",
                            c.count, c.count == 1 ? "" : "s", c.held));
      continue;
    }
    ASSERT_TRUE(pages) << pages.error().text();
    EXPECT_EQ(pages->size(), c.held);
    // What the readers count of the file.
    EXPECT_EQ(base_testing::run_command("qpdf --show-npages " + file + " 2>/dev/null").output,
              fmt::format("{}\n", c.held));
    // pdfinfo gives no count for a document without pages.
    if (c.held > 0) {
      EXPECT_EQ(base_testing::run_command("pdfinfo " + file + " 2>/dev/null | grep -c '^Pages: *" +
                                          std::to_string(c.held) + "$'")
                    .output,
                "1\n");
    }
    EXPECT_EQ(base_testing::run_command("mutool info " + file + " 2>/dev/null | grep -c '^Pages: " +
                                        std::to_string(c.held) + "$'")
                  .output,
              "1\n");
  }
}

TEST(PageList, InheritedAttributesAndTheirHolders) {
  const CosDocument d = doc({"<< /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R 4 0 R] /Rotate 90 /MediaBox [0 0 10 20] /CropBox null >>",
                             "<< /Type /Page /Rotate 0 >>",
                             "<< /Type /Pages /Kids [5 0 R] /Resources 6 0 R >>",
                             "<< /Type /Page /MediaBox [1 1 5 5] >>",
                             "<< /Font << >> >>"});
  auto pages = list_page_refs(d);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 2u);
  EXPECT_EQ(attributes_text((*pages)[0]), "MediaBox=[0 0 10 20] CropBox=null Rotate=0 ");
  EXPECT_EQ(attributes_text((*pages)[1]), "Resources=6 0 R MediaBox=[1 1 5 5] CropBox=null Rotate=90 ");
  // The values are the holders' own, not copies.
  EXPECT_EQ((*pages)[0].attributes.holder(1).get(), (*pages)[1].attributes.holder(2).get());
}

TEST(PageList, CheckPageIndices) {
  const std::vector<std::uint64_t> three{3};
  const std::vector<std::uint64_t> zero{0};
  const std::vector<std::uint64_t> mixed{1, 7, 9};
  EXPECT_EQ(check_page_indices(three, 3).error().text(), "page 4 does not exist");
  EXPECT_EQ(check_page_indices(zero, 0).error().text(),
            "the document's page tree lists no pages: the file is damaged");
  EXPECT_EQ(check_page_indices(mixed, 5).error(), OrganizeError::page_not_found(7));
  EXPECT_TRUE(check_page_indices({}, 0));
  EXPECT_TRUE(check_page_indices(mixed, 10));
}

TEST(PageTreeRebuild, FlatWithAttributesPushedDown) {
  CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Rotate 90 /CropBox null /Count 2 /Parent 9 0 R >>",
                       "<< /Type /Page /Parent 2 0 R /Rotate 180 >>",
                       "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 5 0 R] >>",
                       "<< /Type /Page /Parent 4 0 R >>"});
  auto pages = list_page_refs(d);
  ASSERT_TRUE(pages);
  ASSERT_TRUE(rebuild_page_tree(d, *pages));
  // The page that the inner node lists twice stays in both places.
  EXPECT_EQ(object_text(d, 2), "<</Type /Pages/Kids [3 0 R 5 0 R 5 0 R]/Count 3>>");
  EXPECT_EQ(object_text(d, 3), "<</Type /Page/Parent 2 0 R/Rotate 180/CropBox null>>");
  EXPECT_EQ(object_text(d, 5), "<</Type /Page/Parent 2 0 R/CropBox null/Rotate 90>>");
  // The former inner node is left alone.
  EXPECT_EQ(object_text(d, 4), "<</Type /Pages/Parent 2 0 R/Kids [5 0 R 5 0 R]>>");

  ASSERT_TRUE(rebuild_page_tree(d, {}));
  EXPECT_EQ(object_text(d, 2), "<</Type /Pages/Kids []/Count 0>>");
}

TEST(PageTreeRebuild, AValueGivenToSeveralPagesIsStoredOnce) {
  CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Resources << /Font << /F1 9 0 R >> >> "
                       "/MediaBox [0 0 612 792] /Rotate 90 >>",
                       "<< /Type /Page >>", "<< /Type /Page >>",
                       "<< /Type /Pages /Kids [6 0 R] /MediaBox [0 0 100 100] >>", "<< /Type /Page >>"});
  auto pages = list_page_refs(d);
  ASSERT_TRUE(pages);
  ASSERT_TRUE(rebuild_page_tree(d, *pages));
  // The shared values are stored as new objects that the pages refer to,
  // under numbers the file neither holds nor refers to (9 0 R dangles).
  const varnosta::pdf::SharedObject page = varnosta::pdf::get_object(d, 3, 0);
  ASSERT_TRUE(page && page->as_dictionary());
  const varnosta::pdf::CosObject* resources_value = page->as_dictionary()->get("Resources");
  const varnosta::pdf::CosObject* media_value = page->as_dictionary()->get("MediaBox");
  ASSERT_TRUE(resources_value && resources_value->as_reference() && media_value && media_value->as_reference());
  const std::uint32_t resources_number = resources_value->as_reference()->number;
  const std::uint32_t media_number = media_value->as_reference()->number;
  EXPECT_GT(resources_number, 6u);
  EXPECT_GT(media_number, 6u);
  EXPECT_NE(resources_number, 9u);
  EXPECT_NE(media_number, 9u);
  EXPECT_NE(resources_number, media_number);
  const std::string resources = std::to_string(resources_number) + " 0 R";
  const std::string media = std::to_string(media_number) + " 0 R";
  EXPECT_EQ(object_text(d, 3), "<</Type /Page/Resources " + resources + "/MediaBox " + media +
                                   "/Rotate 90/Parent 2 0 R>>");
  EXPECT_EQ(object_text(d, 4), object_text(d, 3));
  // The one page that takes the inner node's box gets a copy of its own.
  EXPECT_EQ(object_text(d, 6), "<</Type /Page/Resources " + resources +
                                   "/MediaBox [0 0 100 100]/Rotate 90/Parent 2 0 R>>");
  EXPECT_EQ(object_text(d, resources_number), "<</Font <</F1 9 0 R>>>>");
  EXPECT_EQ(object_text(d, media_number), "[0 0 612 792]");
}

TEST(PageTreeRebuild, APageThatIsNoDictionaryFails) {
  CosDocument d = doc(flat_pages(2));
  auto pages = list_page_refs(d);
  ASSERT_TRUE(pages);
  std::vector<PageEntry> entries = *pages;
  entries.push_back(PageEntry{{9, 0}, {}});
  EXPECT_EQ(rebuild_page_tree(d, entries).error().text(), "object 9 0 R is not a dictionary");
}

TEST(ScanPageObjects, PlacesOfPagesAsTheCrossReferenceGivesThem) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  // Two pages go into an object stream; a page that is a stream stays by
  // itself.
  const base_testing::TempDir dir;
  std::vector<std::string> bodies = flat_pages(0, "/Extra 5 0 R");
  bodies[1] = "<< /Type /Pages /Kids [6 0 R 4 0 R] /Count 2 >>";
  bodies.push_back("<< /Type /Font >>");
  bodies.push_back("<< /Type /Page /Parent 2 0 R >>");
  bodies.push_back("<< /Type /Page /Length 0 >>\nstream\n\nendstream");
  bodies.push_back("<< /Type /Page /Parent 2 0 R >>");
  std::ofstream(dir / "in.pdf") << varnosta::pdf_testing::make_pdf(bodies);
  const std::string out = base_testing::shell_quote((dir / "out.pdf").string());
  const auto made = base_testing::run_command("qpdf --object-streams=generate " +
                                              base_testing::shell_quote((dir / "in.pdf").string()) + " " + out);
  ASSERT_TRUE(made.status == 0 || made.status == 3) << made.output;
  std::ifstream in(dir / "out.pdf", std::ios::binary);
  const CosDocument d =
      varnosta::pdf_testing::open_text(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  // qpdf's own account of where each object is.
  std::map<std::uint32_t, std::pair<std::uint64_t, std::uint32_t>> expected;
  std::map<std::uint32_t, std::uint64_t> offsets;
  std::istringstream xref(base_testing::run_command("qpdf --show-xref " + out).output);
  std::string line;
  std::vector<std::pair<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>> compressed;
  while (std::getline(xref, line)) {
    unsigned n = 0, g = 0, a = 0, b = 0;
    unsigned long long offset = 0;
    if (std::sscanf(line.c_str(), "%u/%u: uncompressed; offset = %llu", &n, &g, &offset) == 3) {
      offsets[n] = offset;
    } else if (std::sscanf(line.c_str(), "%u/%u: compressed; stream = %u, index = %u", &n, &g, &a, &b) == 4) {
      compressed.push_back({n, {a, b}});
    }
  }
  for (const auto& [n, place] : offsets) expected[n] = {place, 0};
  for (const auto& [n, place] : compressed) expected[n] = {offsets[place.first], place.second};
  const std::vector<PageLocation> found = scan_page_objects(d);
  ASSERT_EQ(found.size(), 3u);
  std::size_t in_object_streams = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(found[i - 1].number, found[i].number);
    }
    ASSERT_TRUE(expected.contains(found[i].number));
    EXPECT_EQ(found[i].offset, expected[found[i].number].first) << found[i].number;
    EXPECT_EQ(found[i].index, expected[found[i].number].second) << found[i].number;
    if (expected[found[i].number].second > 0 ||
        std::any_of(compressed.begin(), compressed.end(), [&](const auto& c) { return c.first == found[i].number; })) {
      ++in_object_streams;
    }
  }
  EXPECT_EQ(in_object_streams, 2u);
}

}  // namespace
