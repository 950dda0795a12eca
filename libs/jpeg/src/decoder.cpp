#include "jpeg/jpeg.hpp"

namespace varnosta::jpeg {

std::expected<JpegImage, JpegError> decode_jpeg(std::span<const std::uint8_t>, const JpegLimits&, bool,
                                                std::uint8_t) {
  return std::unexpected(JpegError{JpegErrorKind::Unsupported, "this JPEG coding is not available in this build"});
}

}  // namespace varnosta::jpeg
