/*
 * Converts between bytes and the standard Base64 alphabet. Both decoders strip the trailing '='
 * first and look characters up through the same function. The strict one checks symbols, length,
 * padding and final bits itself, so that it can name the problem, then leaves producing the bytes
 * to the lenient one. The encoder pads its output to a multiple of four.
 */
#include "base/base64.hpp"

#include <cstdio>

namespace base {
namespace {

// -1 covers '=' and line breaks too, so both decoders refuse text with white space or with '='
// before its last symbol.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::size_t data = text.size();
  while (data > 0 && text[data - 1] == '=') --data;
  const std::size_t padding = text.size() - data;
  if (padding > 2) return std::nullopt;
  // Padding may be left out, but where present it must complete a group of four: "QQ" and "QQ=="
  // pass, "QQ=" does not.
  if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
  if (data % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(data / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data; ++i) {
    const int v = sextet(text[i]);
    if (v < 0) return std::nullopt;
    // Bits already written out stay in `acc` and leave at the top as it shifts; the mask below
    // keeps them out of the next byte.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode_exact(std::string_view text) {
  std::size_t data = text.size();
  while (data > 0 && text[data - 1] == '=') --data;
  for (std::size_t i = 0; i < data; ++i) {
    if (sextet(text[i]) >= 0) continue;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char shown[8];
    if (c >= 0x21 && c <= 0x7E) std::snprintf(shown, sizeof shown, "%c", c);
    else std::snprintf(shown, sizeof shown, "0x%02X", c);
    return std::unexpected("invalid symbol " + std::string(shown) + " at offset " + std::to_string(i));
  }
  if (data % 4 == 1) return std::unexpected(std::string("invalid length"));
  const std::size_t padding = text.size() - data;
  if (padding > 2 || (padding > 0 && text.size() % 4 != 0)) return std::unexpected(std::string("invalid padding"));
  // The bits the last character holds beyond the bytes it ends.
  const std::size_t tail = data % 4;
  if (tail != 0) {
    const int last = sextet(text[data - 1]);
    // Two characters carry 12 bits for one byte, leaving 4; three carry 18 for two bytes, leaving
    // 2. So "QQ" (last value 16) passes and "QR" (17) is refused.
    const int unused = tail == 2 ? 0x0F : 0x03;
    if ((last & unused) != 0) return std::unexpected(std::string("invalid last symbol"));
  }
  auto decoded = base64_decode(text);
  if (!decoded) return std::unexpected(std::string("invalid length"));
  return std::move(*decoded);
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Absent bytes count as zero bits: the single byte 0x41 becomes "QQ==".
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace base
