#pragma once

#include "image-codecs/decoded_image.hpp"

#include <cstdint>
#include <expected>
#include <span>

// The decode_image routes of the formats under codecs/: each gives the image
// as its decoder built it; the dispatcher's tail adds resolution and
// orientation.
namespace varnosta::image {

using DecodeResult = std::expected<DecodedImage, ImageError>;

DecodeResult decode_pnm(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
DecodeResult decode_xpm(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
DecodeResult decode_pcx(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
DecodeResult decode_iff(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
DecodeResult decode_dds(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
DecodeResult decode_fits(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
DecodeResult decode_dpx(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
DecodeResult decode_cineon(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
DecodeResult decode_dicom(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
DecodeResult decode_webp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
// GIF, BMP, TGA, ICO, QOI and Radiance HDR through the general codec.
DecodeResult decode_general_codec_route(ImageFormat format, std::span<const std::uint8_t> bytes,
                                        const DecodeLimits& limits);
// Flat and deep OpenEXR.
DecodeResult decode_openexr_route(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

}  // namespace varnosta::image
