#pragma once

#include "pdf/object.hpp"

#include <cstdint>
#include <string>

namespace varnosta::engine {

// A file picked for a stamp, watermark, background or 3D poster: a PDF
// (one of its pages) or an image.
struct StampSource {
  std::string name;
  pdf::SharedBuffer bytes;
  std::uint64_t page_index = 0;
};

}  // namespace varnosta::engine
