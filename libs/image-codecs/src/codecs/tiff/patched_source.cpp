/*
 * Reads the file through a set of patches: the plain bytes are copied first, then the part of each
 * patch that falls in the window is laid over them in list order. patches_overlap uses the same
 * half-open ranges to tell whether a range is affected. Range ends that would pass the 64-bit
 * maximum are held at it instead of wrapping.
 */
#include "codecs/tiff/patched_source.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace varnosta::image {

std::size_t read_patched_source(PatchedSource& source, std::span<std::uint8_t> out) {
  const std::uint64_t p = source.position;
  const std::uint64_t length = source.bytes.size();
  if (p > length) return 0;
  const std::uint64_t c = std::min<std::uint64_t>(out.size(), length - p);
  if (c != 0) std::memcpy(out.data(), source.bytes.data() + p, static_cast<std::size_t>(c));
  // The window ends with the file bytes copied, so a patch reaching past the end of the file never
  // lengthens a read.
  const std::uint64_t end = p + c;
  for (const SourcePatch& patch : source.patches) {
    const std::uint64_t size = patch.bytes.size();
    // The part of the patch inside [p, end).
    const std::uint64_t from = std::max(patch.offset, p);
    const std::uint64_t patch_end =
        patch.offset > std::numeric_limits<std::uint64_t>::max() - size ? std::numeric_limits<std::uint64_t>::max()
                                                                         : patch.offset + size;
    const std::uint64_t to = std::min(patch_end, end);
    if (from >= to) continue;
    // Reading 10 bytes at 100 with a 4-byte patch at 98 gives `from` 100 and `to` 102: patch bytes
    // 2 and 3 land on out[0] and out[1].
    std::memcpy(out.data() + (from - p), patch.bytes.data() + (from - patch.offset), static_cast<std::size_t>(to - from));
  }
  source.position = p > std::numeric_limits<std::uint64_t>::max() - c ? std::numeric_limits<std::uint64_t>::max() : end;
  return static_cast<std::size_t>(c);
}

bool patches_overlap(const PatchedSource& source, std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t end =
      offset > std::numeric_limits<std::uint64_t>::max() - length ? std::numeric_limits<std::uint64_t>::max()
                                                                   : offset + length;
  for (const SourcePatch& patch : source.patches) {
    const std::uint64_t size = patch.bytes.size();
    const std::uint64_t patch_end =
        patch.offset > std::numeric_limits<std::uint64_t>::max() - size ? std::numeric_limits<std::uint64_t>::max()
                                                                         : patch.offset + size;
    // An empty patch inside the range would pass both comparisons, hence the size test.
    if (patch.offset < end && offset < patch_end && size != 0) return true;
  }
  return false;
}

}  // namespace varnosta::image
