/*
 * Fills in the text of a page mark for one page and cuts text into lines. mark_text_for_page looks
 * for tokens between << and >> and hands the inside of each to placeholder, which compares it with
 * a fixed set of page and date forms and passes Bates tokens on to bates_stamp. A token that
 * placeholder does not know stays in the output as it was written. No state is kept between calls:
 * page, count, Bates number and date come from the caller.
 */
#include "edit/page_mark_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace varnosta::edit {

namespace {

constexpr std::array<const char*, 12> month_names = {"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};

// The token is cut at each '#', and the fields count by position: 1 is the digit count, 3 the
// prefix, 4 the suffix; field 2 is not read. "Bates Number#4#1#A-#-X" with number 42 gives
// "A-0042-X".
std::string bates_stamp(std::string_view token, std::uint64_t number) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t hash = token.find('#', start);
    fields.push_back(token.substr(start, hash == std::string_view::npos ? std::string_view::npos : hash - start));
    if (hash == std::string_view::npos) break;
    start = hash + 1;
  }
  // Six digits stay when the count is missing, empty, not all digits or too large for 64 bits. One
  // leading '+' is allowed, so "+8" reads as 8.
  std::uint64_t digits = 6;
  if (fields.size() > 1) {
    std::string_view count = fields[1];
    if (!count.empty() && count.front() == '+') count.remove_prefix(1);
    std::uint64_t value = 0;
    if (!count.empty() && std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), value);
      if (ec == std::errc() && end == count.data() + count.size()) digits = value;
    }
  }
  // The width is a minimum, not a cut: 0 becomes 1, 40 becomes 15, and a number with more digits
  // than the width is printed whole.
  digits = std::clamp<std::uint64_t>(digits, 1, 15);
  const std::string_view prefix = fields.size() > 3 ? fields[3] : std::string_view{};
  const std::string_view suffix = fields.size() > 4 ? fields[4] : std::string_view{};
  return fmt::format("{}{:0{}}{}", prefix, number, digits, suffix);
}

std::optional<std::string> placeholder(std::string_view token, std::uint32_t page, std::uint64_t count,
                                       std::uint64_t bates, const MarkDate& date) {
  const std::int64_t year = date.year;
  // The second modulo keeps a negative year in 0 to 99: -5 gives 95, while 2024 gives 24.
  const std::int64_t yy = ((year % 100) + 100) % 100;
  const std::uint32_t m = date.month, d = date.day;
  if (token == "1") return fmt::format("{}", page);
  if (token == "n") return fmt::format("{}", count);
  if (token == "1/n") return fmt::format("{}/{}", page, count);
  if (token == "1 of n") return fmt::format("{} of {}", page, count);
  if (token == "Page 1") return fmt::format("Page {}", page);
  if (token == "Page 1 of n") return fmt::format("Page {} of {}", page, count);
  if (token == "m/d") return fmt::format("{}/{}", m, d);
  if (token == "m/d/yy") return fmt::format("{}/{}/{:02}", m, d, yy);
  if (token == "d/m/yy") return fmt::format("{}/{}/{:02}", d, m, yy);
  if (token == "d.m.yy") return fmt::format("{}.{}.{:02}", d, m, yy);
  if (token == "m/d/yyyy") return fmt::format("{}/{}/{}", m, d, year);
  if (token == "d/m/yyyy") return fmt::format("{}/{}/{}", d, m, year);
  if (token == "yyyy/m/d") return fmt::format("{}/{}/{}", year, m, d);
  if (token == "d.m.yyyy") return fmt::format("{}.{}.{}", d, m, year);
  if (token == "mm/dd/yy") return fmt::format("{:02}/{:02}/{:02}", m, d, yy);
  if (token == "dd.mm.yy") return fmt::format("{:02}.{:02}.{:02}", d, m, yy);
  if (token == "mm/dd/yyyy") return fmt::format("{:02}/{:02}/{}", m, d, year);
  if (token == "dd/mm/yyyy") return fmt::format("{:02}/{:02}/{}", d, m, year);
  if (token == "dd.mm.yyyy") return fmt::format("{:02}.{:02}.{}", d, m, year);
  if (token == "yyyy-mm-dd") return fmt::format("{}-{:02}-{:02}", year, m, d);
  if (token == "yyyy/mm/dd") return fmt::format("{}/{:02}/{:02}", year, m, d);
  if (token == "mmmm d, yyyy") {
    // Keeps the index inside the table: month 0 reads as January and 13 as December. The numeric
    // forms print the month as given.
    const std::uint32_t index = std::clamp<std::uint32_t>(m, 1, 12) - 1;
    return fmt::format("{} {}, {}", month_names[index], d, year);
  }
  if (token.starts_with("Bates Number")) return bates_stamp(token, bates);
  return std::nullopt;
}

}  // namespace

std::string mark_text_for_page(std::string_view text, std::uint32_t page_number, std::uint64_t page_count,
                               std::uint64_t bates_number, const MarkDate& date) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find("<<", pos);
    if (open == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const std::size_t close = text.find(">>", open + 2);
    if (close == std::string_view::npos) {
      // Without a closing >> the rest of the text, from the << on, is copied unchanged after the
      // loop.
      pos = open;
      break;
    }
    if (auto value = placeholder(text.substr(open + 2, close - open - 2), page_number, page_count, bates_number,
                                 date)) {
      out += *value;
      pos = close + 2;
    } else {
      // Just one '<' is given out, so that a token starting at the next byte is still found: on
      // page 3, "<<<1>>" becomes "<3".
      out.push_back('<');
      pos = open + 1;
    }
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

// A line feed at the very end adds no empty last line, but empty lines in between stay:
// "a\r\n\nb\n" gives "a", "" and "b". Empty text gives no lines.
std::vector<std::string> split_mark_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    std::size_t end = feed;
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = feed + 1;
  }
  return lines;
}

}  // namespace varnosta::edit
