/*
 * Decodes the bytes of a packet to UTF-8. The leading bytes select UTF-8 or one of the two UTF-16
 * byte orders, with or without a byte order mark, and the mark is removed from the text. The
 * strict decoder refuses malformed input and reports the encoding it found; the lossy one accepts
 * the same input and puts replacement characters where it is malformed. A caller can therefore try
 * the strict form first and fall back to the other.
 */
#include "xfa/packet_text.hpp"

#include "base/utf8.hpp"

namespace varnosta::xfa {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Reads two bytes, so the caller must make sure that i + 1 is inside the span. Both decoders do so
// by working on an even length.
std::uint32_t unit_at(std::span<const std::uint8_t> bytes, std::size_t i, bool big_endian) {
  return big_endian ? (std::uint32_t{bytes[i]} << 8) | bytes[i + 1]
                    : (std::uint32_t{bytes[i + 1]} << 8) | bytes[i];
}

bool is_high(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Strict UTF-16: an odd length or an unpaired surrogate gives nothing.
std::optional<std::string> decode_utf16_strict(std::span<const std::uint8_t> bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t u = unit_at(bytes, i, big_endian);
    if (is_high(u)) {
      // A pair takes the four bytes i to i + 3, so a high surrogate in the last unit has no
      // partner and the input is refused.
      if (i + 3 >= bytes.size()) return std::nullopt;
      const std::uint32_t low = unit_at(bytes, i + 2, big_endian);
      if (!is_low(low)) return std::nullopt;
      // Each surrogate carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200,
      // which is 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      // Skips the low surrogate on top of the loop's own step, so it is not met again as an
      // unpaired one.
      i += 2;
    } else if (is_low(u)) {
      return std::nullopt;
    }
    base::append_utf8(out, static_cast<char32_t>(u));
  }
  return out;
}

// Lenient UTF-16 over the largest even prefix: a lone surrogate becomes
// U+FFFD, and the unit that broke a pair starts the next character.
std::string decode_utf16_lossy(std::span<const std::uint8_t> bytes, bool big_endian) {
  // A stray last byte is dropped, without a replacement character for it.
  const std::size_t n = bytes.size() - bytes.size() % 2;
  std::string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const std::uint32_t u = unit_at(bytes, i, big_endian);
    i += 2;
    // The index has already moved past the first unit, so this only looks ahead. If the next unit
    // is not a low surrogate it stays unread and is decoded by the next round.
    if (is_high(u) && i < n && is_low(unit_at(bytes, i, big_endian))) {
      const std::uint32_t low = unit_at(bytes, i, big_endian);
      i += 2;
      base::append_utf8(out, static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
    } else if (is_high(u) || is_low(u)) {
      base::append_utf8(out, replacement);
    } else {
      base::append_utf8(out, static_cast<char32_t>(u));
    }
  }
  return out;
}

// The encoding the first bytes announce, and how many bytes of mark.
struct Announced {
  PacketEncoding encoding;
  std::size_t mark = 0;
};

// The encoding number is 2 for big-endian UTF-16, 1 for little-endian and 0 for UTF-8; the flag
// beside it tells whether a mark was present.
Announced announced(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return {{2, true}, 2};
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return {{1, true}, 2};
  // Without a mark, a "<" stored as two bytes gives the byte order away: 00 3C is big-endian and
  // 3C 00 little-endian. No mark is skipped here, because these bytes belong to the text.
  if (bytes.size() >= 2 && bytes[0] == 0x00 && bytes[1] == 0x3C) return {{2, false}, 0};
  if (bytes.size() >= 2 && bytes[0] == 0x3C && bytes[1] == 0x00) return {{1, false}, 0};
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return {{0, true}, 3};
  // Everything else, empty input included, is taken as UTF-8.
  return {{0, false}, 0};
}

}  // namespace

std::optional<PacketText> decode_packet_text(std::span<const std::uint8_t> bytes) {
  const Announced a = announced(bytes);
  const std::span<const std::uint8_t> rest = bytes.subspan(a.mark);
  // The announced encoding is final: bytes that fail as UTF-16 are not tried again as UTF-8.
  if (a.encoding.encoding != 0) {
    auto text = decode_utf16_strict(rest, a.encoding.encoding == 2);
    if (!text) return std::nullopt;
    return PacketText{std::move(*text), a.encoding};
  }
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  if (!base::is_valid_utf8(text)) return std::nullopt;
  return PacketText{std::string(text), a.encoding};
}

std::string decode_packet_text_lossy(std::span<const std::uint8_t> bytes) {
  const Announced a = announced(bytes);
  const std::span<const std::uint8_t> rest = bytes.subspan(a.mark);
  if (a.encoding.encoding != 0) return decode_utf16_lossy(rest, a.encoding.encoding == 2);
  return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
}

}  // namespace varnosta::xfa
