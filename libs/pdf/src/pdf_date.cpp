#include "pdf/pdf_date.hpp"

#include <fmt/format.h>

namespace varnosta::pdf {

CivilTime civil_time_from_unix_seconds(std::int64_t seconds) {
  constexpr std::int64_t seconds_per_day = 86400;
  // Division rounded towards minus infinity; the remainder is taken first so
  // that nothing overflows at the ends of the range.
  std::int64_t days = seconds / seconds_per_day;
  std::int64_t second_of_day = seconds % seconds_per_day;
  if (second_of_day < 0) {
    second_of_day += seconds_per_day;
    days -= 1;
  }
  // Days counted from 0000-03-01, so that the leap day ends each year; then
  // 400-year cycles of 146097 days. |days| < 2^47, far from overflow.
  const std::int64_t z = days + 719468;
  const std::int64_t cycle = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_cycle = z - cycle * 146097;  // 0 to 146096
  const std::int64_t year_of_cycle =
      (day_of_cycle - day_of_cycle / 1460 + day_of_cycle / 36524 - day_of_cycle / 146096) /
      365;  // 0 to 399
  const std::int64_t day_of_year =
      day_of_cycle - (365 * year_of_cycle + year_of_cycle / 4 - year_of_cycle / 100);  // 0 to 365
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;  // 0 to 11
  CivilTime t;
  t.day = static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  t.month = static_cast<unsigned>(month_from_march < 10 ? month_from_march + 3
                                                        : month_from_march - 9);
  t.year = year_of_cycle + cycle * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = static_cast<unsigned>(second_of_day / 3600);
  t.minute = static_cast<unsigned>(second_of_day / 60 % 60);
  t.second = static_cast<unsigned>(second_of_day % 60);
  return t;
}

std::string pdf_date_from_unix_seconds(std::int64_t seconds) {
  const CivilTime t = civil_time_from_unix_seconds(seconds);
  // The year's magnitude fits: |year| < 3 × 10^11.
  const bool before_zero = t.year < 0;
  const std::int64_t magnitude = before_zero ? -t.year : t.year;
  return fmt::format("D:{}{:04}{:02}{:02}{:02}{:02}{:02}Z", before_zero ? "-" : "", magnitude,
                     t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace varnosta::pdf
