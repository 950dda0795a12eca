#pragma once

#include "pdf/object.hpp"

#include <cstdint>
#include <span>

namespace varnosta::pdf {

// new_flate_stream for a run of streams whose data often repeats, as one
// mark placed on many pages of a size: the compressed form of the last data
// is kept, and a stream of the same data takes a copy of it.
class FlateStreamMaker {
 public:
  CosStream make(CosDictionary dict, std::span<const std::uint8_t> data);

 private:
  ByteBuffer data_;
  ByteBuffer compressed_;
  bool made_ = false;
};

}  // namespace varnosta::pdf
