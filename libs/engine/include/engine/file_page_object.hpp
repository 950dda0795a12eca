#pragma once

#include "engine/engine_error.hpp"
#include "engine/stamp_source.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace varnosta::engine {

// The object a picked file became in the edited document, with its size in
// the object's own units (points for a page), and what a picture leaves out
// of its file (create::InsertedImage::notes), for the batch's notices.
struct StampObject {
  pdf::CosObjectId object;
  double width = 0;
  double height = 0;
  bool is_image = false;
  std::vector<std::string> notes;
};

// Where "%PDF-" must begin for a picked file to be read as a PDF.
inline constexpr std::size_t stamp_pdf_header_window = 1024;

// An image file becomes an image object; one page of a PDF a form object
// that draws the page upright from the origin, with its resources and
// optional content copied over. On failure the document may hold objects
// already copied: the caller's batch discards it.
std::expected<StampObject, EngineError> file_page_as_form_object(pdf::CosDocument& document,
                                                                 const StampSource& source);

}  // namespace varnosta::engine
