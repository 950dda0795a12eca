// Dates written and read back against GNU date: one `date -f` run names the
// days and writes each of them in the strftime forms that match the field
// patterns.
#include "xfa/data_dates.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

struct DayRange {
  // count must be at least 2, because the offsets are spread by dividing by count - 1.
  const char* first;
  std::uint64_t last;   // offset of the last day
  std::uint64_t count;  // days spread evenly from the first to the last
};

class DatesAgainstGnuDate : public ::testing::TestWithParam<DayRange> {};

// getline yields no piece after a trailing separator and none at all for an empty line, so a short
// line shows up as a wrong piece count in the caller.
std::vector<std::string> cut(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string piece;
  std::istringstream in(line);
  while (std::getline(in, piece, sep)) out.push_back(piece);
  return out;
}

TEST_P(DatesAgainstGnuDate, WritesAndReadsEveryDay) {
  TOLVANESK_REQUIRE_PROGRAM("date");
  const DayRange range = GetParam();
  base_testing::TempDir dir;
  const auto list = dir.path() / "days.txt";
  {
    // The inner block ends the stream's life, which flushes and closes the file before date reads
    // it.
    std::ofstream out(list);
    for (std::uint64_t i = 0; i < range.count; ++i) {
      // Multiplying before dividing keeps the steps even and lands the last i exactly on
      // range.last: with 73'413 and 2'000, i = 1 gives 36 and i = 1'999 gives 73'413.
      out << range.first << " +" << i * range.last / (range.count - 1) << " days\n";
    }
  }
  // LC_ALL=C fixes English names and -u keeps time zones out of the day count. Piece 0 is the
  // stored form, pieces 1 to 4 follow the order of patterns below, and piece 5 is the weekday with
  // Sunday as 0.
  const auto result = base_testing::run_command(
      "LC_ALL=C date -u -f " + base_testing::shell_quote(list.string()) +
          " '+%Y-%m-%d|%A %-d %B %Y|%a, %b %-d, %y|%m/%d/%Y|%-d.%-m.%Y|%w'",
      600, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(result.status, 0);
  struct Pattern {
    const char* pattern;
    bool two_digit_year;
  };
  const Pattern patterns[4] = {{"dddd d mmmm yyyy", false}, {"ddd, mmm d, yy", true}, {"mm/dd/yyyy", false},
                               {"d.m.yyyy", false}};
  std::istringstream lines(result.output);
  std::string line;
  std::uint64_t checked = 0;
  std::uint64_t failures = 0;
  // Stopping at 20 failures keeps the output short; checked then falls short of count as well.
  while (std::getline(lines, line) && failures < 20) {
    const std::vector<std::string> f = cut(line, '|');
    ASSERT_EQ(f.size(), 6u) << line;
    const std::string& stored = f[0];
    // The year is whatever precedes the last six characters, "-MM-DD".
    const auto year = static_cast<std::uint32_t>(std::stoul(stored.substr(0, stored.size() - 6)));
    const auto month = static_cast<std::uint32_t>(std::stoul(stored.substr(stored.size() - 5, 2)));
    const auto day = static_cast<std::uint32_t>(std::stoul(stored.substr(stored.size() - 2)));
    for (int i = 0; i < 4; ++i) {
      const std::string written = format_date_with_picture(stored, patterns[i].pattern);
      if (written != f[1 + i]) ++failures;
      EXPECT_EQ(written, f[1 + i]) << stored << " in " << patterns[i].pattern;
      // Two digits can't tell centuries apart, so reading back is checked from 1930 to 2029 and
      // writing for all years.
      if (patterns[i].two_digit_year && (year < 1930 || year > 2029)) continue;
      const auto read = parse_date_with_pattern(f[1 + i], patterns[i].pattern);
      if (read != stored) ++failures;
      EXPECT_EQ(read, stored) << f[1 + i] << " in " << patterns[i].pattern;
    }
    EXPECT_EQ(day_of_week(year, month, day), std::stoi(f[5])) << stored;
    ++checked;
  }
  EXPECT_EQ(checked, range.count);
}

// 2,000 days from 1900 to 2100; every day from 1600 to 2400 in the heavy run.
INSTANTIATE_TEST_SUITE_P(Sample, DatesAgainstGnuDate, ::testing::Values(DayRange{"1900-01-01", 73'413, 2'000}));
// count is last + 1 here, so the offsets are simply 0, 1, 2 and so on, up to 2399-12-31.
INSTANTIATE_TEST_SUITE_P(HeavyEveryDay, DatesAgainstGnuDate, ::testing::Values(DayRange{"1600-01-01", 292'193, 292'194}));

}  // namespace
}  // namespace varnosta::xfa
