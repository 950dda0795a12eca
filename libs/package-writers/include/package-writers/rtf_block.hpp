#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "package-writers/rtf_paragraph.hpp"

namespace varnosta::packages {

struct RtfTableCell {
  std::vector<RtfParagraph> paragraphs;
  std::int32_t right_edge = 0;  // twips
};

struct RtfTableRow {
  std::vector<RtfTableCell> cells;
};

struct RtfTable {
  std::vector<RtfTableRow> rows;
};

// One block of the document body: a paragraph or a table.
using RtfBlock = std::variant<RtfParagraph, RtfTable>;

}  // namespace varnosta::packages
