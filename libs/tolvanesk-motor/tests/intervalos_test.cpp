/*
 * Runs parse_page_ranges over tables of a text, a page count and the outcome wanted. Accepted
 * texts give zero-based page indices in the order asked, and refused ones an exact message. The
 * last test pins the cap on how many pages a text may select.
 */
#include "funcoes/intervalos.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;

TEST(PageRanges, Selections) {
  struct Case {
    std::string_view text;
    std::uint32_t pages;
    std::vector<std::uint32_t> want;
  };
  // Order and repeats are kept: "3-1" gives 2, 1, 0 and "1,1,2" gives 0, 0, 1. An open end runs to
  // the document's edge, so "2-" of 5 pages gives 1 to 4.
  const Case cases[] = {
      {"3-1", 5, {2, 1, 0}},
      {"1,1,2", 5, {0, 0, 1}},
      {"-2", 5, {0, 1}},
      {"2-", 5, {1, 2, 3, 4}},
      {"-", 5, {0, 1, 2, 3, 4}},
      {" 1 ; 3 - 4 ", 5, {0, 2, 3}},
      {"(3)", 5, {2}},
      {"+3", 5, {2}},
      {"(2)-(3)", 5, {1, 2}},
      {",,5,;", 5, {4}},
      {"\u00a02\u2003", 5, {1}},
  };
  for (const Case& c : cases) {
    const auto r = parse_page_ranges(c.text, c.pages);
    ASSERT_TRUE(r) << c.text << ": " << r.error().text();
    EXPECT_EQ(*r, c.want) << c.text;
  }
}

TEST(PageRanges, Refusals) {
  struct Case {
    std::string_view text;
    std::uint32_t pages;
    std::string_view message;
  };
  // With 0 pages, "1-" still names page 1 and is out of range, while "-" names none.
  const Case cases[] = {
      {"0", 5, "page 0 is out of range (1\u20135)"},
      {"9", 5, "page 9 is out of range (1\u20135)"},
      {"a", 5, "\"a\" is not a page number or label"},
      {"1-2-3", 5, "\"2-3\" is not a page number or label"},
      {"(x)", 5, "\"(x)\" is not a page number or label"},
      {"+", 5, "\"+\" is not a page number or label"},
      {"()", 5, "\"()\" is not a page number or label"},
      {"99999999999999999999", 5, "\"99999999999999999999\" is not a page number or label"},
      {",;, ;", 5, "there are no pages to print"},
      {"", 5, "there are no pages to print"},
      {"1-", 0, "page 1 is out of range (1\u20130)"},
      {"-", 0, "there are no pages to print"},
      {"1-100001", 5, "page 100001 is out of range (1\u20135)"},
  };
  for (const Case& c : cases) {
    const auto r = parse_page_ranges(c.text, c.pages);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.message) << c.text;
  }
}

TEST(PageRanges, CountLimitBeforeAppending) {
  // The limit is max(100000, pages); the count is checked before the pages
  // of an item are appended.
  const auto over = parse_page_ranges("1-100000,1", 100000);
  // 100000 pages are already selected when the last item asks for one more.
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "the range selects more than 100000 pages");
  // A longer document raises the cap to its own length, so selecting it whole passes.
  const auto big = parse_page_ranges("1-200000", 200000);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 200000u);
  const auto big_over = parse_page_ranges("1-200000,2", 200000);
  ASSERT_FALSE(big_over);
  EXPECT_EQ(big_over.error().text(), "the range selects more than 200000 pages");
}

}  // namespace
