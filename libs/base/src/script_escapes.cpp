/*
 * Decodes backslash escapes in the style of JavaScript string literals into UTF-8.
 * decode_script_escapes copies ordinary bytes and passes each backslash to read_script_escape,
 * which appends the decoded text and returns the index just after the escape. An empty result
 * marks a malformed escape; nothing has been appended by then, so the caller can keep the
 * backslash as text.
 */
#include "base/script_escapes.hpp"

#include "base/hex.hpp"
#include "base/utf8.hpp"

#include <cstdint>
#include <optional>

namespace base {

namespace {

// The value of `count` hex digits at `at`.
std::optional<std::uint32_t> hex_at(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return value;
}

bool octal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

// The caller must pass the index of a backslash; that byte is not checked here.
std::optional<std::size_t> read_script_escape(std::string_view text, std::size_t at,
                                              std::string& out) {
  if (at + 1 >= text.size()) return std::nullopt;
  const char e = text[at + 1];
  std::size_t pos = at + 2;
  switch (e) {
    case 'b':
      out.push_back('\b');
      return pos;
    case 'f':
      out.push_back('\f');
      return pos;
    case 'n':
      out.push_back('\n');
      return pos;
    case 'r':
      out.push_back('\r');
      return pos;
    case 't':
      out.push_back('\t');
      return pos;
    case 'v':
      out.push_back('\v');
      return pos;
    case '\n':
      return pos;
    case '\r':
      // CR LF is one line break, so both bytes are skipped.
      return pos < text.size() && text[pos] == '\n' ? pos + 1 : pos;
    case 'x': {
      const auto v = hex_at(text, pos, 2);
      if (!v) return std::nullopt;
      append_utf8(out, *v);
      return pos + 2;
    }
    case 'u': {
      if (pos < text.size() && text[pos] == '{') {
        std::size_t end = pos + 1;
        std::uint32_t value = 0;
        while (end < text.size() && hex_digit(text[end]) >= 0) {
          value = value * 16 + static_cast<std::uint32_t>(hex_digit(text[end]));
          // Testing after each digit keeps the value from overflowing, however many digits or
          // leading zeros there are.
          if (value > 0x10FFFF) return std::nullopt;
          ++end;
        }
        if (end == pos + 1 || end >= text.size() || text[end] != '}') return std::nullopt;
        append_utf8(out, value);  // a surrogate gives U+FFFD
        return end + 1;
      }
      const auto unit = hex_at(text, pos, 4);
      if (!unit) return std::nullopt;
      pos += 4;
      if (*unit >= 0xD800 && *unit <= 0xDBFF && pos + 1 < text.size() && text[pos] == '\\' &&
          text[pos + 1] == 'u') {
        const auto low = hex_at(text, pos + 2, 4);
        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
          return pos + 6;
        }
      }
      // A lone surrogate ends up as U+FFFD. An escape behind it that did not pair is left for the
      // next call.
      append_utf8(out, *unit);
      return pos;
    }
    default:
      break;
  }
  if (octal(e)) {
    // Up to three digits from 0 to 3, two from 4 to 7: at most \377.
    std::uint32_t value = static_cast<std::uint32_t>(e - '0');
    // So \101 reads 1, 8, 65 and gives "A", while \477 stops at 39 and leaves the last 7 as text.
    const std::size_t most = e <= '3' ? 2 : 1;
    for (std::size_t n = 0; n < most && pos < text.size() && octal(text[pos]); ++n, ++pos) {
      value = value * 8 + static_cast<std::uint32_t>(text[pos] - '0');
    }
    append_utf8(out, value);
    return pos;
  }
  // U+2028 and U+2029 end lines too.
  if (text.substr(at + 1).starts_with("\xE2\x80\xA8") ||
      text.substr(at + 1).starts_with("\xE2\x80\xA9")) {
    return at + 4;
  }
  // Any other character stands for itself (the whole of a UTF-8 sequence
  // follows as it is).
  out.push_back(e);
  return pos;
}

std::string decode_script_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out.push_back(text[i++]);
      continue;
    }
    if (const auto next = read_script_escape(text, i, out)) {
      i = *next;
    } else {
      // Only the backslash is copied; what follows is then read as ordinary text, so \xZZ comes
      // out unchanged.
      out.push_back(text[i++]);
    }
  }
  return out;
}

}  // namespace base
