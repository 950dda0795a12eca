/*
 * Checks how page labels are formed, read from a catalog's number tree, changed for a run of pages
 * and written back. A range gives a start page, a prefix, a first number and a style, and holds
 * until the next range starts. The tests build a document with labelled(), apply an edit and read
 * the ranges again with read_page_labels; ranges_text turns them into one string to compare.
 * Limits on lengths and numbers are tried at the last value that fits and at the first that
 * doesn't.
 */
#include "organize/page_labels.hpp"
#include "organize/import_pages.hpp"

#include "organize_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace organize_test;
using namespace varnosta::organize;
namespace pdf = varnosta::pdf;
using S = PageLabelStyle;

// Starts the messages about the labels themselves. Refusals about pages, such as "page 11 does not
// exist", come without it.
const std::string refusal = "Page labels could not be processed: ";

// Writes each range as start:style:prefix:first. The styles show as 0 decimal, 1 upper roman, 2
// lower roman, 3 upper letters, 4 lower letters and 5 no number, so "3:5:x:1 " is prefix x alone
// from page 3 on.
std::string ranges_text(const std::vector<PageLabelRange>& ranges) {
  std::string out;
  for (const PageLabelRange& r : ranges) {
    out += std::to_string(r.start) + ":" + std::to_string(static_cast<int>(r.style)) + ":" + r.prefix + ":" +
           std::to_string(r.first) + " ";
  }
  return out;
}

// A document of `pages` pages whose catalog has the given PageLabels and
// further objects from 3 + pages on.
CosDocument labelled(int pages, const std::string& labels, const std::vector<std::string>& more = {}) {
  // Empty labels leave the key out of the catalog altogether. With three pages, the first of the
  // further objects is number 6.
  std::vector<std::string> bodies = flat_pages(pages, labels.empty() ? "" : "/PageLabels " + labels);
  bodies.insert(bodies.end(), more.begin(), more.end());
  return doc(bodies);
}

TEST(PageLabels, LabelTexts) {
  struct Case {
    PageLabelRange range;
    std::uint64_t page;
    const char* label;
  };
  // Letters repeat instead of counting on like a spreadsheet: 26 is z, 27 aa, 52 zz and 53 aaa. A
  // number is the first one plus the distance from the start, so page 4 in a range from page 2
  // gets 1 + 2 = 3. Roman numerals have no sign above M and just repeat it, 4000 being MMMM.
  const Case cases[] = {
      {{"", 0, 26, S::LowerLetters}, 0, "z"},     {{"", 0, 27, S::LowerLetters}, 0, "aa"},
      {{"", 0, 52, S::LowerLetters}, 0, "zz"},    {{"", 0, 53, S::LowerLetters}, 0, "aaa"},
      {{"", 0, 28, S::UpperLetters}, 0, "BB"},    {{"", 0, 1999, S::LowerRoman}, 0, "mcmxcix"},
      {{"", 0, 4000, S::UpperRoman}, 0, "MMMM"},  {{"A-", 2, 1, S::Decimal}, 4, "A-3"},
      {{"Anexo ", 0, 7, S::NoNumber}, 5, "Anexo "}, {{"", 0, 4294967295u, S::Decimal}, 0, "4294967295"},
  };
  for (const Case& c : cases) EXPECT_EQ(*label_for_page(c.range, c.page), c.label) << c.label;

  // The prefix alone fills the limit. Without a number it fits, while each numbered style adds at
  // least one character and goes over it.
  const std::string prefix(1024, 'p');
  EXPECT_EQ(*label_for_page({prefix, 0, 1, S::NoNumber}, 0), prefix);
  for (const S style : {S::Decimal, S::UpperRoman, S::LowerRoman, S::UpperLetters, S::LowerLetters}) {
    EXPECT_EQ(label_for_page({prefix, 0, 1, style}, 0).error().text(), refusal + "a label exceeds 1024 UTF-8 bytes");
  }
  // A prefix that is too long by itself has its own message, even where no number follows.
  EXPECT_EQ(label_for_page({prefix + "p", 0, 1, S::NoNumber}, 0).error().text(),
            refusal + "a prefix exceeds 1024 UTF-8 bytes");
  // 4294967295 is the largest 32-bit number, so the next page has none left. The line after it
  // asks for page 4 in a range that starts at page 5.
  EXPECT_EQ(label_for_page({"", 0, 4294967295u, S::Decimal}, 1).error().text(), refusal + "a page number overflows");
  EXPECT_EQ(label_for_page({"", 5, 1, S::Decimal}, 4).error().text(), refusal + "a page number is too large");
  // Letters beyond 1024 repeats.
  EXPECT_EQ(label_for_page({"", 0, 26 * 1024 + 1, S::LowerLetters}, 0).error().text(),
            refusal + "a label exceeds 1024 UTF-8 bytes");
}

TEST(PageLabels, LengthChecks) {
  // Roman numerals of 1 to 3888 are at most 15 long (mmmdccclxxxviii);
  // with a 1009-byte prefix the run reaches 1024 at 3888.
  const std::string prefix(1009, 'p');
  EXPECT_TRUE(check_label_lengths(std::vector<PageLabelRange>{{prefix, 0, 1, S::LowerRoman}}, 3888));
  // One more byte of prefix brings the label of 3888 to 1025.
  EXPECT_EQ(check_label_lengths(std::vector<PageLabelRange>{{prefix + "p", 0, 1, S::LowerRoman}}, 3888).error().text(),
            refusal + "a label exceeds 1024 UTF-8 bytes");
  // A later range bounds the run; one past the last page is not looked at.
  EXPECT_TRUE(check_label_lengths(
      std::vector<PageLabelRange>{{prefix + "p", 0, 1, S::LowerRoman}, {"", 3887, 1, S::Decimal}}, 3888));
  // Ten pages are 0 to 9, so the range at 10 labels none of them and its 2000-byte prefix does no
  // harm.
  EXPECT_TRUE(check_label_lengths(
      std::vector<PageLabelRange>{{"", 0, 1, S::Decimal}, {std::string(2000, 'x'), 10, 1, S::Decimal}}, 10));
  // The tenth page would need 4294967290 + 9, which is beyond 4294967295.
  EXPECT_EQ(check_label_lengths(std::vector<PageLabelRange>{{"", 0, 4294967290u, S::Decimal}}, 10).error().text(),
            refusal + "a page number overflows");
  // A thousand letters m per million: 1,030,000 needs 1030.
  EXPECT_TRUE(check_label_lengths(std::vector<PageLabelRange>{{"", 0, 1000000, S::UpperRoman}}, 2));
  EXPECT_EQ(check_label_lengths(std::vector<PageLabelRange>{{"", 0, 1030000, S::UpperRoman}}, 2).error().text(),
            refusal + "a label exceeds 1024 UTF-8 bytes");
  // Gives the same answer as a plain bool, without a reason.
  EXPECT_TRUE(range_labels_fit({"", 0, 1, S::UpperRoman}, 100));
  EXPECT_FALSE(range_labels_fit({"", 0, 1030000, S::UpperRoman}, 1));
}

TEST(PageLabels, Reading) {
  struct Case {
    const char* name;
    std::string labels;
    std::vector<std::string> more;
    std::string expected;  // ranges, or the refusal
  };
  // In the odd Nums the later entry for key 2 wins, 5.0 counts as 5, and a start of 0 or -3
  // becomes 1. An unknown style means no number. The negative key, the string key, the value that
  // isn't a dictionary and the 8 without a value are passed over. A node with both Kids and Nums
  // gives the entries of both. A first number of 4294967296 is refused where a style would show
  // it, and cut to 4294967295 where none does.
  const Case cases[] = {
      {"no labels", "", {}, ""},
      {"odd Nums, repeated keys, odd values",
       "<< /Nums [0 << /S /r >> 2 << /S /D /St 0 >> 2 << /S /A /P (x) /St -3 >> 5.0 << /S /X /St 7 >> -1 << /S /D >> (k) << >> 9 (v) 8] >>",
       {},
       "0:2::1 2:3:x:1 5:5::7 "},
      {"kids and references",
       "6 0 R",
       {"<< /Kids [7 0 R] /Nums [0 << /S /R >>] >>", "<< /Nums [3 8 0 R] /Limits [3 3] >>", "9 0 R", "<< /P <FEFF00E9> >>"},
       "0:1::1 3:5:\xc3\xa9:1 "},
      {"a node twice", "6 0 R", {"<< /Kids [7 0 R 7 0 R] >>", "<< /Nums [] >>"},
       refusal + "the number tree repeats a node or contains a cycle"},
      {"a cyclic reference", "<< /Nums 6 0 R >>", {"7 0 R", "6 0 R"},
       refusal + "a number tree reference is cyclic or too deeply nested"},
      {"a long raw prefix", "<< /Nums [0 << /P (" + std::string(2051, 'x') + ") >>] >>", {},
       refusal + "a raw prefix exceeds 2050 bytes"},
      {"a long prefix", "<< /Nums [0 << /P (" + std::string(1025, 'x') + ") >>] >>", {},
       refusal + "a decoded prefix exceeds 1024 UTF-8 bytes"},
      {"a large first number", "<< /Nums [0 << /S /D /St 4294967296 >>] >>", {},
       refusal + "a first number exceeds the supported integer range"},
      {"a large first number without a style", "<< /Nums [0 << /St 4294967296 >>] >>", {}, "0:5::4294967295 "},
  };
  for (const Case& c : cases) {
    auto ranges = read_page_labels(labelled(3, c.labels, c.more));
    EXPECT_EQ(ranges ? ranges_text(*ranges) : ranges.error().text(), c.expected) << c.name;
  }
  // 33 levels of Kids are too deep; 32 are read.
  for (const auto& [levels, ok] : {std::pair{32, true}, std::pair{33, false}}) {
    std::vector<std::string> chain;
    // The page document ends at object 3, so node k is object 4 + k and points at 5 + k. The last
    // one points at the leaf pushed after the loop.
    for (int k = 0; k < levels; ++k) chain.push_back("<< /Kids [" + std::to_string(5 + k) + " 0 R] >>");
    chain.push_back("<< /Nums [0 << /S /a >>] >>");
    auto ranges = read_page_labels(labelled(1, "4 0 R", chain));
    EXPECT_EQ(ranges ? ranges_text(*ranges) : ranges.error().text(),
              ok ? "0:4::1 " : refusal + "the number tree is too deep")
        << levels;
  }
}

TEST(PageLabels, NumberPages) {
  struct Case {
    const char* name;
    std::string labels;
    std::uint64_t first, last;
    S style;
    std::string prefix;
    std::uint32_t number;
    std::string expected;
  };
  // The page after a run keeps its old label through a range of its own: without labels page 5 was
  // "6", so 5:0::6 is added. That range isn't needed when the run reaches the last page. A run
  // that counts on from the range before it is merged into it, and plain decimals from 1 are what
  // a document shows without labels. With no number shown, a first number of 0 is stored as 1.
  const Case cases[] = {
      {"a run in the middle", "", 2, 4, S::LowerRoman, "", 1, "0:0::1 2:2::1 5:0::6 "},
      {"decimal from 1 everywhere removes the labels", "<< /Nums [0 << /S /r >>] >>", 0, 9, S::Decimal, "", 0, ""},
      {"a run to the end drops later ranges", "<< /Nums [0 << /S /D >> 5 << /S /A >> 8 << /S /r >>] >>", 3, 9,
       S::UpperRoman, "", 4, "0:0::1 3:1::4 "},
      {"a run that continues its predecessor", "", 3, 5, S::Decimal, "", 4, ""},
      {"the page after keeps its label", "<< /Nums [0 << /S /a /St 5 >>] >>", 0, 1, S::NoNumber, "X", 0,
       "0:5:X:1 2:4::7 "},
  };
  for (const Case& c : cases) {
    CosDocument d = labelled(10, c.labels);
    auto set = set_page_labels(d, c.first, c.last, c.style, c.prefix, c.number);
    ASSERT_TRUE(set) << c.name << ": " << set.error().text();
    auto ranges = read_page_labels(d);
    ASSERT_TRUE(ranges) << c.name;
    EXPECT_EQ(ranges_text(*ranges), c.expected) << c.name;
    // No ranges must mean no key in the catalog; an empty tree would read back the same.
    if (c.expected.empty()) {
      EXPECT_EQ(pdf::get_object(d, 1, 0)->as_dictionary()->get("PageLabels"), nullptr) << c.name;
    }
  }
  // The tree as written: one flat Nums of fresh label dictionaries.
  CosDocument d = labelled(10, "");
  ASSERT_TRUE(set_page_labels(d, 2, 4, S::UpperLetters, "\xc3\xa9-", 3));
  const std::string catalog = object_text(d, 1);
  // "/PageLabels " is 12 characters long, and stoul stops at the space after the object number.
  const std::uint32_t root = static_cast<std::uint32_t>(std::stoul(catalog.substr(catalog.find("/PageLabels ") + 12)));
  const std::string tree = object_text(d, root);
  // The three label dictionaries are stored first and the tree last, so they have the three
  // numbers before it.
  EXPECT_EQ(tree, "<</Nums [0 " + std::to_string(root - 3) + " 0 R 2 " + std::to_string(root - 2) + " 0 R 5 " +
                      std::to_string(root - 1) + " 0 R]>>");
  // A first number of 1 is the default and is left out. The last dictionary needs St 6, since page
  // 5 was "6" before.
  EXPECT_EQ(object_text(d, root - 3), "<</S /D>>");
  EXPECT_EQ(object_text(d, root - 2), "<</S /A/P <FEFF00E9002D>/St 3>>");
  EXPECT_EQ(object_text(d, root - 1), "<</S /D/St 6>>");

  // Pages count from zero in the call and from one in the message.
  EXPECT_EQ(set_page_labels(d, 0, 10, S::Decimal, "", 1).error().text(), "page 11 does not exist");
  EXPECT_EQ(set_page_labels(d, 5, 4, S::Decimal, "", 1).error().text(), "page 6 does not exist");
  EXPECT_EQ(set_page_labels(d, 0, 0, S::Decimal, std::string(1025, 'x'), 1).error().text(),
            refusal + "a prefix exceeds 1024 UTF-8 bytes");
}

// Pages inserted (blank, duplicated or imported) leave the pages after
// them their labels; they continue the range before them.
TEST(PageLabels, AnInsertedPageLeavesTheOthersTheirLabels) {
  enum class Insert { Blank, Duplicate, Import };
  struct Case {
    Insert insert;
    std::uint64_t position;
    std::string labels, expected;
  };
  const std::string roman_then_decimal = "<< /Nums [0 << /S /r >> 2 << /S /D >>] >>";
  // A range that starts at or after the insert position moves on by the number of new pages,
  // except the one at page 0, which has to stay there. With position 2 the new page becomes iii
  // and the decimals start at 3. With position 3 it falls inside the decimals, whose start at 2
  // stays. Two new pages move the start from 2 to 4. A document without labels doesn't get any.
  const Case cases[] = {
      {Insert::Blank, 2, roman_then_decimal, "0:2::1 3:0::1 "},
      {Insert::Blank, 1, roman_then_decimal, "0:2::1 3:0::1 "},
      {Insert::Blank, 3, roman_then_decimal, "0:2::1 2:0::1 "},
      {Insert::Blank, 0, roman_then_decimal, "0:2::1 3:0::1 "},
      {Insert::Blank, 99, roman_then_decimal, "0:2::1 2:0::1 "},
      {Insert::Blank, 1, "", ""},
      // Two copies of pages 0 and 3.
      {Insert::Duplicate, 1, roman_then_decimal, "0:2::1 4:0::1 "},
      {Insert::Duplicate, 99, roman_then_decimal, "0:2::1 2:0::1 "},
      // Two pages of another document.
      {Insert::Import, 2, roman_then_decimal, "0:2::1 4:0::1 "},
      {Insert::Import, 0, roman_then_decimal, "0:2::1 4:0::1 "},
      {Insert::Import, 4, roman_then_decimal, "0:2::1 2:0::1 "},
  };
  // The source's letters would show as style 3. No expected text has it: imported pages take the
  // labels of the place they land in.
  const CosDocument source = labelled(2, "<< /Nums [0 << /S /A >>] >>");
  for (const Case& c : cases) {
    CosDocument d = labelled(4, c.labels);
    switch (c.insert) {
      case Insert::Blank:
        ASSERT_TRUE(insert_blank_page(d, c.position, 612, 792)) << c.position;
        break;
      case Insert::Duplicate:
        ASSERT_TRUE(duplicate_pages(d, Pages{0, 3}, c.position)) << c.position;
        break;
      case Insert::Import:
        ASSERT_TRUE(import_pages(d, source, "", Pages{0, 1}, c.position, false)) << c.position;
        break;
    }
    auto ranges = read_page_labels(d);
    ASSERT_TRUE(ranges) << c.position;
    EXPECT_EQ(ranges_text(*ranges), c.expected)
        << static_cast<int>(c.insert) << " at " << c.position;
  }
}

TEST(PageLabels, Writing) {
  CosDocument d = labelled(3, "");
  EXPECT_EQ(write_page_labels(d, std::vector<PageLabelRange>{{"", 1, 1, S::Decimal}, {"", 1, 2, S::Decimal}}).error().text(),
            refusal + "range start pages must be unique");
  EXPECT_EQ(write_page_labels(d, std::vector<PageLabelRange>{{"", 0, 0, S::Decimal}}).error().text(),
            refusal + "range starts and first numbers must be valid positive PDF integers");
  // All these ranges are equal and would fail the check for unique starts too, so the message
  // shows that the number of entries is checked first.
  EXPECT_EQ(write_page_labels(d, std::vector<PageLabelRange>(200000, PageLabelRange{})).error().text(),
            refusal + "the number tree has too many entries");
  // A range past the last page is written as it is; only its first label
  // is formed (the next page's would overflow).
  ASSERT_TRUE(write_page_labels(d, std::vector<PageLabelRange>{{"", 7, 4294967295u, S::Decimal}, {"", 0, 1, S::Decimal}}));
  EXPECT_EQ(ranges_text(*read_page_labels(d)), "0:0::1 7:0::4294967295 ");
  // Here the start lies inside the document: page 1 takes the largest number and page 2 has none
  // left.
  EXPECT_EQ(write_page_labels(d, std::vector<PageLabelRange>{{"", 1, 4294967295u, S::Decimal}}).error().text(),
            refusal + "a page number overflows");
  // An empty list removes the key from the catalog. Even that needs a page tree, as the document
  // without one shows.
  ASSERT_TRUE(write_page_labels(d, {}));
  EXPECT_EQ(object_text(d, 1), "<</Type /Catalog/Pages 2 0 R>>");
  CosDocument no_tree = doc({"<< /Type /Catalog >>"});
  EXPECT_EQ(write_page_labels(no_tree, {}).error().text(), "the document has no page tree");
}

TEST(PageLabels, PushLabelRange) {
  std::vector<PageLabelRange> list;
  // Bytes of prefix that may still be stored. Two ranges with "ab" are kept and cost 2 each, which
  // leaves 6; a range that is merged costs nothing.
  std::uint64_t budget = 10;
  ASSERT_TRUE(push_label_range(list, budget, {"ab", 0, 1, S::Decimal}));
  ASSERT_TRUE(push_label_range(list, budget, {"ab", 4, 5, S::Decimal}));  // continues
  // Page 5 would get 6 by counting on from page 0, so a 5 starts a new range.
  ASSERT_TRUE(push_label_range(list, budget, {"ab", 5, 5, S::Decimal}));
  ASSERT_TRUE(push_label_range(list, budget, {"", 8, 2, S::NoNumber}));
  ASSERT_TRUE(push_label_range(list, budget, {"", 9, 2, S::NoNumber}));  // the same prefix alone
  EXPECT_EQ(ranges_text(list), "0:0:ab:1 5:0:ab:5 8:5::2 ");
  EXPECT_EQ(budget, 6u);
  // Seven bytes don't fit into the remaining 6. The message names the fixed total, whatever budget
  // the caller started with.
  EXPECT_EQ(push_label_range(list, budget, {"1234567", 10, 1, S::Decimal}).error().text(),
            refusal + "decoded prefixes exceed 4 MiB in total");
}

}  // namespace
