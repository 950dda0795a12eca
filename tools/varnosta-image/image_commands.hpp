#pragma once

#include "image-codecs/decoded_image.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace varnosta::image_tool {

// The image as Netpbm, as djpeg and pngtopam write it: P5 or P6 with maxval
// 255 or 65535, P7 for alpha and CMYK. Lab becomes RGB; float samples are
// written as PFM (gray or RGB, alpha dropped).
std::vector<std::uint8_t> to_netpbm(const image::DecodedImage& image);

// What the image carries besides its pixels, one item a line.
std::string describe_image(const image::DecodedImage& image);

// `varnosta-image ARGS...` (without the program name): answers the exit
// status, 0 or 2 (with the error's display text on stderr).
int run_image_tool(const std::vector<std::string>& args);

// The usage text, one command a line.
const char* image_tool_usage();

}  // namespace varnosta::image_tool
