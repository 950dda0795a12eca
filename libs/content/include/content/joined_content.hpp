#pragma once

#include "pdf/object.hpp"

#include <cstdint>
#include <utility>
#include <vector>

// A page's content streams decoded and joined into one buffer, and the
// mapping of offsets in it back to the streams.
namespace varnosta::content {

// Each stream followed by one space; part_ends[k] is the offset just after
// the space that follows stream k.
struct JoinedContent {
  pdf::ByteBuffer bytes;
  std::vector<std::uint64_t> part_ends;
};

// The streams' bytes joined as above.
JoinedContent join_content_parts(const std::vector<pdf::ByteBuffer>& parts);

// Stream k's own bytes, without its joining space.
std::pair<std::uint64_t, std::uint64_t> content_part_span(const JoinedContent& joined,
                                                          std::size_t k);
std::size_t content_part_index(const std::vector<std::uint64_t>& part_ends, std::uint64_t offset);
std::pair<std::size_t, std::size_t> content_part_range(const std::vector<std::uint64_t>& part_ends,
                                                       std::uint64_t start, std::uint64_t end);

}  // namespace varnosta::content
