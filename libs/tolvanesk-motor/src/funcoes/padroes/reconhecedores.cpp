/*
 * Finds Brazilian identity and tax numbers, postal codes, phone numbers and e-mail addresses in
 * UTF-32 text and returns them as character ranges. A shared left-to-right scan tests whether a
 * token may start at a position, then calls a try function that returns the token's end or
 * nothing. CPF, CNPJ and CEP go through a small template matcher; e-mail, phone and RG are read by
 * hand. Arithmetic check digits settle CPF and CNPJ, while looser shapes, such as a bare run of
 * eight digits, count only after a keyword like "tel" or "cep". The functions keep no state
 * between calls, so the order in which kinds are searched does not matter here.
 */
#include "funcoes/padroes/reconhecedores.hpp"

#include "redact/word_char.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

namespace tolvanesk::motor {

namespace {

// Indexed by the numeric value of PatternKind in both directions, so the order here must stay that
// of the enum.
constexpr std::array<std::string_view, 6> kind_names = {"cpf", "cnpj", "email", "telefone", "rg", "cep"};

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_capital(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_alnum(char32_t c) { return is_digit(c) || is_capital(c) || (c >= 'a' && c <= 'z'); }
bool is_dash(char32_t c) { return c == U'-' || c == 0x2010 || c == 0x2013; }
bool is_email_extra(char32_t c) {
  return c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
// The upper bound comes before the cast because UChar32 is signed and ICU expects a code point;
// U+00AA is the first alphabetic character after ASCII.
bool is_email_letter(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return c >= 0xAA && c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// Reads past the end as 0, which is no digit, letter or separator, so look-ahead tests fail there
// without a bounds check of their own.
char32_t at(std::u32string_view t, std::size_t i) { return i < t.size() ? t[i] : 0; }

bool before_is_letter_or_digit(std::u32string_view t, std::size_t p) {
  return p > 0 && is_pattern_letter_or_digit(t[p - 1]);
}
bool at_is_letter_or_digit(std::u32string_view t, std::size_t p) {
  return p < t.size() && is_pattern_letter_or_digit(t[p]);
}

// Keeps a number from being cut out of a longer one: the characters on both sides of [start, end)
// must be neither letter nor digit, and the text's edges count as free.
bool is_whole_token(std::u32string_view t, std::size_t start, std::size_t end) {
  return !before_is_letter_or_digit(t, start) && !at_is_letter_or_digit(t, end);
}

// The token start of the CPF, CNPJ and CEP recognisers.
bool alnum_token_start(std::u32string_view t, std::size_t p) {
  // Reads t[p] unchecked; scan calls the start tests with p below t.size().
  return is_ascii_alnum(t[p]) && !before_is_letter_or_digit(t, p);
}

enum class SegmentKind { Digits, DigitsOrCapitals, OptionalSeparator };
struct Segment {
  SegmentKind kind;
  std::size_t count = 0;         // characters of a digit segment
  std::u32string_view separators;  // the set of an optional separator
};

// Since separators are left out of chars, an index into it is a position in the number itself,
// whether or not the text was punctuated.
struct TemplateMatch {
  std::u32string chars;  // the characters of the digit segments
  std::size_t end = 0;
  std::size_t separators = 0;
};

constexpr std::u32string_view dash_set = U"-\u2010\u2013";

// Matches the segments in order from p, with no backtracking. A missing separator is not a failure
// but is simply not counted, so "123.456789-09" fits the CPF template with a count of 2; the
// callers compare that count to refuse half-punctuated numbers.
std::optional<TemplateMatch> match_template(std::u32string_view t, std::size_t p,
                                            std::span<const Segment> segments) {
  TemplateMatch m;
  std::size_t i = p;
  for (const Segment& s : segments) {
    if (s.kind == SegmentKind::OptionalSeparator) {
      if (i < t.size() && s.separators.find(t[i]) != std::u32string_view::npos) {
        ++i;
        ++m.separators;
      }
      continue;
    }
    for (std::size_t k = 0; k < s.count; ++k, ++i) {
      if (i >= t.size()) return std::nullopt;
      const char32_t c = t[i];
      const bool ok = s.kind == SegmentKind::Digits ? is_digit(c) : (is_digit(c) || is_capital(c));
      if (!ok) return std::nullopt;
      m.chars.push_back(c);
    }
  }
  m.end = i;
  return m;
}

constexpr Segment cpf_template[] = {
    {SegmentKind::Digits, 3, {}}, {SegmentKind::OptionalSeparator, 0, U"."},
    {SegmentKind::Digits, 3, {}}, {SegmentKind::OptionalSeparator, 0, U"."},
    {SegmentKind::Digits, 3, {}}, {SegmentKind::OptionalSeparator, 0, dash_set},
    {SegmentKind::Digits, 2, {}},
};
constexpr Segment cnpj_template[] = {
    {SegmentKind::DigitsOrCapitals, 2, {}}, {SegmentKind::OptionalSeparator, 0, U"."},
    {SegmentKind::DigitsOrCapitals, 3, {}}, {SegmentKind::OptionalSeparator, 0, U"."},
    {SegmentKind::DigitsOrCapitals, 3, {}}, {SegmentKind::OptionalSeparator, 0, U"/"},
    {SegmentKind::DigitsOrCapitals, 4, {}}, {SegmentKind::OptionalSeparator, 0, dash_set},
    {SegmentKind::Digits, 2, {}},
};
constexpr Segment cep_dash_template[] = {
    {SegmentKind::Digits, 5, {}}, {SegmentKind::OptionalSeparator, 0, dash_set},
    {SegmentKind::Digits, 3, {}},
};
constexpr Segment cep_dot_dash_template[] = {
    {SegmentKind::Digits, 2, {}}, {SegmentKind::OptionalSeparator, 0, U"."},
    {SegmentKind::Digits, 3, {}}, {SegmentKind::OptionalSeparator, 0, dash_set},
    {SegmentKind::Digits, 3, {}},
};
constexpr Segment cep_bare_template[] = {{SegmentKind::Digits, 8, {}}};

// Keywords are written in lower case because keyword_precedes lowers the page's characters but not
// these.
constexpr std::u32string_view rg_keywords[] = {
    U"rg", U"r.g", U"r.g.", U"identidade", U"c\u00E9dula de identidade", U"carteira de identidade",
};
constexpr std::u32string_view phone_keywords[] = {
    U"tel", U"telefone", U"fone", U"celular", U"cel", U"whatsapp", U"contato",
};
constexpr std::u32string_view cep_keywords[] = {U"cep"};

bool is_keyword_separator(char32_t c) {
  return c == ' ' || c == '#' || c == '-' || c == '.' || c == ':' || c == 0xAA || c == 0xB0 ||
         c == 0xBA;
}

// Maps one character to one character, so lowering never shifts positions in the text.
char32_t lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
  if (c > 0x10FFFF) return c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

bool all_equal(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [&](char32_t c) { return c == s.front(); });
}

// The scan that every recogniser shares: try each start, resume after an
// occurrence or at the next position.
template <typename Start, typename Try>
std::vector<CharRange> scan(std::u32string_view t, Start start_ok, Try try_at) {
  std::vector<CharRange> out;
  std::size_t p = 0;
  while (p < t.size()) {
    if (start_ok(t, p)) {
      if (const std::optional<std::size_t> end = try_at(t, p)) {
        out.push_back({p, *end});
        // An empty range would otherwise leave p where it is and loop forever.
        p = *end > p ? *end : p + 1;
        continue;
      }
    }
    ++p;
  }
  return out;
}

std::optional<std::size_t> try_cpf(std::u32string_view t, std::size_t p) {
  const auto m = match_template(t, p, cpf_template);
  if (!m || !is_whole_token(t, p, m->end)) return std::nullopt;
  // The punctuation is all or nothing: 12345678909 and 123.456.789-09 pass, a mix does not.
  if (m->separators != 0 && m->separators != 3) return std::nullopt;
  std::array<std::uint8_t, 11> d{};
  for (std::size_t i = 0; i < 11; ++i) d[i] = static_cast<std::uint8_t>(m->chars[i] - '0');
  // Repeated digits satisfy the check digits, so the arithmetic alone would accept them: for
  // 111.111.111-11 the first sum is 54, and 540 mod 11 is 1.
  if (all_equal(m->chars)) return std::nullopt;
  // Gives the check digit for the first n digits. For 123.456.789-09 the sum over nine digits is
  // 210, and 2100 mod 11 is 10, which becomes 0; over ten digits it is 255, and 2550 mod 11 is 9.
  const auto check = [&](std::size_t n) {
    std::uint64_t r = (weighted_digit_sum(d, n) * 10) % 11;
    if (r == 10) r = 0;
    return r;
  };
  if (check(9) != d[9] || check(10) != d[10]) return std::nullopt;
  return m->end;
}

std::optional<std::size_t> try_cnpj(std::u32string_view t, std::size_t p) {
  const auto m = match_template(t, p, cnpj_template);
  if (!m || !is_whole_token(t, p, m->end)) return std::nullopt;
  if (m->separators == 0) {
    // Without punctuation, fourteen capitals and digits could be an ordinary code, so letters are
    // accepted only in the fully punctuated form.
    if (!std::all_of(m->chars.begin(), m->chars.end(), is_digit)) return std::nullopt;
  } else if (m->separators != 4) {
    return std::nullopt;
  }
  // Fourteen zeros would satisfy both sums below, so equal characters are refused first.
  if (all_equal(m->chars) || !is_digit(m->chars[12]) || !is_digit(m->chars[13])) return std::nullopt;
  std::array<std::uint64_t, 14> v{};
  // A character's value is its code minus 48: digits keep their own value and 'A' counts as 17.
  for (std::size_t i = 0; i < 14; ++i) v[i] = m->chars[i] - 48;
  // One table serves both check digits: the first skips the leading 6 and starts at w[1], the
  // second uses all thirteen weights and includes the first check digit. For 11.222.333/0001-81
  // the sums are 102 and 120, with remainders 3 and 10, giving 8 and 1.
  static constexpr std::uint64_t w[13] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  const auto digit = [](std::uint64_t s) {
    const std::uint64_t r = s % 11;
    return r < 2 ? 0 : 11 - r;
  };
  std::uint64_t s1 = 0;
  for (std::size_t i = 0; i < 12; ++i) s1 += v[i] * w[i + 1];
  if (digit(s1) != v[12]) return std::nullopt;
  std::uint64_t s2 = 0;
  for (std::size_t i = 0; i < 13; ++i) s2 += v[i] * w[i];
  if (digit(s2) != v[13]) return std::nullopt;
  return m->end;
}

// Reads the part before the "@" greedily and requires a word character in it, so punctuation alone
// does not make an address.
std::optional<std::size_t> try_email(std::u32string_view t, std::size_t p) {
  std::size_t i = p;
  bool word = false;
  while (i < t.size() && (varnosta::redact::is_word_char(t[i]) || is_email_extra(t[i]))) {
    word = word || varnosta::redact::is_word_char(t[i]);
    ++i;
  }
  if (i >= t.size() || t[i] != U'@' || !word) return std::nullopt;
  const std::size_t domain_start = i + 1;
  std::size_t e = domain_start;
  while (e < t.size()) {
    const char32_t c = t[e];
    // A dot joins the domain only when a word character follows, which leaves a sentence's closing
    // full stop out of the range.
    if (varnosta::redact::is_word_char(c) || c == U'-') {
      ++e;
    } else if (c == U'.' && e + 1 < t.size() && varnosta::redact::is_word_char(t[e + 1])) {
      ++e;
    } else {
      break;
    }
  }
  const std::u32string_view domain = t.substr(domain_start, e - domain_start);
  const std::size_t last_dot = domain.rfind(U'.');
  if (last_dot == std::u32string_view::npos) return std::nullopt;
  // The last label must be at least two letters. If it is not, the whole address is refused; no
  // shorter domain is tried.
  const std::u32string_view label = domain.substr(last_dot + 1);
  if (label.size() < 2 || !std::all_of(label.begin(), label.end(), is_email_letter)) return std::nullopt;
  return e;
}

bool email_start(std::u32string_view t, std::size_t p) {
  const auto part = [](char32_t c) { return varnosta::redact::is_word_char(c) || is_email_extra(c); };
  return part(t[p]) && !(p > 0 && part(t[p - 1]));
}

// The two forms carry different weight: try_telephone accepts a separated number by its shape, but
// asks a contiguous one for an area code or a keyword.
enum class LocalForm { None, Contiguous, Separated };
struct LocalNumber {
  LocalForm form = LocalForm::None;
  std::size_t end = 0;
};

std::size_t digit_run(std::u32string_view t, std::size_t i) {
  std::size_t j = i;
  while (j < t.size() && is_digit(t[j])) ++j;
  return j - i;
}

// Reads a number without its area code, beginning with 2 to 9: four or five digits, a separator
// and four more, or eight or nine in a row. The longer forms must begin with 9, so "98765-4321"
// and "3456-7890" pass and "38765-4321" does not. Whole digit runs are measured, so "3456-78901"
// is refused, not shortened.
LocalNumber parse_local_phone_number(std::u32string_view t, std::size_t x) {
  if (x >= t.size() || t[x] < '2' || t[x] > '9') return {};
  const std::size_t first = digit_run(t, x);
  const std::size_t after_first = x + first;
  const char32_t sep = at(t, after_first);
  if (first <= 5 && (sep == ' ' || sep == '-' || sep == '.') && is_digit(at(t, after_first + 1))) {
    const std::size_t second = digit_run(t, after_first + 1);
    const bool first_ok = first == 4 || (first == 5 && t[x] == '9');
    if (first_ok && second == 4) return {LocalForm::Separated, after_first + 1 + second};
    return {};
  }
  if (first == 8 || (first == 9 && t[x] == '9')) return {LocalForm::Contiguous, after_first};
  return {};
}

std::optional<std::size_t> try_telephone(std::u32string_view t, std::size_t p) {
  std::size_t x = p;
  bool prefix = false;
  if (t[p] == '+') {
    if (at(t, p + 1) != '5' || at(t, p + 2) != '5') return std::nullopt;
    prefix = true;
    x = at(t, p + 3) == ' ' ? p + 4 : p + 3;
  }
  // Toll-free numbers: 0800 and seven digits.
  if (x + 4 <= t.size() && t.substr(x, 4) == U"0800") {
    std::size_t i = x + 4;
    std::size_t digits = 0;
    std::size_t end = 0;
    while (i < t.size() && digits < 7) {
      const char32_t c = t[i];
      if (is_digit(c)) {
        ++digits;
        // The end moves only on a digit, so separators read after the last digit stay out of the
        // range.
        end = i + 1;
      } else if (c != ' ' && c != '-' && c != '.') {
        break;
      }
      ++i;
    }
    // The loop stops at seven digits, so an eighth one touching them is caught here.
    if (digits != 7 || at_is_letter_or_digit(t, end)) return std::nullopt;
    return end;
  }
  bool area = false;
  std::size_t number_at = x;
  if (at(t, x) == '(') {
    const char32_t a = at(t, x + 1), b = at(t, x + 2);
    if (!is_digit(a) || !is_digit(b) || a == '0' || b == '0' || at(t, x + 3) != ')') return std::nullopt;
    area = true;
    number_at = x + 4;
    if (at(t, number_at) == ' ') ++number_at;
  } else if (is_digit(at(t, x)) && is_digit(at(t, x + 1)) &&
             (at(t, x + 2) == '-' || at(t, x + 2) == ' ') && is_digit(at(t, x + 3))) {
    // Two bare digits are taken as an area code only if a valid local number follows, as in "11
    // 98765-4321"; a zero in either place rules them out.
    if (t[x] != '0' && t[x + 1] != '0' &&
        parse_local_phone_number(t, x + 3).form != LocalForm::None) {
      area = true;
      number_at = x + 3;
    }
  }
  const LocalNumber n = parse_local_phone_number(t, number_at);
  if (n.form == LocalForm::None) return std::nullopt;
  // With an area code either form is accepted. Without one, a separated number passes if there is
  // no +55, and a contiguous one also needs a keyword: "tel 34567890" is found, "34567890" alone
  // is not.
  if (area || n.form == LocalForm::Separated) {
    if (!area && prefix) return std::nullopt;
  } else if (prefix || !keyword_precedes(t, p, phone_keywords)) {
    return std::nullopt;
  }
  if (at_is_letter_or_digit(t, n.end)) return std::nullopt;
  return n.end;
}

bool phone_start(std::u32string_view t, std::size_t p) {
  const char32_t c = t[p];
  return (is_digit(c) || c == '+' || c == '(') && !before_is_letter_or_digit(t, p);
}

bool rg_last(char32_t c) { return is_digit(c) || c == 'X' || c == 'x'; }

std::optional<std::size_t> try_rg(std::u32string_view t, std::size_t p) {
  // Punctuated form: 12.345.678-X, found anywhere.
  {
    std::size_t i = p;
    std::size_t lead = 0;
    while (lead < 2 && is_digit(at(t, i))) {
      ++lead;
      ++i;
    }
    bool ok = lead >= 1 && at(t, i) == '.';
    if (ok) {
      ++i;
      for (int group = 0; group < 2 && ok; ++group) {
        for (int k = 0; k < 3 && ok; ++k, ++i) ok = is_digit(at(t, i));
        // The dot is required after the first group of three only; after the second, i stands on
        // the dash tested below.
        if (ok && group == 0) ok = at(t, i++) == '.';
      }
    }
    if (ok && is_dash(at(t, i)) && rg_last(at(t, i + 1)) && is_whole_token(t, p, i + 2)) return i + 2;
  }
  // The punctuated shape is distinctive enough to stand alone; looser runs of digits need a
  // keyword before them.
  if (!keyword_precedes(t, p, rg_keywords)) return std::nullopt;
  std::size_t i = p;
  std::size_t digits = 0;
  // The bound lets a fifteenth digit be counted, so that an overlong number is refused below and
  // not cut to fourteen.
  while (i < t.size() && digits <= 14) {
    const char32_t c = t[i];
    if (is_digit(c)) {
      ++digits;
      // A separator is passed only when a digit or X follows, so "RG 1234567." ends before the
      // full stop.
      ++i;
    } else if ((c == '.' || c == '/' || is_dash(c)) && rg_last(at(t, i + 1))) {
      ++i;
    } else if (c == 'X' || c == 'x') {
      ++i;
      break;
    } else {
      break;
    }
  }
  if (digits < 5 || digits > 14 || at_is_letter_or_digit(t, i)) return std::nullopt;
  return i;
}

bool rg_start(std::u32string_view t, std::size_t p) {
  return is_digit(t[p]) && !before_is_letter_or_digit(t, p);
}

// Demands an exact separator count because the template treats them as optional: "12345678" also
// fits the five-and-three template, but with 0 separators, and must be left to the pass that needs
// a keyword.
std::vector<CharRange> cep_pass(std::u32string_view t, std::span<const Segment> tmpl,
                                std::size_t separators, bool needs_keyword) {
  return scan(t, alnum_token_start, [&](std::u32string_view s, std::size_t p) -> std::optional<std::size_t> {
    const auto m = match_template(s, p, tmpl);
    if (!m || !is_whole_token(s, p, m->end) || m->separators != separators) return std::nullopt;
    if (needs_keyword && !keyword_precedes(s, p, cep_keywords)) return std::nullopt;
    return m->end;
  });
}

}  // namespace

// Indexes without a range check, so kind must be one of the enumerators.
std::string_view pattern_kind_name(PatternKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

std::optional<PatternKind> pattern_kind_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kind_names.size(); ++i) {
    if (kind_names[i] == name) return static_cast<PatternKind>(i);
  }
  return std::nullopt;
}

bool is_pattern_letter_or_digit(char32_t c) {
  if (is_ascii_alnum(c)) return true;
  if (c <= 0xA9 || c > 0x10FFFF) return false;
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  if (c <= 0xB1) return false;
  const std::int8_t type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The weights fall from n + 1 to 2: for digits 1, 2, 3 and n = 3 the sum is 1×4 + 2×3 + 3×2 = 16.
// The second bound stops at the span's end when n is larger.
std::uint64_t weighted_digit_sum(std::span<const std::uint8_t> digits, std::size_t n) {
  std::uint64_t s = 0;
  for (std::size_t i = 0; i < n && i < digits.size(); ++i) s += digits[i] * (n + 1 - i);
  return s;
}

bool keyword_precedes(std::u32string_view t, std::size_t p, std::span<const std::u32string_view> keywords) {
  // "RG nº 123" and "RG no 123": the "n" or "no" is passed and the test runs
  // again before it; a loop, so a long chain cannot deepen the stack.
  std::size_t pos = std::min(p, t.size());
  // In "RG nº 123" with p = 6, the first round passes the space and "º" and finds "n" after a
  // space, so pos becomes 3; the second passes that space and meets "RG". Each round moves pos
  // back, so the loop ends, and each has its own allowance of eight separators.
  for (;;) {
    std::size_t passed = 0;
    while (passed < 8 && pos - passed > 0 && is_keyword_separator(t[pos - passed - 1])) ++passed;
    const std::size_t q = pos - passed;
    const auto lower_at = [&](std::size_t i) { return lower(t[i]); };
    if (q >= 2 && lower_at(q - 1) == 'n' && t[q - 2] == ' ') {
      pos = q - 1;
      continue;
    }
    if (q >= 3 && lower_at(q - 1) == 'o' && lower_at(q - 2) == 'n' && t[q - 3] == ' ') {
      pos = q - 2;
      continue;
    }
    for (std::u32string_view k : keywords) {
      if (q < k.size()) continue;
      bool equal = true;
      for (std::size_t i = 0; i < k.size() && equal; ++i) equal = lower_at(q - k.size() + i) == k[i];
      if (!equal) continue;
      // The keyword must itself begin a word: the "tel" that ends "hotel" does not count.
      const std::size_t before = q - k.size();
      if (before == 0 || !is_pattern_letter_or_digit(t[before - 1])) return true;
    }
    return false;
  }
}

std::vector<CharRange> find_cpfs(std::u32string_view t) { return scan(t, alnum_token_start, try_cpf); }
std::vector<CharRange> find_cnpjs(std::u32string_view t) { return scan(t, alnum_token_start, try_cnpj); }
std::vector<CharRange> find_emails(std::u32string_view t) { return scan(t, email_start, try_email); }
std::vector<CharRange> find_telephones(std::u32string_view t) { return scan(t, phone_start, try_telephone); }
std::vector<CharRange> find_rgs(std::u32string_view t) { return scan(t, rg_start, try_rg); }

std::vector<CharRange> find_ceps(std::u32string_view t) {
  std::vector<CharRange> all = cep_pass(t, cep_dash_template, 1, false);
  std::vector<CharRange> b = cep_pass(t, cep_dot_dash_template, 2, false);
  std::vector<CharRange> c = cep_pass(t, cep_bare_template, 0, true);
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  // Each pass is ascending by itself, but the joined list is not; the sort and the filter below
  // restore the order without overlaps that callers rely on.
  std::stable_sort(all.begin(), all.end(),
                   [](const CharRange& x, const CharRange& y) { return x.start < y.start; });
  std::vector<CharRange> kept;
  for (const CharRange& r : all) {
    if (kept.empty() || r.start >= kept.back().end) kept.push_back(r);
  }
  return kept;
}

std::vector<CharRange> recognise_pattern(PatternKind kind, std::u32string_view text) {
  switch (kind) {
    case PatternKind::Cpf: return find_cpfs(text);
    case PatternKind::Cnpj: return find_cnpjs(text);
    case PatternKind::Email: return find_emails(text);
    case PatternKind::Telefone: return find_telephones(text);
    case PatternKind::Rg: return find_rgs(text);
    case PatternKind::Cep: return find_ceps(text);
  }
  // Reached only for a value outside the enumerators, which finds nothing.
  return {};
}

}  // namespace tolvanesk::motor
