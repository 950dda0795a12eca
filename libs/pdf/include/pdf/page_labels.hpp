#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The number forms of page labels: lower-case Roman numerals and letters.
// Callers turn a to z into A to Z for the upper-case styles.
namespace varnosta::pdf {

// The longest number text either form produces.
inline constexpr std::uint64_t page_label_text_limit = 1024;

// The lower-case Roman numeral of `number` (thousands as repeated m; 0 gives
// the empty text), or nothing when it would be longer than
// min(room, 1024) bytes.
std::optional<std::string> page_label_text(std::uint64_t number, std::uint64_t room);

// The lower-case letter form: 1 to 26 are a to z, 27 is aa, 52 zz, 53 aaa
// (0 counts as 1); nothing when the letter would be repeated more than
// min(room, 1024) times.
std::optional<std::string> page_label_letters(std::uint64_t number, std::uint64_t room);

}  // namespace varnosta::pdf
