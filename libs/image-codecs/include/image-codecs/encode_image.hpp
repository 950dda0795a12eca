#pragma once

#include "image-codecs/decoded_image.hpp"
#include "image-codecs/image_format.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::image {

struct EncodeOptions {
  bool chroma_subsampling = true;  // JPEG: 4:2:0 for RGB
  bool interlaced = false;         // PNG: Adam7
  bool embed_icc = true;
  bool keep_metadata = true;  // Exif, resolution, XMP and PNG text properties
  // 0 baseline, standard tables; 1 baseline, optimized tables unless
  // subsampled; 2 progressive in 4 scans, optimized tables.
  std::uint8_t jpeg_mode = 0;
  std::uint8_t stereo_mode = 2;      // PNG sTER mode 0 or 1; 2 writes none
  std::uint8_t png_compression = 2;  // 0 none, 1 fast, 2 balanced, 3 high
  std::uint8_t jpeg_quality = 92;    // 0 counts as 1, above 100 as 100
};

// Writes the image as a PNG or JPEG file in memory.
std::expected<std::vector<std::uint8_t>, ImageError> encode_image(const DecodedImage& image, ImageFormat format,
                                                                  const EncodeOptions& options);

// The PNG encoder, with the layout and sample type the file gets.
std::expected<std::vector<std::uint8_t>, ImageError> encode_png(const DecodedImage& image, SampleType sample_type,
                                                                ChannelLayout layout, const EncodeOptions& options);

// The packet without its DocumentAncestors and TextLayers elements, which can
// make it too large for one JPEG segment.
std::string trim_xmp_for_jpeg(std::string_view xmp);

}  // namespace varnosta::image
