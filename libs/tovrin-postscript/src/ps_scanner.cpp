/*
 * Turns PostScript text into raw tokens by moving a position through a byte span. ps_scanner_next
 * skips whitespace and comments, picks a reader by the first byte and leaves the position after
 * the token. Names, strings and arrays are views into the input, so its bytes must outlive the
 * tokens. An absent result means either the end of the input or a malformed token, and only the
 * position tells them apart. A refused token may leave the position where it was, so loops should
 * use ps_next_token_advancing.
 */
#include "tovrin-postscript/ps_scanner.hpp"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace tovrin::postscript {
namespace {

// Vertical tab (0x0B) is not in the set, so it counts as a regular character and can be part of a
// name.
bool is_space(std::uint8_t c) {
  return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}
bool is_delim(std::uint8_t c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
      return true;
    default:
      return false;
  }
}
bool is_regular(std::uint8_t c) { return !is_space(c) && !is_delim(c); }
bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool is_alnum(std::uint8_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Expects a character that passed is_alnum. Both cases map alike, up to 35 for "z", the top digit
// of radix 36.
int digit_value(std::uint8_t c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool at_boundary(const PsScanner& s, std::size_t at) {
  return at >= s.data.size() || !is_regular(s.data[at]);
}

// Reads a real with correct rounding to single precision, whatever the
// process locale says about decimal points.
std::optional<float> parse_real(PsBytes text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) return std::nullopt;
  // strtof_l needs a terminating NUL, which a span into the input does not have.
  const std::string copy(reinterpret_cast<const char*>(text.data()), text.size());
  char* end = nullptr;
  const float value = strtof_l(copy.c_str(), &end, c_locale);
  // The whole text must be used up. This refuses what scan_number lets through without enough
  // digits, such as "." or "1e".
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

// The end of a literal string whose "(" is at `at`: the position after its
// closing ")", or nothing.
std::optional<std::size_t> literal_end(PsBytes d, std::size_t at) {
  // The loop starts on the opening "(" itself, so the count is 1 before a ")" can lower it.
  // "(a(b)c)" at 0 gives 7, and an escaped parenthesis is stepped over uncounted.
  std::uint32_t nesting = 0;
  for (std::size_t i = at; i < d.size(); ++i) {
    const std::uint8_t c = d[i];
    if (c == '\\') {
      if (i + 1 >= d.size()) return std::nullopt;
      ++i;
    } else if (c == '(') {
      ++nesting;
    } else if (c == ')') {
      if (--nesting == 0) return i + 1;
    }
  }
  return std::nullopt;
}

// The position after "~>" of an ASCII85 string whose "<~" is at `at`.
std::optional<std::size_t> ascii85_end(PsBytes d, std::size_t at) {
  // Starting after "<~" keeps "<~>" from closing on its own tilde. The first later "~" decides:
  // without ">" behind it the string has no end.
  for (std::size_t i = at + 2; i < d.size(); ++i) {
    if (d[i] == '~') {
      if (i + 1 < d.size() && d[i + 1] == '>') return i + 2;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> hex_end(PsBytes d, std::size_t at) {
  for (std::size_t i = at + 1; i < d.size(); ++i) {
    if (d[i] == '>') return i + 1;
  }
  return std::nullopt;
}

// Reads "16#FF" as 255, "-12" as an integer and "4.", ".5" or "1e3" as reals. The caller
// guarantees a sign, point or digit at the position. Failures move the position only as far as the
// scan got: "12ab" is refused with the position on "a".
std::optional<PsToken> scan_number(PsScanner& s) {
  const PsBytes d = s.data;
  const std::size_t start = s.position;
  std::size_t i = start;
  const bool sign = d[i] == '+' || d[i] == '-';
  if (sign) ++i;
  const std::size_t digits_start = i;
  while (i < d.size() && is_digit(d[i])) ++i;
  const bool int_digits = i > digits_start;
  if (!sign && int_digits && i < d.size() && d[i] == '#') {
    std::uint64_t radix = 0;
    for (std::size_t k = digits_start; k < i; ++k) {
      radix = radix * 10 + (d[k] - '0');
      // Stopping here keeps a long run of digits from overflowing 64 bits; the range check below
      // refuses such a radix anyway.
      if (radix > 0xFFFFFFFFu) break;
    }
    ++i;
    const std::size_t run_start = i;
    while (i < d.size() && is_alnum(d[i])) ++i;
    s.position = i;
    if (radix < 2 || radix > 36 || i == run_start || !at_boundary(s, i)) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t k = run_start; k < i; ++k) {
      const int v = digit_value(d[k]);
      if (static_cast<std::uint64_t>(v) >= radix) return std::nullopt;
      value = value * radix + static_cast<std::uint64_t>(v);
      // Checked after each digit, so the next multiplication by at most 36 cannot overflow. Radix
      // numbers carry no sign, hence the limit of 2^31 - 1.
      if (value > 0x7FFFFFFFu) return std::nullopt;
    }
    return PsToken{PsNumber{static_cast<std::int32_t>(value)}};
  }
  bool point = false;
  bool frac_digits = false;
  if (i < d.size() && d[i] == '.') {
    point = true;
    ++i;
    const std::size_t f = i;
    while (i < d.size() && is_digit(d[i])) ++i;
    frac_digits = i > f;
  }
  if (!int_digits && !point) {
    s.position = i;
    return std::nullopt;
  }
  bool exponent = false;
  // An exponent needs a digit before it, so in ".e5" the "e" is left unread and fails the boundary
  // check.
  if ((int_digits || frac_digits) && i < d.size() && (d[i] == 'e' || d[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < d.size() && (d[i] == '+' || d[i] == '-')) ++i;
    while (i < d.size() && is_digit(d[i])) ++i;
  }
  s.position = i;
  if (!at_boundary(s, i)) return std::nullopt;
  const PsBytes text = d.subspan(start, i - start);
  if (point || exponent) {
    auto real = parse_real(text);
    if (!real) return std::nullopt;
    return PsToken{PsNumber{*real}};
  }
  std::int64_t value = 0;
  for (std::size_t k = digits_start; k < i; ++k) {
    value = value * 10 + (d[k] - '0');
    // The bound is 2^31, not 2^31 - 1, because the sign is applied later: -2147483648 must pass,
    // and the check after the sign refuses +2147483648.
    if (value > 0x80000000LL) return std::nullopt;
  }
  if (d[start] == '-') value = -value;
  if (value > 0x7FFFFFFF || value < -0x80000000LL) return std::nullopt;
  return PsToken{PsNumber{static_cast<std::int32_t>(value)}};
}

std::optional<PsToken> scan_array(PsScanner& s) {
  const PsBytes d = s.data;
  // The opening bracket is already counted. Strings and comments are stepped over whole, so the
  // "]" in "[(]) 1]" does not close the array.
  std::int32_t nesting = 1;
  std::size_t i = s.position + 1;
  const std::size_t body_start = i;
  while (i < d.size()) {
    const std::uint8_t c = d[i];
    if (c == '[') {
      ++nesting;
      ++i;
    } else if (c == ']') {
      if (--nesting == 0) {
        s.position = i + 1;
        return PsToken{PsArray{d.subspan(body_start, i - body_start)}};
      }
      ++i;
    } else if (c == '%') {
      while (i < d.size() && d[i] != '\r' && d[i] != '\n') ++i;
    } else if (c == '(') {
      auto end = literal_end(d, i);
      if (!end) break;
      i = *end;
    } else if (c == '<' && i + 1 < d.size() && d[i + 1] == '<') {
      // Both bytes go at once, or the second "<" would be taken for the start of a hex string.
      i += 2;
    } else if (c == '<' && i + 1 < d.size() && d[i + 1] == '~') {
      auto end = ascii85_end(d, i);
      if (!end) break;
      i = *end;
    } else if (c == '<') {
      auto end = hex_end(d, i);
      if (!end) break;
      i = *end;
    } else {
      ++i;
    }
  }
  // An array or inner string without an end uses up the rest of the input.
  s.position = d.size();
  return std::nullopt;
}

}  // namespace

void ps_skip_whitespace_and_comments(PsScanner& s) {
  while (s.position < s.data.size()) {
    const std::uint8_t c = s.data[s.position];
    if (is_space(c)) {
      ++s.position;
    } else if (c == '%') {
      while (s.position < s.data.size() && s.data[s.position] != '\r' && s.data[s.position] != '\n') {
        ++s.position;
      }
    } else {
      return;
    }
  }
}

std::optional<PsToken> ps_scanner_next(PsScanner& s) {
  const PsBytes d = s.data;
  for (;;) {
    ps_skip_whitespace_and_comments(s);
    if (s.position >= d.size()) return std::nullopt;
    const std::size_t at = s.position;
    const std::uint8_t c = d[at];
    const std::optional<std::uint8_t> next =
        at + 1 < d.size() ? std::optional<std::uint8_t>(d[at + 1]) : std::nullopt;
    switch (c) {
      case '(': {
        auto end = literal_end(d, at);
        if (!end) {
          s.position = d.size();
          return std::nullopt;
        }
        s.position = *end;
        // The end lies after ")", so two delimiters come off: "(ab)" at 0 ends at 4 and has a body
        // of 2 bytes. ASCII85 below takes off four.
        return PsToken{PsString{PsStringForm::Literal, d.subspan(at + 1, *end - at - 2)}};
      }
      case '<': {
        if (next == '~') {
          auto end = ascii85_end(d, at);
          if (!end) {
            s.position = d.size();
            return std::nullopt;
          }
          s.position = *end;
          return PsToken{PsString{PsStringForm::Ascii85, d.subspan(at + 2, *end - at - 4)}};
        }
        if (next == '<') {
          // Dictionary marks yield no token; scanning goes on with what they enclose.
          s.position += 2;
          continue;
        }
        auto end = hex_end(d, at);
        if (!end) {
          s.position = d.size();
          return std::nullopt;
        }
        s.position = *end;
        return PsToken{PsString{PsStringForm::Hex, d.subspan(at + 1, *end - at - 2)}};
      }
      case '>':
        if (next == '>') {
          s.position += 2;
          continue;
        }
        // A lone ">" is refused without moving the position. A stray ")", "]" or "}" ends the same
        // way further down.
        return std::nullopt;
      case '[':
        return scan_array(s);
      case '{':
        // Only the brace is consumed, so the procedure's contents come as the next tokens.
        ++s.position;
        return PsToken{PsProcedureStart{}};
      case '/': {
        std::size_t i = at + 1;
        while (i < d.size() && is_regular(d[i])) ++i;
        s.position = i;
        return PsToken{PsName{d.subspan(at + 1, i - at - 1), true}};
      }
      default:
        break;
    }
    if (c == '+' || c == '-' || c == '.' || is_digit(c)) return scan_number(s);
    std::size_t i = at;
    while (i < d.size() && is_regular(d[i])) ++i;
    if (i == at) return std::nullopt;
    s.position = i;
    return PsToken{PsName{d.subspan(at, i - at), false}};
  }
}

// A token of another kind is consumed too, and the position is not put back. The string and name
// readers below work alike.
std::optional<PsNumber> ps_next_number(PsScanner& s) {
  auto token = ps_scanner_next(s);
  if (token && token->as_number()) return *token->as_number();
  return std::nullopt;
}

std::optional<PsString> ps_next_string(PsScanner& s) {
  auto token = ps_scanner_next(s);
  if (token && token->as_string()) return *token->as_string();
  return std::nullopt;
}

std::optional<PsName> ps_next_name(PsScanner& s) {
  auto token = ps_scanner_next(s);
  if (token && token->as_name()) return *token->as_name();
  return std::nullopt;
}

std::optional<PsToken> ps_next_token_advancing(PsScanner& s) {
  ps_skip_whitespace_and_comments(s);
  const std::size_t before = s.position;
  const bool numeric = before < s.data.size() &&
                       (s.data[before] == '+' || s.data[before] == '-' || s.data[before] == '.' ||
                        is_digit(s.data[before]));
  auto token = ps_scanner_next(s);
  if (token) return token;
  // Drops the rest of a refused number. In "12ab cd" the scan stops at "a", and without this "ab"
  // would come back as a name.
  if (numeric) {
    while (s.position < s.data.size() && is_regular(s.data[s.position])) ++s.position;
  }
  // Steps over a stray delimiter that the scanner left in place.
  if (s.position <= before && before < s.data.size()) s.position = before + 1;
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ps_decode_name(PsBytes raw) {
  std::vector<std::uint8_t> out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '#') {
      out.push_back(raw[i]);
      continue;
    }
    // Both hex digits must be there: "A#42" gives "AB", while "A#4" is refused.
    if (i + 2 >= raw.size()) return std::nullopt;
    const std::uint8_t h = raw[i + 1];
    const std::uint8_t l = raw[i + 2];
    auto hv = [](std::uint8_t c) {
      if (is_digit(c)) return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (hv(h) < 0 || hv(l) < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hv(h) << 4 | hv(l)));
    i += 2;
  }
  return out;
}

}  // namespace tovrin::postscript
