/*
 * Concatenates content parts into one buffer, with a space after each, and maps between byte
 * offsets and part indexes through the recorded end positions.
 */
#include "content/joined_content.hpp"

#include <algorithm>

namespace varnosta::content {

JoinedContent join_content_parts(const std::vector<pdf::ByteBuffer>& parts) {
  JoinedContent joined;
  for (const auto& part : parts) {
    joined.bytes.insert(joined.bytes.end(), part.begin(), part.end());
    // The space keeps the last token of one part from merging with the first of the next. It is
    // counted in part_ends.
    joined.bytes.push_back(' ');
    joined.part_ends.push_back(joined.bytes.size());
  }
  return joined;
}

std::pair<std::uint64_t, std::uint64_t> content_part_span(const JoinedContent& joined,
                                                          std::size_t k) {
  const auto& ends = joined.part_ends;
  const std::uint64_t length = joined.bytes.size();
  std::uint64_t start = length;
  if (k == 0) {
    start = 0;
  } else if (k - 1 < ends.size()) {
    start = ends[k - 1];
  }
  std::uint64_t end = length;
  // Dropping one byte leaves out the separator: parts "ab" and "c" give ends 3 and 5, so k = 1
  // yields {3, 4}.
  if (k < ends.size()) end = ends[k] == 0 ? 0 : ends[k] - 1;
  if (end < start) end = start;
  return {start, end};
}

std::size_t content_part_index(const std::vector<std::uint64_t>& part_ends, std::uint64_t offset) {
  if (part_ends.empty()) return 0;
  // An offset equal to an end belongs to the next part; offsets past the last end clamp to the
  // last part.
  const auto count = static_cast<std::size_t>(
      std::upper_bound(part_ends.begin(), part_ends.end(), offset) - part_ends.begin());
  return std::min(count, part_ends.size() - 1);
}

std::pair<std::size_t, std::size_t> content_part_range(const std::vector<std::uint64_t>& part_ends,
                                                       std::uint64_t start, std::uint64_t end) {
  return {content_part_index(part_ends, start), content_part_index(part_ends, end == 0 ? 0 : end - 1)};
}

}  // namespace varnosta::content
