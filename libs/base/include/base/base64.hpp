#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Base64 with the standard alphabet of RFC 4648.
namespace base {

// The bytes that `text` encodes. Padding with "=" is accepted but not
// required; padding must close the text and bring it to a multiple of four
// characters. Nothing when the text holds any other character (white space
// included), padding in the middle, or a length that no encoding has.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// The same decoding, stricter and saying why it fails: a last character
// whose unused bits are not zero is refused too. The faults, checked in
// this order: "invalid symbol {c} at offset {n}" (a character outside the
// alphabet, "=" before the end included; a byte outside printable ASCII
// shown as 0xNN), "invalid length", "invalid padding" (more than two "=",
// or "=" that does not bring the text to whole groups of four), "invalid
// last symbol".
std::expected<std::vector<std::uint8_t>, std::string> base64_decode_exact(std::string_view text);

// The bytes encoded with "=" padding and no line breaks: 4 × ceil(n / 3)
// characters.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace base
