#pragma once

#include <cstdint>
#include <string>

namespace tovrin::jbig2 {

enum class Jbig2ErrorKind : std::uint8_t {
  Unavailable,  // this build has no JBIG2 decoder
  Corrupt,      // the data breaks the format; the detail says where
  Unsupported,  // a valid feature that the decoder does not handle
  WorkLimit,    // the work allowance ran out
};

// An error of the JBIG2 decoder: its kind and a detail code that the
// decoder gives to tell faults of one kind apart (0 when there is none).
struct Jbig2Error {
  Jbig2ErrorKind kind = Jbig2ErrorKind::Corrupt;
  std::uint32_t detail = 0;

  friend bool operator==(const Jbig2Error&, const Jbig2Error&) = default;
};

// The error of a decoding that ran out of its work allowance.
inline constexpr Jbig2Error jbig2_work_limit_error{Jbig2ErrorKind::WorkLimit, 0};

// The error's English text: "JBIG2 decoding is not available in this
// build", "unsupported feature", "a stream asks for too much decoding work"...
std::string jbig2_error_display(Jbig2ErrorKind kind, std::uint32_t detail);
inline std::string jbig2_error_display(const Jbig2Error& error) {
  return jbig2_error_display(error.kind, error.detail);
}

}  // namespace tovrin::jbig2
