/*
 * Turns the text of a table cell into a typed value: a date if it reads as one, else a number or
 * percentage, else plain text. Dates and separators can be ambiguous, so detect_number_conventions
 * first lets the texts of the given pages vote on one convention, and the resulting flag is then
 * handed to type_cell_value for the cells. Voting and typing share parse_date_parts and
 * parse_cell_number, which know nothing of the convention and only take a text apart. The digits
 * they pass on are views into the caller's text, which must outlive them.
 */
#include "planilha/valor.hpp"

#include "planilha/tabelas.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>

namespace tolvanesk::motor::planilha {

namespace {

// Order matters for suffixes: "10 R$" also ends in "$", and matching that first would leave "10
// R", which is no number. The entries are literals, so a currency view stays valid after the
// cell's text is gone.
constexpr std::array<std::string_view, 5> currencies = {"R$", "US$", "$", "\xE2\x82\xAC", "\xC2\xA3"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An empty piece is not a number, so "12//2024" fails as a date.
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

std::size_t count_of(std::string_view s, char c) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), c)); }

// Empty pieces are kept: n separators give n + 1 pieces, and a text without any gives one piece,
// the text itself.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(separator, start);
    if (at == s.npos) {
      pieces.push_back(s.substr(start));
      return pieces;
    }
    pieces.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// The whole text must be consumed and fit 32 bits; a sign, a space or 4294967296 gives none.
std::optional<std::uint32_t> read_u32(std::string_view s) {
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The time of day of a date text as a fraction of the day; none when there
// is no time, and an error when what follows the date is not a time.
struct TimeOfDay {
  bool ok = true;
  std::optional<double> fraction;
};

// Takes the whole date text and looks only behind its first space. "25/12/2024 14:30" gives 52200
// / 86400, about 0.604. Midnight written out as 00:00 gives a fraction of 0, which is still a time
// and differs from no time at all.
TimeOfDay read_time(std::string_view t) {
  const std::size_t space = t.find(' ');
  if (space == t.npos) return {};
  const std::string_view rest = base::trim_white_space(t.substr(space + 1));
  if (rest.empty()) return {};
  const std::vector<std::string_view> fields = split(rest, ':');
  if (fields.size() != 2 && fields.size() != 3) return {false, std::nullopt};
  std::array<std::uint32_t, 3> v{};
  for (std::size_t k = 0; k < fields.size(); ++k) {
    std::string_view f = fields[k];
    if (f.starts_with('+')) f.remove_prefix(1);
    if (!all_digits(f)) return {false, std::nullopt};
    const auto n = read_u32(f);
    if (!n) return {false, std::nullopt};
    v[k] = *n;
  }
  // 24:00 and a 60th second are refused, so the fraction stays below 1 and cannot move the date to
  // the next day.
  if (v[0] > 23 || v[1] > 59 || v[2] > 59) return {false, std::nullopt};
  return {true, (v[0] * 3600.0 + v[1] * 60.0 + v[2]) / 86400.0};
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::uint32_t month_length(std::int64_t y, std::uint32_t m) {
  if (m == 2) return leap(y) ? 29 : 28;
  if (m == 4 || m == 6 || m == 9 || m == 11) return 30;
  return 31;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // The year is counted from March, so that the leap day falls at its end and needs no case of its
  // own. January and February belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Integer division truncates towards zero; the shift by 399 makes it round down for negative
  // years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 itself the sum is 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Settles which of the two leading parts is the day. A part above 12 can only be the day, whatever
// the convention; month_first decides just the rest, so 03/04/2024 is 3 April or, month-first, 4
// March.
std::optional<DateValue> read_date(std::string_view t, bool month_first) {
  const auto parts = parse_date_parts(t);
  if (!parts) return std::nullopt;
  const TimeOfDay time = read_time(t);
  // Words after the date make the whole text no date: "25/12/2024 total" ends up as text.
  if (!time.ok) return std::nullopt;
  // In the year-first form parse_date_parts has already put the day in `first`, so the convention
  // must not swap it.
  const bool iso = t.size() > 4 && t[4] == '-';
  std::uint32_t day = parts->first, month = parts->second;
  if (parts->first > 12 || iso) {
    // as read
  } else if (parts->second > 12) {
    day = parts->second, month = parts->first;
  } else if (month_first) {
    day = parts->second, month = parts->first;
  }
  const std::int32_t y = parts->year;
  // The month is checked before month_length is asked, since that answers 31 for a month that does
  // not exist.
  if (y < 1900 || y > 9999 || month < 1 || month > 12 || day < 1 || day > month_length(y, month)) return std::nullopt;
  // The serial counts from 1899-12-30, the day numbering of spreadsheets: 1970-01-01 is 25569 and
  // 25/12/2024 is 45651.
  const double serial = static_cast<double>(days_from_civil(y, month, day) - days_from_civil(1899, 12, 30));
  return DateValue{serial + time.fraction.value_or(0.0), time.fraction.has_value()};
}

// Leaves `t` untouched when there is no match, so calls can be chained with || until one succeeds.
bool strip_prefix(std::string_view& t, std::string_view p) {
  if (!t.starts_with(p)) return false;
  t.remove_prefix(p.size());
  return true;
}

bool strip_suffix(std::string_view& t, std::string_view s) {
  if (!t.ends_with(s)) return false;
  t.remove_suffix(s.size());
  return true;
}

constexpr std::string_view minus_sign = "\xE2\x88\x92";  // U+2212
constexpr std::string_view en_dash = "\xE2\x80\x93";     // U+2013

}  // namespace

// `pos` moves past a character only once it is known to be white space, so the result starts on a
// whole character.
std::string_view trim_start_unicode(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!base::is_white_space(base::decode_utf8_lossy(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

// Scans forwards, because UTF-8 is decoded from the start of a character; `keep` is the end of the
// last character that is not white space, and 0 for a blank text.
std::string_view trim_end_unicode(std::string_view text) {
  std::size_t keep = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!base::is_white_space(base::decode_utf8_lossy(text, pos))) keep = pos;
  }
  return text.substr(0, keep);
}

// "1.234" qualifies; "1234.567" and "12.5" do not. Groups between the first and the last separator
// are not looked at; type_cell_value checks those itself.
bool looks_like_grouping(std::string_view digits, char separator) {
  const std::size_t first = digits.find(separator);
  const std::size_t last = digits.rfind(separator);
  if (first == digits.npos) return false;
  return first >= 1 && first <= 3 && digits.size() - last - 1 == 3;
}

// Peels signs, currency and percent off both ends until only digits and separators remain. What
// the separators mean is left open for the caller to decide.
std::optional<ParsedNumberText> parse_cell_number(std::string_view text) {
  ParsedNumberText out;
  std::string_view t = base::trim_white_space(text);
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    t = base::trim_white_space(t.substr(1, t.size() - 2));
    out.negative = true;
  }
  // Two rounds accept the sign and the currency in either order: "-R$ 5" is done in the first,
  // while "R$ -5" needs the second for its sign.
  for (int round = 0; round < 2; ++round) {
    if (strip_prefix(t, "-") || strip_prefix(t, minus_sign) || strip_prefix(t, en_dash)) {
      out.negative = !out.negative;
      t = trim_start_unicode(t);
    } else if (strip_prefix(t, "+")) {
      t = trim_start_unicode(t);
    }
    if (!out.currency) {
      for (const std::string_view c : currencies) {
        if (strip_prefix(t, c)) {
          out.currency = c;
          t = trim_start_unicode(t);
          break;
        }
      }
    }
  }
  // Suffixes come off in a fixed order from the right: percent, then sign or letter, then
  // currency. So "100 R$ D" is read, but "100 D R$" is not a number.
  if (strip_suffix(t, "%")) {
    out.percent = true;
    t = trim_end_unicode(t);
  }
  if (!t.empty() && (strip_suffix(t, "-") || strip_suffix(t, minus_sign))) {
    out.negative = !out.negative;
    // A final D negates the amount and a final C leaves it as it is; both need a space in front.
    t = trim_end_unicode(t);
  } else if (t.size() >= 2 && (strip_suffix(t, " D") || strip_suffix(t, " d"))) {
    out.negative = !out.negative;
    t = trim_end_unicode(t);
  } else if (t.size() >= 2 && (strip_suffix(t, " C") || strip_suffix(t, " c"))) {
    t = trim_end_unicode(t);
  }
  if (!out.currency) {
    for (const std::string_view c : currencies) {
      if (strip_suffix(t, c)) {
        out.currency = c;
        t = trim_end_unicode(t);
        break;
      }
    }
  }
  // With a digit at both ends, ".5" and "5," are not numbers.
  if (t.empty() || !is_digit(t.front()) || !is_digit(t.back())) return std::nullopt;
  if (!std::all_of(t.begin(), t.end(), [](char c) { return is_digit(c) || c == ',' || c == '.'; })) {
    return std::nullopt;
  }
  out.digits = t;
  return out;
}

// Only the text before the first space is read, and ranges such as month 1 to 12 are left to
// read_date. The first separator found splits the date, so a mixed "25/12-2024" gives two pieces
// and fails.
std::optional<DateParts> parse_date_parts(std::string_view text) {
  const std::string_view date = text.substr(0, text.find(' '));
  const std::size_t at = date.find_first_of("-./");
  if (at == date.npos) return std::nullopt;
  const char separator = date[at];
  const std::vector<std::string_view> pieces = split(date, separator);
  if (pieces.size() != 3 || !std::all_of(pieces.begin(), pieces.end(), all_digits)) return std::nullopt;
  DateParts out;
  if (separator == '-' && pieces[0].size() == 4) {
    if (pieces[1].size() > 2 || pieces[2].size() > 2) return std::nullopt;
    out.year = static_cast<std::int32_t>(*read_u32(pieces[0]));
    // `first` receives the day and `second` the month, the order of a day-first date.
    out.first = *read_u32(pieces[2]);
    out.second = *read_u32(pieces[1]);
    return out;
  }
  // The limit of two digits keeps a grouped number such as "1.234.567" from passing as a date.
  if (pieces[0].size() > 2 || pieces[1].size() > 2) return std::nullopt;
  const std::uint32_t year = *read_u32(pieces[2]);
  if (pieces[2].size() == 4) {
    out.year = static_cast<std::int32_t>(year);
  } else if (pieces[2].size() == 2 && separator != '.') {
    // Two-digit years pivot at 70: 69 is 2069 and 70 is 1970.
    out.year = static_cast<std::int32_t>(year < 70 ? 2000 + year : 1900 + year);
  } else {
    return std::nullopt;
  }
  out.first = *read_u32(pieces[0]);
  out.second = *read_u32(pieces[1]);
  return out;
}

CellValue type_cell_value(std::string_view text, bool month_first) {
  const std::string_view t = base::trim_white_space(text);
  if (t.empty()) return EmptyValue{};
  // Dates go first: "25.12.2024" also passes parse_cell_number, and the group check below would
  // then make it text.
  if (auto date = read_date(t, month_first)) return *date;
  const TextValue as_text{std::string(t)};
  const auto parsed = parse_cell_number(t);
  if (!parsed) return as_text;
  const std::string_view d = parsed->digits;
  const std::size_t dots = count_of(d, '.'), commas = count_of(d, ',');
  std::optional<char> decimal, group;
  if (dots > 0 && commas > 0) {
    // With both signs present the one further right is the decimal sign: "1.234,56" has a decimal
    // comma.
    decimal = d.rfind('.') > d.rfind(',') ? '.' : ',';
    group = *decimal == '.' ? ',' : '.';
  } else if (dots + commas > 1) {
    // A sign that occurs more than once can only separate groups, as in "1.234.567".
    group = dots > 0 ? '.' : ',';
  } else if (dots + commas == 1) {
    const char sep = dots > 0 ? '.' : ',';
    // A lone sign before exactly three digits is ambiguous, so the convention decides: "1.234" is
    // 1234 day-first and 1.234 month-first. "12.5" does not look grouped and is a decimal either
    // way.
    if (looks_like_grouping(d, sep) && ((sep == '.' && !month_first) || (sep == ',' && month_first))) {
      group = sep;
    } else {
      decimal = sep;
      group = sep == '.' ? ',' : '.';
    }
  }
  std::string_view integer = d, fraction;
  if (decimal) {
    const std::size_t at = d.rfind(*decimal);
    integer = d.substr(0, at);
    fraction = d.substr(at + 1);
    if (fraction.find_first_of(".,") != fraction.npos) return as_text;
  }
  std::string integer_digits;
  bool grouped = false;
  if (group) {
    const std::vector<std::string_view> pieces = split(integer, *group);
    if (pieces.size() >= 2) {
      if (pieces[0].empty() || pieces[0].size() > 3) return as_text;
      for (std::size_t k = 1; k < pieces.size(); ++k) {
        // Inner and last groups need three characters, so "12.34.567" stays text.
        if (pieces[k].size() != 3) return as_text;
      }
      grouped = true;
    }
    for (const std::string_view p : pieces) integer_digits.append(p);
  } else {
    integer_digits = integer;
  }
  // "1.2,3,4" gets past the group check, as its piece "2,3" is three characters long; the second
  // comma is caught here.
  if (decimal && integer.find(*decimal) != integer.npos) return as_text;
  if (integer_digits.find_first_of(".,") != std::string::npos) return as_text;
  // A double is sure to keep 15 significant decimal digits; longer numbers stay text so that no
  // digit is lost.
  if (integer_digits.size() + fraction.size() > 15) return as_text;
  // Codes such as "007" stay text to keep their zeros. "0,5" has a single integer digit and is a
  // number, and so is "05%".
  if (integer_digits.size() >= 2 && integer_digits.front() == '0' && !parsed->currency && !parsed->percent) {
    return as_text;
  }
  std::string number = integer_digits.empty() ? "0" : integer_digits;
  number += '.';
  number += fraction.empty() ? std::string_view("0") : fraction;
  // The exponent makes the division by 100 part of the parse, so the value is rounded once:
  // "12.5e-2" is 0.125.
  if (parsed->percent) number += "e-2";
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return as_text;
  if (parsed->negative) value = -value;
  NumberValue n;
  n.value = value;
  n.currency = parsed->currency;
  n.decimals = static_cast<std::uint8_t>(std::min<std::size_t>(fraction.size(), 255));
  // Besides numbers already grouped, currencies and amounts such as 1234,56 get thousands
  // separators; a bare 2024 does not.
  n.grouping = grouped || parsed->currency.has_value() ||
               (fraction.size() == 2 && !parsed->percent && integer_digits.size() >= 4);
  if (parsed->percent) return PercentageValue{n};
  return n;
}

// Counts characters, not bytes: "€ 5" counts 3 although it takes 5 bytes.
TypedCell make_typed_cell(CellValue value, std::string_view text, bool bold) {
  std::uint64_t chars = 0;
  for (std::size_t pos = 0; pos < text.size(); ++chars) base::decode_utf8_lossy(text, pos);
  return TypedCell{std::move(value), chars, bold};
}

namespace {

// Casts at most one vote, and none when the text fits both conventions.
void vote(std::string_view text, int& month_first, int& day_first) {
  const std::string_view t = base::trim_white_space(text);
  if (const auto parts = parse_date_parts(t)) {
    // A date votes only if exactly one of its two parts is above 12; 03/04/2024 says nothing.
    if (parts->first < 13 && parts->second >= 13) ++month_first;
    if (parts->first >= 13 && parts->second < 13) ++day_first;
    // Without this return the two dots of "12.25.2024" would go on to count as grouping and vote
    // day-first.
    return;
  }
  const auto parsed = parse_cell_number(t);
  if (!parsed) return;
  const std::string_view d = parsed->digits;
  const std::size_t dots = count_of(d, '.'), commas = count_of(d, ',');
  if (dots > 0 && commas > 0) {
    ++(d.rfind('.') > d.rfind(',') ? month_first : day_first);
  } else if (dots > 1) {
    ++day_first;
  } else if (dots == 1) {
    // "12.5" shows a decimal point, but "1.234" could be either and is passed over.
    if (!looks_like_grouping(d, '.')) ++month_first;
  } else if (commas > 1) {
    ++month_first;
  } else if (commas == 1) {
    if (!looks_like_grouping(d, ',')) ++day_first;
  }
}

}  // namespace

bool detect_number_conventions(std::span<const PageTables> pages) {
  // Each text weighs the same, whether it comes from a table or from the lines around it.
  int month_first = 0, day_first = 0;
  for (const PageTables& page : pages) {
    for (const DetectedTable& table : page.tables) {
      for (const auto& row : table.rows) {
        for (const TableCell& cell : row) vote(cell.text, month_first, day_first);
      }
    }
    for (const ChunkLine& line : page.text_lines) {
      for (const TextChunk& chunk : line.chunks) vote(chunk.text, month_first, day_first);
    }
  }
  return month_first > day_first;
}

}  // namespace tolvanesk::motor::planilha
