/*
 * Turns dates between written text and the form year-month-day, as steered by patterns of y, m and
 * d runs. Both directions split the pattern with the same tokenizer, so a run means the same when
 * writing and when reading. XFA pictures such as "date{DD.MM.YYYY}" are first reduced to such a
 * pattern. The stricter entry points build on a round trip: a date counts only if writing it again
 * gives back the text, or reading the written text gives back the date. Nothing is shared between
 * calls; failure is an empty optional or, when writing, the value unchanged.
 */
#include "xfa/data_dates.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>

namespace varnosta::xfa {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_run_letter(char c) {
  const char l = lower(c);
  return l == 'y' || l == 'm' || l == 'd';
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An unsigned 32-bit decimal: an optional "+", then digits only.
std::optional<std::uint32_t> read_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

}  // namespace

// Splits a pattern into runs of one letter, lower-cased and joined whatever their case, and single
// literal characters: "DD.mm.yyyy" gives "dd", ".", "mm", ".", "yyyy". Callers tell the two apart
// by the first character of a token.
std::vector<std::string> tokenize_date_pattern(std::string_view pattern) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (is_run_letter(c)) {
      std::size_t j = i;
      while (j < pattern.size() && lower(pattern[j]) == lower(c)) ++j;
      tokens.emplace_back(j - i, lower(c));
      i = j;
      continue;
    }
    // A non-ASCII character stays whole.
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(c);
    // The lead byte gives the UTF-8 length; the clamp below keeps a sequence cut off at the end of
    // the pattern inside it.
    if (lead >= 0xC0) n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    n = std::min(n, pattern.size() - i);
    tokens.emplace_back(pattern.substr(i, n));
    i += n;
  }
  return tokens;
}

// 0 is Sunday, and the result indexes weekday_names. January and February count with the year
// before, so that a leap day falls at the end of its year. For 2024-01-01, y is 2023 and the sum
// 2023 + 505 - 20 + 5 + 0 + 1 = 2514, which leaves 1, Monday. A month out of range gets offset 0
// instead of reading past the table.
int day_of_week(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  static constexpr int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const int offset = month >= 1 && month <= 12 ? offsets[month - 1] : 0;
  const std::int64_t y = month < 3 ? std::int64_t{year} - 1 : std::int64_t{year};
  const std::int64_t sum = y + y / 4 - y / 100 + y / 400 + offset + std::int64_t{day};
  const std::int64_t r = sum % 7;
  // The sum can be negative: year 0, month 1, day 0 gives -1, which becomes 6.
  return static_cast<int>(r < 0 ? r + 7 : r);
}

std::optional<std::string> format_iso_date(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  if (month < 1 || month > 12) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

// Gives the index of the first name that starts the text, and how many bytes it took, so the
// caller can move on. Abbreviated compares only the first three bytes of each name, and shorter
// names are passed over.
std::optional<std::pair<std::size_t, std::size_t>> match_name_prefix(std::string_view text,
                                                                     std::span<const char* const> names,
                                                                     bool abbreviated) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string_view name = names[i];
    if (abbreviated) {
      if (name.size() < 3) continue;
      name = name.substr(0, 3);
    }
    if (text.size() >= name.size() && equal_ascii_case(text.substr(0, name.size()), name)) {
      return std::pair(i, name.size());
    }
  }
  return std::nullopt;
}

// Expects three unsigned numbers joined by "-". With "d.m.yy", "2024-03-05" becomes "5.3.24".
std::string format_date_with_picture(std::string_view value, std::string_view pattern) {
  const std::string unchanged(value);
  const std::string_view trimmed = base::trim_white_space(value);
  const std::size_t first = trimmed.find('-');
  if (first == std::string_view::npos) return unchanged;
  const std::size_t second = trimmed.find('-', first + 1);
  if (second == std::string_view::npos) return unchanged;
  const auto year = read_u32(trimmed.substr(0, first));
  const auto month = read_u32(trimmed.substr(first + 1, second - first - 1));
  const auto day = read_u32(trimmed.substr(second + 1));
  if (!year || !month || !day) return unchanged;
  std::string out;
  for (const std::string& t : tokenize_date_pattern(pattern)) {
    if (t == "d") {
      out += fmt::format("{}", *day);
    } else if (t == "dd") {
      out += fmt::format("{:02}", *day);
    } else if (t == "ddd" || t == "dddd") {
      const std::string_view name = weekday_names[day_of_week(*year, *month, *day)];
      out += t == "ddd" ? name.substr(0, 3) : name;
    } else if (t == "m") {
      out += fmt::format("{}", *month);
    } else if (t == "mm") {
      out += fmt::format("{:02}", *month);
    } else if (t == "mmm" || t == "mmmm") {
      // The month is an index into the name table here, so it must be in range first; the numeric
      // tokens write it as it stands.
      if (*month < 1 || *month > 12) return unchanged;
      const std::string_view name = month_names[*month - 1];
      out += t == "mmm" ? name.substr(0, 3) : name;
    } else if (t == "yy") {
      out += fmt::format("{:02}", *year % 100);
    } else if (t == "yyyy") {
      out += fmt::format("{:04}", *year);
    } else if (is_run_letter(t.front())) {
      // A run of a length not handled above, such as "yyy", gives up the whole result rather than
      // writing half a date.
      return unchanged;
    } else {
      out += t;
    }
  }
  return out;
}

// Walks the tokens with one position, `at`, which never passes the end of the text, so the substr
// calls cannot throw. The whole text must be used up, and year, month and day must each have been
// read.
std::optional<std::string> parse_date_with_pattern(std::string_view value, std::string_view pattern) {
  const std::string_view v = base::trim_white_space(value);
  const std::vector<std::string> tokens = tokenize_date_pattern(pattern);
  if (tokens.empty()) return std::nullopt;
  std::size_t at = 0;
  std::optional<std::uint32_t> year, month, day;
  std::optional<int> weekday;
  // Takes up to n digits; at the end of the text fewer will do, so "dd" reads a final "5".
  // parse_date_exact is what turns such a value down.
  const auto take_fixed = [&](std::size_t n) -> std::optional<std::uint32_t> {
    const std::string_view piece = v.substr(at, std::min(n, v.size() - at));
    if (!all_digits(piece)) return std::nullopt;
    at += piece.size();
    return read_u32(piece);
  };
  const auto take_short = [&]() -> std::optional<std::uint32_t> {
    std::size_t n = 0;
    while (n < 2 && at + n < v.size() && v[at + n] >= '0' && v[at + n] <= '9') ++n;
    if (n == 0) return std::nullopt;
    const auto r = read_u32(v.substr(at, n));
    at += n;
    return r;
  };
  for (const std::string& t : tokens) {
    std::optional<std::uint32_t> n;
    if (t == "d" || t == "m") {
      n = take_short();
      if (!n) return std::nullopt;
      (t == "d" ? day : month) = n;
    } else if (t == "dd" || t == "mm" || t == "yy" || t == "yyyy") {
      n = take_fixed(t.size());
      if (!n) return std::nullopt;
      if (t == "dd") day = n;
      else if (t == "mm") month = n;
      else if (t == "yy") year = *n < 30 ? 2000 + *n : 1900 + *n;
      else year = n;
    } else if (t == "mmm" || t == "mmmm" || t == "ddd" || t == "dddd") {
      const bool months = t[0] == 'm';
      const auto names = months ? std::span<const char* const>(month_names) : std::span<const char* const>(weekday_names);
      const auto match = match_name_prefix(v.substr(at), names, t.size() == 3);
      if (!match) return std::nullopt;
      at += match->second;
      if (months) month = static_cast<std::uint32_t>(match->first + 1);
      else weekday = static_cast<int>(match->first);
    } else if (is_run_letter(t.front())) {
      return std::nullopt;
    } else {
      if (v.substr(at, t.size()) != t) return std::nullopt;
      at += t.size();
    }
  }
  if (at != v.size() || !year || !month || !day) return std::nullopt;
  // A weekday in the text must agree with the date: "Tuesday" before 2024-01-01, a Monday, fails.
  // day_of_week copes with any month, so this may run before the range check.
  if (weekday && *weekday != day_of_week(*year, *month, *day)) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return format_iso_date(*year, *month, *day);
}

// A picture without "{" or "(" names no category and passes; otherwise the word before the bracket
// must be "date" in any case, so "num{...}" fails.
bool is_date_picture(std::string_view picture) {
  const std::string_view p = base::trim_white_space(picture);
  const std::size_t open = p.find_first_of("{(");
  if (open == std::string_view::npos) return true;
  return equal_ascii_case(base::trim_white_space(p.substr(0, open)), "date");
}

std::optional<std::string> normalise_date_picture(std::string_view picture) {
  std::string_view p = picture;
  // Without a closing brace the text is kept whole, and the "{" then fails the character check
  // below.
  if (const std::size_t open = p.find('{'); open != std::string_view::npos) {
    if (const std::size_t close = p.find('}', open + 1); close != std::string_view::npos) {
      p = p.substr(open + 1, close - open - 1);
    }
  }
  p = base::trim_white_space(p);
  if (p.empty()) return std::nullopt;
  std::string out;
  out.reserve(p.size());
  for (const char c : p) {
    if (std::string_view("YMDEJ-/., :").find(c) == std::string_view::npos) return std::nullopt;
    // E letters stand for the weekday, which the patterns here write as a run of three or four d:
    // "EEEE, D.M.YYYY" becomes "dddd, d.m.yyyy".
    out += c == 'E' ? 'd' : lower(c);
  }
  return out;
}

std::optional<std::string> parse_date_exact(std::string_view value, std::string_view pattern) {
  auto iso = parse_date_with_pattern(value, pattern);
  if (!iso) return std::nullopt;
  const std::string written = format_date_with_picture(*iso, pattern);
  // With "dd.mm.yyyy", "05.03.24" reads as year 24 but is written back as "05.03.0024", so it is
  // refused. Case is ignored because names are matched that way too.
  if (!equal_ascii_case(written, base::trim_white_space(value))) return std::nullopt;
  return iso;
}

// The order of the pictures decides ambiguous values: "03/04/2024" is read by the first picture
// that fits.
std::optional<std::string> reformat_date_value(const std::vector<std::string>& pictures, std::string_view value,
                                               std::string_view output_picture) {
  for (const std::string& picture : pictures) {
    if (!is_date_picture(picture)) continue;
    const auto pattern = normalise_date_picture(picture);
    if (!pattern) continue;
    const auto iso = parse_date_exact(value, *pattern);
    if (!iso) continue;
    std::string text = format_date_with_picture(*iso, output_picture);
    // Guards against an output picture that loses part of the date. 1925 written with "yy" is
    // "25", which reads back as 2025, so the result is dropped.
    if (parse_date_with_pattern(text, output_picture) != iso) continue;
    return text;
  }
  return std::nullopt;
}

namespace {

// The first of the pictures that is a date picture with a year, a month and
// a day, normalised.
std::optional<std::string> full_date_picture(std::initializer_list<const std::optional<std::string>*> pictures) {
  for (const std::optional<std::string>* picture : pictures) {
    if (!*picture || !is_date_picture(**picture)) continue;
    const auto pattern = normalise_date_picture(**picture);
    if (!pattern) continue;
    const std::vector<std::string> tokens = tokenize_date_pattern(*pattern);
    const auto has = [&](std::initializer_list<std::string_view> wanted) {
      return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& t) {
        return std::find(wanted.begin(), wanted.end(), t) != wanted.end();
      });
    };
    // Only numeric months and days count: a pattern with "mmmm" or "dddd" alone in their place is
    // passed over.
    if (has({"yyyy", "yy"}) && has({"mm", "m"}) && has({"dd", "d"})) return pattern;
  }
  return std::nullopt;
}

}  // namespace

// The bind picture goes first; the format picture is used only when the bind picture is absent or
// not a full date.
std::optional<std::string> date_picture_of_field(const FieldNode& field) {
  return full_date_picture({&field.bind_picture, &field.format_picture});
}

// Looks at the bind picture alone, with no fallback to the format picture.
std::optional<std::string> date_data_picture_of_field(const FieldNode& field) {
  return full_date_picture({&field.bind_picture});
}

}  // namespace varnosta::xfa
