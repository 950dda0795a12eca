#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Whether an image the document already holds is the very picture of an
// image file, so that a paste or an import uses it again instead of adding
// a second copy.
namespace varnosta::engine {

struct ExportedImageFile {
  std::string extension;  // "jp2", "jpg" or "png"
  std::vector<std::uint8_t> bytes;
};

// The image XObject as an image file: JPEG 2000 data as stored, anything
// else as the image export gives it, under the document's whole decode
// allowance.
std::expected<ExportedImageFile, std::string> export_image_xobject(const pdf::CosDocument& document,
                                                                   pdf::CosObjectId id);

// True only when the object, under that very generation, is an image
// XObject that holds exactly the file's picture. Never fails: any doubt
// answers false.
bool image_xobject_matches_file(const pdf::CosDocument& document, std::uint32_t number, std::uint16_t generation,
                                std::span<const std::uint8_t> file);

// The first image of the document's added items, in their order, that
// holds exactly the picture.
std::optional<pdf::CosObjectId> find_added_image_with_picture(const pdf::CosDocument& document,
                                                              std::span<const std::uint8_t> picture);

}  // namespace varnosta::engine
