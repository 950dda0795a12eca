#pragma once

#include "tovrin-syntax/syntax_bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovrin::syntax {

// Where one buffer (a file, or the decoded data of an object stream) holds
// the keyword "endstream" (followed by a byte that ends it) and where an
// object header ("N G obj") could begin, found in one pass. Stream reads
// search it instead of the bytes, and the rebuild scan bounds its reads with
// it, so damaged files cost one pass instead of one per object.
class BufferIndex {
 public:
  explicit BufferIndex(ByteView buffer);

  // Whether `view` lies inside the indexed buffer.
  bool covers(ByteView view) const;
  // The first "endstream" at or after `offset` within `view` (offsets count
  // from the view's start), or nothing.
  std::optional<std::size_t> find_endstream(ByteView view, std::size_t offset) const;
  // The start of the first possible header after buffer offset `offset`, or
  // the buffer's size.
  std::size_t next_header_after(std::size_t offset) const;
  std::size_t offset_of(ByteView view) const;
  std::size_t header_count() const { return headers_.size(); }

 private:
  ByteView buffer_;
  std::vector<std::uint64_t> endstreams_;
  std::vector<std::uint64_t> headers_;
};

}  // namespace tovrin::syntax
