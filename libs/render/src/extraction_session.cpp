#include "render/extraction_session.hpp"

#include <utility>

namespace varnosta::render {

// The form of the extraction session that the text extraction's own work
// replaces: it answers that extraction is not built.
ExtractionSession::ExtractionSession(SharedBytes source) : source_(std::move(source)) {}

std::expected<std::shared_ptr<const ExtractedPageText>, std::string>
ExtractionSession::extract_page_text(std::uint32_t /*page_index*/) {
  return std::unexpected(std::string("text extraction is not available in this build"));
}

}  // namespace varnosta::render
