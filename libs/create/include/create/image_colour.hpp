#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <span>

// Converting the colours of one image XObject to gray, RGB or CMYK, for the
// page colour conversion. Images that cannot be converted safely stay as
// they are (no result).
namespace varnosta::create {

enum class ColourTarget : std::uint8_t { Gray = 0, Rgb = 1, Cmyk = 2 };

// 0: no filter or only generic ones; 1: a single DCT filter; 2: anything else.
int classify_image_filters(const pdf::CosDictionary& image);

std::optional<pdf::CosStream> convert_image_colour(const pdf::CosDocument& document, const pdf::CosStream& image,
                                                   ColourTarget target);

// The Adobe marker and RGB component identifiers of a JPEG header; nothing
// when its marker structure is invalid.
struct JpegColourInfo {
  std::optional<std::uint8_t> adobe_transform;
  bool rgb_identifiers = false;
};
std::optional<JpegColourInfo> jpeg_colour_info(std::span<const std::uint8_t> jpeg);

}  // namespace varnosta::create
