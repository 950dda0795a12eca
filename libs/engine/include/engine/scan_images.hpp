#pragma once

#include "engine/engine_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <expected>
#include <span>
#include <string>
#include <utility>

// Scanned pages: recognised lines for a text layer, and new images in
// place of a scan's page images.
namespace varnosta::engine {

// One recognised line: the lower-left corner of its box, the vector along
// its bottom edge and the vector from its bottom to its top, in the page's
// default user space.
struct OcrLine {
  std::string text;
  std::pair<double, double> origin{};
  std::pair<double, double> baseline{};
  std::pair<double, double> height{};
};

// A new image stream for an image XObject of the document.
struct ScanImageReplacement {
  pdf::CosObjectId object;
  pdf::CosDictionary dictionary;
  pdf::SharedBytes data;
};

// Puts each replacement's stream in place of its object, in order. An
// object that is missing or is not an image stream ends the call with
// Refused "object {} is no longer an image; the scan was not changed" (the
// batch then drops the working copy with what was set before it); an empty
// list changes nothing.
std::expected<void, EngineError> replace_scan_images(pdf::CosDocument& document,
                                                     std::span<const ScanImageReplacement> items);

}  // namespace varnosta::engine
