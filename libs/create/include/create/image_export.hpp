#pragma once

#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

// One image XObject as an ordinary image file: JPEG data handed out
// unchanged where that is faithful, everything else as 8-bit RGB or RGBA
// PNG. The document is never changed.
namespace varnosta::create {

struct ExportedImage {
  std::string format;  // "jpg" or "png"
  std::vector<std::uint8_t> bytes;
};

std::expected<ExportedImage, std::string> extract_image(const pdf::CosDocument& document,
                                                        const pdf::CosStream& image,
                                                        pdf::DecodeBudget& budget);
// The image as a page draws it: a stencil mask (ImageMask) as the pixels
// it paints in `paint` (red, green, blue) over clear ones; any other image
// as extract_image gives it.
std::expected<ExportedImage, std::string> extract_image_as_drawn(const pdf::CosDocument& document,
                                                                 const pdf::CosStream& image, pdf::DecodeBudget& budget,
                                                                 const std::array<std::uint8_t, 3>& paint);
// "not an image" unless the object is a stream with Subtype /Image.
std::expected<ExportedImage, std::string> extract_image_by_id(const pdf::CosDocument& document,
                                                              pdf::CosObjectId id,
                                                              pdf::DecodeBudget& budget);

// A mask brought to the image's size, bilinear on pixel centres.
std::vector<std::uint8_t> resample_mask(const std::vector<std::uint8_t>& mask, std::uint32_t mask_width,
                                        std::uint32_t mask_height, std::uint32_t width, std::uint32_t height);

}  // namespace varnosta::create
