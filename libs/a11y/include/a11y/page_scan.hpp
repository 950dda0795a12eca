#pragma once

#include "a11y/tagging_errors.hpp"
#include "content/content_operation.hpp"
#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string_view>
#include <vector>

// The first pass of automatic tagging over one page: the page's content
// decoded under its limits, parsed, and walked once by a state machine that
// accepts only plain text objects and simple painting. What it finds are
// the text objects that show text, to be tagged, and the painted ranges, to
// become artifacts; anything else refuses the page.
namespace varnosta::a11y {

// The limits of one automatic tagging edit.
inline constexpr std::uint64_t auto_tag_page_limit = 1000;
inline constexpr std::uint64_t page_content_byte_limit = 16777216;
inline constexpr std::size_t page_operation_limit = 100000;
inline constexpr std::uint64_t document_content_byte_limit = 134217728;
inline constexpr std::uint64_t document_operation_limit = 2000000;
inline constexpr std::size_t page_text_object_limit = 4096;

// A text object by the indexes of its BT and ET.
struct TextObjectSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const TextObjectSpan&, const TextObjectSpan&) = default;
};

// What the measurement learnt of one text object.
struct TextObjectStats {
  double size = 0;  // points
  std::uint64_t segments = 0;
  std::uint64_t characters = 0;
  bool bold = false;
  bool has_letters = false;
  friend bool operator==(const TextObjectStats&, const TextObjectStats&) = default;
};

struct PageScan {
  pdf::CosDictionary page;
  pdf::CosObjectId id;
  std::vector<content::ContentOperation> operations;
  std::vector<TextObjectSpan> text_objects;
  // First operation of a painted range -> its last.
  std::map<std::size_t, std::size_t> painted_ranges;
  pdf::CosDictionary xobjects;
  pdf::CosDictionary fonts;
  // One per text object, filled in by the measurement.
  std::vector<TextObjectStats> stats;
};

// The decoded bytes and operations of the pages scanned so far.
struct ScanTotals {
  std::uint64_t decoded_bytes = 0;
  std::uint64_t operations = 0;
};

// The refusal of the page at a 0-based index: "page N: MESSAGE".
AutoTagError page_refusal(std::size_t page_index, std::string_view message);

// Scans one page; the totals run on from page to page.
std::expected<PageScan, AutoTagError> scan_page_content(const pdf::CosDocument& document,
                                                        const content::PageEntry& page,
                                                        std::size_t page_index,
                                                        ScanTotals& totals);

}  // namespace varnosta::a11y
