/*
 * Makes a strict decoder out of the lossy one in base and uses it to find where well-formed UTF-8
 * stops.
 */
#include "xml_chars.hpp"

#include "base/utf8.hpp"

namespace varnosta::xml::detail {

std::optional<char32_t> decode_utf8(std::string_view bytes, std::size_t& pos) {
  std::size_t start = pos;
  char32_t c = base::decode_utf8_lossy(bytes, pos);
  // A real U+FFFD is the three bytes EF BF BD; from other bytes it marks an ill-formed sequence.
  if (c == base::replacement_char &&
      !(pos - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD")) {
    return std::nullopt;
  }
  return c;
}

std::size_t utf8_valid_up_to(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // ASCII runs are the common case.
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t start = pos;
    if (!decode_utf8(bytes, pos)) return start;
  }
  return bytes.size();
}

}  // namespace varnosta::xml::detail
