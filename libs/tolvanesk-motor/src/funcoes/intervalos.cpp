/*
 * Turns text such as "1-3, 5; 7-" into page indices counted from 0; in a document of ten pages
 * that gives 0, 1, 2, 4, 6, 7, 8, 9. The text is cut at commas and semicolons, and each page it
 * names goes through the token parser, which holds it to the page count. The first refusal ends
 * the parse, and the error value carries what its message needs.
 */
#include "funcoes/intervalos.hpp"

#include "funcoes/texto.hpp"

#include "base/checked.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace tolvanesk::motor {

std::string PageRangeError::text() const {
  switch (kind) {
    case PageRangeErrorKind::NothingSelected: return "there are no pages to print";
    case PageRangeErrorKind::OutOfRange:
      return fmt::format("page {} is out of range (1\u2013{})", page, count);
    case PageRangeErrorKind::NotANumber:
      // Dumped as JSON, the token comes out quoted and escaped; the replace handler keeps a token
      // of invalid UTF-8 from throwing here.
      return fmt::format("{} is not a page number or label",
                         nlohmann::json(item).dump(-1, ' ', false,
                                                   nlohmann::json::error_handler_t::replace));
    case PageRangeErrorKind::TooManyPages:
      return fmt::format("the range selects more than {} pages", count);
  }
  return {};
}

std::expected<std::uint32_t, PageRangeError> parse_page_token(std::string_view token,
                                                              std::uint32_t page_count) {
  std::string_view t = token;
  // One pair of parentheses comes off first, then one plus sign, so "(+3)" reads as 3 while "+(3)"
  // is refused.
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') t = t.substr(1, t.size() - 2);
  if (t.starts_with('+')) t.remove_prefix(1);
  const auto not_a_number = [&] {
    return std::unexpected(PageRangeError{PageRangeErrorKind::NotANumber, 0, 0, std::string(token)});
  };
  if (t.empty()) return not_a_number();
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return not_a_number();
    // A number too large for 64 bits is refused as not a number, while one that fits but passes
    // the page count is out of range.
    const auto times_ten = base::checked_mul<std::uint64_t>(v, 10);
    if (!times_ten) return not_a_number();
    const auto next = base::checked_add<std::uint64_t>(*times_ten, static_cast<std::uint64_t>(c - '0'));
    if (!next) return not_a_number();
    v = *next;
  }
  if (v < 1 || v > page_count) {
    return std::unexpected(PageRangeError{PageRangeErrorKind::OutOfRange, v, page_count, {}});
  }
  return static_cast<std::uint32_t>(v - 1);
}

std::expected<std::vector<std::uint32_t>, PageRangeError> parse_page_ranges(std::string_view text,
                                                                            std::uint32_t page_count) {
  const std::uint64_t limit = std::max<std::uint64_t>(100000, page_count);
  std::uint64_t count = 0;
  std::vector<std::uint32_t> pages;
  const auto too_many = [&] {
    return std::unexpected(PageRangeError{PageRangeErrorKind::TooManyPages, 0, limit, {}});
  };
  std::size_t start = 0;
  // An empty item skips the break at the loop's end, so after a trailing comma this condition
  // stops the loop: start is then one past the size.
  while (start <= text.size()) {
    const std::size_t stop = text.find_first_of(",;", start);
    const std::size_t item_end = stop == std::string_view::npos ? text.size() : stop;
    const std::string_view item = trim_white_space(text.substr(start, item_end - start));
    start = item_end + 1;
    if (item.empty()) continue;
    const std::size_t dash = item.find('-');
    if (dash != std::string_view::npos) {
      const std::string_view left = trim_white_space(item.substr(0, dash));
      const std::string_view right = trim_white_space(item.substr(dash + 1));
      std::uint32_t from = 0;
      if (!left.empty()) {
        auto p = parse_page_token(left, page_count);
        if (!p) return std::unexpected(p.error());
        from = *p;
      }
      std::uint32_t to = 0;
      if (right.empty()) {
        // Without this check page_count - 1 would wrap around at zero. In a document with pages,
        // "-" alone selects them all.
        if (page_count == 0) {
          return std::unexpected(PageRangeError{PageRangeErrorKind::NothingSelected, 0, 0, {}});
        }
        to = page_count - 1;
      } else {
        auto p = parse_page_token(right, page_count);
        if (!p) return std::unexpected(p.error());
        to = *p;
      }
      // The smaller index is taken from the larger, as both are unsigned: "5-3" has from 4 and to
      // 2, so 3 pages.
      const std::uint64_t length = (from <= to ? to - from : from - to) + std::uint64_t{1};
      count = base::saturating_add(count, length);
      if (count > limit) return too_many();
      if (from <= to) {
        for (std::uint64_t i = from; i <= to; ++i) pages.push_back(static_cast<std::uint32_t>(i));
      } else {
        // The test comes before the decrement, so the loop can reach index 0 and still end; "5-3"
        // appends 4, 3, 2.
        for (std::uint64_t i = from + std::uint64_t{1}; i-- > to;) {
          pages.push_back(static_cast<std::uint32_t>(i));
        }
      }
    } else {
      count = base::saturating_add<std::uint64_t>(count, 1);
      if (count > limit) return too_many();
      auto p = parse_page_token(item, page_count);
      if (!p) return std::unexpected(p.error());
      pages.push_back(*p);
    }
    if (stop == std::string_view::npos) break;
  }
  if (pages.empty()) {
    return std::unexpected(PageRangeError{PageRangeErrorKind::NothingSelected, 0, 0, {}});
  }
  return pages;
}

}  // namespace tolvanesk::motor
