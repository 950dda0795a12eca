/*
 * Turns a field's stored value into the text shown for it under its number, percent, special,
 * mask, date or time format. displayed_value is the entry point: it sends date formats marked as
 * XFA through xfa_date_value and everything else through displayed_value_of_format. A value that
 * can't be read under its format comes back unchanged, so the user still sees what is stored. The
 * functions keep no state and depend only on their arguments.
 */
#include "forms/displayed_value.hpp"

#include "forms/notation.hpp"
#include "text_util.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <cmath>
#include <vector>

namespace varnosta::forms {

namespace {

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Folds A to Z only and compares other bytes exactly, so accented letters in month names must
// match in case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Recognises the two canonical shapes by length and digits alone: "2024-03-05" gives yyyy-mm-dd
// and "20240305" gives yyyymmdd. A month of 13 passes here; the caller's round trip has to judge
// the date itself. The length test comes first, so the fixed indexes stay in range.
std::optional<std::string_view> canonical_date_picture(std::string_view v) {
  auto digits = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (!is_ascii_digit(static_cast<unsigned char>(v[i]))) return false;
    }
    return true;
  };
  if (v.size() == 10 && v[4] == '-' && v[7] == '-' && digits(0, 4) && digits(5, 7) && digits(8, 10)) {
    return "yyyy-mm-dd";
  }
  if (v.size() == 8 && digits(0, 8)) return "yyyymmdd";
  return std::nullopt;
}

// The stored value may be canonical or already written in the field's picture, and the two can
// look alike. "20101112" fits yyyymmdd as well as ddmmyyyy, so a value that the picture reads and
// prints back unchanged is taken as already shown.
std::string xfa_date_value(std::string_view picture, std::string_view value, const DateNames& names) {
  const std::string_view trimmed = trim_unicode_space(value);
  bool already_shown = false;
  if (const std::optional<AfDateTime> date = parse_af_date(trimmed, picture, names)) {
    already_shown = equal_ignoring_ascii_case(format_af_date(*date, picture, names), trimmed);
  }
  const std::optional<std::string_view> canonical = canonical_date_picture(trimmed);
  if (!canonical) return std::string(value);
  const std::optional<AfDateTime> date = parse_af_date(trimmed, *canonical, names);
  // Formatting the parsed date back must reproduce the input exactly, which keeps a value the
  // parser merely tolerated from being rewritten as another date.
  if (date && format_af_date(*date, *canonical, names) == trimmed && !already_shown) {
    return format_af_date(*date, picture, names);
  }
  return std::string(value);
}

}  // namespace

// ASCII is settled first. The lower bounds skip Unicode lookups that can't succeed, as U+00AA is
// the first alphabetic character past ASCII and U+00B2 the first with a numeric value. Signs such
// as ² and ½ count through that second test.
bool is_alphanumeric(char32_t c) {
  if (is_ascii_letter(c) || is_ascii_digit(c)) return true;
  const UChar32 u = static_cast<UChar32>(c);
  if (c > 0xA9 && u_isUAlphabetic(u) != 0) return true;
  if (c > 0xB1 && u_getNumericValue(u) != U_NO_NUMERIC_VALUE) return true;
  return false;
}

// Formats the magnitude only; the sign is left to the caller, which may want a minus or
// parentheses. With 1234567.891, two decimals and style 2, the result is "1.234.567,89".
std::string format_af_number(double x, unsigned decimals, unsigned separator_style) {
  double m = std::fabs(x);
  const double scale = std::pow(10.0, static_cast<double>(decimals));
  // Rounds halves away from zero before printing, since the formatter alone works from the exact
  // binary value and sends ties to even: 2.5 without decimals becomes 3 here, not 2. The step is
  // skipped when scaling would overflow.
  if (std::isfinite(m * scale)) m = std::round(m * scale) / scale;
  const std::string fixed = fmt::format("{:.{}f}", m, decimals);
  const std::size_t point = fixed.find('.');
  const std::string_view integer = std::string_view(fixed).substr(0, point);
  const std::string_view fraction =
      point == std::string::npos ? std::string_view() : std::string_view(fixed).substr(point + 1);
  std::string_view thousands = ",";
  std::string_view mark = ".";
  switch (separator_style) {
    case 1: thousands = ""; break;
    case 2: thousands = "."; mark = ","; break;
    case 3: thousands = ""; mark = ","; break;
    case 4: thousands = "'"; break;
    default: break;
  }
  std::string out;
  for (std::size_t i = 0; i < integer.size(); ++i) {
    // A separator goes in where the number of digits left is a multiple of three, but never before
    // the first digit.
    if (i > 0 && (integer.size() - i) % 3 == 0) out.append(thousands);
    out.push_back(integer[i]);
  }
  if (!fraction.empty()) {
    out.append(mark);
    out.append(fraction);
  }
  return out;
}

// Fills the mask from the input's letters and digits and ignores the punctuation between them:
// mask "999-99" with "12 345" gives "123-45". The mask and the input must use each other up. Too
// few characters, one of the wrong kind, or a letter or digit left over gives nullopt, and callers
// then show the raw value.
std::optional<std::string> apply_special_mask(std::string_view mask, std::string_view input) {
  std::vector<std::pair<char32_t, std::string_view>> chars;
  for (std::size_t p = 0; p < input.size();) {
    const std::size_t start = p;
    const char32_t c = detail::next_char(input, p);
    // Keeps each character's original bytes beside its code point, so the output copies the input
    // without encoding it again.
    chars.emplace_back(c, input.substr(start, p - start));
  }
  std::size_t at = 0;
  std::string out;
  for (std::size_t p = 0; p < mask.size();) {
    const std::size_t start = p;
    const char32_t m = detail::next_char(mask, p);
    // Characters other than these four are literals. O and X take anything alphanumeric, while 9
    // and A are checked further below.
    if (m != '9' && m != 'A' && m != 'O' && m != 'X') {
      out.append(mask.substr(start, p - start));
      continue;
    }
    while (at < chars.size() && !is_alphanumeric(chars[at].first)) ++at;
    if (at >= chars.size()) return std::nullopt;
    const char32_t c = chars[at].first;
    if (m == '9' && !is_ascii_digit(c)) return std::nullopt;
    if (m == 'A' && !(is_ascii_letter(c) || (c > 0xA9 && u_isUAlphabetic(static_cast<UChar32>(c)) != 0))) {
      return std::nullopt;
    }
    out.append(chars[at].second);
    ++at;
  }
  for (; at < chars.size(); ++at) {
    if (is_alphanumeric(chars[at].first)) return std::nullopt;
  }
  return out;
}

bool af_formats_equal(const AfFormat& a, const AfFormat& b) { return a == b; }

bool is_date_or_time_format(const std::optional<AfFormat>& format) {
  return format && (std::holds_alternative<AfDateFormat>(*format) || std::holds_alternative<AfTimeFormat>(*format));
}

std::string displayed_value_of_format(const std::optional<AfFormat>& format, std::string_view value,
                                      const DateNames& names) {
  if (value.empty()) return {};
  if (!format) return std::string(value);
  if (const auto* number = std::get_if<AfNumberFormat>(&*format)) {
    const std::optional<double> x = read_af_number(value);
    if (!x) return std::string(value);
    std::string t = format_af_number(*x, number->decimals, number->separator_style);
    if (!number->currency.empty()) t = number->currency_before ? number->currency + t : t + number->currency;
    // The sign is added after the currency and so encloses it: -5 with "$" in front becomes
    // "-$5.00" or "($5.00)" at two decimals.
    if (*x < 0) t = (number->negative_style == 2 || number->negative_style == 3) ? "(" + t + ")" : "-" + t;
    return t;
  }
  if (const auto* percent = std::get_if<AfPercentFormat>(&*format)) {
    const std::optional<double> x = read_af_number(value);
    if (!x) return std::string(value);
    // The stored value is a fraction, so 0.256 with one decimal shows as "25.6%".
    std::string t = format_af_number(100 * *x, percent->decimals, percent->separator_style);
    if (*x < 0) t = "-" + t;
    return t + "%";
  }
  if (const auto* special = std::get_if<AfSpecialFormat>(&*format)) {
    // Codes above 3 use the mask at index 3, which keeps the index bounded.
    const std::size_t index = std::min<std::size_t>(special->code, 3);
    return apply_special_mask(af_special_masks[index], value).value_or(std::string(value));
  }
  if (const auto* mask = std::get_if<AfSpecialMask>(&*format)) {
    return apply_special_mask(mask->mask, value).value_or(std::string(value));
  }
  // Date and time formats differ here only in where the picture is kept, so one parse and format
  // step serves both.
  const std::string* picture = nullptr;
  if (const auto* date = std::get_if<AfDateFormat>(&*format)) picture = &date->picture;
  if (const auto* time = std::get_if<AfTimeFormat>(&*format)) picture = &time->picture;
  if (picture != nullptr) {
    if (const std::optional<AfDateTime> dt = parse_af_date(value, *picture, names)) {
      return format_af_date(*dt, *picture, names);
    }
  }
  return std::string(value);
}

std::string displayed_value(const FieldScripts& scripts, std::string_view value, const DateNames& names) {
  if (scripts.xfa_date && scripts.format) {
    if (const auto* date = std::get_if<AfDateFormat>(&*scripts.format)) {
      return xfa_date_value(date->picture, value, names);
    }
  }
  return displayed_value_of_format(scripts.format, value, names);
}

}  // namespace varnosta::forms
