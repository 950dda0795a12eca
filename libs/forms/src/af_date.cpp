/*
 * Reads typed dates and times by an AF picture such as "dd.mm.yyyy", and writes them by one. For
 * reading, parse_af_date first has normalise_names replace month and weekday names, in the
 * caller's language or English, by full English ones; read_with_picture then cuts the text into
 * number tokens and a month name and deals them out to the picture's fields from left to right.
 * format_af_date walks the picture once and writes a value for each run of a field letter. The
 * English name table is constant and serves as the fallback for both names and reading.
 */
#include "forms/af_date.hpp"

#include "base/text_replace.hpp"

#include "text_util.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace varnosta::forms {

namespace {

// Weekdays start with Sunday, to match the index af_weekday returns; a table passed by a caller
// needs the same order.
constexpr DateNames english_names{
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}};

// Counted in bytes. Above this the names are left as typed, which bounds the work of comparing
// every position with every candidate.
constexpr std::size_t longest_normalised_text = 1024;
constexpr std::size_t longest_name_chars = 32;

// Letters that take a number when reading. The "t" of am and pm is not among them, since that mark
// is looked for in the typed text itself.
bool is_field_letter(char c) {
  return c == 'y' || c == 'm' || c == 'd' || c == 'H' || c == 'h' || c == 'M' || c == 's';
}

std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t p = 0; p < text.size();) out.push_back(detail::next_char(text, p));
  return out;
}

bool is_letter(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)) != 0; }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
// Wider than is_ascii_digit: digits of other scripts count as neighbours of a name, while number
// tokens are made of ASCII digits alone.
bool is_digit(char32_t c) { return is_ascii_digit(c) || u_isdigit(static_cast<UChar32>(c)) != 0; }

std::string lower_text(std::string_view text) {
  std::string out;
  for (std::size_t p = 0; p < text.size();) {
    detail::append_char(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(detail::next_char(text, p)))));
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The longer run must go first: replacing "ddd" first would turn "dddd" into " d", a day field
// that asks for a number. The space keeps the fields on both sides apart.
std::string without_weekday_fields(std::string_view picture) {
  return base::replace_all(base::replace_all(picture, "dddd", " "), "ddd", " ");
}

// --- Normalising month and weekday names -----------------------------------

struct NameCandidate {
  // Kept per character, not joined, so that the size counts characters and entry k can be compared
  // with the typed character k places on, even where folding leaves an empty text.
  std::vector<std::string> folded;  // one folded text per character
  std::string_view replacement;     // the full English name
  bool month = false;
};

std::vector<std::string> folded_chars(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t p = 0; p < text.size();) out.push_back(fold_case_char(detail::next_char(text, p)));
  return out;
}

// Adds a name both with and without its full stop. `replacement` is kept as a view, so it must
// outlive the candidates; the English table does.
void add_candidate(std::vector<NameCandidate>& out, std::string_view name, std::string_view replacement,
                   bool month) {
  if (name.empty()) return;
  auto add = [&](std::string_view form) {
    if (form.empty() || detail::char_count(form) > longest_name_chars) return;
    out.push_back(NameCandidate{folded_chars(form), replacement, month});
  };
  add(name);
  if (name.back() == '.') {
    add(name.substr(0, name.size() - 1));
  } else {
    // A typed abbreviation often carries its full stop ("Mar."): the stop
    // belongs to the name and goes with it.
    add(std::string(name) + ".");
  }
}

std::vector<NameCandidate> name_candidates(const DateNames& names) {
  std::vector<NameCandidate> out;
  for (const DateNames* list : {&names, &english_names}) {
    for (std::size_t i = 0; i < 12; ++i) {
      add_candidate(out, list->full_months[i], english_names.full_months[i], true);
      add_candidate(out, list->short_months[i], english_names.full_months[i], true);
    }
    for (std::size_t i = 0; i < 7; ++i) {
      add_candidate(out, list->full_weekdays[i], english_names.full_weekdays[i], false);
      add_candidate(out, list->short_weekdays[i], english_names.full_weekdays[i], false);
    }
  }
  // Longest first, so that "March" is tried before "Mar" and no rest "ch" is left over. The sort
  // is stable, which keeps the caller's names ahead of English ones of equal length.
  std::stable_sort(out.begin(), out.end(), [](const NameCandidate& a, const NameCandidate& b) {
    return a.folded.size() > b.folded.size();
  });
  return out;
}

struct PictureKinds {
  bool month_name = false;
  bool weekday_name = false;
};

// Three or more of the same letter stand for a name: "mmm" for a month, "ddd" for a weekday;
// shorter runs are numbers.
PictureKinds picture_kinds(std::string_view picture) {
  PictureKinds kinds;
  for (std::size_t i = 0; i < picture.size();) {
    std::size_t j = i;
    while (j < picture.size() && picture[j] == picture[i]) ++j;
    if (j - i >= 3 && picture[i] == 'm') kinds.month_name = true;
    if (j - i >= 3 && picture[i] == 'd') kinds.weekday_name = true;
    i = j;
  }
  return kinds;
}

// Replaces every whole name by its full English form and copies the rest, so "12Mar2024" becomes
// "12 March 2024". Comparison is on folded characters, so case does not matter.
std::string normalise_names(std::string_view text, std::string_view picture, const DateNames& names) {
  if (text.size() > longest_normalised_text) return std::string(text);
  const std::vector<char32_t> chars = chars_of(text);
  std::vector<std::string> folded;
  folded.reserve(chars.size());
  for (char32_t c : chars) folded.push_back(fold_case_char(c));
  const std::vector<NameCandidate> candidates = name_candidates(names);
  const PictureKinds kinds = picture_kinds(picture);

  std::string out;
  std::size_t i = 0;
  while (i < chars.size()) {
    const NameCandidate* found = nullptr;
    for (const NameCandidate& candidate : candidates) {
      const std::size_t n = candidate.folded.size();
      if (i + n > chars.size()) continue;
      // Shorter candidates cannot win any more; those of the same length are still looked at, as a
      // month and a weekday may share a spelling.
      if (found != nullptr && n < found->folded.size()) break;
      bool equal = true;
      for (std::size_t k = 0; k < n && equal; ++k) equal = folded[i + k] == candidate.folded[k];
      if (!equal) continue;
      const char32_t first = chars[i];
      const char32_t last = chars[i + n - 1];
      // A name must not begin or end inside a longer word, or the "mar" of "market" would become a
      // month. The digit test below does the same for names that end in a digit.
      if (is_letter(first) && i > 0 && is_letter(chars[i - 1])) continue;
      if (i + n < chars.size()) {
        const char32_t after = chars[i + n];
        if (is_letter(last) && is_letter(after)) continue;
        if (is_digit(last) && is_digit(after)) continue;
      }
      if (found == nullptr) {
        found = &candidate;
      } else if (found->month != candidate.month) {
        // Both a month and a weekday: the picture's name fields decide.
        const bool prefer_month = kinds.month_name || !kinds.weekday_name;
        // For a caller whose short Tuesday is "mar.", that text is also English March with its
        // stop. A picture with "mmm" makes it March, one with only "ddd" makes it Tuesday, and one
        // with neither makes it a month.
        if (candidate.month == prefer_month) found = &candidate;
      }
    }
    if (found == nullptr) {
      detail::append_char(out, chars[i]);
      ++i;
      continue;
    }
    const std::size_t n = found->folded.size();
    // A replaced name may have lost the full stop that parted it from its neighbour: "Mar.x" must
    // not become "Marchx", which no month matches.
    if (i > 0 && (is_letter(chars[i - 1]) || is_digit(chars[i - 1]))) out.push_back(' ');
    out.append(found->replacement);
    if (i + n < chars.size() && (is_letter(chars[i + n]) || is_digit(chars[i + n]))) out.push_back(' ');
    i += n;
  }
  return out;
}

// --- Reading by a picture ---------------------------------------------------

enum class FieldGroup : std::uint8_t { Date, Time, Literal };

// One field of a picture. `width` is the exact digit count where the picture fixes one, and
// `adjacent` says that the next field follows with nothing between, as in "ddmm".
struct PictureField {
  char letter = 0;  // y m d H M s, or 0 for a literal number
  std::uint32_t literal = 0;
  std::size_t width = 0;  // 0: open
  bool adjacent = false;
  FieldGroup group = FieldGroup::Date;
};

std::vector<PictureField> picture_fields(std::string_view picture) {
  const std::string p = without_weekday_fields(picture);
  std::vector<PictureField> fields;
  for (std::size_t i = 0; i < p.size();) {
    const char c = p[i];
    std::size_t j = i;
    if (c >= '0' && c <= '9') {
      while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
      PictureField field;
      field.group = FieldGroup::Literal;
      std::uint64_t value = 0;
      // The cap keeps a long row of digits from overflowing; the next line then brings the value
      // into 32 bits.
      for (std::size_t k = i; k < j; ++k) value = std::min<std::uint64_t>(value * 10 + (p[k] - '0'), 1ull << 40);
      field.literal = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFull));
      fields.push_back(field);
      i = j;
      continue;
    }
    if (!is_field_letter(c)) {
      ++i;
      continue;
    }
    // H and h form one run and become the same field, since the am or pm mark in the typed text
    // settles the half of the day.
    const bool hour = c == 'H' || c == 'h';
    while (j < p.size() && (p[j] == c || (hour && (p[j] == 'H' || p[j] == 'h')))) ++j;
    PictureField field;
    field.letter = hour ? 'H' : c;
    const std::size_t run = j - i;
    if (c == 'y') {
      // Two or four letters fix the width of a year; for the other fields two letters do. A width
      // of 0 accepts any number of digits.
      field.width = run == 2 ? 2 : (run == 4 ? 4 : 0);
    } else {
      field.width = run == 2 ? 2 : 0;
    }
    field.adjacent = j < p.size() && is_field_letter(p[j]);
    field.group = (c == 'y' || c == 'm' || c == 'd') ? FieldGroup::Date : FieldGroup::Time;
    fields.push_back(field);
    i = j;
  }
  return fields;
}

// The text must hold digits only. Testing after every digit keeps the 64-bit sum from overflowing;
// leading zeros do no harm.
std::optional<std::uint32_t> read_u32(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_token_letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const UChar32 u = static_cast<UChar32>(c);
  return u_isUAlphabetic(u) != 0 || u_getNumericValue(u) != U_NO_NUMERIC_VALUE;
}

// Accepts a lone "a" or "p" only behind a digit, with or without space: "3 p" is afternoon, while
// the final p of "sep" is not.
bool ends_with_mark(std::string_view lower, char mark) {
  const std::string_view t = detail::trim_space(lower);
  if (t.empty() || t.back() != mark) return false;
  const std::string_view rest = t.substr(0, t.size() - 1);
  // A digit directly before, or a digit and white space.
  std::size_t end = rest.size();
  while (end > 0 && (rest[end - 1] == ' ' || rest[end - 1] == '\t' || rest[end - 1] == '\n' ||
                     rest[end - 1] == '\r' || rest[end - 1] == '\f' || rest[end - 1] == '\v')) {
    --end;
  }
  return end > 0 && rest[end - 1] >= '0' && rest[end - 1] <= '9';
}

// `token` must be in lower case already. Three letters or more may begin a full name, so "mar"
// gives 3, while short names must match whole, less their full stop.
std::optional<int> month_of_token(std::string_view token, const DateNames& names) {
  const std::size_t n = detail::char_count(token);
  for (std::size_t i = 0; i < 12; ++i) {
    if (n >= 3 && starts_with(lower_text(names.full_months[i]), token)) return static_cast<int>(i) + 1;
  }
  for (std::size_t i = 0; i < 12; ++i) {
    std::string_view short_name = names.short_months[i];
    if (!short_name.empty() && short_name.back() == '.') short_name.remove_suffix(1);
    if (!short_name.empty() && lower_text(short_name) == token) return static_cast<int>(i) + 1;
  }
  // Needed even with a caller's own names, since normalise_names has put English ones into the
  // text.
  for (std::size_t i = 0; i < 12; ++i) {
    if (n >= 3 && starts_with(lower_text(english_names.full_months[i]), token)) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

bool leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int month_length(std::int64_t year, int month) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return leap_year(year) ? 29 : 28;
    default: return 31;
  }
}

// Deals the typed tokens out to the picture's fields in order, and answers none if a date part is
// missing, a token is left over or a value is out of range. Separators are not compared:
// "5/3/2024" fits "dd.mm.yyyy".
std::optional<AfDateTime> read_with_picture(std::string_view typed, std::string_view picture,
                                            const DateNames& names) {
  const std::string_view trimmed = detail::trim_space(typed);
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = lower_text(trimmed);
  const bool pm = lower.find("pm") != std::string::npos || ends_with_mark(lower, 'p');
  const bool am = lower.find("am") != std::string::npos || ends_with_mark(lower, 'a');

  std::vector<std::string> tokens;
  std::optional<int> month_name;
  {
    const std::vector<char32_t> chars = chars_of(lower);
    std::size_t i = 0;
    while (i < chars.size()) {
      if (is_ascii_digit(chars[i])) {
        std::string run;
        while (i < chars.size() && is_ascii_digit(chars[i])) run.push_back(static_cast<char>(chars[i++]));
        tokens.push_back(std::move(run));
      } else if (is_token_letter(chars[i])) {
        std::string run;
        while (i < chars.size() && !is_ascii_digit(chars[i]) && is_token_letter(chars[i])) {
          detail::append_char(run, chars[i++]);
        }
        // Words that are no month, such as weekdays and am or pm, are dropped here. Of several
        // month names the last one counts.
        if (const std::optional<int> m = month_of_token(run, names)) month_name = m;
      } else {
        ++i;
      }
    }
  }

  const std::vector<PictureField> fields = picture_fields(picture);
  // Parts the picture does not ask for keep these values. The year 2000 is a leap year, so 29
  // February passes under "dd.mm".
  std::int64_t year = 2000;
  std::int64_t month = 1;
  std::int64_t day = 1;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  bool has_date_field = false;

  std::size_t next = 0;
  bool splitting = false;
  auto takes_token = [&](const PictureField& f) {
    if (f.letter == 'm') return !month_name.has_value();
    return f.letter != 0;
  };
  for (std::size_t fi = 0; fi < fields.size(); ++fi) {
    const PictureField& field = fields[fi];
    if (field.group == FieldGroup::Literal) {
      if (next < tokens.size()) {
        const std::optional<std::uint32_t> v = read_u32(tokens[next]);
        // A number written in the picture may be typed or left out. With "dd.mm.20yy", the 20 of
        // "05.03.20 24" is stepped over, while "05.03.2024" leaves 2024 for the year field.
        if (v && *v == field.literal) ++next;
      }
      splitting = false;
      continue;
    }
    if (field.group == FieldGroup::Date) has_date_field = true;
    if (field.letter == 'm' && month_name) {
      // A month typed as a name uses up no number token, wherever it stands in the text.
      month = *month_name;
      splitting = false;
      continue;
    }
    if (next >= tokens.size()) {
      if (field.letter == 'd' || field.letter == 'y' || field.letter == 'm') return std::nullopt;
      continue;  // H, M and s are 0
    }
    std::string token = tokens[next];
    bool split_now = false;
    // Digits typed without separators are cut by width. For "ddmmyyyy", "05032024" is one token
    // for three fields: 05 is cut off and 032024 stays, then 03, and 2024 is left for the year.
    if (field.width > 0 && field.adjacent && token.size() > field.width) {
      if (splitting) {
        split_now = true;
      } else {
        std::size_t to_fill = 0;
        for (std::size_t k = fi; k < fields.size(); ++k) {
          if (fields[k].group == field.group && takes_token(fields[k])) ++to_fill;
        }
        const std::size_t remaining = tokens.size() - next;
        const std::size_t next_width = fi + 1 < fields.size() ? fields[fi + 1].width : 0;
        // Cutting starts only if there are fewer tokens than fields of this group still to fill,
        // and if enough digits remain for the next field.
        split_now = remaining < to_fill && token.size() - field.width >= next_width;
      }
    }
    if (split_now) {
      // The rest goes back into the same slot and `next` stays, so the following field reads on
      // from there.
      tokens[next] = token.substr(field.width);
      token.resize(field.width);
      splitting = true;
    } else {
      // The last piece of a cut token must fit its field exactly: "050320245" leaves 20245 for
      // "yyyy" and is refused.
      if (splitting && field.width != 0 && token.size() != field.width) return std::nullopt;
      splitting = false;
      ++next;
    }
    const std::optional<std::uint32_t> value = read_u32(token);
    if (!value) return std::nullopt;
    switch (field.letter) {
      case 'y': {
        std::int64_t y = *value;
        // Small years get a century: 49 becomes 2049, 50 becomes 1950, and 100 and above stay as
        // typed.
        if (y < 50) {
          y += 2000;
        } else if (y < 100) {
          y += 1900;
        }
        if (y > 2147483647) return std::nullopt;
        year = y;
        break;
      }
      case 'm': month = *value; break;
      case 'd': day = *value; break;
      case 'H': hour = *value; break;
      case 'M': minute = *value; break;
      case 's': second = *value; break;
      default: break;
    }
  }
  // Every number typed must have found a field: "3/5/2024" does not fit "mm/dd".
  if (next < tokens.size()) return std::nullopt;
  // 3 pm becomes 15 and 12 pm stays 12, while 12 am becomes 0. An hour such as 15 with pm is left
  // as it is.
  if (pm && hour < 12) hour += 12;
  if (am && hour == 12) hour = 0;
  if (has_date_field) {
    // The month is tested first because month_length gives 31 for any number it does not know.
    if (month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > month_length(year, static_cast<int>(month))) return std::nullopt;
  }
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return AfDateTime{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                    static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(hour),
                    static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second)};
}

}  // namespace

const DateNames& english_date_names() { return english_names; }
const DateNames& shared_date_names() { return english_names; }

// Returns 0 for Sunday to 6 for Saturday. January and February count with the year before, so that
// a leap day comes last; for 1 January 2000 the sum is 1999 + 499 - 19 + 4 + 0 + 1 = 2484, which
// leaves 6, a Saturday.
int af_weekday(std::int32_t year, int month, int day) {
  static constexpr int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  std::int64_t y = year;
  if (month < 3) y -= 1;
  const int m = std::clamp(month, 1, 12);
  // C++ division rounds towards zero, so years below zero need rounding down here and a remainder
  // brought back into 0 to 6 at the end.
  auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  const std::int64_t sum = y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) + offsets[m - 1] + day;
  return static_cast<int>(((sum % 7) + 7) % 7);
}

std::string fold_case_char(char32_t c) {
  std::string out;
  if (c == U'I' || c == U'\u0130' || c == U'\u0131') return "i";
  if (c == U'\u03C2') {
    detail::append_char(out, U'\u03C3');
    return out;
  }
  const UChar32 lower = u_tolower(static_cast<UChar32>(c));
  if (lower != 0x0307) detail::append_char(out, static_cast<char32_t>(lower));
  return out;
}

// Each run of one letter is a field, and its length picks the form: for 5 March 2024, "d" gives 5,
// "dd" 05, "ddd" the short weekday and "dddd" the full one. Other characters are copied. There is
// no escape, so a field letter inside a word of the picture is replaced too.
std::string format_af_date(const AfDateTime& value, std::string_view picture, const DateNames& names) {
  std::string out;
  // Midnight and noon both show as 12, and 13 shows as 1.
  const int hour12 = value.hour % 12 == 0 ? 12 : value.hour % 12;
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    std::size_t j = i;
    while (j < picture.size() && picture[j] == c) ++j;
    const std::size_t run = j - i;
    auto number = [&](int v, bool two) { out += two ? fmt::format("{:02}", v) : fmt::format("{}", v); };
    switch (c) {
      case 'd':
        if (run <= 2) {
          number(value.day, run == 2);
        } else {
          const int w = af_weekday(value.year, value.month, value.day);
          out += run == 3 ? names.short_weekdays[static_cast<std::size_t>(w)] : names.full_weekdays[static_cast<std::size_t>(w)];
        }
        break;
      case 'm':
        // A month outside 1 to 12 is written as a number even where a name is asked for, as it
        // would index past the name lists.
        if (run <= 2 || value.month < 1 || value.month > 12) {
          number(value.month, run == 2);
        } else {
          const std::size_t m = static_cast<std::size_t>(value.month - 1);
          out += run == 3 ? names.short_months[m] : names.full_months[m];
        }
        break;
      case 'y':
        if (run <= 3) {
          // Adding 100 keeps the two digits positive for years below zero: -1 gives 99.
          out += fmt::format("{:02}", ((value.year % 100) + 100) % 100);
        } else {
          out += fmt::format("{:04}", value.year);
        }
        break;
      case 'H': number(value.hour, run == 2); break;
      case 'h': number(hour12, run == 2); break;
      case 'M': number(value.minute, run == 2); break;
      case 's': number(value.second, run == 2); break;
      case 't':
        if (run == 2) {
          out += value.hour < 12 ? "am" : "pm";
        } else {
          out += value.hour < 12 ? "a" : "p";
        }
        break;
      default: out.append(picture.substr(i, run)); break;
    }
    i = j;
  }
  return out;
}

// Tries the picture as given, then once more without its weekday fields. Those fields take no
// number in either try; what changes is how a name that is both month and weekday is read. Under
// "ddd, dd.mm.yyyy", with "mar." as the caller's Tuesday, "mar. 5 2024" first lacks a number, then
// reads as 5 March 2024.
std::optional<AfDateTime> parse_af_date(std::string_view text, std::string_view picture, const DateNames& names) {
  if (std::optional<AfDateTime> result = read_with_picture(normalise_names(text, picture, names), picture, names)) {
    return result;
  }
  const std::string changed = without_weekday_fields(picture);
  // With no weekday field to remove, a second try would give the same answer.
  if (changed == picture) return std::nullopt;
  return read_with_picture(normalise_names(text, changed, names), changed, names);
}

}  // namespace varnosta::forms
