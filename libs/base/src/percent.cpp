#include "base/percent.hpp"

#include "base/hex.hpp"
#include "base/utf8.hpp"

namespace base {

namespace {

// The byte of the escape at `at`, or -1 when none starts there.
int escape_at(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || text[at] != '%') return -1;
  const int high = hex_digit(text[at + 1]);
  const int low = hex_digit(text[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

std::string percent_decode(std::string_view text, PercentPlus plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const int byte = escape_at(text, i); byte >= 0) {
      out.push_back(static_cast<char>(byte));
      i += 2;
    } else if (plus == PercentPlus::Space && text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string percent_decode_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (escape_at(text, i) < 0) {
      out.push_back(text[i++]);
      continue;
    }
    // A run of escapes: its bytes, and where each came from.
    std::string bytes;
    std::size_t end = i;
    for (int byte = escape_at(text, end); byte >= 0; byte = escape_at(text, end)) {
      bytes.push_back(static_cast<char>(byte));
      end += 3;
    }
    // Each well-formed character is kept; each byte of an ill-formed
    // subsequence goes back to its escape.
    for (std::size_t pos = 0; pos < bytes.size();) {
      const std::size_t from = pos;
      const char32_t c = decode_utf8_lossy(bytes, pos);
      const bool replaced =
          c == replacement_char && !bytes.substr(from, pos - from).starts_with("\xEF\xBF\xBD");
      if (replaced) {
        out.append(text.substr(i + 3 * from, 3 * (pos - from)));
      } else {
        out.append(bytes, from, pos - from);
      }
    }
    i = end;
  }
  return out;
}

}  // namespace base
