/*
 * Refuses each call to the OpenEXR decode route with an unsupported error, reading neither
 * argument.
 */
#include "codecs/codec_routes.hpp"
namespace varnosta::image {
DecodeResult decode_openexr_route(std::span<const std::uint8_t>, const DecodeLimits&) { return std::unexpected(image_error_unsupported(ImageFormat::OpenExr, "decoding is not available in this build")); }
}
