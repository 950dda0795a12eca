#pragma once

#include <cstdint>
#include <string>

namespace tovrin::jbig2 {

// The group of a decoder failure; the detail code tells the kinds of one
// group apart (UnexpectedEnd and Unsupported have one kind each).
enum class Jbig2ErrorKind : std::uint8_t {
  UnexpectedEnd = 0,
  Header = 1,
  Segment = 2,
  Huffman = 3,
  Region = 4,
  Template = 5,
  Symbol = 6,
  Limit = 7,
  Unsupported = 8,
};

// An error of the JBIG2 decoder: its group and the kind within the group.
struct Jbig2Error {
  Jbig2ErrorKind kind = Jbig2ErrorKind::UnexpectedEnd;
  std::uint8_t detail = 0;

  friend bool operator==(const Jbig2Error&, const Jbig2Error&) = default;
};

// The error of a decoding that ran out of its work allowance.
inline constexpr Jbig2Error jbig2_work_limit_error{Jbig2ErrorKind::Limit, 8};

// The error's English text: "unexpected end of input", "unsupported
// feature", "a stream asks for too much decoding work"...
std::string jbig2_error_display(Jbig2ErrorKind kind, std::uint8_t detail);
inline std::string jbig2_error_display(const Jbig2Error& error) {
  return jbig2_error_display(error.kind, error.detail);
}

}  // namespace tovrin::jbig2
