#pragma once

#include <cstdint>
#include <string>

namespace varnosta::pdf {

// A moment in the proleptic Gregorian calendar, UTC. Years are astronomical:
// year 0 is 1 BC, year -1 is 2 BC.
struct CivilTime {
  std::int64_t year = 1970;
  unsigned month = 1;   // 1 to 12
  unsigned day = 1;     // 1 to 31
  unsigned hour = 0;    // 0 to 23
  unsigned minute = 0;  // 0 to 59
  unsigned second = 0;  // 0 to 59

  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// The UTC calendar date and time of a count of seconds since 1970-01-01
// 00:00:00 UTC; every 64-bit count has one.
CivilTime civil_time_from_unix_seconds(std::int64_t seconds);

// The PDF date "D:YYYYMMDDHHmmSSZ" of that moment. Years from 0 to 9999 have
// four digits; later years all their digits ("D:100000101000000Z" for year
// 10000); years before 0 are a minus sign followed by at least four digits
// ("D:-00010101000000Z" for year -1).
std::string pdf_date_from_unix_seconds(std::int64_t seconds);

}  // namespace varnosta::pdf
