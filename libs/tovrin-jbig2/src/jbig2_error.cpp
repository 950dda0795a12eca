#include "tovrin-jbig2/jbig2_error.hpp"

namespace tovrin::jbig2 {

std::string jbig2_error_display(Jbig2ErrorKind kind, std::uint32_t /*detail*/) {
  switch (kind) {
    case Jbig2ErrorKind::Unavailable:
      return "JBIG2 decoding is not available in this build";
    case Jbig2ErrorKind::Corrupt:
      return "invalid segment data";
    case Jbig2ErrorKind::Unsupported:
      return "unsupported feature";
    case Jbig2ErrorKind::WorkLimit:
      return "a stream asks for too much decoding work";
  }
  return "invalid segment data";
}

}  // namespace tovrin::jbig2
