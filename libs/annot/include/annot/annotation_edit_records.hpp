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

// A restyle of an existing comment: any of its colour, opacity, line or
// border width, and line endings (one for a callout's arrow, two for a
// line's or connected lines' start and end).
struct CommentStyle {
  std::optional<std::array<double, 3>> colour;
  std::optional<double> opacity;
  std::optional<double> width;
  std::optional<std::vector<LineEnding>> endings;
};

}  // namespace varnosta::annot
