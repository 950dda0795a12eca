#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace varnosta::xfa {

// The text of an XFA packet or data file, by its byte-order mark or first
// pair: FE FF or FF FE (UTF-16 big- or little-endian after the mark), 00 3C
// or 3C 00 (UTF-16 without a mark), EF BB BF (UTF-8 after the mark), else
// UTF-8. Nothing when the bytes are not valid in that encoding (odd-length
// or unpaired-surrogate UTF-16, invalid UTF-8).
std::optional<std::string> decode_packet_text(std::span<const std::uint8_t> bytes);

}  // namespace varnosta::xfa
