#include "pdf/pdf_date.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace varnosta::pdf {
namespace {

TEST(PdfDate, KnownMoments) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "D:19700101000000Z"},
      {-1, "D:19691231235959Z"},
      {951782400, "D:20000229000000Z"},
      {951868799, "D:20000229235959Z"},
      {1709164800, "D:20240229000000Z"},
      {4107542400, "D:21000301000000Z"},  // 2100 is no leap year
      {-2208988800, "D:19000101000000Z"},
      {253402300799, "D:99991231235959Z"},
      {-62135596800, "D:00010101000000Z"},
      // Beyond four-digit years: more digits, or a sign before 0.
      {253402300800, "D:100000101000000Z"},
      {-62135596801, "D:00001231235959Z"},
      {-62167219200, "D:00000101000000Z"},
      {-62167219201, "D:-00011231235959Z"},
      {-62198755200, "D:-00010101000000Z"},
      {-377736739200, "D:-100000101000000Z"},
      // The ends of 64-bit seconds.
      {std::numeric_limits<std::int64_t>::max(), "D:2922770265961204153007Z"},
      {std::numeric_limits<std::int64_t>::min(), "D:-2922770226570127082952Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pdf_date_from_unix_seconds(c.seconds), c.text) << c.seconds;
  }
}

// Against the standard library's calendar within its range of years, and
// across the whole 64-bit range by moving whole 400-year cycles (which have
// exactly 146097 days) into that range.
TEST(PdfDate, AgreesWithTheCivilCalendarEverywhere) {
  using namespace std::chrono;
  constexpr std::int64_t cycle_days = 146097;
  std::mt19937_64 rng(2024);
  auto check = [&](std::int64_t s) {
    std::int64_t days = s / 86400;
    std::int64_t rem = s % 86400;
    if (rem < 0) {
      rem += 86400;
      days -= 1;
    }
    std::int64_t cycles = days / cycle_days;
    if (days % cycle_days < 0) cycles -= 1;
    const std::int64_t inner = days - cycles * cycle_days;  // 0 to 146096 days after 1970
    const year_month_day ymd{sys_days{std::chrono::days{inner}}};
    const CivilTime t = civil_time_from_unix_seconds(s);
    EXPECT_EQ(t.year, static_cast<int>(ymd.year()) + 400 * cycles) << s;
    EXPECT_EQ(t.month, static_cast<unsigned>(ymd.month())) << s;
    EXPECT_EQ(t.day, static_cast<unsigned>(ymd.day())) << s;
    EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second, rem) << s;
  };
  for (int i = 0; i < 20000; ++i) check(static_cast<std::int64_t>(rng()));
  for (int i = 0; i < 20000; ++i) check(static_cast<std::int64_t>(rng() % 40000000000ull) - 20000000000ll);
  for (std::int64_t s : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() + 1,
                         std::numeric_limits<std::int64_t>::max(), std::int64_t{-86400}, std::int64_t{86399}}) {
    check(s);
  }
}

}  // namespace
}  // namespace varnosta::pdf
