#pragma once

#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace varnosta::engine {

// One comment of the document as the session summarises it after a commit.
struct CommentSummary {
  std::uint64_t page = 0;
  pdf::CosObjectId id;
  std::string subtype;
  std::array<double, 4> rect{};
  std::optional<std::string> author;
  std::optional<std::string> contents;
  std::optional<pdf::CosObjectId> in_reply_to;
  friend bool operator==(const CommentSummary&, const CommentSummary&) = default;
};

// The six Info keys, in the order the summary keeps them.
inline constexpr std::array<const char*, 6> info_keys = {"Title",   "Author",  "Subject",
                                                         "Keywords", "Creator", "Producer"};

}  // namespace varnosta::engine
