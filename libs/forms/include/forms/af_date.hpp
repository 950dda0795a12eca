#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Dates and times written by AF pictures ("mm/dd/yyyy", "h:MM tt") and typed
// texts read back by them, the way the Acrobat form functions do.
namespace varnosta::forms {

struct AfDateTime {
  std::int32_t year = 2000;
  std::uint8_t month = 1;   // 1..12
  std::uint8_t day = 1;     // 1..31
  std::uint8_t hour = 0;    // 0..23
  std::uint8_t minute = 0;  // 0..59
  std::uint8_t second = 0;  // 0..59
  friend bool operator==(const AfDateTime&, const AfDateTime&) = default;
};

// The month and weekday names with which dates are written and read.
struct DateNames {
  std::array<std::string_view, 12> full_months;
  std::array<std::string_view, 12> short_months;
  std::array<std::string_view, 7> full_weekdays;  // Sunday first
  std::array<std::string_view, 7> short_weekdays;
  friend bool operator==(const DateNames&, const DateNames&) = default;
};

// The built-in English lists.
const DateNames& english_date_names();
// The shared date-names record: immutable, holding the English lists, so
// readers need no lock.
const DateNames& shared_date_names();

// The date-time written by the picture.
std::string format_af_date(const AfDateTime& value, std::string_view picture,
                           const DateNames& names = shared_date_names());

// A typed text read by the picture; none when it does not fit.
std::optional<AfDateTime> parse_af_date(std::string_view text, std::string_view picture,
                                        const DateNames& names = shared_date_names());

// The case-folded form of a character, as month and weekday names are
// compared.
std::string fold_case_char(char32_t c);

// 0 for Sunday, by the Gregorian calendar.
int af_weekday(std::int32_t year, int month, int day);

}  // namespace varnosta::forms
