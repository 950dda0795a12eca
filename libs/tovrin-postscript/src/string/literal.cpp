/*
 * Decodes the raw bodies of PostScript strings, ps_decode_literal for the backslash form and
 * ps_decode_hex for digit pairs. Both append to the caller's vector without clearing it, and when
 * they return false the bytes decoded before the bad input are still in it.
 */
#include "tovrin-postscript/ps_scanner.hpp"

namespace tovrin::postscript {
namespace {

bool is_line_end(std::uint8_t c) { return c == '\r' || c == '\n'; }
bool is_octal(std::uint8_t c) { return c >= '0' && c <= '7'; }
bool is_space(std::uint8_t c) {
  return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}
int hex_digit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ps_decode_literal(PsBytes body, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  const std::size_t n = body.size();
  while (i < n) {
    const std::uint8_t c = body[i];
    if (is_line_end(c)) {
      out.push_back('\n');
      while (i < n && is_line_end(body[i])) ++i;
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= n) return false;  // a backslash as the last byte
    const std::uint8_t e = body[i + 1];
    // Moves past the backslash and the byte after it, so each case below starts with i at the
    // first unread byte.
    i += 2;
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'b': out.push_back(0x08); break;
      case 'f': out.push_back(0x0C); break;
      case '\r':
      case '\n':
        while (i < n && is_line_end(body[i])) ++i;
        break;
      default:
        if (is_octal(e)) {
          unsigned value = e - '0';
          // At most two more digits join the first: \0053 gives byte 5 and then a plain 3.
          for (int k = 0; k < 2 && i < n && is_octal(body[i]); ++k) value = value * 8 + (body[i++] - '0');
          // Three octal digits can reach 511; a value too large for a byte adds nothing, as with
          // \400, which is 256.
          if (value <= 255) out.push_back(static_cast<std::uint8_t>(value));
        } else {
          out.push_back(e);  // \( \) \\ and any other byte stand for themselves
        }
    }
  }
  return true;
}

bool ps_decode_hex(PsBytes body, std::vector<std::uint8_t>& out) {
  int high = -1;
  for (const std::uint8_t c : body) {
    if (is_space(c)) continue;
    const int v = hex_digit(c);
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  // An unpaired last digit becomes the high half of a byte: 4 1 4 gives 0x41 0x40.
  if (high >= 0) out.push_back(static_cast<std::uint8_t>(high << 4));
  return true;
}

}  // namespace tovrin::postscript
