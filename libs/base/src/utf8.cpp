/*
 * Decodes, checks and encodes UTF-8, with white space and ASCII case helpers on top. The decoder
 * reads one character at a moving position and yields U+FFFD for ill-formed input, so callers that
 * must tell this from a real U+FFFD compare the source bytes.
 */
#include "base/utf8.hpp"

namespace base {

// pos must be inside the text. It moves by at least one byte, so loops over it end. A bad sequence
// stops before the byte that broke it: E2 82 41 gives one U+FFFD for two bytes, then "A".
char32_t decode_utf8_lossy(std::string_view bytes, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int need = 0;
  char32_t c = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 could only start overlong forms, so they fall through to the error branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    // The narrowed second byte shuts out overlong forms after E0 and F0, surrogates after ED, and
    // values above U+10FFFF after F4.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return replacement_char;
  }
  std::size_t i = pos + 1;
  for (int k = 0; k < need; ++k, ++i) {
    if (i >= bytes.size()) {
      pos = i;
      return replacement_char;
    }
    unsigned char b = byte(i);
    unsigned char l = k == 0 ? lo : 0x80;
    unsigned char h = k == 0 ? hi : 0xBF;
    if (b < l || b > h) {
      pos = i;
      return replacement_char;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  pos = i;
  return c;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t start = pos;
    char32_t c = decode_utf8_lossy(bytes, pos);
    if (c == replacement_char) {
      // U+FFFD itself is EF BF BD; anything else giving it was ill-formed.
      if (pos - start != 3 || bytes.substr(start, 3) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t start = pos;
    char32_t c = decode_utf8_lossy(bytes, pos);
    if (c == replacement_char && !(pos - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD")) {
      append_utf8(out, replacement_char);
    } else {
      out.append(bytes.substr(start, pos - start));
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Replacing values that have no UTF-8 form keeps the appended bytes well formed.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement_char;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 splits into 3 and 0x29, giving C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
         c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Empty text counts as blank; an ill-formed byte does not, since U+FFFD is not white space.
bool is_blank(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (!is_white_space(decode_utf8_lossy(bytes, pos))) return false;
  }
  return true;
}

// The result is a view into the input, so it lives no longer than that does. Text of white space
// alone gives an empty view.
std::string_view trim_white_space(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t next = start;
    if (!is_white_space(decode_utf8_lossy(bytes, next))) break;
    start = next;
  }
  // The end of the last character that is not white space.
  std::size_t last = start;
  for (std::size_t pos = start; pos < bytes.size();) {
    if (!is_white_space(decode_utf8_lossy(bytes, pos))) last = pos;
  }
  return bytes.substr(start, last - start);
}

// Bytes above 0x7F stay as they are, so UTF-8 sequences survive.
std::string ascii_lower(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace base
