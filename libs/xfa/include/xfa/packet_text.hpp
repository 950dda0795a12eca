#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace varnosta::xfa {

// How the bytes of a packet were written, so that new text can be stored
// back the same way.
struct PacketEncoding {
  std::uint8_t encoding = 0;  // 0 UTF-8, 1 UTF-16 little-endian, 2 UTF-16 big-endian
  bool bom = false;           // a byte-order mark came first (and was removed)
  friend bool operator==(const PacketEncoding&, const PacketEncoding&) = default;
};

struct PacketText {
  std::string text;
  PacketEncoding encoding;
  friend bool operator==(const PacketText&, const PacketText&) = default;
};

// The text of an XFA packet or data file, by its byte-order mark or first
// pair: FE FF or FF FE (UTF-16 big- or little-endian after the mark), 00 3C
// or 3C 00 (UTF-16 without a mark), EF BB BF (UTF-8 after the mark), else
// UTF-8. Nothing when the bytes are not valid in that encoding (odd-length
// or unpaired-surrogate UTF-16, invalid UTF-8). Nothing is normalised.
std::optional<PacketText> decode_packet_text(std::span<const std::uint8_t> bytes);

// The same choice of encoding, but never failing: a lone surrogate or an
// invalid UTF-8 sequence becomes U+FFFD, a trailing odd byte is dropped.
std::string decode_packet_text_lossy(std::span<const std::uint8_t> bytes);

}  // namespace varnosta::xfa
