#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace varnosta::sign {

// A time read from a UTCTime or GeneralizedTime, in UTC. No field is
// range-checked; times compare field by field in this order.
struct DerTime {
  std::uint32_t year = 0;
  std::uint32_t month = 0;
  std::uint32_t day = 0;
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  std::uint32_t second = 0;

  // "2024.03.05 09:07:00 UTC"
  std::string text() const;

  friend auto operator<=>(const DerTime&, const DerTime&) = default;
};

}  // namespace varnosta::sign
