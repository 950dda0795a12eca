#include "funcoes/escaneado/texto.hpp"

#include "funcoes/utilidades.hpp"

#include "base/utf8.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvanesk::motor {

namespace {

using Chars = std::vector<char32_t>;

std::int8_t category(char32_t c) {
  // ASCII letters, as the character database has them, without a look-up.
  if (c >= U'A' && c <= U'Z') return static_cast<std::int8_t>(U_UPPERCASE_LETTER);
  if (c >= U'a' && c <= U'z') return static_cast<std::int8_t>(U_LOWERCASE_LETTER);
  if (c > 0x10FFFF) return static_cast<std::int8_t>(U_UNASSIGNED);
  return u_charType(static_cast<UChar32>(c));
}

bool is_letter(char32_t c) {
  switch (category(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER: return true;
    default: return false;
  }
}
bool is_upper(char32_t c) { return category(c) == U_UPPERCASE_LETTER; }
bool is_lower(char32_t c) { return category(c) == U_LOWERCASE_LETTER; }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_dash(char32_t c) { return c == U'-' || c == U'\u2010' || c == U'\u2013'; }
bool is_space(char32_t c) { return char_is_whitespace_motor(c); }

// Reads past the end as 0, which no pattern accepts.
struct View {
  const Chars& s;
  char32_t operator[](std::size_t i) const { return i < s.size() ? s[i] : 0; }
  std::size_t size() const { return s.size(); }
};

// One left-to-right pass: `step` looks at position i of the input, writes
// what the pattern there gives and answers how many characters it used, or
// 0 to have the character copied.
template <typename Step>
Chars pass(const Chars& in, Step step) {
  Chars out;
  out.reserve(in.size() + 8);
  const View v{in};
  for (std::size_t i = 0; i < in.size();) {
    const std::size_t used = step(v, i, out);
    if (used == 0) {
      out.push_back(in[i]);
      ++i;
    } else {
      i += used;
    }
  }
  return out;
}

void append(Chars& out, std::u32string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// The characters the passes' patterns start at or next to: a pass copies a
// text without them as it is. The passes add only spaces, and dashes where
// there was one, so what the text holds at first tells for every pass but
// the last.
struct Triggers {
  bool punctuation = false, dot = false, lower = false, currency = false, comma = false, parenthesis = false,
       middle_dot = false, dash = false;
};

Triggers triggers_of(const Chars& s) {
  Triggers t;
  for (const char32_t c : s) {
    switch (c) {
      case U',': t.comma = t.punctuation = true; break;
      case U':':
      case U';': t.punctuation = true; break;
      case U'.': t.dot = true; break;
      case U'$':
      case U'\u20AC': t.currency = true; break;
      case U'(': t.parenthesis = true; break;
      case U'\u00B7': t.middle_dot = true; break;
      default:
        if (is_dash(c)) t.dash = true;
        if (!t.lower && is_lower(c)) t.lower = true;
        break;
    }
  }
  return t;
}

// The length of a currency symbol at i that an ASCII digit follows.
std::size_t currency_at(const View& v, std::size_t i) {
  if (v[i] == U'R' && v[i + 1] == U'$' && is_ascii_digit(v[i + 2])) return 2;
  if (v[i] == U'U' && v[i + 1] == U'S' && v[i + 2] == U'$' && is_ascii_digit(v[i + 3])) return 3;
  if (v[i] == U'\u20AC' && is_ascii_digit(v[i + 1])) return 1;
  return 0;
}

// The length of DA, DE, DO, DAS, DES or DOS at i when white space follows.
std::size_t short_word_at(const View& v, std::size_t i) {
  if (v[i] != U'D' || (v[i + 1] != U'A' && v[i + 1] != U'E' && v[i + 1] != U'O')) return 0;
  if (v[i + 2] != 0 && is_space(v[i + 2])) return 2;
  if (v[i + 2] == U'S' && v[i + 3] != 0 && is_space(v[i + 3])) return 3;
  return 0;
}

}  // namespace

std::string normalise_line_text(std::string_view text) {
  Chars s;
  s.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) s.push_back(base::decode_utf8_lossy(text, pos));
  const Triggers t = triggers_of(s);

  if (t.punctuation) s = pass(s, [](const View& v, std::size_t i, Chars& out) -> std::size_t {
    if ((v[i] == U',' || v[i] == U':' || v[i] == U';') && is_letter(v[i + 1])) {
      out.push_back(v[i]);
      out.push_back(U' ');
      return 1;
    }
    return 0;
  });
  if (t.dot) s = pass(s, [](const View& v, std::size_t i, Chars& out) -> std::size_t {
    if (v[i] == U'.' && i >= 2 && is_lower(v[i - 1]) && is_lower(v[i - 2]) && is_upper(v[i + 1]) &&
        is_lower(v[i + 2])) {
      append(out, U". ");
      return 1;
    }
    return 0;
  });
  if (t.lower) s = pass(s, [](const View& v, std::size_t i, Chars& out) -> std::size_t {
    if (is_lower(v[i]) && is_upper(v[i + 1]) && is_upper(v[i + 2])) {
      out.push_back(v[i]);
      out.push_back(U' ');
      return 1;
    }
    return 0;
  });
  if (t.currency) s = pass(s, [](const View& v, std::size_t i, Chars& out) -> std::size_t {
    const std::size_t n = currency_at(v, i);
    if (n == 0) return 0;
    for (std::size_t k = 0; k < n; ++k) out.push_back(v[i + k]);
    out.push_back(U' ');
    return n;
  });
  if (t.comma) s = pass(s, [](const View& v, std::size_t i, Chars& out) -> std::size_t {
    if (is_letter(v[i]) && v[i + 1] == U',' && is_ascii_digit(v[i + 2])) {
      out.push_back(v[i]);
      append(out, U", ");
      return 2;
    }
    return 0;
  });
  if (t.parenthesis) s = pass(s, [](const View& v, std::size_t i, Chars& out) -> std::size_t {
    if (is_letter(v[i]) && v[i + 1] == U'(' && is_ascii_digit(v[i + 2])) {
      out.push_back(v[i]);
      append(out, U" (");
      return 2;
    }
    return 0;
  });
  if (t.middle_dot) s = pass(s, [](const View& v, std::size_t i, Chars& out) -> std::size_t {
    const auto solid = [&](std::size_t k) { return k < v.size() && !is_space(v[k]); };
    if (!solid(i)) return 0;
    std::size_t k = i + 1;
    if (v[k] == U' ' && v[k + 1] == U'\u00B7') ++k;
    if (v[k] != U'\u00B7') return 0;
    ++k;
    if (v[k] == U' ') ++k;
    if (!solid(k)) return 0;
    out.push_back(v[i]);
    append(out, U" \u00B7 ");
    out.push_back(v[k]);
    return k + 1 - i;
  });
  if (t.dash) s = pass(s, [](const View& v, std::size_t i, Chars& out) -> std::size_t {
    if (!is_letter(v[i])) return 0;
    std::size_t y = 0;
    if (v[i + 1] == U' ' && is_dash(v[i + 2]) && v[i + 3] == U' ') {
      y = i + 4;
    } else if (is_dash(v[i + 1]) && v[i + 2] == U' ') {
      y = i + 3;
    } else if (v[i + 1] == U' ' && is_dash(v[i + 2])) {
      y = i + 3;
    } else {
      return 0;
    }
    if (!is_letter(v[y])) return 0;
    out.push_back(v[i]);
    append(out, U" \u2013 ");
    out.push_back(v[y]);
    return y + 1 - i;
  });
  if (t.dash) s = pass(s, [](const View& v, std::size_t i, Chars& out) -> std::size_t {
    if (!is_upper(v[i])) return 0;
    // A run that fails here fails from each of its later letters too (they
    // end at the same place and are shorter): copy it whole.
    std::size_t e = i;
    while (e < v.size() && is_upper(v[e])) ++e;
    const std::size_t word = e - i >= 3 && is_dash(v[e]) ? short_word_at(v, e + 1) : 0;
    for (std::size_t k = i; k < e; ++k) out.push_back(v[k]);
    if (word == 0) return e - i;
    append(out, U" \u2013 ");
    for (std::size_t k = e + 1; k < e + 1 + word; ++k) out.push_back(v[k]);
    return e + 1 + word - i;
  });
  const auto spaces = [](char32_t a, char32_t b) { return is_space(a) && is_space(b); };
  if (std::adjacent_find(s.begin(), s.end(), spaces) != s.end()) s = pass(s, [](const View& v, std::size_t i, Chars& out) -> std::size_t {
    if (!is_space(v[i]) || i + 1 >= v.size() || !is_space(v[i + 1])) return 0;
    std::size_t e = i;
    while (e < v.size() && is_space(v[e])) ++e;
    out.push_back(U' ');
    return e - i;
  });

  std::size_t first = 0, last = s.size();
  while (first < last && is_space(s[first])) ++first;
  while (last > first && is_space(s[last - 1])) --last;
  std::string out;
  out.reserve(last - first);
  for (std::size_t k = first; k < last; ++k) base::append_utf8(out, s[k]);
  return out;
}

}  // namespace tolvanesk::motor
