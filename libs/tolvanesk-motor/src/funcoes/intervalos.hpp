#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

// The page-range language of merging: "1-3, 5; 7-" picks pages of one input
// in the order written, repeats allowed.
namespace tolvanesk::motor {

enum class PageRangeErrorKind : std::uint8_t {
  NothingSelected,
  OutOfRange,
  NotANumber,
  TooManyPages,
};

struct PageRangeError {
  PageRangeErrorKind kind = PageRangeErrorKind::NothingSelected;
  std::uint64_t page = 0;     // OutOfRange: the page asked for
  std::uint64_t count = 0;    // OutOfRange: the page count; TooManyPages: the limit
  std::string item;           // NotANumber: the token as written

  // "there are no pages to print", "page 9 is out of range (1–5)", ...
  std::string text() const;
};

// The page indices (from 0) that the text selects in a document of
// `page_count` pages. At most max(100000, page_count) pages are selected; the
// count is checked before any page of an item is appended.
std::expected<std::vector<std::uint32_t>, PageRangeError> parse_page_ranges(std::string_view text,
                                                                            std::uint32_t page_count);

// One page token: "3", "+3" or "(3)"; the page index or the refusal.
std::expected<std::uint32_t, PageRangeError> parse_page_token(std::string_view token,
                                                              std::uint32_t page_count);

}  // namespace tolvanesk::motor
