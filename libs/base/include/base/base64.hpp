#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Base64 with the standard alphabet of RFC 4648.
namespace base {

// The bytes that `text` encodes. Padding with "=" is accepted but not
// required; padding must close the text and bring it to a multiple of four
// characters. Nothing when the text holds any other character (white space
// included), padding in the middle, or a length that no encoding has.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace base
