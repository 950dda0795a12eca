#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace varnosta::redact {

// A pending redaction mark: the index of its page (from 0) and its areas,
// each as two corners in the page's user space.
struct RedactionMark {
  std::uint64_t page_index = 0;
  std::vector<std::array<double, 4>> areas;
};

// The categories of hidden information, 0 to 8.
enum class HiddenInfoCategory : std::uint8_t {
  Metadata = 0,
  Attachments = 1,
  Scripts = 2,
  Bookmarks = 3,
  Comments = 4,
  FormFields = 5,
  HiddenText = 6,
  HiddenLayers = 7,
  DeletedContent = 8,
};

}  // namespace varnosta::redact
