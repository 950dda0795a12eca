#pragma once

#include "organize/organize_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Page labels: the catalog's PageLabels number tree read into a flat list of
// ranges and written back, the label of any page, and the edit "Number
// pages". Every refusal of labels begins "Page labels could not be
// processed: ".
namespace varnosta::organize {

enum class PageLabelStyle : std::uint8_t {
  Decimal = 0,       // D
  UpperRoman = 1,    // R
  LowerRoman = 2,    // r
  UpperLetters = 3,  // A
  LowerLetters = 4,  // a
  NoNumber = 5,      // no /S: the prefix alone
};

// One range of pages that share a numbering, from `start` up to the page
// before the next range's start.
struct PageLabelRange {
  std::string prefix;       // UTF-8, at most 1024 bytes
  std::uint64_t start = 0;  // the range's first page, from 0
  std::uint32_t first = 1;  // the number of that page (/St)
  PageLabelStyle style = PageLabelStyle::Decimal;

  friend bool operator==(const PageLabelRange&, const PageLabelRange&) = default;
};

// Plain page numbers 1, 2, 3 ...
inline const PageLabelRange default_label_range{};

// The fixed limits of reading and writing.
inline constexpr std::uint64_t label_entries_budget = 200000;
inline constexpr std::uint64_t label_ranges_limit = 199999;
inline constexpr std::uint64_t label_prefix_budget = 4194304;
inline constexpr std::uint64_t label_text_limit = 1024;
inline constexpr std::uint64_t label_raw_prefix_limit = 2050;
inline constexpr std::uint64_t label_tree_depth_limit = 32;
inline constexpr std::uint64_t label_reference_chain_limit = 32;

// The ranges sorted by start, each start once (the one read last); empty
// without labels. Ranges past the last page stay.
OrganizeResult<std::vector<PageLabelRange>> read_page_labels(const pdf::CosDocument& document);

// Replaces the labels by the ranges (in any order) as a new flat tree; an
// empty list removes PageLabels. Nothing changes unless every check passes.
OrganizeResult<void> write_page_labels(pdf::CosDocument& document,
                                       std::span<const PageLabelRange> ranges);

// After `count` pages were inserted at `position`, the ranges from that
// position on move with the pages they label, which keep their labels; the
// new pages continue the range before them (the first range, which stays
// at page 0, when they come first). Labels that can't be read stay as they
// are.
OrganizeResult<void> shift_labels_for_inserted_pages(pdf::CosDocument& document,
                                                     std::uint64_t position, std::uint64_t count);

// The label of a page of the range, and its number.
OrganizeResult<std::string> label_for_page(const PageLabelRange& range, std::uint64_t page);
OrganizeResult<std::uint32_t> page_number_in_range(const PageLabelRange& range, std::uint64_t page);

// Appends the range unless it only continues the list's last one; the
// caller's prefix budget goes down by its prefix.
OrganizeResult<void> push_label_range(std::vector<PageLabelRange>& list,
                                      std::uint64_t& prefix_budget, const PageLabelRange& range);

// Whether the range's labels can be formed in a document of that many pages.
bool range_labels_fit(const PageLabelRange& range, std::uint64_t page_count);

// Checks that no label of the sorted ranges is longer than 1024 bytes and
// no number passes 32 bits, without forming every label.
OrganizeResult<void> check_label_lengths(std::span<const PageLabelRange> ranges,
                                         std::uint64_t page_count);

// "Number pages": pages first_page to last_page (inclusive) take the style,
// prefix and numbering from `first_number` (0 counts as 1); every other page
// keeps its label.
OrganizeResult<void> set_page_labels(pdf::CosDocument& document, std::uint64_t first_page,
                                     std::uint64_t last_page, PageLabelStyle style,
                                     const std::string& prefix, std::uint32_t first_number);

}  // namespace varnosta::organize
