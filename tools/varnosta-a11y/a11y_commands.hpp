#pragma once

#include "pdf/document.hpp"

#include <cstddef>
#include <expected>
#include <string>

// The listings of varnosta-a11y, each the text the tool prints; a refusal
// is the tagger's own text.
namespace varnosta::a11y_tool {

// One JSON object a line per reachable indirect structure element, in walk
// order: {"id", "S", "role", "depth", "page", "parent", "mcids"}, ids as
// "N G R" (null when none).
std::string tree_listing(const pdf::CosDocument& document);

// "keys K ..." (the parent tree's keys as they stand) and "next N" (the
// first free key), or the parent tree's refusal.
std::expected<std::string, std::string> parent_tree_listing(const pdf::CosDocument& document);

// The scan of one page (from 1): "operations N", then "text START END" and
// "painted START END" lines, or the page's refusal.
std::expected<std::string, std::string> scan_listing(const pdf::CosDocument& document,
                                                     std::size_t page_number);

// One line per text object: page (from 1), MCID, size, segments,
// characters, bold, letters and tag; then "body SIZE BOLD". Or the refusal.
std::expected<std::string, std::string> measure_listing(const pdf::CosDocument& document);

// Tags the document in place: "pages N", "paragraphs N", "headings N", or
// the refusal (the document then unchanged).
std::expected<std::string, std::string> auto_tag_command(pdf::CosDocument& document);

}  // namespace varnosta::a11y_tool
