#pragma once

#include <cstdint>
#include <vector>

#include "package-writers/rtf_run.hpp"

namespace varnosta::packages {

enum class RtfAlignment : std::uint8_t {
  Left = 0,
  Centre = 1,
  Right = 2,
  Justified = 3,
  None = 4,
};

// A paragraph of runs with its indents and spacing in twips; a value of 0 is
// not written.
struct RtfParagraph {
  std::vector<RtfRun> runs;
  std::int32_t left_indent = 0;
  std::int32_t right_indent = 0;
  std::int32_t first_line_indent = 0;
  std::int32_t space_before = 0;
  std::int32_t space_after = 0;
  bool heading = false;
  std::uint8_t outline_level = 0;
  RtfAlignment alignment = RtfAlignment::None;
  bool right_to_left = false;  // \rtlpar: the paragraph reads right to left
};

}  // namespace varnosta::packages
