// An eraser path drawn from the input's first 40 bytes across the drawings
// of a fuzzed document (see annot_edit_input.hpp).
#include "annot/comment_edits.hpp"
#include "annot_edit_input.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace varnosta;

// Bytes 0 to 2 choose the eraser's reach, page and annotation index, the pairs after them its
// points, and what follows the 40-byte head is opened as the document.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  constexpr std::size_t path_bytes = 40;
  const std::size_t head = size < path_bytes ? size : path_bytes;
  auto opened = annot_fuzz::open_fuzzed(data + head, size - head);
  if (!opened) return 0;
  pdf::CosDocument d = std::move(*opened);
  std::vector<annot::Point> path;
  // With a full head, i runs from 3 to 37, which gives 18 points; a head under 5 bytes gives an
  // empty path.
  for (std::size_t i = 3; i + 1 < head; i += 2) path.emplace_back(annot_fuzz::coordinate(data[i]), annot_fuzz::coordinate(data[i + 1]));
  const double reach = head > 0 ? (data[0] == 0 ? 0.0 : data[0] / 16.0) : 1.0;
  const std::uint64_t page = head > 1 ? data[1] % 2 : 0;
  const std::uint64_t index = head > 2 ? data[2] % 8 : 0;
  const annot::NewAnnotationMeta meta{"0f0e0d0c-0b0a-4908-8706-050403020100", std::nullopt};
  (void)annot::erase_ink(d, page, index, path, reach, meta);
  return 0;
}
