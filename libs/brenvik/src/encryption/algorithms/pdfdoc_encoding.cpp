#include "brenvik/pdfdoc_encoding.hpp"

#include <unordered_map>

namespace brenvik {

namespace {

std::array<std::uint16_t, 256> build_table() {
  std::array<std::uint16_t, 256> t{};
  static constexpr std::uint16_t accents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                               0x02DD, 0x02DB, 0x02DA, 0x02DC};
  for (int k = 0; k < 8; ++k) t[0x18 + k] = accents[k];
  for (int b = 0x20; b < 0x7F; ++b) t[b] = static_cast<std::uint16_t>(b);
  static constexpr std::uint16_t high[32] = {
      0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
      0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
      0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000};
  for (int k = 0; k < 32; ++k) t[0x80 + k] = high[k];
  t[0xA0] = 0x20AC;
  for (int b = 0xA1; b <= 0xFF; ++b) t[b] = static_cast<std::uint16_t>(b);
  t[0xAD] = 0;
  return t;
}

}  // namespace

const std::array<std::uint16_t, 256>& pdfdoc_code_points() {
  static const std::array<std::uint16_t, 256> table = build_table();
  return table;
}

std::optional<std::uint8_t> pdfdoc_byte_for(std::uint16_t unit) {
  static const std::unordered_map<std::uint16_t, std::uint8_t> reverse = [] {
    std::unordered_map<std::uint16_t, std::uint8_t> m;
    const auto& t = pdfdoc_code_points();
    for (int b = 0; b < 256; ++b) {
      if (t[b] != 0) m.emplace(t[b], static_cast<std::uint8_t>(b));
    }
    return m;
  }();
  if (unit == 0) return std::nullopt;
  const auto it = reverse.find(unit);
  if (it == reverse.end()) return std::nullopt;
  return it->second;
}

}  // namespace brenvik
