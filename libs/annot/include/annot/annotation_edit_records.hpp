#pragma once

#include "annot/comment_record.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The records that the comment edits take from their callers,
// passed on unchanged by the edit runner.
namespace varnosta::annot {

// The review states, in this order.
enum class ReviewState : std::uint8_t { None, Accepted, Rejected, Cancelled, Completed };

struct ReplyOptions {
  std::optional<std::string> author;
  bool open = false;
};

struct LineEndingsRecord {
  LineEnding start = 0;
  LineEnding end = 0;
  double start_size = 1;
  double end_size = 1;
};

struct BorderColour {
  std::optional<std::array<double, 3>> colour;
  std::optional<double> width;
};

// The struck-out text and the text inserted in its place.
struct Model3dOptions {
  bool activate_on_open = false;
  std::uint32_t background = 0;
  std::uint32_t lighting = 0;
};

}  // namespace varnosta::annot
