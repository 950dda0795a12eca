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

// The 8-bit samples of an image, c components a pixel, rows without
// padding, through generic filters or one DCT filter; none when they can't
// be read safely.
std::optional<pdf::ByteBuffer> read_image_samples(const pdf::CosDocument& document, const pdf::CosStream& image,
                                                  int c);
// One RGB pixel appended in the goal's components (1 grey, 3 RGB, 4 CMYK),
// as the conversion turns RGB images.
void append_rgb_pixel(pdf::ByteBuffer& out, std::uint8_t r, std::uint8_t g, std::uint8_t b, int goal);
// The image stream of converted samples (goal components: 1 grey, 3 RGB,
// 4 CMYK, 8 bits each): the image's dictionary with the new space, JPEG
// again for a DCT image turned grey or RGB, else Flate.
std::optional<pdf::CosStream> converted_image_stream(const pdf::CosDictionary& image, std::int64_t width,
                                                     std::int64_t height, int goal, pdf::ByteBuffer samples);

// The Adobe marker and RGB component identifiers of a JPEG header; nothing
// when its marker structure is invalid.
struct JpegColourInfo {
  std::optional<std::uint8_t> adobe_transform;
  bool rgb_identifiers = false;
};
std::optional<JpegColourInfo> jpeg_colour_info(std::span<const std::uint8_t> jpeg);

}  // namespace varnosta::create
