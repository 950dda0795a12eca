#include "xfa/packet_text.hpp"

#include "base/utf8.hpp"

namespace varnosta::xfa {
namespace {

std::optional<std::string> utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> std::uint32_t {
    return big_endian ? (std::uint32_t{bytes[i]} << 8) | bytes[i + 1]
                      : (std::uint32_t{bytes[i + 1]} << 8) | bytes[i];
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      const std::uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    base::append_utf8(out, static_cast<char32_t>(u));
  }
  return out;
}

}  // namespace

std::optional<std::string> decode_packet_text(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return utf16(bytes.subspan(2), true);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return utf16(bytes.subspan(2), false);
  if (bytes.size() >= 2 && bytes[0] == 0x00 && bytes[1] == 0x3C) return utf16(bytes, true);
  if (bytes.size() >= 2 && bytes[0] == 0x3C && bytes[1] == 0x00) return utf16(bytes, false);
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes = bytes.subspan(3);
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!base::is_valid_utf8(text)) return std::nullopt;
  return std::string(text);
}

}  // namespace varnosta::xfa
