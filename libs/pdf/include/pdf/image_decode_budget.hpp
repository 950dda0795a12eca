#pragma once

#include <cstdint>

namespace varnosta::pdf {

// The image-decoding allowance of one operation (a redaction, a page
// helper's walk), owned by the caller and lent to each image decoding call.
// Every step of image work is charged to it up front where it can be
// estimated, so that a hostile image fails before it allocates. A step that
// it cannot pay for fails with "more image decoding than one operation may
// do".
struct ImageDecodeBudget {
  // Bytes of image decoding still allowed; only goes down, never below 0.
  std::uint64_t remaining = 0;
  // How many images found the budget spent.
  std::uint64_t refused = 0;
};

}  // namespace varnosta::pdf
