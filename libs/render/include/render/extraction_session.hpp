#pragma once

#include "render/extracted_page_text.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

// Page text extraction over a document's bytes, used on the caller's thread.
namespace varnosta::render {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class ExtractionSession {
 public:
  explicit ExtractionSession(SharedBytes source);

  // The text of one page at scale 1, or an English error text.
  std::expected<std::shared_ptr<const ExtractedPageText>, std::string> extract_page_text(
      std::uint32_t page_index);

 private:
  SharedBytes source_;
};

}  // namespace varnosta::render
