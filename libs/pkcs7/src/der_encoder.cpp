/*
 * Builds encoded elements bottom-up: the SEQUENCE and INTEGER encoders prepare the contents and
 * leave the tag and length to encode_der_element. Each call returns a new buffer, so results can
 * be nested as items of a further call.
 */
#include "pkcs7/der_encoder.hpp"

namespace varnosta::pkcs7 {

std::vector<std::uint8_t> encode_der_element(std::uint8_t tag, std::span<const std::uint8_t> contents) {
  std::vector<std::uint8_t> out;
  // Ten octets cover the largest header: the tag, the length's first octet and up to eight more.
  out.reserve(contents.size() + 10);
  out.push_back(tag);
  const std::uint64_t length = contents.size();
  if (length < 0x80) {
    out.push_back(static_cast<std::uint8_t>(length));
  } else {
    std::uint8_t octets[8];
    std::size_t count = 0;
    // Collects the octets lowest first and writes them out in reverse: 300 gives 2C, 01 and then
    // 82 01 2C.
    for (std::uint64_t rest = length; rest != 0; rest >>= 8) octets[count++] = static_cast<std::uint8_t>(rest);
    out.push_back(static_cast<std::uint8_t>(0x80 + count));
    while (count > 0) out.push_back(octets[--count]);
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

std::vector<std::uint8_t> encode_der_sequence(std::span<const std::vector<std::uint8_t>> items) {
  std::vector<std::uint8_t> joined;
  for (const auto& item : items) joined.insert(joined.end(), item.begin(), item.end());
  return encode_der_element(0x30, joined);
}

std::vector<std::uint8_t> encode_der_unsigned_integer(std::span<const std::uint8_t> bytes) {
  std::size_t first = 0;
  while (first < bytes.size() && bytes[first] == 0) ++first;
  std::vector<std::uint8_t> contents;
  if (first == bytes.size()) {
    contents.push_back(0);
  } else {
    if (bytes[first] & 0x80) contents.push_back(0);
    contents.insert(contents.end(), bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end());
  }
  return encode_der_element(0x02, contents);
}

}  // namespace varnosta::pkcs7
