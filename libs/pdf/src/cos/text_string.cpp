#include "pdf/text_string.hpp"

#include "base/utf8.hpp"

#include <array>

namespace varnosta::pdf {
namespace {

constexpr char32_t byte_order_mark = U'\uFEFF';

// PDFDocEncoding where it differs from Latin-1: 0x18 to 0x1F and 0x80 to
// 0xA0. 0x9F is undefined.
constexpr std::array<char32_t, 8> pdfdoc_18 = {
    U'\u02D8', U'\u02C7', U'\u02C6', U'\u02D9', U'\u02DD', U'\u02DB', U'\u02DA', U'\u02DC'};
constexpr std::array<char32_t, 33> pdfdoc_80 = {
    U'\u2022', U'\u2020', U'\u2021', U'\u2026', U'\u2014', U'\u2013', U'\u0192', U'\u2044',
    U'\u2039', U'\u203A', U'\u2212', U'\u2030', U'\u201E', U'\u201C', U'\u201D', U'\u2018',
    U'\u2019', U'\u201A', U'\u2122', U'\uFB01', U'\uFB02', U'\u0141', U'\u0152', U'\u0160',
    U'\u0178', U'\u017D', U'\u0131', U'\u0142', U'\u0153', U'\u0161', U'\u017E', U'\uFFFD',
    U'\u20AC'};

char32_t pdfdoc_char(std::uint8_t b) {
  if (b >= 0x18 && b <= 0x1F) return pdfdoc_18[b - 0x18];
  if (b >= 0x80 && b <= 0xA0) return pdfdoc_80[b - 0x80];
  return b;
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool writes_as_is(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r' || (c >= 0x20 && c <= 0x7E); }

void append_unit(std::string& out, std::uint16_t unit) {
  out.push_back(static_cast<char>(unit >> 8));
  out.push_back(static_cast<char>(unit & 0xff));
}

}  // namespace

CosString encode_text_string(std::string_view text) {
  bool plain = true;
  for (std::size_t pos = 0; pos < text.size() && plain;) {
    plain = writes_as_is(base::decode_utf8_lossy(text, pos));
  }
  if (plain) return CosString{std::string(text), false};

  std::string out;
  out.reserve(2 + 2 * text.size());
  out.push_back('\xFE');
  out.push_back('\xFF');
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c > 0xFFFF) {
      const char32_t v = c - 0x10000;
      append_unit(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      append_unit(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      append_unit(out, static_cast<std::uint16_t>(c));
    }
  }
  return CosString{std::move(out), false};
}

TextStringChars::TextStringChars(std::span<const std::uint8_t> bytes) : rest_(bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    encoding_ = Encoding::Utf16Be;
    rest_ = bytes.subspan(2);
  } else if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    encoding_ = Encoding::Utf8Lenient;
    rest_ = bytes.subspan(3);
  } else {
    bool high = false;
    for (const auto b : bytes) high = high || b >= 0x80;
    encoding_ = high && base::is_valid_utf8(as_chars(bytes)) ? Encoding::Utf8 : Encoding::PdfDoc;
  }
}

std::optional<std::uint16_t> TextStringChars::next_unit() {
  if (held_) {
    const auto unit = *held_;
    held_.reset();
    return unit;
  }
  if (rest_.size() - pos_ < 2) return std::nullopt;  // a final odd byte is ignored
  const auto unit = static_cast<std::uint16_t>((rest_[pos_] << 8) | rest_[pos_ + 1]);
  pos_ += 2;
  return unit;
}

std::optional<char32_t> TextStringChars::next() {
  switch (encoding_) {
    case Encoding::Utf16Be: {
      const auto unit = next_unit();
      if (!unit) return std::nullopt;
      if (*unit < 0xD800 || *unit > 0xDFFF) return char32_t{*unit};
      if (*unit >= 0xDC00) return base::replacement_char;  // a low surrogate alone
      const auto low = next_unit();
      if (!low) return base::replacement_char;
      if (*low >= 0xDC00 && *low <= 0xDFFF) {
        return static_cast<char32_t>(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
      }
      held_ = low;
      return base::replacement_char;
    }
    case Encoding::Utf8Lenient:
    case Encoding::Utf8: {
      if (pos_ >= rest_.size()) return std::nullopt;
      return base::decode_utf8_lossy(as_chars(rest_), pos_);
    }
    case Encoding::PdfDoc:
      if (pos_ >= rest_.size()) return std::nullopt;
      return pdfdoc_char(rest_[pos_++]);
  }
  return std::nullopt;
}

std::string decode_text_string(std::span<const std::uint8_t> bytes) {
  TextStringChars chars(bytes);
  std::string out;
  out.reserve(bytes.size());
  bool leading = true;
  while (const auto c = chars.next()) {
    if (leading && *c == byte_order_mark) continue;
    leading = false;
    base::append_utf8(out, *c);
  }
  return out;
}

std::string decode_text_string(std::string_view bytes) { return decode_text_string(as_bytes(bytes)); }

bool text_string_eq(std::span<const std::uint8_t> bytes, std::string_view text) {
  TextStringChars chars(bytes);
  std::size_t pos = 0;
  bool leading = true;
  std::string encoded;
  while (const auto c = chars.next()) {
    if (leading && *c == byte_order_mark) continue;
    leading = false;
    encoded.clear();
    base::append_utf8(encoded, *c);
    if (text.substr(pos, encoded.size()) != encoded) return false;
    pos += encoded.size();
  }
  return pos == text.size();
}

bool text_string_eq(std::string_view bytes, std::string_view text) {
  return text_string_eq(as_bytes(bytes), text);
}

}  // namespace varnosta::pdf
