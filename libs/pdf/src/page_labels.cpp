/*
 * Writes page numbers as lower-case roman numerals or repeated letters, giving nothing when the
 * text would exceed the smaller of `room` and page_label_text_limit.
 */
#include "pdf/page_labels.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace varnosta::pdf {

// Takes the largest values first: 1994 becomes m, cm, xc, iv. The number 0 gives an empty text.
std::optional<std::string> page_label_text(std::uint64_t number, std::uint64_t room) {
  static constexpr std::array<std::pair<std::uint64_t, std::string_view>, 13> numerals{{
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"},
  }};
  const std::uint64_t limit = std::min(room, page_label_text_limit);
  std::string text;
  for (const auto& [value, letters] : numerals) {
    const std::uint64_t count = number / value;
    number %= value;
    if (count == 0) continue;
    // count can be huge for large numbers: compare before multiplying.
    const std::uint64_t left = limit - text.size();
    if (count > left / letters.size()) return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) text += letters;
  }
  return text;
}

std::optional<std::string> page_label_letters(std::uint64_t number, std::uint64_t room) {
  // Both 0 and 1 give "a". For 28, n is 27, so one repeat of the second letter gives "bb".
  const std::uint64_t n = number == 0 ? 0 : number - 1;
  const std::uint64_t repeats = n / 26;
  // The text has repeats + 1 letters, so repeats equal to the limit is already one too many.
  if (repeats >= std::min(room, page_label_text_limit)) return std::nullopt;
  return std::string(static_cast<std::size_t>(repeats + 1), static_cast<char>('a' + n % 26));
}

}  // namespace varnosta::pdf
