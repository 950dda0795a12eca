/*
 * Turns a codec error into a message, using the fields that its kind fills.
 */
#include "stream-codecs/stream_codec_error.hpp"

namespace varnosta::codecs {

std::string StreamCodecError::text() const {
  switch (kind) {
    case StreamCodecErrorKind::Corrupt: {
      std::string out(filter);
      out += ": corrupt data: ";
      out += message;
      return out;
    }
    case StreamCodecErrorKind::OutputLimit:
      return "decoded output exceeds the limit of " + std::to_string(limit) + " bytes";
    case StreamCodecErrorKind::Unsupported:
      return "unsupported filter: " + message;
    case StreamCodecErrorKind::Budget:
      return "more image decoding than one operation may do";
  }
  // Reached only if kind holds none of the listed values; with no default label, compilers can
  // warn when a new kind is not handled.
  return {};
}

std::string fmt_stream_codec_error(const StreamCodecError& error) { return error.text(); }

}  // namespace varnosta::codecs
