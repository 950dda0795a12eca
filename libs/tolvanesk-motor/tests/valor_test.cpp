// Typing cell texts: numbers in both conventions, percentages, currencies,
// dates with and without a time, and the workbook's vote between the
// conventions.
#include "planilha/tabelas.hpp"
#include "planilha/valor.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tolvanesk::motor::planilha;

// What one text should become. The fields are filled by position, so a case that sets has_time
// must also spell out decimals, grouping and currency.
struct Expect {
  enum Kind { Num, Pct, Txt, Emp, Dat } kind;
  double value = 0;  // number, fraction or serial
  int decimals = -1;  // -1: not checked
  // -1: not checked, 0: no grouping, 1: grouping.
  int grouping = -1;
  // Null is an expectation too: the number must carry no currency.
  const char* currency = nullptr;
  bool has_time = false;
};

// Only for the trace of a failing case.
std::string describe(const CellValue& v) {
  if (const auto* n = std::get_if<NumberValue>(&v)) return "number " + std::to_string(n->value);
  if (const auto* p = std::get_if<PercentageValue>(&v)) return "percentage " + std::to_string(p->value);
  if (const auto* d = std::get_if<DateValue>(&v)) return "date " + std::to_string(d->serial);
  if (const auto* t = std::get_if<TextValue>(&v)) return "text " + t->text;
  return "empty";
}

// Types one text and compares the result with e. A failed ASSERT leaves this function only, so the
// remaining cases of the table still run; the trace tells which text failed.
void check(std::string_view text, bool month_first, const Expect& e) {
  const CellValue v = type_cell_value(text, month_first);
  SCOPED_TRACE(std::string(text) + (month_first ? " (month first)" : " (day first)") + " -> " + describe(v));
  switch (e.kind) {
    case Expect::Num:
    case Expect::Pct: {
      // The kind must match exactly: a percentage where a number is expected gives null here. Both
      // share the fields checked below.
      const NumberValue* n = e.kind == Expect::Num ? std::get_if<NumberValue>(&v) : std::get_if<PercentageValue>(&v);
      ASSERT_NE(n, nullptr);
      EXPECT_DOUBLE_EQ(n->value, e.value);
      if (e.decimals >= 0) {
        EXPECT_EQ(n->decimals, e.decimals);
      }
      if (e.grouping >= 0) {
        EXPECT_EQ(n->grouping, e.grouping == 1);
      }
      EXPECT_EQ(n->currency.value_or(""), std::string_view(e.currency ? e.currency : ""));
      break;
    }
    case Expect::Txt: {
      const auto* t = std::get_if<TextValue>(&v);
      ASSERT_NE(t, nullptr);
      // Text is expected back without its leading spaces but otherwise untouched. A Txt case needs
      // a character that is not a space, or substr would throw; blank texts belong under Emp.
      EXPECT_EQ(t->text, std::string(text).substr(text.find_first_not_of(' ')));
      break;
    }
    case Expect::Emp:
      EXPECT_TRUE(std::holds_alternative<EmptyValue>(v));
      break;
    case Expect::Dat: {
      const auto* d = std::get_if<DateValue>(&v);
      ASSERT_NE(d, nullptr);
      EXPECT_DOUBLE_EQ(d->serial, e.value);
      EXPECT_EQ(d->has_time, e.has_time);
      break;
    }
  }
}

// Serials count days from 30 December 1899 as 0, as the cases 01/01/1900 = 2 and 01/03/1900 = 61
// show.
constexpr double mar15_2024 = 45366;
constexpr double apr3_2024 = 45385;
constexpr double mar4_2024 = 45355;

TEST(CellValues, DayFirst) {
  using E = Expect;
  // The pairs mark the borders of each rule. A dot before three digits groups (1.500 is 1500),
  // before one digit it is a decimal point. Grouping is also set for a four-digit whole part
  // written without separators, or when there is a currency. Leading zeros keep 007 as text but
  // not 0,5. Fifteen digits make a number, sixteen stay text. A trailing D negates, a trailing C
  // does not. Two-digit years go to 2024 for 24 and 1970 for 70, and only with slashes. A time
  // adds its part of the day, 14:30 being 14.5 / 24.
  const std::pair<const char*, Expect> cases[] = {
      {"1.234,56", {E::Num, 1234.56, 2, 1}},
      {"R$ 1.234,56", {E::Num, 1234.56, 2, 1, "R$"}},
      {"(1.234,56)", {E::Num, -1234.56, 2, 1}},
      {"-1.234,56", {E::Num, -1234.56, 2, 1}},
      {"1.234,56-", {E::Num, -1234.56, 2, 1}},
      {"\xE2\x88\x92" "1.234,56", {E::Num, -1234.56, 2, 1}},
      {"1.234,56 D", {E::Num, -1234.56, 2, 1}},
      {"1.234,56 C", {E::Num, 1234.56, 2, 1}},
      {"(R$ 99,90)", {E::Num, -99.9, 2, 1, "R$"}},
      {"1234,56", {E::Num, 1234.56, 2, 1}},
      {"123,45", {E::Num, 123.45, 2, 0}},
      {"1.500", {E::Num, 1500, 0, 1}},
      {"1.5", {E::Num, 1.5, 1, 0}},
      {"12.345.678", {E::Num, 12345678, 0, 1}},
      {"1.2345,6", {E::Txt}},
      {"50%", {E::Pct, 0.5, 0}},
      {"12,5 %", {E::Pct, 0.125, 1}},
      {"5,5%", {E::Pct, 0.055, 1}},
      {"007", {E::Txt}},
      {"0,5", {E::Num, 0.5, 1}},
      {"00,5", {E::Txt}},
      {"0%", {E::Pct, 0, 0}},
      {"1234567890123456", {E::Txt}},
      {"123456789012345", {E::Num, 123456789012345.0, 0}},
      {"R$", {E::Txt}},
      {"abc", {E::Txt}},
      {"1 234", {E::Txt}},
      {"1,,2", {E::Txt}},
      {"US$ 10", {E::Num, 10, 0, 1, "US$"}},
      {"10 \xE2\x82\xAC", {E::Num, 10, 0, 1, "\xE2\x82\xAC"}},
      {"  ", {E::Emp}},
      {"15/03/2024", {E::Dat, mar15_2024}},
      {"03/04/2024", {E::Dat, apr3_2024}},
      {"2024-03-04", {E::Dat, mar4_2024}},
      {"31/02/2024", {E::Txt}},
      {"29/02/2023", {E::Txt}},
      {"29/02/2024", {E::Dat, 45351}},
      {"15/03/24", {E::Dat, mar15_2024}},
      {"15/03/70", {E::Dat, 25642}},
      {"15.03.24", {E::Txt}},
      {"15.03.2024", {E::Dat, mar15_2024}},
      {"2024/03/15", {E::Txt}},
      {"15/03/2024 14:30", {E::Dat, mar15_2024 + 14.5 / 24, -1, -1, nullptr, true}},
      {"15/03/2024 24:00", {E::Txt}},
      {"15/03/2024 10:30 h", {E::Txt}},
      {"1899-12-31", {E::Txt}},
      {"31/12/1899", {E::Txt}},
      {"01/01/1900", {E::Dat, 2}},
      {"01/03/1900", {E::Dat, 61}},
  };
  for (const auto& [text, e] : cases) check(text, false, e);
}

TEST(CellValues, MonthFirst) {
  using E = Expect;
  // The same 1.500 is now 1.5 with three decimals. 15/03/2024 is still 15 March, since 15 cannot
  // be a month, and the ISO form does not depend on the convention.
  const std::pair<const char*, Expect> cases[] = {
      {"1.500", {E::Num, 1.5, 3, 0}},
      {"1,500", {E::Num, 1500, 0, 1}},
      {"1,5", {E::Num, 1.5, 1, 0}},
      {"1,234.56", {E::Num, 1234.56, 2, 1}},
      {"03/04/2024", {E::Dat, mar4_2024}},
      {"15/03/2024", {E::Dat, mar15_2024}},
      {"2024-03-04", {E::Dat, mar4_2024}},
      {"12/25/2024", {E::Dat, 45651}},
  };
  for (const auto& [text, e] : cases) check(text, true, e);
}

// A page with one table of a single row, which exists even without cells, and one text line of one
// chunk for each entry of lines. Votes are expected from both places.
PageTables page_of_texts(std::initializer_list<const char*> cells, std::initializer_list<const char*> lines) {
  PageTables p;
  DetectedTable t;
  t.rows.emplace_back();
  for (const char* c : cells) t.rows.back().push_back({c, false});
  p.tables.push_back(t);
  for (const char* l : lines) p.text_lines.push_back(ChunkLine{{TextChunk{l}}, false});
  return p;
}

TEST(CellValues, TheWorkbookVotes) {
  struct Case {
    std::vector<PageTables> pages;
    bool month_first;
  };
  // The majority decides, and without votes the answer is day first. 01/02/2024 fits both orders
  // and so does not vote. In the fourth case two texts with a decimal point outvote one with a
  // decimal comma; in the seventh, one 1.000.000 loses to two 1,000,000.
  const Case cases[] = {
      {{page_of_texts({"1,5"}, {"2,75"})}, false},
      {{page_of_texts({"12/25/2024"}, {"1.5"})}, true},
      {{page_of_texts({"01/02/2024"}, {})}, false},
      {{page_of_texts({"1,234.56", "3.5"}, {"1.234,56"})}, true},
      {{page_of_texts({"1.500", "1,500"}, {})}, false},  // group-like: no vote either way
      {{page_of_texts({"2024-03-25"}, {})}, false},       // the day of an ISO date votes day-first
      {{page_of_texts({"1.000.000", "1,000,000", "1,000,000"}, {})}, true},
      {{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_number_conventions(c.pages), c.month_first) << c.pages.size();
  }
  // The parts of an ISO date come out as day then month, the reverse of the text. The first part
  // is thus 25, too large for a month, which explains the day-first vote above.
  const auto parts = parse_date_parts("2024-03-25");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->first, 25u);
  EXPECT_EQ(parts->second, 3u);
  EXPECT_EQ(parts->year, 2024);
  // Grouping takes one to three digits before the first separator and exactly three after it:
  // 1234.500 fails on the first count, 1.50 on the second.
  EXPECT_TRUE(looks_like_grouping("1.500", '.'));
  EXPECT_FALSE(looks_like_grouping("1234.500", '.'));
  EXPECT_FALSE(looks_like_grouping("1.50", '.'));
}

}  // namespace
