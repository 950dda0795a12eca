#include "pdf/page_tree_walk.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;

// What the walk gives: each page as its object number ("i" for a page
// written inside Kids, "+" after one listed before), then the counts of
// entries passed over and nodes met again.
std::string walked(const pdf::CosDocument& document, pdf::PageTreeLimits limits = {}) {
  pdf::PageTreeWalker walker(document, limits);
  std::string out;
  while (auto step = walker.next()) {
    out += step->id ? std::to_string(step->id->number) : std::string("i");
    out += step->again ? "+ " : " ";
  }
  out += "| " + std::to_string(walker.passed_over()) + " " +
         std::to_string(walker.nodes_met_again()) + (walker.cut_off() ? " cut" : "");
  return out;
}

// The damaged trees of the renderer's rule: pages 3, 4 and 5; 6 a node
// without Type; 7 a node listing the root back; 8 no dictionary; 9 a node
// that may be listed twice; 10 a /Type /Pages without Kids; 11 a page typed
// /Page that holds Kids.
TEST(PageTreeWalk, TakesDamagedTreesAsTheRendererDraws) {
  const struct {
    const char* kids;
    const char* pages;
  } cases[] = {
      {"[3 0 R 6 0 R]", "3 4 5 | 0 0"},
      {"[3 0 R null 4 0 R 7 5 0 R]", "3 4 5 | 2 0"},
      {"[3 0 R 99 0 R 8 0 R 4 0 R]", "3 4 | 2 0"},
      {"[3 0 R 7 0 R 5 0 R]", "3 4 5 | 0 1"},
      {"[9 0 R 5 0 R 9 0 R]", "3 4 5 | 0 1"},
      {"[3 0 R 4 0 R 3 0 R 5 0 R]", "3 4 3+ 5 | 0 0"},
      {"[3 0 R 10 0 R 11 0 R]", "3 10 11 | 0 0"},
      {"[3 0 R << /Type /Page >> 4 0 R]", "3 i 4 | 0 0"},
      {"7 0 R", "| 0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kids);
    const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids " + std::string(c.kids) + " >>",
        "<< /Type /Page >>",
        "<< /Type /Page >>",
        "<< /Type /Page >>",
        "<< /Kids [4 0 R 5 0 R] >>",
        "<< /Type /Pages /Kids [2 0 R 4 0 R] >>",
        "(no page)",
        "<< /Type /Pages /Kids 12 0 R >>",
        "<< /Type /Pages >>",
        "<< /Type /Page /Kids [3 0 R] >>",
        "[3 0 R 4 0 R]",
    }));
    EXPECT_EQ(walked(document), c.pages);
  }
}

TEST(PageTreeWalk, TheRootAloneAndTheLimits) {
  // A root typed /Pages without Kids holds no page; one without a Type and
  // without Kids is a page, as readers show it.
  EXPECT_EQ(walked(pdf_testing::open_text(pdf_testing::make_pdf(
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 >>"}))),
            "| 0 0");
  EXPECT_EQ(walked(pdf_testing::open_text(
                pdf_testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Count 0 >>"}))),
            "2 | 0 0");
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R null 4 0 R] >>",
       "<< /Type /Page >>", "<< /Type /Page >>"}));
  EXPECT_EQ(walked(document, {3, 100}), "3 | 1 0 cut");
  EXPECT_EQ(walked(document, {100, 2}), "3 | 1 0 cut");
  EXPECT_EQ(walked(document, {100, 3}), "3 4 | 1 0");
}

}  // namespace
